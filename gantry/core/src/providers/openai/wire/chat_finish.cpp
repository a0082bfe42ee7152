/*
 * Turns the state left by a finished chat stream into the reply's closing facts: token usage,
 * cost, citations and stop reason. finish_chat_reply sets the order: it closes the content item
 * and the reasoning item, attaches citations to the first text item, closes whatever is still
 * open, and last writes reply.state.end. The item steps work on the shared reply under
 * reply.mutex, which the helpers here lock for themselves. Much of ChatStreamState is moved out on
 * the way, so a finish is meant to run once per reply. The usage and cost readers touch no shared
 * state and work from JSON alone.
 */
#include "gantry/core/providers/openai/wire/chat_finish.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gantry/core/driver/reply_headers.h"
#include "gantry/core/providers/item_delta.h"
#include "gantry/core/providers/json_support.h"
#include "gantry/core/providers/openai/wire/chat_read.h"

namespace gantry_core::providers::openai {
namespace {

using completion::CompletionError;
using completion::SharedReply;
namespace message = completion::message;
using Failure = std::optional<CompletionError>;

// A count: a non-negative JSON integer.
std::optional<std::uint64_t> count(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  // Unsigned is tested first because is_number_integer also holds for unsigned values, and one
  // above the int64 maximum would turn negative when read as signed and be lost.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto signed_value = value->get<std::int64_t>();
    if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
  }
  return std::nullopt;
}

// A missing path and a value that is not a count both give nullopt, so callers cannot tell them
// apart. The contains test comes first because at() throws on a path that does not exist.
std::optional<std::uint64_t> integer_count_at(const json::Value& usage, const char* pointer) {
  const json::Value::json_pointer where(pointer);
  if (!usage.contains(where)) return std::nullopt;
  return count(&usage.at(where));
}

// The comparison itself cannot wrap, since max - b is never negative. With a = max and b = 1, a
// exceeds max - 1 and the result stays at max instead of wrapping to 0.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// A count inside a details object; an object without it counts 0 and stops the look-up.
struct DetailCount {
  // False tells the caller to try its next source; value is empty in that case.
  bool decided = false;
  std::optional<std::uint64_t> value;
};
// An object whose count is missing or malformed, such as -1, is decided as 0; details that are
// missing or no object stay undecided. Both names go into a JSON pointer unescaped, so they must
// not contain `/` or `~`.
DetailCount detail_count(const json::Value& usage, std::string_view details,
                         std::string_view name) {
  const json::Value* object = member(usage, details);
  if (object == nullptr) return {};
  const std::string pointer = "/" + std::string(details) + "/" + std::string(name);
  if (auto found = integer_count_at(usage, pointer.c_str())) return {true, found};
  if (object->is_object()) return {true, 0};
  return {};
}

// A cost value: a number, or a string trimmed of white space that parses as one; finite only.
std::optional<double> cost_value(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  double out = 0;
  if (value->is_number()) {
    out = value->get<double>();
  } else if (value->is_string()) {
    std::string_view text = value->get_ref<const std::string&>();
    constexpr std::string_view space = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return std::nullopt;
    // A last non-space character must exist here, because a first one was found. For "  0.5\n"
    // first is 2 and last is 4, which leaves the three characters "0.5".
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    // Parsing has to reach the end of the text, so "0.5 USD" is refused rather than read as 0.5.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Needed for strings too: from_chars accepts "inf" and "nan".
  if (!std::isfinite(out)) return std::nullopt;
  return out;
}

// No total means no cost at all, not a cost of zero. Input and output are left at their defaults.
std::optional<completion::CallCost> total_only(std::optional<double> total) {
  if (!total) return std::nullopt;
  completion::CallCost cost;
  cost.total = *total;
  return cost;
}

// Sources are tried in a fixed order and the first usable one wins: the cost object or plain value
// in usage, then the tick count in usage, then the cost in extras. An unusable source falls
// through to the next.
std::optional<completion::CallCost> read_cost(const json::Value* usage, const json::Value& extras) {
  if (usage != nullptr && usage->is_object()) {
    const json::Value* given = member(*usage, "cost");
    if (given != nullptr && given->is_object()) {
      auto input = cost_value(member(*given, "input_tokens_cost"));
      auto output = cost_value(member(*given, "output_tokens_cost"));
      if (auto total = cost_value(member(*given, "total_cost"))) {
        completion::CallCost cost;
        cost.input = input;
        cost.output = output;
        cost.total = *total;
        return cost;
      }
      // Without a stated total the sum needs both parts; a missing or unreadable request_cost adds
      // 0. Input 0.01, output 0.02 and request 0.005 give a total of 0.035, so the total can
      // exceed input plus output.
      if (input && output) {
        const double request = cost_value(member(*given, "request_cost")).value_or(0.0);
        const double total = *input + *output + request;
        // Finite parts can still add up to infinity; such a sum is dropped and the tick count is
        // tried.
        if (std::isfinite(total)) {
          completion::CallCost cost;
          cost.input = input;
          cost.output = output;
          cost.total = total;
          return cost;
        }
      }
    } else if (auto total = total_only(cost_value(given))) {
      return total;
    }
    if (auto ticks = count(member(*usage, "cost_in_usd_ticks"))) {
      // For example, 25,000,000,000 ticks become a total of 2.5.
      return total_only(static_cast<double>(*ticks) / 10'000'000'000.0);
    }
  }
  const json::Value* top = member(extras, "cost");
  if (top == nullptr) return std::nullopt;
  if (top->is_object()) return total_only(cost_value(member(*top, "usd")));
  return total_only(cost_value(top));
}

// Empty titles and quotes are treated like missing ones. The quote is copied out of the source
// before the source is moved into the list.
driver::StreamedCitation url_citation(std::string url, const std::string* title,
                                      const std::string* quoted) {
  message::Source source;
  source.location.value = message::SourceLocation::Url{std::move(url)};
  if (title != nullptr && !title->empty()) source.title = *title;
  if (quoted != nullptr && !quoted->empty()) source.cited_text = *quoted;
  driver::StreamedCitation citation;
  citation.quoted = source.cited_text;
  citation.sources.push_back(std::move(source));
  return citation;
}

// Every citation the reply carried, in the order they are attached.
std::vector<driver::StreamedCitation> reply_citations(ChatStreamState& state) {
  std::vector<driver::StreamedCitation> out;
  // The exchange empties the list in the state, so these citations cannot be handed out twice.
  for (auto& citations : std::exchange(state.unattached_citations, {})) {
    for (auto& citation : citations.list) {
      driver::StreamedCitation streamed{std::move(citation.sources), std::nullopt, std::nullopt};
      // The quote comes from the first source, which front() may only read when there is one.
      if (!streamed.sources.empty()) streamed.quoted = streamed.sources.front().cited_text;
      out.push_back(std::move(streamed));
    }
  }
  const json::Value& extras = state.extras;
  if (const json::Value* urls = member(extras, "citations"); urls != nullptr && urls->is_array()) {
    const json::Value* results = member(extras, "search_results");
    for (const json::Value& url : *urls) {
      if (!url.is_string()) continue;
      const std::string* title = nullptr;
      if (results != nullptr && results->is_array()) {
        for (const json::Value& result : *results) {
          const std::string* at = string_member(result, "url");
          if (at == nullptr || *at != url.get_ref<const std::string&>()) continue;
          // The first result with the same URL settles the title, even if it has none; later
          // duplicates are not looked at.
          title = string_member(result, "title");
          break;
        }
      }
      out.push_back(url_citation(url.get<std::string>(), title, nullptr));
    }
  }
  // Shared by lists that differ only in the key holding the URL. Elements without a non-empty URL
  // are skipped. Nothing is compared across lists, so one URL named in two of them gives two
  // citations.
  auto linked = [&](const json::Value* list, std::string_view link) {
    if (list == nullptr || !list->is_array()) return;
    for (const json::Value& element : *list) {
      const std::string* url = non_empty_member(element, link);
      if (url == nullptr) continue;
      out.push_back(
          url_citation(*url, string_member(element, "title"), string_member(element, "content")));
    }
  };
  if (const json::Value* venice = member(extras, "venice_parameters")) {
    linked(member(*venice, "web_search_citations"), "url");
  }
  linked(member(extras, "web_search"), "link");
  return out;
}

// Stores the gathered reasoning as the item's native form and then closes it. No reasoning item
// counts as success; a key that is no longer open is an error.
Failure close_reasoning_item(ChatStreamState& state, SharedReply& reply) {
  if (!state.reasoning_item) return std::nullopt;
  const std::uint64_t key = *state.reasoning_item;
  std::lock_guard lock(reply.mutex);
  auto& items = reply.state.record.items;
  auto found = items.open.find(key);
  if (found == items.open.end()) return item_not_open(key);
  json::Value native = json::Value::object();
  // Without a known field name the gathered text does not go into the native object.
  if (state.reasoning_field)
    native[*state.reasoning_field] = std::exchange(state.reasoning_text, {});
  json::Value extras = std::exchange(state.reasoning_extras, json::Value::object());
  if (extras.is_object()) {
    // Extras are written after the text, so an extra with the reasoning field's name replaces it.
    for (auto& [name, value] : extras.items())
      native[name] = std::move(value);
  }
  // This has to come before the close, which is expected to take the item out of the open map and
  // would leave `found` dangling.
  found->second.native = message::Native{std::move(native)};
  auto closed = completion::close_tool_call(items, reply.state.queue, key, false);
  if (!closed) return closed.error();
  return std::nullopt;
}

// Closes every item still open, in key order.
Failure close_open_items(SharedReply& reply) {
  std::lock_guard lock(reply.mutex);
  auto& items = reply.state.record.items;
  while (!items.open.empty()) {
    // The first key is read afresh each round, because closing changes the map.
    const std::uint64_t key = items.open.begin()->first;
    auto closed = completion::close_tool_call(items, reply.state.queue, key, false);
    if (!closed) return closed.error();
    // A close that reports success yet leaves the item open would make this loop endless, so it is
    // turned into an error.
    if (items.open.contains(key)) return item_not_open(key);
  }
  return std::nullopt;
}

}  // namespace

// Usage that is absent or not an object leaves the token counts unset, but a cost may still come
// from extras.
completion::Usage read_chat_usage_counts(const std::optional<json::Value>& usage,
                                         const json::Value& extras, bool reliable_reasoning_count) {
  completion::Usage out;
  const json::Value* given = usage ? &*usage : nullptr;
  if (given != nullptr && given->is_object()) {
    const auto prompt = integer_count_at(*given, "/prompt_tokens");
    const auto completion_count = integer_count_at(*given, "/completion_tokens");
    const auto total = integer_count_at(*given, "/total_tokens");
    const auto audio = integer_count_at(*given, "/prompt_tokens_details/audio_tokens").value_or(0);
    if (prompt) {
      out.input_tokens = prompt;
      // Audio is added only when the total proves that the prompt count leaves it out. With prompt
      // 10, audio 5 and completion 3, a total of 18 makes the input 15, while a total of 13 keeps
      // it at 10.
      if (audio != 0 && total) {
        const std::uint64_t with_audio = saturating_add(*prompt, audio);
        if (*total == saturating_add(with_audio, completion_count.value_or(0))) {
          out.input_tokens = with_audio;
        }
      }
    }
    if (completion_count) {
      out.output_tokens = completion_count;
    } else if (total) {
      // Output is derived when it was not given: total 30 and input 20 give 10. An input above the
      // total gives 0 instead of wrapping, and without an input the whole total counts as output.
      out.output_tokens =
          out.input_tokens ? (*out.input_tokens > *total ? 0 : *total - *out.input_tokens) : *total;
    }
    out.total_tokens = total;
    // A details object settles this even without the count, as 0. The two flat fields are reached
    // only when the details are absent or not an object.
    if (auto cached = detail_count(*given, "prompt_tokens_details", "cached_tokens");
        cached.decided) {
      out.cached_input_tokens = cached.value;
    } else if (auto hits = integer_count_at(*given, "/num_cached_tokens")) {
      out.cached_input_tokens = hits;
    } else {
      out.cached_input_tokens = integer_count_at(*given, "/prompt_cache_hit_tokens");
    }
    // Unlike the cached count, this one stays unset when absent.
    out.cache_creation_input_tokens =
        integer_count_at(*given, "/prompt_tokens_details/cache_write_tokens");
    if (reliable_reasoning_count) {
      out.reasoning_tokens =
          detail_count(*given, "completion_tokens_details", "reasoning_tokens").value;
    }
  }
  out.cost = read_cost(given, extras);
  return out;
}

// The first failing step ends the finish with its error, and reply.state.end is then left
// unwritten.
std::optional<CompletionError> finish_chat_reply(ChatStreamState& state, SharedReply& reply) {
  if (auto failed = close_chat_content_item(state, reply)) return failed;
  if (auto failed = close_reasoning_item(state, reply)) return failed;

  // Must run before state.extras is reset below, since several citation lists are read from there.
  auto citations = reply_citations(state);
  // Without a text item there is nothing to attach to, and the collected citations are dropped.
  if (state.first_text_item && !citations.empty()) {
    std::lock_guard lock(reply.mutex);
    for (auto& citation : citations) {
      std::vector<driver::StreamedCitation> one;
      one.push_back(std::move(citation));
      driver::attach_citations(reply.state.record.items, reply.state.queue, *state.first_text_item,
                               std::move(one), false);
    }
  }
  // Locks reply.mutex itself; the guard above is released at the end of its block.
  if (auto failed = close_open_items(reply)) return failed;

  state.reasoning_text.clear();
  completion::FinalFacts facts;
  facts.usage = read_chat_usage_counts(std::exchange(state.usage, std::nullopt), state.extras,
                                       state.quirks.reliable_reasoning_count);
  // Reset only now, because the cost lookup just above still reads extras.
  state.extras = json::Value::object();
  facts.response_id = std::exchange(state.response_id, std::nullopt);
  facts.response_model = std::exchange(state.model, std::nullopt);
  // Covers both the read of accept_unknown_finish from the shared record and the write of the end
  // facts.
  std::lock_guard lock(reply.mutex);
  ChatStop stop = chat_stop(std::exchange(state.finish_reason, std::nullopt),
                            reply.state.record.accept_unknown_finish);
  facts.stop = std::move(stop.stop);
  facts.stop_note = std::move(stop.stop_note);
  facts.unknown_finish = std::move(stop.unknown_finish);
  reply.state.end = std::move(facts);
  return std::nullopt;
}

}  // namespace gantry_core::providers::openai
