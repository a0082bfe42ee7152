// Canonical texts, produced byte by byte into a sink: the hash on the fingerprint path, a string
// where the text itself is wanted. Numbers go through json::write_f64 in its canonical mode, the
// one place that owns the shortest-float layout, so both forms are the bytes json::write gives.
#include "gantry/core/completion/canonical.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace gantry_core::completion::message {

namespace {

// Both sinks offer the same two put overloads, so one set of put_ templates serves hashing and
// text alike. The hash is a reference to the caller's running state and must outlive the sink.
// FNV-1a takes its input byte by byte, so the way a text is split between put calls does not
// affect the result.
struct HashSink {
  Fnv1a& hash;
  std::string scratch;  // one number's text at a time
  void put(char c) { hash.byte(c); }
  void put(std::string_view text) { hash.bytes(text); }
};

// Appends to the caller's string without clearing it first. The scratch buffer exists here too
// because put_number writes through sink.scratch whatever the sink is.
struct TextSink {
  std::string& out;
  std::string scratch;
  void put(char c) { out.push_back(c); }
  void put(std::string_view text) { out.append(text); }
};

// Writes a quoted JSON string by copying runs of ordinary bytes whole and stopping only at bytes
// that need an escape. For a"b the quote at index 1 flushes a, moves run to 2 and writes \", and
// the final flush writes b. An empty text gives two quotes.
template <class Sink>
void put_string(Sink& sink, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  sink.put('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The unsigned cast keeps bytes from 0x80 up out of the control range, so UTF-8 sequences pass
    // through unescaped. As signed chars they would compare below 0x20.
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    sink.put(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        sink.put("\\\"");
        break;
      case '\\':
        sink.put("\\\\");
        break;
      case '\b':
        sink.put("\\b");
        break;
      case '\t':
        sink.put("\\t");
        break;
      case '\n':
        sink.put("\\n");
        break;
      case '\f':
        sink.put("\\f");
        break;
      case '\r':
        sink.put("\\r");
        break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        sink.put(std::string_view(escape, sizeof escape));
      }
    }
  }
  sink.put(text.substr(run));
  sink.put('"');
}

// The number is first laid out in scratch, which is cleared so that no digits of the previous
// number remain and whose capacity is reused. The default branch reads a double, so callers must
// pass number values only.
template <class Sink>
void put_number(Sink& sink, const json::Value& value) {
  sink.scratch.clear();
  switch (value.type()) {
    case json::Value::value_t::number_unsigned:
      json::write_u64(sink.scratch, value.get<std::uint64_t>());
      break;
    case json::Value::value_t::number_integer:
      json::write_i64(sink.scratch, value.get<std::int64_t>());
      break;
    default:
      json::write_f64(sink.scratch, value.get<double>(), json::NumberMode::canonical);
  }
  sink.put(std::string_view(sink.scratch));
}

using Member = json::Value::object_t::value_type;

// Walks the value depth first and writes it without spaces. The output depends on content and not
// on member order, since objects are sorted on the way: {"b":1,"a":2} comes out as {"a":2,"b":1}.
// Changing a byte of this layout changes the fingerprints built on it.
template <class Sink>
void put_value(Sink& sink, const json::Value& value) {
  switch (value.type()) {
    case json::Value::value_t::null:
    case json::Value::value_t::discarded:
      sink.put("null");
      return;
    case json::Value::value_t::boolean:
      sink.put(value.get<bool>() ? "true" : "false");
      return;
    case json::Value::value_t::number_unsigned:
    case json::Value::value_t::number_integer:
    case json::Value::value_t::number_float:
      put_number(sink, value);
      return;
    case json::Value::value_t::string:
      put_string(sink, value.get_ref<const std::string&>());
      return;
    case json::Value::value_t::binary:
    case json::Value::value_t::array: {
      sink.put('[');
      bool first = true;
      // Binary data takes the form of an array of byte numbers, so the bytes 01 ff are written as
      // [1,255], the same text as an array holding those two integers.
      if (value.is_binary()) {
        for (auto byte : value.get_binary()) {
          if (!first) sink.put(',');
          first = false;
          put_number(sink, json::Value(static_cast<std::uint64_t>(byte)));
        }
      } else {
        for (const auto& item : value.get_ref<const json::Value::array_t&>()) {
          if (!first) sink.put(',');
          first = false;
          put_value(sink, item);
        }
      }
      sink.put(']');
      return;
    }
    case json::Value::value_t::object: {
      const std::vector<Member>& members = value.get_ref<const json::Value::object_t&>();
      // Only the member references are collected, to visit them in byte-wise key order
      // (char_traits<char> compares as unsigned bytes; a prefix sorts first).
      constexpr std::size_t small = 16;
      const Member* on_stack[small];
      std::vector<const Member*> on_heap;
      const Member** order = on_stack;
      // With 16 members or fewer the vector stays empty and the pointers live on the stack. From
      // 17 on, order is redirected to the vector's storage, which is resized first so that the
      // pointer stays valid.
      if (members.size() > small) {
        on_heap.resize(members.size());
        order = on_heap.data();
      }
      for (std::size_t i = 0; i < members.size(); ++i)
        order[i] = &members[i];
      std::sort(order, order + members.size(),
                [](const Member* a, const Member* b) { return a->first < b->first; });
      sink.put('{');
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) sink.put(',');
        put_string(sink, order[i]->first);
        sink.put(':');
        put_value(sink, order[i]->second);
      }
      sink.put('}');
      return;
    }
  }
}

