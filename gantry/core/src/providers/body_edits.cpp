/*
 * Applies edits to a provider's JSON request body, merges extra parameters, and turns the result
 * into the text to send. `apply_body_edit` changes `Body::object` in place and can note members in
 * `Body::last`; `Body::serialize` acts on that list, so their order is settled at writing time.
 * `serialize_with_texts` and `serialize_with_member_texts` instead fill texts held outside the
 * JSON tree, or item bytes written earlier, into one array of the body. Both routes count the
 * bytes in a first pass and write in a second, so the string is reserved once. Refused requests
 * come back as a `CompletionError` value.
 */
#include "gantry/core/providers/body_edits.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "gantry/core/completion/native_text.h"
#include "gantry/core/events.h"
#include "gantry/core/providers/json_support.h"

namespace gantry_core::providers {

using completion::CompletionError;
using json::Value;

namespace {

// Sets `cachedContent` only after every check has passed, so a refused handle leaves the body as
// it was. Returning `nullopt` means the handle was accepted.
std::optional<CompletionError> gemini_cached_content(Body& body, const std::string& handle) {
  if (handle.size() < 15 || !handle.starts_with("cachedContents/")) {
    return CompletionError::request_error(fmt::format(
        "gemini cached content handle should look like `cachedContents/<id>`, got `{}`", handle));
  }
  auto& object = body.object;
  // Setting the same handle again is accepted; only a different string is a conflict. A
  // `cachedContent` that is not a string does not count as set and is overwritten at the end.
  if (auto set = object.find("cachedContent");
      set != object.end() && set->is_string() && set->get<std::string>() != handle) {
    return CompletionError::request_error(fmt::format(
        "a Gemini request set cached content twice, to `{}` and `{}`: set it one way or the other",
        set->get<std::string>(), handle));
  }
  // A member set to null counts as absent, so `"tools": null` does not conflict with a cache,
  // while an empty array still does.
  auto holds = [&](std::string_view key) {
    auto found = object.find(key);
    return found != object.end() && !found->is_null();
  };
  std::vector<std::string_view> labels;
  // Both spellings are checked because the body may carry either the camel case or the snake case
  // form of the same member.
  if (holds("systemInstruction") || holds("system_instruction")) {
    labels.push_back("a system instruction (preamble)");
  }
  if (holds("tools")) labels.push_back("tools");
  if (holds("toolConfig") || holds("tool_config")) labels.push_back("a tool choice");
  if (!labels.empty()) {
    // Decides only whether the error gains its sentence about function declarations. One non-empty
    // declaration list in any tools entry is enough; hosted tools alone leave it false.
    bool declarations = false;
    if (auto tools = object.find("tools"); tools != object.end() && tools->is_array()) {
      for (const auto& entry : *tools) {
        if (!entry.is_object()) continue;
        for (auto key : {"functionDeclarations", "function_declarations"}) {
          auto found = entry.find(key);
          if (found != entry.end() && found->is_array() && !found->empty()) declarations = true;
        }
      }
    }
    // Builds the phrase for the message: with tools and a tool choice set, it reads "tools and a
    // tool choice".
    std::string joined;
    for (auto label : labels) {
      if (!joined.empty()) joined += " and ";
      joined += label;
    }
    return CompletionError::request_error(fmt::format(
        "a Gemini request using cached content `{}` also set {}. The cached content owns the "
        "system instruction, tools and tool choice of every request that uses it: move them "
        "into the cache, or drop the cache handle.{}",
        handle, joined,
        declarations
            ? " Function declarations in a cache are declarations only: an `Agent` dispatches "
              "only tools it advertised, so a cached function tool runs only when you drive "
              "`GenerateContent` yourself. Hosted tools such as `codeExecution` are fine to cache."
            : ""));
  }
  object["cachedContent"] = handle;
  return std::nullopt;
}

}  // namespace

namespace {

// Counts what a serializer writes, to size the text before it is written.
class CountedOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  void write_character(char /*c*/) override { ++size; }
  void write_characters(const char* /*s*/, std::size_t length) override { size += length; }
  std::size_t size = 0;
};

// `value.dump()` written into a string sized first: a body that holds a long conversation is
// written once into its own size instead of growing by doubling to up to twice that.
std::string dump_sized(const Value& value) {
  using Serializer = nlohmann::detail::serializer<Value>;
  // The serializer shares ownership of the counter, so the count can still be read here once the
  // temporary serializer is gone.
  auto counted = std::make_shared<CountedOutput>();
  // Must use the same arguments as the writing call below, or the size would not match. The strict
  // handler throws on invalid UTF-8, so such a value fails in this pass, before the output string
  // is allocated.
  Serializer(counted, ' ', Value::error_handler_t::strict).dump(value, false, false, 0);
  std::string text;
  text.reserve(counted->size);
  Serializer(nlohmann::detail::output_adapter<char>(text), ' ', Value::error_handler_t::strict)
      .dump(value, false, false, 0);
  return text;
}

// Whether the members end with the listed keys, in list order.
bool listed_last(const Value::object_t& members, const std::vector<std::string>& last) {
  if (last.size() > members.size()) return false;
  // Needs object members kept in a sequence with random access. With members model, stream,
  // messages and a list of just messages, this points at messages and the check succeeds. An empty
  // list starts at the end and also succeeds.
  auto member = members.end() - static_cast<std::ptrdiff_t>(last.size());
  for (const auto& key : last) {
    if (member->first != key) return false;
    ++member;
  }
  return true;
}

}  // namespace

