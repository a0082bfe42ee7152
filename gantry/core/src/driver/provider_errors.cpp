// Provider error bodies: where the error sits in a provider's JSON, and its masked record.
#include "gantry/core/driver/provider_errors.h"

#include "gantry/core/completion/error_fields.h"
#include "gantry/core/completion/json_members.h"
#include "gantry/core/telemetry/secrets.h"

namespace gantry_core::driver {

namespace {

using completion::member;

// A member counts only when it has the kind asked for.
std::optional<std::string> string_member(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<json::Value> code_member(const json::Value& object) {
  const json::Value* value = member(object, "code");
  if (!value || value->is_null()) return std::nullopt;
  return *value;
}

}  // namespace

std::optional<ProviderErrorFields> read_error_body(const json::Value& body) {
  auto found = providers::read_error_fields(body);
  if (!found || !found->error) return std::nullopt;
  const json::Value& error = *found->error;
  ProviderErrorFields fields;
  if (!found->nested) {
    // A top-level error event: the body itself, whose "type" only says that it is an error.
    fields.code = code_member(error);
    fields.message = string_member(error, "message");
    return fields;
  }
  if (error.is_string()) {
    fields.message = error.get<std::string>();
    return fields;
  }
  fields.type = string_member(error, "type");
  if (!fields.type) fields.type = string_member(error, "status");
  fields.code = code_member(error);
  fields.message = string_member(error, "message");
  return fields;
}

void note_provider_error(const ProviderErrorFields& fields, ExchangeRecord& record) {
  auto masked = [&](const std::optional<std::string>& text) -> std::optional<std::string> {
    if (!text) return std::nullopt;
    return telemetry::redact_secrets(*text, record.secrets);
  };
  std::optional<std::string> code;
  if (fields.code) {
    if (fields.code->is_number()) {
      code = json::write(*fields.code);
    } else if (fields.code->is_string()) {
      code = masked(fields.code->get<std::string>());
    } else {
      code = "[invalid]";
    }
  }
  record.write(
      serve::ProviderErrorNote{std::move(code), masked(fields.type), masked(fields.message)});
}

}  // namespace gantry_core::driver
