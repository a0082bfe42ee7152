#include "gantry/core/completion/error_fields.h"
#include "gantry/core/completion/json_members.h"

#include <fmt/format.h>

namespace gantry_core::providers {

namespace {

using completion::member;

constexpr std::string_view transient_words[] = {"overloaded",
                                                "overloaded_error",
                                                "api_error",
                                                "rate_limit_error",
                                                "rate_limit_exceeded",
                                                "too_many_requests",
                                                "server_error",
                                                "server_is_overloaded",
                                                "slow_down",
                                                "unavailable",
                                                "resource_exhausted",
                                                "deadline_exceeded",
                                                "aborted",
                                                "ThrottlingException",
                                                "ServiceUnavailableException",
                                                "InternalServerException",
                                                "ModelNotReadyException",
                                                "ModelTimeoutException",
                                                "ModelStreamErrorException"};

constexpr std::string_view permanent_words[] = {"invalid_prompt", "quota_exceeded",
                                                "insufficient_quota", "context_length_exceeded",
                                                "billing_hard_limit_reached"};

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool among(std::string_view word, std::span<const std::string_view> words) {
  for (auto known : words) {
    if (equal_ignoring_case(word, known)) return true;
  }
  return false;
}

std::optional<std::int64_t> integer_of(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) {
    auto n = value->get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(n);
    return std::nullopt;
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::string> word_of(const json::Value* value) {
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return value->get<std::string>();
}

// `number` and `word` from the first of the keys that has each.
void read_identity(const json::Value& error, std::span<const std::string_view> keys,
                   ErrorFields& fields) {
  for (auto key : keys) {
    const json::Value* value = member(error, key);
    if (!fields.number) fields.number = integer_of(value);
    if (!fields.word) fields.word = word_of(value);
  }
}

constexpr std::string_view identity_keys[] = {"code", "status", "type"};
constexpr std::string_view code_key[] = {"code"};

}  // namespace

std::string ProviderResponseError::text() const {
  std::string out = status == 0 ? body : fmt::format("status {}: {}", status, body);
  if (provider_request_id) out += fmt::format(" (request id: {})", *provider_request_id);
  if (route) out += fmt::format(" [{}]", *route);
  return out;
}

std::optional<ErrorFields> read_error_fields(const json::Value& reply) {
  if (!reply.is_object()) return std::nullopt;
  if (const json::Value* response = member(reply, "response")) {
    const json::Value* error = member(*response, "error");
    if (error != nullptr && error->is_object() && !error->empty()) {
      ErrorFields fields{std::nullopt, error, std::nullopt, true};
      read_identity(*error, identity_keys, fields);
      return fields;
    }
  }
  if (const json::Value* error = member(reply, "error")) {
    if (error->is_string() && !error->get_ref<const std::string&>().empty()) {
      return ErrorFields{std::nullopt, error, std::nullopt, true};
    }
    if (error->is_object() && !error->empty()) {
      ErrorFields fields{std::nullopt, error, std::nullopt, true};
      read_identity(*error, identity_keys, fields);
      return fields;
    }
  }
  const json::Value* type = member(reply, "type");
  if (type != nullptr && type->is_string() && type->get_ref<const std::string&>() == "error") {
    ErrorFields fields{std::nullopt, &reply, std::nullopt, false};
    read_identity(reply, code_key, fields);
    return fields;
  }
  return std::nullopt;
}

std::optional<ErrorFields> find_error_object(const json::Value& reply) {
  if (reply.is_array()) {
    for (const auto& element : reply) {
      if (auto fields = find_error_object(element)) return fields;
    }
    return std::nullopt;
  }
  const json::Value* message = member(reply, "message");
  if (message != nullptr && message->is_string() &&
      !message->get_ref<const std::string&>().empty() && member(reply, "error") == nullptr &&
      member(reply, "response") == nullptr) {
    if (auto fields = read_error_fields(reply)) return fields;
    ErrorFields fields{std::nullopt, &reply, std::nullopt, false};
    read_identity(reply, identity_keys, fields);
    return fields;
  }
  return read_error_fields(reply);
}

ErrorClass classify_provider_error(std::optional<std::int64_t> number,
                                   std::optional<std::string_view> word) {
  if (word && among(*word, transient_words)) return ErrorClass::transient;
  if (word && among(*word, permanent_words)) return ErrorClass::permanent;
  if (!number || *number < 400 || *number > 599) return ErrorClass::unknown;
  if (*number == 408 || *number == 425 || *number == 429) return ErrorClass::transient;
  if (*number >= 500) return ErrorClass::transient;
  return ErrorClass::permanent;
}

std::string known_wire_shapes() {
  return "openai, anthropic, gemini";
}

}  // namespace gantry_core::providers
