#include "corvella/openrouter/systems.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "corvella/web/chat_folder.h"
#include "corvella/web/request_params.h"

namespace corvella_gantry::openrouter {

namespace completion = gantry_core::completion;

namespace {

std::uint64_t count_of(const std::optional<json::Value>& details, const char* key) {
  if (!details || !details->is_object()) return 0;
  const auto found = details->find(key);
  if (found == details->end() || !found->is_number_unsigned()) return 0;
  return found->get<std::uint64_t>();
}

std::string sources_text(const std::vector<json::Value>& sources) {
  json::Value listed = json::Value::array();
  for (const json::Value& source : sources) {
    json::Value entry = json::Value::object();
    const auto title = source.find("title");
    entry["title"] = title != source.end() && title->is_string() ? *title : json::Value("");
    const auto url = source.find("url");
    entry["url"] = url != source.end() ? *url : json::Value(nullptr);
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
  if (reply.raw && reply.raw->is_object()) {
    const auto id = reply.raw->find("id");
    if (id != reply.raw->end() && id->is_string()) return id->get<std::string>();
  }
  return "reply";
}

std::vector<json::Value> reply_sources(const completion::CompletionReply& reply,
                                       const std::optional<OpenRouterMetadata>& metadata) {
  std::vector<json::Value> sources = content_citations(reply.content);
  if (metadata) {
    for (json::Value& source : read_url_citations(*metadata))
      sources.push_back(std::move(source));
  }
  return sources;
}

std::vector<WebReport> web_reports(const completion::CompletionReply& reply) {
  std::optional<OpenRouterMetadata> metadata;
  if (reply.raw) metadata = read_openrouter_metadata(*reply.raw);
  const std::optional<json::Value> none;
  const auto& details = metadata ? metadata->server_tool_use_details : none;
  const std::uint64_t searches = count_of(details, "web_search_requests");
  const std::uint64_t executed = count_of(details, "tool_calls_executed");
  const std::uint64_t pages = executed >= searches ? executed - searches : 0;
  const std::vector<json::Value> sources = reply_sources(reply, metadata);
  const std::string id = reply_id_of(reply);

  std::vector<WebReport> reports;
  const bool search_report = searches > 0 || (pages == 0 && !sources.empty());
  if (search_report) {
    reports.push_back(WebReport{"search-" + id, "web_search",
                                json::Value{{"searches", searches > 0 ? searches : 1}},
                                sources_text(sources)});
  }
  if (pages > 0) {
    reports.push_back(
        WebReport{"read-" + id, "web_fetch", json::Value{{"pages", pages}},
                  sources_text(search_report ? std::vector<json::Value>{} : sources)});
  }
  return reports;
}

std::optional<std::string> append_search(const std::filesystem::path& folder,
                                         const std::string& line) {
  std::error_code error;
  std::filesystem::create_directories(folder / ".corvella", error);
  if (error) return error.message();
  std::ofstream file(folder / ".corvella" / "searches.jsonl", std::ios::binary | std::ios::app);
  if (!file) return std::error_code(errno, std::generic_category()).message();
  file << line;
  file.flush();
  if (!file) return std::error_code(errno, std::generic_category()).message();
  return std::nullopt;
}

void offer_web(AdmittedTurnRequests calls) {
  if (calls.is_empty()) return;
  if (!corvella::web::web_is_on()) return;
  for (auto request : calls) {
    const auto& seen = request.read();
    if (!seen.request) continue;
    if (seen.request->additional_params && !seen.request->additional_params->is_object()) continue;
    auto copy = std::make_shared<completion::CompletionRequest>(*seen.request);
    corvella::set_additional_param(*copy, "tools", openrouter_web_tools());
    request->request = std::move(copy);
  }
}

void searched_back(AdmittedTurnRequests calls, ecs::Res<Searches> searches) {
  if (searches->kept.empty()) return;
  for (auto request : calls) {
    const auto places = write_search_results(request.read().history, *searches);
    if (places.empty()) continue;
    put_searches_back(request->history, places);
  }
}

void replied(
    ecs::On<ecs::Add, gantry_ecs::stage::Settled> settled,
    ecs::Query<const gantry_ecs::stage::Outcome&, ecs::With<gantry_ecs::turn::TurnCall>> calls,
    ecs::ResMut<Searches> searches, ecs::MessageWriter<WebUpdate> updates) {
  auto row = calls.get(settled.entity());
  if (!row) return;
  const gantry_ecs::stage::Outcome& outcome = *row;
  const auto* answer = outcome.as_answer();
  const auto* completion_answer =
      answer ? std::get_if<gantry_core::serve::ServedAnswer::Completion>(&answer->value) : nullptr;
  if (!completion_answer || !completion_answer->reply) return;
  const completion::CompletionReply& reply = *completion_answer->reply;

  for (WebReport& report : web_reports(reply)) {
    updates.write(WebUpdate{report.id, report.tool, report.counts, std::nullopt});
    updates.write(WebUpdate{std::move(report.id), std::nullopt, std::nullopt,
                            json::Value(std::move(report.text))});
  }

  std::optional<OpenRouterMetadata> metadata;
  if (reply.raw) metadata = read_openrouter_metadata(*reply.raw);
  std::vector<json::Value> sources = reply_sources(reply, metadata);
  const auto key = reply_key(reply.content);
  if (!key || sources.empty()) return;
  const std::string id = reply_id_of(reply);
  const std::string line = search_line(*key, id, sources);
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  const std::optional<std::string> failed =
      error ? std::optional<std::string>(error.message()) : append_search(folder, line);
  if (failed) {
    std::fprintf(stderr, "corvella: the search couldn't be kept in the chat's folder: %s\n",
                 failed->c_str());
  }
  if (auto search = record_search(id, std::move(sources))) {
    searches->kept.push_back(KeptSearch{*key, std::move(*search)});
  }
}

}  // namespace corvella_gantry::openrouter