namespace {

// The two passes of serialize_with_texts: one counts the bytes, the other writes them.
struct CountingParts {
  std::shared_ptr<CountedOutput> counted = std::make_shared<CountedOutput>();
  void dump(const Value& value) {
    nlohmann::detail::serializer<Value>(counted, ' ', Value::error_handler_t::strict)
        .dump(value, false, false, 0);
  }
  void raw(std::string_view text) { counted->size += text.size(); }
  // Has to agree with what `json::write_string` appends in `WritingParts::text`. The count only
  // feeds a `reserve`, so a mismatch would cost memory or a regrowth, not change the output.
  void text(const std::string& text) { counted->size += json::written_string_size(text); }
};

// Appends to a string owned by the caller, so anything already in `out` stays in front.
struct WritingParts {
  std::string& out;
  void dump(const Value& value) {
    nlohmann::detail::serializer<Value>(nlohmann::detail::output_adapter<char>(out), ' ',
                                        Value::error_handler_t::strict)
        .dump(value, false, false, 0);
  }
  void raw(std::string_view text) { out += text; }
  void text(const std::string& text) { json::write_string(out, text); }
};

// An item whose one text part left its text out, with `text` in that place.
template <class Parts>
void put_item_with_text(Parts& parts, const Value& item, const Value& held,
                        const std::string& text) {
  // Relies on `item` having a `content` array whose first entry is an object. Only that first
  // entry is written, so an item with more parts must not reach this point.
  const Value& content = *item.find("content");
  auto put_key = [&](const std::string& key) {
    // Keys go through the serializer too, so that quotes and escapes in a key come out as valid
    // JSON.
    parts.dump(Value(key));
    parts.raw(":");
  };
  parts.raw("{");
  bool first = true;
  for (const auto& [key, member] : item.get_ref<const Value::object_t&>()) {
    if (!first) parts.raw(",");
    first = false;
    put_key(key);
    // Compares addresses, not values: `content` refers to the very member being walked.
    if (&member != &content) {
      parts.dump(member);
      continue;
    }
    parts.raw("[{");
    bool first_in_part = true;
    for (const auto& [part_key, part_member] : content.front().get_ref<const Value::object_t&>()) {
      if (!first_in_part) parts.raw(",");
      first_in_part = false;
      put_key(part_key);
      // `held` must point into this item and not at a copy. Otherwise no member matches and the
      // part is written as it stands, without `text`.
      if (&part_member == &held) {
        parts.text(text);
      } else {
        parts.dump(part_member);
      }
    }
    parts.raw("}]");
  }
  parts.raw("}");
}

using ListedTexts = std::span<const std::pair<std::size_t, const std::string*>>;
using WrittenItems = std::span<const std::pair<std::size_t, std::string_view>>;
using WrittenHoles = std::span<const WrittenHole>;

// An item with its `member` written as `text`.
template <class Parts>
void put_item_with_member_text(Parts& parts, const Value& item, std::string_view member_key,
                               const std::string& text) {
  parts.raw("{");
  bool first = true;
  for (const auto& [key, member] : item.get_ref<const Value::object_t&>()) {
    if (!first) parts.raw(",");
    first = false;
    parts.dump(Value(key));
    parts.raw(":");
    if (key == member_key) {
      parts.text(text);
    } else {
      parts.dump(member);
    }
  }
  parts.raw("}");
}

// How a listed item of the array is written with its text: false when the item does not hold
// the text's place, and is written as it stands.
struct LeftOutNativeText {
  template <class Parts>
  bool operator()(Parts& parts, const Value& item, const std::string& text) const {
    // A null result means the item has no place for a text. The caller then dumps the item
    // unchanged, so nothing may be written to `parts` before this check.
    const Value* held = completion::message::left_out_native_text(item);
    if (!held) return false;
    put_item_with_text(parts, item, *held, text);
    return true;
  }
};

struct MemberText {
  std::string_view member;
  template <class Parts>
  bool operator()(Parts& parts, const Value& item, const std::string& text) const {
    if (!item.is_object() || !item.contains(member)) return false;
    put_item_with_member_text(parts, item, member, text);
    return true;
  }
};

// Walks the body once, replacing only items of the array under `array_key`. Entries in `texts`,
// `written` and `holes` must be in ascending item order, because each cursor only moves forward.
// For an item in both `written` and `texts`, the written bytes win. The function runs once per
// pass and keeps its cursors local, so both passes make the same choices.
template <class Parts, class PutListed>
void put_body_with_texts(Parts& parts, const Value& object, std::string_view array_key,
                         ListedTexts texts, WrittenItems written, WrittenHoles holes,
                         const PutListed& put_listed) {
  parts.raw("{");
  bool first = true;
  for (const auto& [key, member] : object.get_ref<const Value::object_t&>()) {
    if (!first) parts.raw(",");
    first = false;
    parts.dump(Value(key));
    parts.raw(":");
    // If the named member is not an array, it is dumped normally and the lists go unused.
    if (key != array_key || !member.is_array()) {
      parts.dump(member);
      continue;
    }
    const auto& items = member.template get_ref<const Value::array_t&>();
    auto listed = texts.begin();
    auto as_written = written.begin();
    auto hole = holes.begin();
    // Whether the written item `index` leaves a text out (moving on to its hole).
    auto holed = [&](std::size_t index) {
      // A second hole for the same item is never used: the cursor stays on the first one until a
      // later item skips past both.
      while (hole != holes.end() && hole->item < index)
        ++hole;
      return hole != holes.end() && hole->item == index;
    };
    parts.raw("[");
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) parts.raw(",");
      // Skips entries for items already passed, such as a repeated index.
      while (as_written != written.end() && as_written->first < i)
        ++as_written;
      if (as_written != written.end() && as_written->first == i) {
        if (holed(i)) {
          // Its written text, with the long text it left out in its place.
          const std::string_view bytes = as_written->second;
          // The clamp keeps `substr` within range. For the bytes `{"text":}` and `at` 8, the
          // output is `{"text":`, then the encoded text, then `}`. An offset past the end puts the
          // text after all the bytes.
          const std::size_t at = std::min(hole->at, bytes.size());
          parts.raw(bytes.substr(0, at));
          parts.text(*hole->text);
          parts.raw(bytes.substr(at));
          ++as_written;
          continue;
        }
        // The run of listed items from here whose texts lie side by side, commas between.
        const char* begin = as_written->second.data();
        const char* end = begin + as_written->second.size();
        auto next = as_written + 1;
        // The address test comes before `*end` is read, so that byte is looked at only when the
        // next view starts just after it. An item with a hole ends the run, since its text has to
        // be spliced in.
        while (next != written.end() && next->first == i + 1 && next->first < items.size() &&
               next->second.data() == end + 1 && *end == ',' && !holed(i + 1)) {
          end = next->second.data() + next->second.size();
          // Moves the loop's own index, leaving it on the last item of the run; the loop's
          // increment then goes to the first item after it.
          ++i;
          ++next;
        }
        parts.raw(std::string_view(begin, static_cast<std::size_t>(end - begin)));
        as_written = next;
        continue;
      }
      while (listed != texts.end() && listed->first < i)
        ++listed;
      const bool named = listed != texts.end() && listed->first == i;
      // `put_listed` does the writing itself when it returns true, so the plain dump is only for
      // unlisted items and those it declined.
      if (!named || !put_listed(parts, items[i], *listed->second)) parts.dump(items[i]);
    }
    parts.raw("]");
  }
  parts.raw("}");
}

