/*
 * Reads one Responses payload, a whole reply or a stream event, into an exchange record: the
 * reply's status, incomplete reason, model and id, and any error the payload carries.
 */
#include "gantry/core/providers/openai/responses_api/recorder.h"

#include "gantry/core/providers/json_support.h"
#include "gantry/core/providers/openai/reply_record.h"
#include "gantry/core/providers/schema.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

bool record_responses_reply(std::string_view text, driver::ExchangeRecord& record) {
  auto parsed = json::parse(text);
  if (!parsed) return false;
  const json::Value& value = *parsed;
  const json::Value* type = member(value, "type");
  if (!(type && type->is_string() && *type == "error")) {
    const json::Value* response = member(value, "response");
    // An event holds the reply under `response`; a plain reply is the value itself.
    const json::Value& reply = response && response->is_object() ? *response : value;
    std::optional<std::string> status;
    // A reply still `queued` or `in_progress` has not ended, so its status is left out, while its
    // id and model are reported all the same.
    if (const auto* s = member(reply, "status");
        s && s->is_string() && *s != "queued" && *s != "in_progress") {
      status = masked_string(s, record);
    }
    auto incomplete =
        masked_string(resolve_json_pointer(reply, "/incomplete_details/reason"), record);
    auto model = masked_string(member(reply, "model"), record);
    auto id = masked_string(member(reply, "id"), record);
    record.report_facts(std::move(id),
                        {std::move(status), std::nullopt, std::move(incomplete), std::move(model)});
  }
  note_error(value, record);
  return true;
}

}  // namespace gantry_core::providers::openai
