// The stored form of a chat turn: one compact JSON document per `ShownTurn`.
//
// The writer puts every field in declaration order ("message", "files", "answer", "summarized";
// a ToolLine's "id" to "output"), each shown thing as its variant name ("stopped", or {"words":"…"}) and
// the icon and state by name. The reader is strict where a wrong value would show something
// wrong (a repeated key, an unknown variant or name, a count outside 32 bits, trailing text all
// fail) and lenient where old or newer writers differ: keys in any order, unknown keys skipped,
// missing turn fields defaulted, the positional array form of each record accepted. A chat that
// is reopened keeps the turns that decode and drops the others.
#pragma once

#include <string>
#include <string_view>

#include "agent/records/shown_turn.h"
#include "json/json.h"

namespace corvella::agent {

std::string serialize_shown_turn(const ShownTurn& turn);

json::Result<ShownTurn> deserialize_shown_turn(std::string_view text);

}  // namespace corvella::agent