template <class PutListed>
std::string serialize_listed(const Value& object, std::string_view array_key, ListedTexts texts,
                             WrittenItems written, WrittenHoles holes,
                             const PutListed& put_listed) {
  // Both passes go through the same template with the same arguments, which is what makes the
  // counted size fit the written text.
  CountingParts counting;
  put_body_with_texts(counting, object, array_key, texts, written, holes, put_listed);
  std::string text;
  text.reserve(counting.counted->size);
  WritingParts writing{text};
  put_body_with_texts(writing, object, array_key, texts, written, holes, put_listed);
  return text;
}

// Writes nothing in a left-out text's place, and tells where that place is.
struct HoledParts {
  std::string& out;
  std::optional<std::size_t> hole;
  void dump(const Value& value) { WritingParts{out}.dump(value); }
  void raw(std::string_view text) { out += text; }
  // Records the position within the whole of `out`, including what was there before the item; the
  // caller subtracts its starting point.
  void text(const std::string& /*text*/) { hole = out.size(); }
};

}  // namespace

std::string serialize_with_texts(const Value& object, std::string_view array_key, ListedTexts texts,
                                 WrittenItems written, WrittenHoles holes) {
  // Holes matter only for items in `written`, so holes alone do not keep the body off this plain
  // route.
  if ((texts.empty() && written.empty()) || !object.is_object()) return dump_sized(object);
  return serialize_listed(object, array_key, texts, written, holes, LeftOutNativeText{});
}

