// The way of a tool call from its spawning to the Start stage: bound, measured, ordered, refused.
//
//   complete_calls      Admit          names a new call and binds it to the handler of the tool
//                                      of its name (`CallHandler`)
//   compute_footprints  Enter(Gate)    what the call reads and changes (`Footprint`): declared,
//                                      answered by its handler, or its tool's, paths normalised
//   wait_in_order       Enter(Gate)    a reply's call waits (`Waiting`) while an earlier call of
//                                      the reply that conflicts with it is unsettled
//   refuse_calls        before Gate    answers a call that cannot run (no agent, no such tool, a
//                                      tool the agent may not call, arguments its tool refuses)
//                                      with a failure the model reads as the tool's answer
//
// Paths follow the platform's rules: a prefix (a drive such as C:, a share such as
// \\server\share), a root, then components joined by "\" ("/" is read as a separator too).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/ecs/turn/systems.h"

namespace gantry_ecs::tools {

// ---- footprints ---------------------------------------------------------------------------------

// Whether a path is absolute: a prefix followed by a root, or a prefix other than a plain drive.
bool is_absolute_path(std::string_view path);
// The path rewritten lexically: prefix and root as written, "." dropped, ".." taking the
// component before it away (dropped right after the root), parts joined with "\".
std::string normalize_path(std::string_view path);
// Component by component: a drive letter in either case, every other component byte for byte.
bool same_path(std::string_view a, std::string_view b);
// Equal, or one is an ancestor of the other.
bool paths_overlap(std::string_view a, std::string_view b);

// `Independent` and `Anything` unchanged; `Paths` widened to `Anything` as soon as one path is
// not absolute, else every path normalised (order, length and duplicates kept).
Touches normalized(const Touches& touches);
// Equal cases, and reaches both `Anything` or path lists equal position by position.
bool same_footprint(const Touches& a, const Touches& b);
// Whether two calls of one reply conflict, so that the later waits for the earlier. A call
// without a footprint (null) counts as writing anything.
bool conflicts(const Touches* earlier, const Touches* later);

// ---- binding and footprints ---------------------------------------------------------------------

using RegisteredTools = ecs::Query<const ToolDef&, const Serves&>;

void complete_calls(
    ecs::Commands commands,
    ecs::Query<ecs::Entity, const ToolRequest&, ecs::Has<ecs::Name>, ecs::Has<CallHandler>,
               ecs::Without<stage::Admitted>, ecs::Without<stage::Settled>>
        calls,
    RegisteredTools tools);

using FootprintCalls = ecs::Query<ecs::Entity, ecs::Ref<stage::Admitted>, ecs::Ref<ToolRequest>,
                                  ecs::Opt<ecs::Ref<CallHandler>>, ecs::Opt<ecs::Ref<Footprint>>,
                                  ecs::Opt<ecs::Ref<DeclaredFootprint>>,
                                  ecs::Without<stage::Started>, ecs::Without<stage::Settled>>;
using FootprintTools =
    ecs::Query<ecs::Entity, ecs::Ref<ToolDef>, ecs::Ref<Footprint>, ecs::Has<DeclaredFootprint>>;
// The tools as `compute_footprints` last saw them, and the footprints its last run put in, with
// the change tick each got (a footprint changed since by anything else has another).
struct FootprintToolsSeen {
  std::uint64_t stamp = 0;
  std::vector<std::pair<ecs::Entity, ecs::Tick>> put_in;
};

void compute_footprints(ecs::Commands commands, FootprintCalls calls, FootprintTools tools,
                        ecs::Local<FootprintToolsSeen> seen);

// ---- refusals -----------------------------------------------------------------------------------

inline constexpr std::string_view needs_agent_text = "a tool call needs an agent";
inline constexpr std::string_view no_tools_text =
    "You have no tools available. Answer without calling tools.";

// A tool's name in backticks as a refusal quotes it: a name of over `quoted_name_characters`
// characters keeps that many, then "…` (N more characters left out)".
inline constexpr std::size_t quoted_name_characters = 256;
std::string quoted_tool_name(std::string_view name);
// "There is no tool named `{name}`. " then "Your tools are: `a`, `b`. Call one by its exact
// name." or, with no tools, the no-tools text. `tools` need not be sorted.
std::string unavailable_tool_text(std::string_view name, std::vector<std::string> tools);
// "the model kept calling `{name}`, which is not one of its tools"
std::string missing_tool_text(std::string_view name);

// After this many refused calls of one missing name, the turn fails.
inline constexpr std::uint32_t missing_tool_limit = 3;

using RefusalCalls = ecs::Query<
    ecs::Entity, ecs::Ref<ToolRequest>, const stage::Decision&, ecs::Opt<const stage::ForAgent&>,
    ecs::Opt<const agent::CallOf&>, ecs::With<stage::Admitted>, ecs::Without<stage::Started>,
    ecs::Without<stage::Outcome>, ecs::Without<stage::Settled>, ecs::Without<stage::SupersededBy>>;
// Tools away for a while, by the start of their names (an MCP server's "server__" while it
// reconnects), with the text a call of one is answered with: a call of such a name that finds no
// tool gets that text instead of the unavailable-tool text, and does not count as a missing tool.
struct AwayTools {
  static constexpr std::string_view type_path = "gantry_ecs::tools::AwayTools";
  std::map<std::string, std::string, std::less<>> by_prefix;
  // The text for a call of `name`, when a prefix of it is away.
  std::optional<std::string> text_for(std::string_view name) const;
};

// Without the `CheckedArguments` resource every undecided call is checked at every run.
void refuse_calls(ecs::Commands commands, RefusalCalls calls, RegisteredTools tools,
                  ecs::Query<const ToolDef&> definitions,
                  ecs::Query<ecs::Opt<const agent::ToolAccess&>, ecs::With<agent::AgentId>> agents,
                  ecs::Query<ecs::Mut<MissingTools>> missing,
                  ecs::Opt<ecs::ResMut<CheckedArguments>> checked,
                  ecs::Opt<ecs::Res<AwayTools>> away);

// ---- redaction ----------------------------------------------------------------------------------

// The outcomes of unsettled tool calls that changed since the last run, with every
// secret-looking span of their texts masked as "[REDACTED]". Outcomes without one stay untouched.
// The effect's copy of its first outcome is masked with it, so no record keeps the secret.
using UnsettledToolOutcomes =
    ecs::Query<ecs::Mut<stage::Outcome>, ecs::Mut<stage::Effect>, ecs::With<ToolRequest>,
               ecs::Without<turn::ModelRequest>, ecs::Without<inbox::Incoming>,
               ecs::Without<stage::EffectRequest>, ecs::Without<stage::Settled>,
               ecs::Changed<stage::Outcome>>;

void redact_results(UnsettledToolOutcomes outcomes);

// The outcome with its secret-looking spans masked, or none when it holds none.
std::optional<stage::Outcome> redacted_outcome(const stage::Outcome& outcome);

}  // namespace gantry_ecs::tools

namespace gantry_ecs::turn {

// One call's row of `ReplyCall`, its entity last.
using ReplyCallRow = std::remove_cvref_t<decltype(*std::declval<const ReplyCall&>().get(
    std::declval<ecs::Entity>()))>;

// The calls of the reply whose tool calls are out, in `Calls` order, into `out` (emptied first):
// each replaced by the last of its successors, one per call id. Their rows, as looked up on the
// way, are valid while the query's borrow lasts (the system's run), so that a system that reads
// them does not look each call up again. A system that walks the reply's calls in every pass
// keeps one such vector from run to run (`ReplyRows`) instead of allocating it anew each time.
void pending_reply_rows(std::uint64_t reply, const agent::Calls& calls, const ReplyCall& lookup,
                        std::vector<ReplyCallRow>& out);

// The room a system's walks over the reply's calls reuse; empty between its runs.
struct ReplyRows {
  std::vector<ReplyCallRow> rows;
};

void wait_in_order(ecs::Commands commands,
                   ecs::Query<const agent::Turn&, const agent::Calls&> turns, ReplyCall calls,
                   ecs::Local<ReplyRows> room);

}  // namespace gantry_ecs::turn