// Two calls that differ only in their local ids produce the same text here, and so the same
// fingerprint.
template <class Sink>
void put_call_id(Sink& sink, const CallId& id) {
  if (const auto* provider = std::get_if<CallId::Provider>(&id.value)) {
    put_string(sink, provider->id);
  } else {
    // Locally made ids never influence a fingerprint.
    put_string(sink, "~local");
  }
}

// Writes six elements: version, kind, id, name, arguments and the invalid text or null. A local
// call f with empty object arguments gives ["v1","call","~local","f",{},null]. tool_call_canonical
// builds the same sequence as a tree, so the two must be changed together.
template <class Sink>
void put_tool_call(Sink& sink, const ToolCall& call) {
  sink.put(R"(["v1","call",)");
  put_call_id(sink, call.id);
  sink.put(',');
  put_string(sink, call.function.name);
  sink.put(',');
  put_value(sink, call.function.arguments);
  sink.put(',');
  if (call.function.invalid_arguments)
    put_string(sink, *call.function.invalid_arguments);
  else
    sink.put("null");
  sink.put(']');
}

// An absent media type or detail is written as null and not left out, so each element keeps its
// position and an image without a media type cannot be confused with one without a detail.
template <class Sink>
void put_image(Sink& sink, const Image& image) {
  sink.put(R"(["v1","image",)");
  if (image.media_type)
    put_string(sink, name(*image.media_type));
  else
    sink.put("null");
  sink.put(',');
  if (image.detail)
    put_string(sink, name(*image.detail));
  else
    sink.put("null");
  sink.put(',');
  // "type" then "value", which is also their sorted order.
  std::visit(
      [&](const auto& kind) {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<T, DocumentSourceKind::Unknown>) {
          sink.put(R"({"type":"unknown"})");
        } else if constexpr (std::is_same_v<T, DocumentSourceKind::Raw>) {
          sink.put(R"({"type":"raw","value":[)");
          char digits[4];
          // Raw bytes go to the sink one at a time, with no JSON array built for them. Four
          // characters are enough for a one-byte integer, so the conversion cannot run out of room
          // and its error code is ignored.
          for (std::size_t i = 0; i < kind.bytes.size(); ++i) {
            if (i > 0) sink.put(',');
            auto [end, ec] = std::to_chars(digits, digits + sizeof digits, kind.bytes[i]);
            (void)ec;
            sink.put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
          }
          sink.put("]}");
        } else {
          // Alternatives other than Unknown and Raw reach this branch and must have a string-like
          // value member. One that is neither Url nor Base64 takes the fileId tag, so a new
          // alternative needs its own case here.
          std::string_view tag = std::is_same_v<T, DocumentSourceKind::Url>      ? "url"
                                 : std::is_same_v<T, DocumentSourceKind::Base64> ? "base64"
                                                                                 : "fileId";
          sink.put(R"({"type":)");
          put_string(sink, tag);
          sink.put(R"(,"value":)");
          put_string(sink, kind.value);
          sink.put('}');
        }
      },
      image.data.value);
  sink.put(']');
}