std::string serialize_with_member_texts(const Value& object, std::string_view array_key,
                                        std::string_view member, ListedTexts texts) {
  if (texts.empty() || !object.is_object()) return dump_sized(object);
  return serialize_listed(object, array_key, texts, {}, {}, MemberText{member});
}

// Appends one array item to `out`. A null `text`, or an item with no left-out text, gives the
// ordinary dump.
void write_input_item(std::string& out, const Value& item, const std::string* text) {
  WritingParts writing{out};
  const Value* held = text ? completion::message::left_out_native_text(item) : nullptr;
  if (held) {
    put_item_with_text(writing, item, *held, *text);
  } else {
    writing.dump(item);
  }
}

// Appends the item with nothing at all in the text's place, not even quotes, so the bytes become
// valid JSON only once a text is put there. Returns the offset of that place from the item's first
// byte: if `out` held 10 bytes and the place is at 52, the result is 42.
std::optional<std::size_t> write_input_item_around_text(std::string& out, const Value& item) {
  const Value* held = completion::message::left_out_native_text(item);
  if (!held) return std::nullopt;
  const std::size_t from = out.size();
  static const std::string none;
  HoledParts holed{out, std::nullopt};
  put_item_with_text(holed, item, *held, none);
  if (!holed.hole) {
    // Takes back what was appended, so that `nullopt` always means `out` is unchanged.
    out.resize(from);
    return std::nullopt;
  }
  return *holed.hole - from;
}

