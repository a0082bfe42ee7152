// The OpenRouter side of the product plugin: OpenRouter's own web tools offered on every turn
// request while the chat's web switch is on (`offer_web`), the web activity of each finished
// reply reported to the client and its search kept (`replied`), and the kept searches put back
// before their replies in later requests (`searched_back`).
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "corvella/openrouter/metadata.h"
#include "ecs/ecs.h"
#include "gantry/acp/protocol/records.h"
#include "gantry/acp/session/plugin_updates.h"
#include "gantry/core/completion/request.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/turn/components.h"

namespace corvella_gantry::openrouter {

// The "tools" member `offer_web` puts into a request's additional parameters.
json::Value openrouter_web_tools();

// One web tool use of a reply, as the client is shown it.
struct WebActivity {
  std::string id;      // "search-" or "read-" and the reply id
  std::string name;    // "web_search" or "web_fetch"
  json::Value input;   // {"searches": n} or {"pages": m}
  std::string output;  // the compact JSON text of {"sources": [{"title", "url"}...]}
  bool operator==(const WebActivity&) const = default;
};

// The two updates the client is shown for an activity: the call (title and name the activity's
// name, kind fetch, its input, no output), then its update (completed, the output text as a JSON
// string).
std::pair<gantry_acp::protocol::ToolCall, gantry_acp::protocol::ToolCallUpdate> activity_updates(
    const WebActivity& activity);

// The "id" of the raw body when it is a string, else "reply".
std::string reply_id_of(const gantry_core::completion::CompletionReply& reply);

// The reply's search results: the citations of its text parts, then those of its
// "url_citation" annotations, one result per distinct URL.
std::vector<json::Value> reply_results(const gantry_core::completion::CompletionReply& reply,
                                       const OpenRouterMeta& meta);

// At most two activities, the search first, from the reply's counts and results.
std::vector<WebActivity> web_activities(const std::string& reply_id, const OpenRouterMeta& meta,
                                        const std::vector<json::Value>& results);

using AdmittedTurnRequests =
    ecs::Query<ecs::Mut<gantry_ecs::turn::ModelRequest>, ecs::With<gantry_ecs::turn::TurnCall>,
               ecs::Added<gantry_ecs::stage::Admitted>>;

void offer_web(AdmittedTurnRequests calls);
void searched_back(AdmittedTurnRequests calls, ecs::Res<Searches> searches);
void replied(
    ecs::On<ecs::Add, gantry_ecs::stage::Settled> settled,
    ecs::Query<const gantry_ecs::stage::Outcome&, ecs::With<gantry_ecs::turn::TurnCall>> calls,
    ecs::ResMut<Searches> searches, ecs::MessageWriter<gantry_acp::session::PluginUpdate> updates);

}  // namespace corvella_gantry::openrouter
