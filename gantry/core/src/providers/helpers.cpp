/*
 * Answers questions about a model from its name alone and holds small helpers for replaying stored
 * content, refusing options and reading token counts. The name tests are pure text checks; the GPT
 * ones first cut the name with base_name, and gpt_version and gemini_generation share digit_run
 * for their numbers. replay_native decides how much of a stored native record can be sent again.
 * json_count does the number reading for read_messages_usage.
 */
#include "gantry/core/providers/helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>

#include "gantry/core/completion/canonical.h"
#include "gantry/core/completion/native_text.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/providers/schema.h"
#include "gantry/http/headers.h"
#include "gantry/http/random.h"

namespace gantry_core::providers::openai {

namespace message = completion::message;
using completion::Mapping;
using json::Value;

namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// The run of digits at the start of `text` as a 32-bit number; none when empty or too large.
std::optional<std::uint32_t> digit_run(std::string_view text, std::size_t& length) {
  // `length` is set even when the number is refused; gpt_version uses it to look at the character
  // after the run.
  length = 0;
  while (length < text.size() && digit(text[length]))
    ++length;
  if (length == 0) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + length, value);
  if (error != std::errc() || end != text.data() + length) return std::nullopt;
  return value;
}

}  // namespace

std::string_view base_name(std::string_view model) {
  // With "org/gpt-4.1" the last slash is at 3 and "gpt-4.1" comes back. The result views the
  // caller's characters and must not outlive them.
  auto slash = model.rfind('/');
  return slash == std::string_view::npos ? model : model.substr(slash + 1);
}

// Only the major number is required: "gpt-4.1-mini" gives 4 and 1, "gpt-4o" gives 4 and 0, and
// "gpt-oss" gives none because no digit follows the prefix.
std::optional<GptVersion> gpt_version(std::string_view model) {
  auto base = base_name(model);
  if (base.size() < 4 || !base.starts_with("gpt-")) return std::nullopt;
  base.remove_prefix(4);
  std::size_t length = 0;
  auto major = digit_run(base, length);
  if (!major) return std::nullopt;
  GptVersion version{*major, 0};
  if (length < base.size() && base[length] == '.') {
    std::size_t minor_length = 0;
    version.minor = digit_run(base.substr(length + 1), minor_length).value_or(0);
  }
  return version;
}

// Expects a name already cut by base_name, since `o` must come first. "o3", "o4-mini" and "o10"
// pass; "o1x" fails on its third character.
bool o_series_model(std::string_view base) {
  if (base.size() < 2 || base[0] != 'o' || !digit(base[1])) return false;
  return base.size() == 2 || base[2] == '-' || digit(base[2]);
}

ReasoningGuess openai_model_reasons(std::string_view model) {
  auto base = base_name(model);
  if (base.starts_with("gpt-")) {
    auto rest = base.substr(4);
    // The head ends at the first dash or dot, or with the name when there is neither. "gpt-5.1"
    // has head "5" and answers yes; "gpt-4o" has head "4o", falls through, and gets a no from its
    // readable version.
    auto end = rest.find_first_of("-.");
    auto head = rest.substr(0, end);
    if (head.size() == 1 && head[0] >= '5' && head[0] <= '9') return ReasoningGuess::yes;
  }
  if (o_series_model(base)) return ReasoningGuess::yes;
  return gpt_version(model) ? ReasoningGuess::no : ReasoningGuess::unknown;
}

MiniMaxKind minimax_model_kind(std::string_view model) {
  const auto id = gantry_http::ascii_lower(model);
  if (id.size() <= 9) return MiniMaxKind::other;
  // The longer prefix goes first, because a name that begins "minimax-m3.1" also begins
  // "minimax-m3" and would be taken for m3.
  if (id.size() >= 12 && id.starts_with("minimax-m3.1")) return MiniMaxKind::m3_1;
  if (id.starts_with("minimax-m3")) return MiniMaxKind::m3;
  return MiniMaxKind::other;
}

bool copilot_model_route(std::string_view model) {
  return gantry_http::ascii_lower(model).find("codex") != std::string::npos;
}