std::string Body::serialize() const {
  // Members already in that order are written as they stand: the object may hold a long
  // conversation, which a reordered copy would hold twice.
  if (object.is_object() && listed_last(object.get_ref<const Value::object_t&>(), last)) {
    return dump_sized(object);
  }
  // Copies the unlisted members in their existing order, then the listed ones. Members messages,
  // model, stream with messages listed become model, stream, messages. Listed keys that the object
  // lacks are skipped.
  Value ordered = Value::object();
  for (const auto& [key, value] : object.items()) {
    if (std::ranges::find(last, key) == last.end()) ordered[key] = value;
  }
  for (const auto& key : last) {
    if (auto found = object.find(key); found != object.end()) ordered[key] = *found;
  }
  return dump_sized(ordered);
}

// Absent and null parameters both give an empty object, so callers can merge the result without a
// separate check. Any other non-object is an error.
std::expected<Value, CompletionError> read_additional_params(
    const completion::CompletionRequest& request) {
  if (!request.additional_params || request.additional_params->is_null()) return Value::object();
  if (!request.additional_params->is_object()) {
    return std::unexpected(
        CompletionError::request_error("`additional_params` must be a JSON object"));
  }
  return *request.additional_params;
}

std::expected<std::vector<Value>, CompletionError> extra_tools_from_params(
    const std::optional<Value>& tools) {
  if (!tools || tools->is_null()) return std::vector<Value>{};
  if (!tools->is_array()) {
    return std::unexpected(CompletionError::request_error(
        fmt::format("`additional_params.tools` must be an array, got {}", tools->dump())));
  }
  return std::vector<Value>(tools->begin(), tools->end());
}

// Passes `params` through unless the policy says they are ignored. In that case they are replaced
// by an empty object, with a warning only if a non-empty object was dropped.
Value place_additional_params(Value params, const AdditionalPolicy& policy) {
  if (!policy.ignored) return params;
  if (params.is_object() && !params.empty()) {
    events::emit({events::Level::warn, "gantry_core::providers", *policy.ignored, {}});
  }
  return Value::object();
}

// Values from `source` win, and only objects on both sides are merged member by member. Merging
// `{"a":{"y":2},"b":[2]}` into `{"a":{"x":1},"b":[1]}` gives `{"a":{"x":1,"y":2},"b":[2]}`: arrays
// are replaced whole. A null in `source` overwrites the member and does not remove it.
void deep_merge(Value& target, const Value& source) {
  if (!source.is_object()) return;
  for (const auto& [key, value] : source.items()) {
    auto found = target.find(key);
    if (found != target.end() && found->is_object() && value.is_object()) {
      deep_merge(*found, value);
    } else {
      target[key] = value;
    }
  }
}

// Later sources override earlier ones: the fragments in order, then `second`, then `third`.
// Sources that are not objects add nothing.
Value merge_extras(const std::vector<Value>& fragments, const Value& second, const Value& third) {
  Value merged = Value::object();
  for (const auto& fragment : fragments) {
    if (fragment.is_object()) deep_merge(merged, fragment);
  }
  deep_merge(merged, second);
  deep_merge(merged, third);
  return merged;
}

