/*
 * Prepares stored messages for reuse: messages become shared read-only objects, tool call ids are
 * made unique, native items are attached to parts or stripped from them, and image data is brought
 * to base64 with a detected type. A run of unique_call_id calls needs the same renames and seen
 * passed each time, since every call adds to both and later calls avoid the texts that earlier
 * ones took. Image data goes from normalize_image_source through base64_encode and
 * sniff_image_type to base64_decode. The only state kept here between calls is the process-wide
 * seed and counter behind the KeyedHash keys.
 */
#include "gantry/core/completion/history/parts.h"

#include <array>
#include <atomic>
#include <random>
#include <type_traits>

#include "gantry/core/completion/canonical.h"

namespace gantry_core::completion::history {

namespace msg = message;

namespace {

// Byte offsets at which the Unicode scalar values of a UTF-8 text start.
std::vector<std::size_t> scalar_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes have the form 10xxxxxx and start nothing, so a one-byte letter followed
    // by a two-byte one gives starts 0 and 1.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  return starts;
}

std::string base36(std::uint64_t n) {
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  // The body runs before the test so that 0 gives "0" and not an empty string; 35 gives "z" and 36
  // gives "10".
  do {
    out.insert(out.begin(), digits[n % 36]);
    n /= 36;
  } while (n != 0);
  return out;
}

bool holds_float(const json::Value& value) {
  if (value.is_number_float()) return true;
  if (value.is_array() || value.is_object()) {
    for (const auto& element : value) {
      if (holds_float(element)) return true;
    }
  }
  return false;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool starts_with(const std::vector<std::uint8_t>& bytes, std::string_view prefix,
                 std::size_t at = 0) {
  if (bytes.size() < at + prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (bytes[at + i] != static_cast<unsigned char>(prefix[i])) return false;
  }
  return true;
}

// Each step, a shift with xor or a multiplication by an odd number, can be undone, so different
// inputs keep different results.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// One seed per process from the system's entropy, stepped for every new key.
std::uint64_t next_key() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (std::uint64_t(device()) << 32) ^ device();
  }();
  static std::atomic<std::uint64_t> counter{0};
  // Multiplying by an odd number keeps the sums distinct and mix preserves that, so no key repeats
  // in a process until the counter wraps. Relaxed order is enough because only the uniqueness of
  // the count matters.
  return mix(seed + 0x9e3779b97f4a7c15ull * counter.fetch_add(1, std::memory_order_relaxed));
}

}  // namespace

KeyedHash::KeyedHash() : key(next_key()) {}

// The key enters at both ends, so a hash is stable under one key but means nothing under another;
// do not store it or compare it across keys.
std::size_t KeyedHash::operator()(std::string_view text) const {
  std::uint64_t h = key ^ 0xcbf29ce484222325ull;
  for (unsigned char c : text)
    h = (h ^ c) * 0x100000001b3ull;
  return static_cast<std::size_t>(mix(h ^ key));
}

std::vector<std::shared_ptr<const msg::Message>> share_messages(
    std::vector<msg::Message> messages) {
  std::vector<std::shared_ptr<const msg::Message>> out;
  out.reserve(messages.size());
  for (auto& message : messages)
    out.push_back(std::make_shared<const msg::Message>(std::move(message)));
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, bool padded) {
  std::size_t pad = 0;
  if (padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=')
      ++pad;
    text.remove_suffix(pad);
  }
  // A lone last character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  if (padded && pad != (4 - text.size() % 4) % 4) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = base64_value(c);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>((bits >> count) & 0xFF));
    }
  }
  // Bits left over after the last byte must be zero: "QQ" gives 0x41 with 0000 left and passes,
  // while "QR" leaves 0001 and is refused.
  if ((bits & ((1u << count) - 1)) != 0) return std::nullopt;
  return out;
}

std::string call_id_text(const msg::CallId& id) {
  if (const auto* provider = std::get_if<msg::CallId::Provider>(&id.value)) return provider->id;
  return std::get<msg::CallId::Local>(id.value).id.text();
}

