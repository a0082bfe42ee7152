// Canonical content texts and their 64-bit fingerprints.
//
// A native item may go back to its provider only while the neutral content it stands for is
// unchanged. Each content part therefore has a canonical text, a short JSON array that starts
// with the version marker "v1", written by fixed rules (compact, object keys sorted byte-wise,
// integral floats as integers, shortest floats), and the FNV-1a hash of that text. The text is
// hashed as it is produced; it is never built as a string on the hashing path.
//
// The rules are frozen: a change of any of them needs a new version marker, because stored
// fingerprints would no longer match.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gantry/core/completion/message.h"
#include "json/json.h"

namespace gantry_core::completion::message {

// 64-bit FNV-1a, which can be continued across several pieces of text.
class Fnv1a {
 public:
  static constexpr std::uint64_t offset_basis = 0xcbf29ce484222325ull;
  static constexpr std::uint64_t prime = 0x100000001b3ull;

  void bytes(std::string_view text) {
    for (unsigned char c : text) {
      state_ ^= c;
      state_ *= prime;
    }
  }
  void byte(char c) {
    state_ ^= static_cast<unsigned char>(c);
    state_ *= prime;
  }
  std::uint64_t value() const { return state_; }

 private:
  std::uint64_t state_ = offset_basis;
};

// The fingerprint of a value's canonical JSON text; the second form continues a running hash.
Fingerprint value_fingerprint(const json::Value& value);
void value_fingerprint(const json::Value& value, Fnv1a& hash);

// `value_fingerprint` of the text taken as a JSON string: the quotes and escapes count.
Fingerprint text_fingerprint(std::string_view text);

Fingerprint content_fingerprint(const AssistantContent& part);
Fingerprint tool_call_fingerprint(const ToolCall& call);

// The canonical form of a call as a JSON value: "v1", "call", the provider id or "~local", the
// name, the arguments object as it is, and the invalid argument text or null.
json::Value tool_call_canonical(const ToolCall& call);

// The canonical text itself, built as a string (for logs and tests; hashing never builds it).
std::string canonical_text(const json::Value& value);
std::string canonical_text(const AssistantContent& part);

// The typed copy of a canonical form kept as a native record's baseline: strings become
// "s:<text>", integers "i:<decimal>"; floats, booleans and nulls stay; containers keep shape.
json::Value typed_baseline(const json::Value& canonical);

// Whether a current value still matches a typed baseline (an integer baseline matches an
// integral float of the same value, so a call survives a trip through stored JSON).
bool baseline_matches(const json::Value& baseline, const json::Value& current);

// A part's native item and whether it is still fresh; nothing for opaque parts and parts
// without a native record.
struct NativeState {
  const Native* native = nullptr;
  bool fresh = false;
};
std::optional<NativeState> fresh_native(const AssistantContent& part);
// The answer points into the part, so a temporary part (a ToolCall converted on the call) is
// refused at compile time.
std::optional<NativeState> fresh_native(const AssistantContent&& part) = delete;

// Whether a tool call no longer matches its native record: marked edited, or its current
// canonical form differs from the baseline (when there is one) or from the fingerprint.
bool native_out_of_date(const ToolCall& call, const Native& native);

// 16 lower-case hexadecimal digits, zero-padded.
std::string fingerprint_text(Fingerprint fingerprint);

}  // namespace gantry_core::completion::message