std::string session_identifier() {
  static constexpr std::string_view alphabet =
      "_-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  gantry_http::SharedRandom random;
  // The distribution includes both ends, hence the minus one. The alphabet has 64 characters, so
  // 21 picks of 6 bits give 126 bits.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string out;
  for (int i = 0; i < 21; ++i)
    out.push_back(alphabet[pick(random)]);
  return out;
}

bool glm_takes_images(std::string_view model) {
  if (!model.starts_with("glm-")) return false;
  // The first character past the digits and dots decides: "glm-4.5v" reaches `v` and passes,
  // "glm-4.5-air" reaches the dash and fails, and "glm-4" runs out and fails.
  for (char c : model.substr(4)) {
    if (digit(c) || c == '.') continue;
    return c == 'v';
  }
  return false;
}

bool mimo_takes_images(std::string_view model) {
  if (model.size() < 8) return true;
  if (model.starts_with("mimo-v2-") && model.find("omni") == std::string_view::npos) return false;
  if (model.starts_with("mimo-v2.5-pro")) return false;
  return true;
}

bool minimax_takes_images(std::string_view model) {
  const auto id = gantry_http::ascii_lower(model);
  if (id.size() < 10) return true;
  return !id.starts_with("minimax-m2");
}

bool moonshot_takes_images(std::string_view model) {
  // The dash matters: "kimi-k2-x" is refused here, while "kimi-k2.5" goes on to the final yes.
  if (model == "kimi-k2" || model.starts_with("kimi-k2-")) return false;
  if (model.size() >= 11 && model.starts_with("moonshot-v1")) {
    return model.find("vision") != std::string_view::npos;
  }
  return true;
}

// Keeps three outcomes apart: none for a name that is not Gemini, gemini_unknown_generation for
// one without a readable number such as "gemini-flash-latest", and otherwise the leading number.
// "models/gemini-2.5-pro" loses both prefixes and gives 2.
std::optional<std::uint32_t> gemini_generation(std::string_view model) {
  const auto whole = gantry_http::ascii_lower(model);
  if (whole.size() <= 6) return std::nullopt;
  std::string_view id = whole;
  if (id.starts_with("models/")) {
    if (whole.size() < 14) return std::nullopt;
    id.remove_prefix(7);
  }
  if (!id.starts_with("gemini-")) return std::nullopt;
  id.remove_prefix(7);
  if (id.starts_with("live-")) id.remove_prefix(5);
  std::size_t length = 0;
  return digit_run(id, length).value_or(gemini_unknown_generation);
}

bool gemini3_class_model(std::string_view model) {
  const auto id = gantry_http::ascii_lower(model);
  if (id.size() >= 7 && id.starts_with("claude-")) return true;
  if (id.size() >= 8 && id.starts_with("gpt-oss-")) return true;
  auto generation = gemini_generation(model);
  return generation && *generation > 2;
}

Value gemini_text_part(std::string text) {
  return Value{{"text", std::move(text)}, {"thought", false}};
}