// On a collision the tail of the text is overwritten with a base-36 counter, which keeps the
// length in scalar values until the digits outgrow the text. If "call_9" is taken, n = 1 tries
// "call_1", and n = 36 keeps four characters and tries "call10". Cutting at scalar starts avoids
// splitting a multi-byte character.
msg::CallId unique_call_id(std::string_view text, const msg::CallId& stored, Renames& renames,
                           IdSet& seen, const IdSet& used) {
  std::string candidate(text);
  std::vector<std::size_t> starts;
  bool counted = false;
  for (std::uint64_t n = 1; used.contains(candidate) || seen.contains(candidate); ++n) {
    if (!counted) {
      starts = scalar_starts(text);
      counted = true;
    }
    std::string digits = base36(n);
    if (starts.size() <= digits.size()) {
      candidate = std::move(digits);
    } else {
      candidate.assign(text.substr(0, starts[starts.size() - digits.size()]));
      candidate += digits;
    }
  }
  seen.insert(candidate);
  msg::CallId result = stored;
  // A candidate equal to the stored text returns the stored id itself, so a local id stays local.
  // An empty candidate that differs from it becomes a fresh local id, not a provider id with no
  // text.
  if (candidate != call_id_text(stored)) {
    result = candidate.empty() ? msg::CallId::local(msg::Uuid::random_v4())
                               : msg::CallId::provider(candidate);
  }
  renames.emplace_back(stored, result);
  return result;
}

msg::AssistantContent attach_native(msg::AssistantContent part, json::Value item) {
  if (std::holds_alternative<msg::Opaque>(part)) return part;
  std::optional<json::Value> baseline;
  if (const auto* call = std::get_if<msg::ToolCall>(&part)) {
    // Only arguments with a float at some depth get a baseline; integers alone do not.
    if (holds_float(call->function.arguments)) {
      baseline = msg::typed_baseline(msg::tool_call_canonical(*call));
    }
  }
  // The fingerprint is taken while the part does not yet carry the new item.
  msg::Native native{std::move(item), msg::content_fingerprint(part), std::move(baseline), false,
                     std::nullopt};
  std::visit(
      [&](auto& p) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(p)>, msg::Opaque>) {
          p.native = std::move(native);
        }
      },
      part);
  return part;
}

msg::AssistantContent copy_without_native(const msg::AssistantContent& part) {
  msg::AssistantContent copy = part;
  std::visit(
      [](auto& p) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(p)>, msg::Opaque>) {
          p.native.reset();
        }
      },
      copy);
  return copy;
}

std::optional<msg::ImageMediaType> sniff_image_type(std::string_view base64) {
  std::vector<std::size_t> starts = scalar_starts(base64);
  // 24 base64 characters decode to 18 bytes, which covers the 12 that the WebP test needs, and as
  // a multiple of four the cut head still fits the padded form tried first.
  std::string_view head = starts.size() > 24 ? base64.substr(0, starts[24]) : base64;
  auto bytes = base64_decode(head, true);
  if (!bytes) bytes = base64_decode(head, false);
  if (!bytes || bytes->size() < 3) return std::nullopt;
  if (starts_with(*bytes, std::string_view("\x89PNG\r\n\x1a\n", 8))) {
    return msg::ImageMediaType::png;
  }
  if (starts_with(*bytes, "\xFF\xD8\xFF")) return msg::ImageMediaType::jpeg;
  if (starts_with(*bytes, "GIF87a") || starts_with(*bytes, "GIF89a")) {
    return msg::ImageMediaType::gif;
  }
  if (bytes->size() >= 12 && starts_with(*bytes, "RIFF") && starts_with(*bytes, "WEBP", 8)) {
    return msg::ImageMediaType::webp;
  }
  return std::nullopt;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = bytes[i] << 16;
    if (rest == 2) v |= bytes[i + 1] << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

msg::Image normalize_image_source(msg::Image image) {
  if (auto* raw = std::get_if<msg::DocumentSourceKind::Raw>(&image.data.value)) {
    // The text is built before the assignment because raw points into the variant that the
    // assignment replaces.
    std::string text = base64_encode(raw->bytes);
    image.data.value = msg::DocumentSourceKind::Base64{std::move(text)};
  }
  if (const auto* b64 = std::get_if<msg::DocumentSourceKind::Base64>(&image.data.value)) {
    if (!image.media_type) image.media_type = sniff_image_type(b64->value);
  }
  return image;
}

}  // namespace gantry_core::completion::history
