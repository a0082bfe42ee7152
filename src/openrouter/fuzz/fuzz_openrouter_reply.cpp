// Fuzz entry for what is read from an OpenRouter reply and from the chat folder's kept searches:
// any bytes either fail to parse or give metadata, activities and kept searches that hold their
// shape (at most two activities, every kept search with at least one result, results one per URL).
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "corvella/openrouter/metadata.h"
#include "corvella/openrouter/systems.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvella_gantry::openrouter;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const KeptSearch& kept : read_kept_searches(bytes)) {
    const auto& user =
        std::get<gantry_core::completion::message::Message::User>(kept.messages.result.value);
    require(user.content.size() == 1);
  }
  auto value = json::parse(bytes);
  if (!value) return 0;
  const OpenRouterMeta meta = read_openrouter_metadata(*value);
  gantry_core::completion::CompletionReply reply;
  reply.raw = *value;
  const auto results = reply_results(reply, meta);
  std::set<std::string> urls;
  for (const auto& result : results)
    require(urls.insert(result.at("url").get<std::string>()).second);
  const auto activities = web_activities(reply_id_of(reply), meta, results);
  require(activities.size() <= 2);
  for (const WebActivity& activity : activities)
    require(json::parse(activity.output).has_value());
  return 0;
}
