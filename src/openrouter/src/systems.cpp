/*
 * Adds OpenRouter's web search and fetch tools to outgoing requests and turns a settled reply into
 * tool-call updates and a kept search. On the way out, offer_web sets the tools on a request and
 * searched_back puts earlier search results into its history. On the way back, replied reads the
 * reply's metadata and citations, web_activities works out what was run, and each activity goes
 * out as a call followed by its completion. The Searches resource joins the two directions:
 * replied records into it under a key made from the reply, and searched_back matches it against
 * later histories.
 */
#include "corvella/openrouter/systems.h"

#include <iterator>

#include "corvella/web/chat_folder.h"
#include "corvella/web/request_params.h"

namespace corvella_gantry::openrouter {

namespace completion = gantry_core::completion;
namespace message = gantry_core::completion::message;

namespace {

// A count of the server tool use details: a non-negative integer, else 0.
std::uint64_t count_of(const std::optional<json::Value>& details, const char* key) {
  if (!details || !details->is_object()) return 0;
  const auto found = details->find(key);
  // A fraction such as 2.5 or a string such as "2" fails this check and counts as 0.
  if (found == details->end() || !found->is_number_unsigned()) return 0;
  return found->get<std::uint64_t>();
}

// {"sources": [{"title", "url"}...]} of the results, compact.
std::string sources_text(const std::vector<json::Value>& results) {
  json::Value listed = json::Value::array();
  for (const json::Value& result : results) {
    json::Value entry = json::Value::object();
    const auto title = result.find("title");
    // A missing or non-string title becomes "", while the url is copied as it stands and is null
    // when missing. The title goes in first because the written text keeps this order.
    entry["title"] = title != result.end() && title->is_string() ? *title : json::Value("");
    const auto url = result.find("url");
    entry["url"] = url != result.end() ? *url : json::Value(nullptr);
    listed.push_back(std::move(entry));
  }
  json::Value object = json::Value::object();
  object["sources"] = std::move(listed);
  return json::write(object);
}

}  // namespace

json::Value openrouter_web_tools() {
  return json::
      parse(R"([{"type":"openrouter:web_search","parameters":{"max_results":5}},)"
            R"({"type":"openrouter:web_fetch","parameters":{"max_uses":10,"max_content_tokens":20000}}])")
          .value();
}

std::string reply_id_of(const completion::CompletionReply& reply) {
  // An id that is not a string, such as 7, falls through to "reply", so the activity ids stay well
  // formed, as in "read-reply".
  if (reply.raw && reply.raw->is_object()) {
    const auto id = reply.raw->find("id");
    if (id != reply.raw->end() && id->is_string()) return id->get<std::string>();
  }
  return "reply";
}

std::vector<json::Value> reply_results(const completion::CompletionReply& reply,
                                       const OpenRouterMeta& meta) {
  // Text-part citations go before the annotations: citation_results keeps the first citation of a
  // url, so the text part's title and quote win over a later annotation's.
  std::vector<message::Citation> citations = text_part_citations(reply.content);
  std::vector<message::Citation> annotated = read_url_citations(meta.annotations);
  citations.insert(citations.end(), std::make_move_iterator(annotated.begin()),
                   std::make_move_iterator(annotated.end()));
  return citation_results(citations);
}

std::vector<WebActivity> web_activities(const std::string& reply_id, const OpenRouterMeta& meta,
                                        const std::vector<json::Value>& results) {
  const std::uint64_t searches = count_of(meta.server_tool_use_details, "web_search_requests");
  const std::uint64_t executed = count_of(meta.server_tool_use_details, "tool_calls_executed");
  // Executed calls include the searches, so 5 executed with 2 searches leaves 3 page reads. With
  // fewer executed than searches the unsigned subtraction would wrap, hence 0.
  const std::uint64_t pages = executed >= searches ? executed - searches : 0;

  std::vector<WebActivity> activities;
  // Results without any counts still show that something was searched, so one search is assumed.
  // With pages counted and no searches, the results are put down to the page reads instead.
  const bool searched = searches > 0 || (pages == 0 && !results.empty());
  if (searched) {
    activities.push_back(WebActivity{"search-" + reply_id, "web_search",
                                     json::Value{{"searches", searches > 0 ? searches : 1}},
                                     sources_text(results)});
  }
  if (pages > 0) {
    // The sources are listed once: the search takes them when there is one, and the read then
    // carries an empty list.
    activities.push_back(
        WebActivity{"read-" + reply_id, "web_fetch", json::Value{{"pages", pages}},
                    sources_text(searched ? std::vector<json::Value>{} : results)});
  }
  return activities;
}

std::pair<gantry_acp::protocol::ToolCall, gantry_acp::protocol::ToolCallUpdate> activity_updates(
    const WebActivity& activity) {
  namespace protocol = gantry_acp::protocol;
  protocol::ToolCall call;
  call.tool_call_id = activity.id;
  call.title = activity.name;
  call.name = activity.name;
  // OpenRouter's searches and page reads alike fetch from the web.
  call.kind = protocol::ToolKind::fetch;
  call.content = std::vector<protocol::ToolCallContent>{};
  call.locations = std::vector<protocol::ToolCallLocation>{};
  call.raw_input = activity.input;
  protocol::ToolCallUpdate update;
  // The same id ties the completion to its call, so the call has to be sent first.
  update.tool_call_id = activity.id;
  update.status = protocol::ToolCallStatus::completed;
  update.raw_output = json::Value(activity.output);
  return {std::move(call), std::move(update)};
}

void offer_web(AdmittedTurnRequests calls) {
  if (calls.is_empty()) return;
  if (!corvella::web::web_turned_on()) return;
  for (auto request : calls) {
    const auto& seen = request.read();
    if (!seen.request) continue;
    // Absent params pass, but params of another kind than an object leave the request without the
    // web tools.
    if (seen.request->additional_params && !seen.request->additional_params->is_object()) continue;
    // The tools go into a copy that then replaces the pointer, so other holders of the old request
    // don't see them.
    auto copy = std::make_shared<completion::CompletionRequest>(*seen.request);
    corvella::set_additional_param(*copy, "tools", openrouter_web_tools());
    request->request = std::move(copy);
  }
}

void searched_back(AdmittedTurnRequests calls, ecs::Res<Searches> searches) {
  if (searches->kept.empty()) return;
  for (auto request : calls) {
    // The places point into searches->kept, so the list must stay unchanged until they have been
    // put back.
    const auto places = write_search_results(request.read().history, *searches);
    if (places.empty()) continue;
    put_searches_back(request->history, places);
  }
}

void replied(
    ecs::On<ecs::Add, gantry_ecs::stage::Settled> settled,
    ecs::Query<const gantry_ecs::stage::Outcome&, ecs::With<gantry_ecs::turn::TurnCall>> calls,
    ecs::ResMut<Searches> searches, ecs::MessageWriter<gantry_acp::session::PluginUpdate> updates) {
  // Settled can be added to entities that are not turn calls; the query finds no row for those.
  auto row = calls.get(settled.entity());
  if (!row) return;
  const gantry_ecs::stage::Outcome& outcome = *row;
  const auto* answer = outcome.as_answer();
  const auto* completion_answer =
      answer ? std::get_if<gantry_core::serve::ServedAnswer::Completion>(&answer->value) : nullptr;
  if (!completion_answer || !completion_answer->reply) return;
  const completion::CompletionReply& reply = *completion_answer->reply;

  // Without a raw body the metadata is empty, yet citations in the reply's text parts can still
  // give results.
  const OpenRouterMeta meta = reply.raw ? read_openrouter_metadata(*reply.raw) : OpenRouterMeta{};
  std::vector<json::Value> results = reply_results(reply, meta);
  const std::string id = reply_id_of(reply);
  for (const WebActivity& activity : web_activities(id, meta, results)) {
    auto [call, update] = activity_updates(activity);
    updates.write(gantry_acp::session::PluginUpdate{std::move(call)});
    updates.write(gantry_acp::session::PluginUpdate{std::move(update)});
  }
  // A reply without results keeps no search: its key (the reply's whole text, when it called no
  // tool) is not made.
  if (results.empty()) return;
  auto key = search_key(reply.content);
  if (!key) return;
  // The results are moved away here, after the activities above have read them.
  record_search(*searches, std::move(*key), id, std::move(results));
}

}  // namespace corvella_gantry::openrouter