// Gives the whole stored item, hints salvaged from it, or an empty result when there is no record
// or nothing to salvage. `left_out` in a whole result points into `part`, so `part` must stay
// alive and unchanged while the result is in use.
ReplayNative replay_native(const message::AssistantContent& part,
                           const std::function<Value(const Value&)>& salvage,
                           std::string_view call_id_pointer,
                           std::optional<std::string_view> wire_id, bool keep_left_out) {
  const message::Boxed<message::Native>* native = std::visit(
      [](const auto& p) -> const message::Boxed<message::Native>* {
        if constexpr (requires { p.native; }) {
          return &p.native;
        } else {
          return nullptr;
        }
      },
      part);
  if (!native || !*native) return {};
  const auto& record = **native;
  // The record counts only while the part still has the content it was fingerprinted with;
  // otherwise a replay could send content the part no longer holds.
  const bool current =
      !record.edited && record.fingerprint == completion::message::content_fingerprint(part);
  if (!current) {
    Value hints = salvage ? salvage(record.item) : Value();
    if (hints.is_object() && !hints.empty()) return {ReplayNative::Kind::hints, std::move(hints)};
    return {};
  }
  Value item = record.item;
  const std::string* left_out = nullptr;
  if (const auto* text = std::get_if<message::Text>(&part)) {
    if (keep_left_out && !text->text.empty() && message::left_out_native_text(item)) {
      left_out = &text->text;
    } else {
      message::restore_native_text(item, text->text);
    }
  }
  if (std::holds_alternative<message::ToolCall>(part) && wire_id && !call_id_pointer.empty() &&
      item.is_object()) {
    // Walk the pointer, creating the objects it passes through.
    Value* at = &item;
    // Dropping one character assumes a leading slash, and keys are used as written, with no ~
    // escapes decoded. "/call/id" visits `call`, then `id`; a value on the way that is not an
    // object is replaced by one.
    std::string_view rest = call_id_pointer.substr(1);
    while (true) {
      auto slash = rest.find('/');
      std::string key(rest.substr(0, slash));
      if (!at->is_object()) *at = Value::object();
      at = &(*at)[key];
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    *at = std::string(*wire_id);
  }
  return {ReplayNative::Kind::whole, std::move(item), left_out};
}

completion::OptionAnswers refuse_all_options(const completion::CompletionOptions& options,
                                             std::string_view reason) {
  completion::CompletionRequest request;
  request.options = options;
  return refuse_all_options(request, reason);
}

completion::OptionAnswers refuse_all_options(const completion::CompletionRequest& request,
                                             std::string_view reason) {
  using completion::OptionKind;
  // An option the request leaves unset is not refused. Among those it sets, only the cache key is
  // accepted.
  auto answer = [&](OptionKind kind) {
    if (!completion::option_set(request, kind)) return Mapping::nothing();
    if (kind == OptionKind::cache_key) {
      return Mapping::honoured("the provider routes its prompt cache without a key");
    }
    return Mapping::refuse(std::string(reason));
  };
  // Answers meet their fields by position, so this order must follow the declaration of
  // OptionAnswers.
  return {answer(OptionKind::reasoning),
          answer(OptionKind::cache),
          answer(OptionKind::service_tier),
          answer(OptionKind::verbosity),
          answer(OptionKind::parallel_tool_calls),
          answer(OptionKind::top_p),
          answer(OptionKind::seed),
          answer(OptionKind::stop),
          answer(OptionKind::cache_key)};
}

std::optional<std::uint64_t> json_count(const Value& value) {
  // Unsigned goes first: is_number_integer holds for unsigned numbers too, and one above the
  // signed maximum would come out negative and be refused.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n < 0) return std::nullopt;
    return static_cast<std::uint64_t>(n);
  }
  if (value.is_number_float()) {
    const double f = value.get<double>();
    // The negated test also refuses NaN, which fails every ordered comparison. 12.0 passes and
    // 12.5 does not.
    if (!(f >= 0) || f != std::trunc(f)) return std::nullopt;
    // As a double the literal rounds to 2^64, the first value that does not fit. Casting it would
    // be undefined, so it and infinity give the maximum.
    if (f >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(f);
  }
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_ref<const std::string&>();
  auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
  if (text.starts_with('+')) text.remove_prefix(1);
  // " +42 " gives 42, while "4.0", "-1" and a lone "+" give none. A digit string too large for 64
  // bits also gives none, where a float gives the maximum.
  if (text.empty() || !std::ranges::all_of(text, digit)) return std::nullopt;
  std::uint64_t out = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

MessagesUsage read_messages_usage(const Value* usage) {
  MessagesUsage out;
  if (!usage) return out;
  auto count = [&](std::string_view pointer) -> std::optional<std::uint64_t> {
    const Value* found = resolve_json_pointer(*usage, pointer);
    // Absent and null counts both stay unset, which keeps them apart from a reported zero.
    if (!found || found->is_null()) return std::nullopt;
    return json_count(*found);
  };
  out.input_tokens = count("/input_tokens");
  out.output_tokens = count("/output_tokens");
  out.cache_read_input_tokens = count("/cache_read_input_tokens");
  out.cache_creation_input_tokens = count("/cache_creation_input_tokens");
  out.thinking_tokens = count("/output_tokens_details/thinking_tokens");
  if (usage->is_object()) {
    if (auto found = usage->find("cache_creation"); found != usage->end()) {
      out.cache_creation = *found;
    }
  }
  return out;
}

}  // namespace gantry_core::providers::openai