// The kind name in second place keeps a text and a reasoning part with equal words apart. Native
// records and a text's citations are not written, so attaching or changing them leaves the
// fingerprint as it was.
template <class Sink>
void put_content(Sink& sink, const AssistantContent& part) {
  std::visit(
      [&](const auto& body) {
        using T = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<T, Text>) {
          sink.put(R"(["v1","text",)");
          put_string(sink, body.text);
          sink.put(']');
        } else if constexpr (std::is_same_v<T, ToolCall>) {
          put_tool_call(sink, body);
        } else if constexpr (std::is_same_v<T, Reasoning>) {
          sink.put(R"(["v1","reasoning",)");
          put_string(sink, body.text);
          sink.put(body.redacted ? ",true]" : ",false]");
        } else if constexpr (std::is_same_v<T, Image>) {
          put_image(sink, body);
        } else {
          // The contents are left out, so opaque parts all share one fingerprint and cannot be
          // told apart by it.
          sink.put(R"(["v1","opaque"])");
        }
      },
      part);
}

// Compares exactly two bytes, so the prefix must be two characters long, as "i:" and "s:" are.
// Shorter texts do not match.
bool starts_with_prefix(const std::string& text, std::string_view prefix) {
  return text.size() >= 2 && std::string_view(text).substr(0, 2) == prefix;
}

// Fixed notation without decimals gives the plain digits an integer would have, never an exponent:
// 3.0 becomes 3 and 1e20 becomes 100000000000000000000.
std::string integral_text(double value) {
  return fmt::format("{:.0f}", value);
}

}  // namespace

// Continues a hash the caller has already started, which lets several values be folded into one
// fingerprint. The overload below starts a new hash and returns its result.
void value_fingerprint(const json::Value& value, Fnv1a& hash) {
  HashSink sink{hash, {}};
  put_value(sink, value);
}

Fingerprint value_fingerprint(const json::Value& value) {
  Fnv1a hash;
  value_fingerprint(value, hash);
  return hash.value();
}

// Hashes the text with its quotes and escapes, so the result equals value_fingerprint of a JSON
// string with the same content, but not content_fingerprint of a Text part, which adds the version
// and kind.
Fingerprint text_fingerprint(std::string_view text) {
  Fnv1a hash;
  HashSink sink{hash, {}};
  put_string(sink, text);
  return hash.value();
}

// For a part holding a ToolCall this equals tool_call_fingerprint of that call, as put_content
// hands it to the same writer.
Fingerprint content_fingerprint(const AssistantContent& part) {
  Fnv1a hash;
  HashSink sink{hash, {}};
  put_content(sink, part);
  return hash.value();
}

Fingerprint tool_call_fingerprint(const ToolCall& call) {
  Fnv1a hash;
  HashSink sink{hash, {}};
  put_tool_call(sink, call);
  return hash.value();
}

// The tree form of what put_tool_call writes, with the same elements in the same order. It is
// needed where a call is compared element by element with a stored baseline instead of by hash.
json::Value tool_call_canonical(const ToolCall& call) {
  json::Value form = json::Value::array();
  form.push_back("v1");
  form.push_back("call");
  if (const auto* provider = std::get_if<CallId::Provider>(&call.id.value)) {
    form.push_back(provider->id);
  } else {
    form.push_back("~local");
  }
  form.push_back(call.function.name);
  form.push_back(call.function.arguments);
  if (call.function.invalid_arguments)
    form.push_back(*call.function.invalid_arguments);
  else
    form.push_back(nullptr);
  return form;
}

std::string canonical_text(const json::Value& value) {
  std::string out;
  TextSink sink{out, {}};
  put_value(sink, value);
  return out;
}

std::string canonical_text(const AssistantContent& part) {
  std::string out;
  TextSink sink{out, {}};
  put_content(sink, part);
  return out;
}

// Turns integers into tagged text so that their exact digits do not depend on how a store writes
// numbers, and tags strings so that the two stay distinct: 5 becomes "i:5" and the string 5
// becomes "s:5". Floats, booleans and null pass unchanged, and object keys are not tagged.
json::Value typed_baseline(const json::Value& canonical) {
  switch (canonical.type()) {
    case json::Value::value_t::string:
      return "s:" + canonical.get_ref<const std::string&>();
    case json::Value::value_t::number_unsigned:
      return fmt::format("i:{}", canonical.get<std::uint64_t>());
    case json::Value::value_t::number_integer:
      return fmt::format("i:{}", canonical.get<std::int64_t>());
    case json::Value::value_t::array: {
      json::Value out = json::Value::array();
      for (const auto& item : canonical)
        out.push_back(typed_baseline(item));
      return out;
    }
    case json::Value::value_t::object: {
      json::Value out = json::Value::object();
      for (const auto& [key, item] : canonical.items())
        out[key] = typed_baseline(item);
      return out;
    }
    default:
      return canonical;
  }
}

