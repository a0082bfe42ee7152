#include "gantry/core/providers/openai/reply_record.h"

#include "gantry/core/driver/provider_errors.h"
#include "gantry/core/telemetry/secrets.h"

namespace gantry_core::providers::openai {

std::optional<std::string> masked_string(const json::Value* value,
                                         const driver::ExchangeRecord& record) {
  if (!value || !value->is_string()) return std::nullopt;
  return telemetry::redact_secrets(value->get_ref<const std::string&>(), record.secrets);
}

void note_error(const json::Value& value, driver::ExchangeRecord& record) {
  if (auto error = driver::read_error_body(value)) driver::note_provider_error(*error, record);
}

}  // namespace gantry_core::providers::openai
