#include "gantry/core/providers/openai/wire/chat_recorder.h"

#include "gantry/core/providers/json_support.h"
#include "gantry/core/providers/openai/reply_record.h"
#include "gantry/core/providers/schema.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

bool record_chat_reply(std::string_view text, driver::ExchangeRecord& record) {
  auto parsed = json::parse(text);
  if (!parsed) return false;
  const json::Value& value = *parsed;
  auto finish = masked_string(resolve_json_pointer(value, "/choices/0/finish_reason"), record);
  auto model = masked_string(member(value, "model"), record);
  auto id = masked_string(member(value, "id"), record);
  record.report_facts(std::move(id),
                      {std::move(finish), std::nullopt, std::nullopt, std::move(model)});
  note_error(value, record);
  return true;
}

}  // namespace gantry_core::providers::openai