// The baseline is in the form typed_baseline makes, while current is untagged, so the arguments
// are not interchangeable. Integers stored as plain numbers are also accepted, but a string
// without a tag matches nothing.
bool baseline_matches(const json::Value& baseline, const json::Value& current) {
  const auto& b = baseline;
  const auto& c = current;
  if (b.is_null()) return c.is_null();
  if (b.is_boolean()) return c.is_boolean() && b.get<bool>() == c.get<bool>();
  if (b.is_number()) {
    if (!c.is_number()) return false;
    // Plain numbers must agree in kind, so a stored 5 does not match 5.0. The tagged "i:5" is more
    // lenient and matches both.
    if (b.is_number_float() != c.is_number_float()) return false;
    if (b.is_number_float()) return b.get<double>() == c.get<double>();
    if (b.is_number_unsigned() && c.is_number_unsigned()) {
      return b.get<std::uint64_t>() == c.get<std::uint64_t>();
    }
    if (b.is_number_unsigned() || c.is_number_unsigned()) {
      // One side signed: equal only when the signed side is not negative.
      const auto& u = b.is_number_unsigned() ? b : c;
      const auto& s = b.is_number_unsigned() ? c : b;
      // Without the sign test, the cast would turn -1 into 18446744073709551615 and make it equal
      // to that unsigned value.
      return s.get<std::int64_t>() >= 0 &&
             static_cast<std::uint64_t>(s.get<std::int64_t>()) == u.get<std::uint64_t>();
    }
    return b.get<std::int64_t>() == c.get<std::int64_t>();
  }
  if (b.is_string()) {
    const std::string& text = b.get_ref<const std::string&>();
    if (c.is_number()) {
      if (!starts_with_prefix(text, "i:")) return false;
      std::string_view rest = std::string_view(text).substr(2);
      if (c.is_number_unsigned()) return rest == fmt::format("{}", c.get<std::uint64_t>());
      if (c.is_number_integer()) return rest == fmt::format("{}", c.get<std::int64_t>());
      double f = c.get<double>();
      // A float matches an integer baseline only when it is whole: 3.0 matches "i:3", while 3.5
      // fails the trunc test. Infinity equals its own trunc, hence the separate finite test.
      return std::isfinite(f) && f == std::trunc(f) && rest == integral_text(f);
    }
    if (c.is_string()) {
      return starts_with_prefix(text, "s:") &&
             std::string_view(text).substr(2) == c.get_ref<const std::string&>();
    }
    return false;
  }
  if (b.is_array()) {
    if (!c.is_array() || b.size() != c.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i) {
      if (!baseline_matches(b[i], c[i])) return false;
    }
    return true;
  }
  if (b.is_object()) {
    if (!c.is_object() || b.size() != c.size()) return false;
    // With equal sizes and unique keys, finding each baseline key in current is enough to prove
    // that the key sets are the same, whatever their order.
    for (const auto& [key, item] : b.items()) {
      auto found = c.find(key);
      if (found == c.end() || !baseline_matches(item, *found)) return false;
    }
    return true;
  }
  return false;
}

// The checks run from strongest to weakest: an edited mark settles it, then a baseline is compared
// by value, and the fingerprint counts only when there is no baseline. A baseline match therefore
// wins even if the fingerprint differs.
bool native_out_of_date(const ToolCall& call, const Native& native) {
  if (native.edited) return true;
  if (native.baseline) return !baseline_matches(*native.baseline, tool_call_canonical(call));
  return native.fingerprint != tool_call_fingerprint(call);
}

// Pairs a part's native record with whether it still matches the part. No record, or an Opaque
// part, gives nullopt, which differs from a record that is out of date. The pointer refers into
// the part, so the result must not outlive it.
std::optional<NativeState> fresh_native(const AssistantContent& part) {
  return std::visit(
      [&](const auto& body) -> std::optional<NativeState> {
        using T = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<T, Opaque>) {
          return std::nullopt;
        } else {
          if (!body.native) return std::nullopt;
          const Native& native = *body.native;
          if constexpr (std::is_same_v<T, ToolCall>) {
            return NativeState{&native, !native_out_of_date(body, native)};
          } else {
            if (native.edited) return NativeState{&native, false};
            // Only tool calls consult a baseline; for the other kinds the fingerprint decides.
            return NativeState{&native, native.fingerprint == content_fingerprint(part)};
          }
        }
      },
      part);
}

// Zero padding keeps the text at 16 digits, so 0xab becomes 00000000000000ab. read_fingerprint_at
// turns it back into the same number.
std::string fingerprint_text(Fingerprint fingerprint) {
  return fmt::format("{:016x}", fingerprint);
}

}  // namespace gantry_core::completion::message