// Runs the one branch that matches the edit's type. `nullopt` covers both an edit that was applied
// and one that had nothing to do. Edits build on what earlier ones left in the body, so their
// order can matter.
std::optional<CompletionError> apply_body_edit(const BodyEdit& edit, const BodyEditFacts& facts,
                                               Body& body,
                                               const std::vector<std::string>& handles) {
  Value& object = body.object;
  return std::visit(
      [&]<class E>(const E& e) -> std::optional<CompletionError> {
        if constexpr (std::is_same_v<E, BodyEdit::UseMaxCompletionTokens>) {
          auto model = object.find("model");
          if (model == object.end() || !model->is_string()) return std::nullopt;
          // Refers into `object`, so it must not be read after members are added or removed below.
          const auto& id = model->get_ref<const std::string&>();
          if (id.find('/') != std::string::npos || !facts.openai_reasoning_model ||
              !facts.openai_reasoning_model(id)) {
            return std::nullopt;
          }
          if (auto tokens = take_member(object, "max_tokens")) {
            object["max_completion_tokens"] = std::move(*tokens);
          }
        } else if constexpr (std::is_same_v<E, BodyEdit::ThinkingBlockBinding>) {
          const Value binding = {{"prefix_mismatch_behavior", "drop_block"}};
          // A missing `thinking` is created as adaptive, and an adaptive one gains the binding.
          // One of another type is left alone.
          auto thinking = object.find("thinking");
          if (thinking == object.end()) {
            object["thinking"] = Value{{"type", "adaptive"}, {"block_binding", binding}};
          } else if (thinking->is_object() && thinking->value("type", Value()) == "adaptive") {
            (*thinking)["block_binding"] = binding;
          }
        } else if constexpr (std::is_same_v<E, BodyEdit::AnthropicVersionInBody>) {
          object.erase("model");
          object["anthropic_version"] = e.version;
        } else if constexpr (std::is_same_v<E, BodyEdit::DefaultToolChoice>) {
          auto tools = object.find("tools");
          // A choice already present is kept when there are tools. Without tools, or with an empty
          // list, the choice is removed.
          if (tools != object.end() && tools->is_array() && !tools->empty()) {
            if (!object.contains("tool_choice")) object["tool_choice"] = Value{{"type", "auto"}};
          } else {
            object.erase("tool_choice");
          }
        } else if constexpr (std::is_same_v<E, BodyEdit::StreamFlag>) {
          object["stream"] = e.on;
        } else if constexpr (std::is_same_v<E, BodyEdit::DropStream>) {
          object.erase("stream");
        } else if constexpr (std::is_same_v<E, BodyEdit::IncludeUsage>) {
          if (!object.contains("stream_options")) object["stream_options"] = Value::object();
          // A `stream_options` that is not an object is left as it is.
          if (auto& options = object["stream_options"]; options.is_object()) {
            options["include_usage"] = true;
          }
        } else if constexpr (std::is_same_v<E, BodyEdit::IncludeEncryptedReasoning>) {
          auto store = object.find("store");
          const bool store_off =
              store != object.end() && store->is_boolean() && !store->get<bool>();
          // Without `always`, the edit applies only if `reasoning` is present or `store` is
          // explicitly false; a missing `store` does not count as off.
          if (!e.always && !object.contains("reasoning") && !store_off) return std::nullopt;
          auto include = object.find("include");
          if (include == object.end() || !include->is_array()) {
            object["include"] = Value::array();
            // Looked up again because adding a member can invalidate the earlier iterator.
            include = object.find("include");
          }
          if (std::ranges::find(*include, Value("reasoning.encrypted_content")) == include->end()) {
            include->push_back("reasoning.encrypted_content");
          }
        } else if constexpr (std::is_same_v<E, BodyEdit::StoreOff>) {
          object["store"] = false;
        } else if constexpr (std::is_same_v<E, BodyEdit::ChatUpstreamFixups>) {
          if (e.rewrite) return e.rewrite(object);
        } else if constexpr (std::is_same_v<E, BodyEdit::GeminiCachedContent>) {
          // Each handle is checked against the one set before it, so repeating a handle passes and
          // two different ones stop with an error. The edit's own handle comes last under the same
          // rule.
          for (const auto& handle : handles) {
            if (auto error = gemini_cached_content(body, handle)) return error;
          }
          if (e.handle) return gemini_cached_content(body, *e.handle);
        } else if constexpr (std::is_same_v<E, BodyEdit::SendLast>) {
          // The member must already be in the body when this edit runs, or nothing is noted.
          if (!object.contains(e.member)) return std::nullopt;
          // Removing the old entry first keeps each key once and moves it to the end of the list.
          // The object itself is not reordered here, so members added by later edits still come
          // out before the listed ones.
          std::erase(body.last, e.member);
          body.last.push_back(e.member);
        }
        return std::nullopt;
      },
      edit.value);
}

}  // namespace gantry_core::providers
