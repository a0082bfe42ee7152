// Finishing a streamed reply.
#include "gantry/core/driver/finish.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "gantry/core/catalog/lookup.h"
#include "gantry/core/completion/native_text.h"
#include "gantry/core/events.h"

namespace gantry_core::driver {
namespace {

using completion::message::AssistantContent;

// Puts the text in quotes and escapes quotes and backslashes, so a"b is logged as "a\"b". Other
// characters pass unchanged.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Keeps what the item says but stops its provider form from being sent back. An opaque item has no
// other form, so it stays in place with its replay turned off.
void strip_native(AssistantContent& item) {
  std::visit(
      [](auto& part) {
        using P = std::decay_t<decltype(part)>;
        if constexpr (std::is_same_v<P, completion::message::Opaque>) {
          part.replay = false;
        } else {
          part.native.reset();
        }
      },
      item);
}

// The items of a reply object whose text the reader left out (a long message text, kept once in
// the reply's content) get it back from the content part recorded with the same item id.
void put_back_left_out_texts(json::Value& object, const std::vector<AssistantContent>& content) {
  if (!object.is_object()) return;
  // A chat reply's long streamed content: its first choice's message content is null, and the
  // reply's text parts hold it.
  if (auto choices = object.find("choices");
      choices != object.end() && choices->is_array() && !choices->empty()) {
    json::Value& first = choices->front();
    auto message = first.is_object() ? first.find("message") : first.end();
    if (first.is_object() && message != first.end() && message->is_object()) {
      auto text = message->find("content");
      // Only a content that is present and null is filled; text that is already there is left
      // alone.
      if (text != message->end() && text->is_null()) {
        std::string whole;
        for (const AssistantContent& part : content) {
          if (const auto* held = std::get_if<completion::message::Text>(&part)) whole += held->text;
        }
        // A reply without text parts, such as one made of tool calls, keeps its null, as there is
        // nothing that was left out.
        if (!whole.empty()) *text = std::move(whole);
      }
    }
  }
  auto output = object.find("output");
  if (output == object.end() || !output->is_array()) return;
  for (json::Value& item : *output) {
    const json::Value* text = completion::message::native_output_text(item);
    // Items that have their text, or no text field at all, need no repair. One without a string id
    // cannot be matched to a content part and stays as it is.
    if (!text || !text->is_null()) continue;
    const auto id = item.find("id");
    if (id == item.end() || !id->is_string()) continue;
    for (const AssistantContent& part : content) {
      const auto* held = std::get_if<completion::message::Text>(&part);
      if (!held || !held->native || !held->native->item.is_object()) continue;
      const auto named = held->native->item.find("id");
      // The id in the part's native item links it to the output item. The search stops at the
      // first match, so the text is restored from one part.
      if (named == held->native->item.end() || *named != *id) continue;
      completion::message::restore_native_text(item, held->text);
      break;
    }
  }
}

// Treats an empty text like a missing one. The pointer refers into the caller's optional and is
// valid as long as that is.
const std::string* non_empty(const std::optional<std::string>& text) {
  return text && !text->empty() ? &*text : nullptr;
}

}  // namespace

std::optional<json::Value> whole_reply_object(const completion::CompletionReply& reply) {
  if (!reply.raw) return std::nullopt;
  // Works on a copy: the stored reply object keeps its left-out texts, and each call pays for
  // copying the whole object.
  json::Value whole = *reply.raw;
  put_back_left_out_texts(whole, reply.content);
  return whole;
}

std::optional<completion::CallCost> catalog_cost(const completion::Usage& usage,
                                                 const catalog::Pricing& prices) {
  // Without both main counts no cost can be given, and none is better than a figure that leaves
  // out half of the call.
  if (!usage.input_tokens || !usage.output_tokens) return std::nullopt;
  constexpr double per_million = 1'000'000.0;
  const std::uint64_t cached = usage.cached_input_tokens.value_or(0);
  // Input tokens include the cached and the cache-written ones, which have their own prices and
  // are taken out first. With 1000 input, 200 cached and 300 written, 500 are billed at the input
  // price; at 3 per million that is 0.0015. Both subtractions stop at 0, because the counts are
  // unsigned and would wrap if a provider reported more cached tokens than input.
  std::uint64_t billable = *usage.input_tokens > cached ? *usage.input_tokens - cached : 0;
  if (usage.cache_creation_input_tokens) {
    const auto creation = *usage.cache_creation_input_tokens;
    billable = billable > creation ? billable - creation : 0;
  }
  completion::CallCost cost;
  cost.input = static_cast<double>(billable) * prices.input / per_million;
  cost.output = static_cast<double>(*usage.output_tokens) * prices.output / per_million;
  // No cached tokens cost exactly 0, known even without a price. Cached tokens without a price
  // leave `cache_read` unset and mark the cost incomplete. Cache writes below follow the same
  // rule.
  if (cached == 0) {
    cost.cache_read = 0.0;
  } else if (prices.cache_read) {
    cost.cache_read = static_cast<double>(cached) * *prices.cache_read / per_million;
  } else {
    cost.incomplete = true;
  }
  const std::uint64_t creation = usage.cache_creation_input_tokens.value_or(0);
  if (creation == 0) {
    cost.cache_write = 0.0;
  } else if (prices.cache_write) {
    cost.cache_write = static_cast<double>(creation) * *prices.cache_write / per_million;
  } else {
    cost.incomplete = true;
  }
  // An unset cache cost counts as 0 here, so the total of an incomplete cost leaves that share
  // out.
  cost.total =
      *cost.input + *cost.output + cost.cache_read.value_or(0.0) + cost.cache_write.value_or(0.0);
  return cost;
}

completion::CompletionReply finish_streamed_reply(completion::SpanRecord record,
                                                  const completion::FinalFacts& facts,
                                                  std::optional<std::string> request_id,
                                                  std::optional<json::Value> reply_object) {
  // The warning goes out whether or not the record accepts unknown reasons; the `accepted` field
  // tells the two cases apart.
  if (facts.unknown_finish) {
    events::emit({events::Level::warn,
                  std::string(completion_target),
                  "the provider ended the reply with an unknown finish reason",
                  {{"provider", debug_quoted(record.origin.provider)},
                   {"reason", debug_quoted(*facts.unknown_finish)},
                   {"accepted", record.accept_unknown_finish ? "true" : "false"}}});
  }

  auto& state = record.items;
  std::vector<completion::PlacedItem> placed;
  // Positions that received no item are skipped, but each item keeps its stream position beside
  // it. The steps below compare that position, not the index in `placed`: with position 1 empty,
  // the second entry still has position 2.
  for (std::size_t p = 0; p < state.items.size(); ++p) {
    if (state.items[p]) placed.emplace_back(p, std::move(*state.items[p]));
  }
  // Items from the first incomplete position on lose their native form, since it may not be whole.
  // Their readable content stays in the reply.
  if (state.incomplete_from) {
    for (auto& [position, item] : placed) {
      if (position >= *state.incomplete_from) strip_native(item);
    }
  }
  if (!state.order.empty()) {
    completion::order_by_sequence(placed, state.order);
  }
  // Runs after the ordering by sequence, which could otherwise move the leading item away from the
  // front again.
  if (state.lead) completion::lead_item_first(placed, *state.lead);

  completion::CompletionReply reply;
  for (auto& [position, item] : placed)
    reply.content.push_back(std::move(item));

  reply.origin = record.origin;
  // Empty ids and model names from the stream do not overwrite what the origin already holds.
  if (const auto* id = non_empty(facts.response_id)) reply.origin.response_id = *id;
  if (const auto* model = non_empty(facts.response_model)) {
    reply.origin.response_model = *model;
    // Has to happen before the catalog lookup below, which finds the prices by this model name.
    if (reply.origin.model.empty()) reply.origin.model = *model;
  }

  reply.usage = facts.usage;
  // A cost that came with the usage is kept; the catalog fills the gap only for records that are
  // priced by it.
  if (!reply.usage.cost && record.catalog_priced) {
    auto entry = catalog::catalog_entry(record.facts, reply.origin.provider, reply.origin.model);
    if (entry && entry->pricing) reply.usage.cost = catalog_cost(reply.usage, *entry->pricing);
  }

  reply.stop_note = facts.stop_note;
  const bool length =
      facts.stop && facts.stop->kind == completion::message::StopReason::Kind::length;
  // A note is added for a reply that ended without a reason or with an unfinished tool call,
  // unless a note exists already. A stop for length gets none, as a reply cut there is expected to
  // be unfinished.
  if (!reply.stop_note && record.writes_stop_notes && !length) {
    if (!facts.stop) {
      reply.stop_note = "the provider ended the reply without a finish reason";
    } else if (!state.incomplete_calls.empty()) {
      reply.stop_note = "the provider ended the reply with a tool call it never finished";
    }
  }

  reply.stop = facts.stop;
  // Some replies end with a plain stop although they hold a tool call. They are changed to
  // tool_use, so a caller can rely on the reason to know that calls are waiting. Length and other
  // reasons stay untouched.
  if (reply.stop && reply.stop->kind == completion::message::StopReason::Kind::stop &&
      std::ranges::any_of(reply.content, [](const AssistantContent& item) {
        return std::holds_alternative<completion::message::ToolCall>(item);
      })) {
    reply.stop =
        completion::message::StopReason{completion::message::StopReason::Kind::tool_use, {}};
  }

  // Moved out only now, because the stop note above still had to look at the list.
  reply.incomplete_calls = std::move(state.incomplete_calls);
  if (const auto* id = non_empty(request_id)) reply.request_id = *id;
  reply.accept_unknown_finish = record.accept_unknown_finish;
  // The reply object keeps a long message text left out, as the stored item does: the content
  // holds it once (`whole_reply_object` puts it back for a reader that wants the object whole).
  reply.raw = std::move(reply_object);

  const auto& span = record.span;
  if (reply.origin.response_id)
    trace::record(span, "gen_ai.response.id", *reply.origin.response_id);
  if (reply.origin.response_model) {
    trace::record(span, "gen_ai.response.model", *reply.origin.response_model);
  }
  const std::pair<const char*, const std::optional<std::uint64_t>*> counts[] = {
      {"gen_ai.usage.input_tokens", &reply.usage.input_tokens},
      {"gen_ai.usage.output_tokens", &reply.usage.output_tokens},
      {"gen_ai.usage.cache_read.input_tokens", &reply.usage.cached_input_tokens},
      {"gen_ai.usage.cache_creation.input_tokens", &reply.usage.cache_creation_input_tokens},
      {"gen_ai.usage.tool_use_prompt_tokens", &reply.usage.tool_use_prompt_tokens},
      {"gen_ai.usage.reasoning_tokens", &reply.usage.reasoning_tokens},
  };
  // Missing counts are not recorded on the span, while a count of 0 is: the test is for presence,
  // not for value.
  for (const auto& [field, count] : counts) {
    if (*count) trace::record(span, field, **count);
  }
  return reply;
}

}  // namespace gantry_core::driver
