// Call marks: the conversation's record that a tool call was started, or settled and how.
//
// A mark is the value of an aside of kind "gantry.call". Starting a call writes its Started
// mark and committing its outcome writes the Settled mark in place of it (the same aside id),
// so each call has one mark, saved with the conversation and read back on resume.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "gantry/core/completion/tool_error.h"
#include "gantry/core/conversation/conversation.h"
#include "json/json.h"

namespace gantry_core::conversation {

using completion::message::CallId;
using completion::message::ToolDisposition;

inline constexpr std::string_view call_mark_kind = "gantry.call";

struct CallMark {
  struct Started {
    CallId call;
    bool operator==(const Started&) const = default;
  };
  struct Settled {
    CallId call;
    ToolDisposition result;
    bool operator==(const Settled&) const = default;
  };
  std::variant<Started, Settled> value;

  const CallId& call() const;
  bool operator==(const CallMark&) const = default;
};

// {"state": "started"|"settled", "call": ..., "result": {"status", "value"}}.
json::Value call_mark_value(const CallMark& mark);
json::Result<CallMark> read_call_mark(const json::Value& value);

// The marks among the asides, in order, with their aside ids; asides of kind "gantry.call"
// whose value does not read are passed over.
std::vector<std::pair<std::uint64_t, CallMark>> read_call_marks(
    std::span<const std::pair<std::uint64_t, Aside>> asides);

// The aside's mark when it is a mark of the call that reads whole. The marks of other calls are
// told apart by their call member alone: their results are never parsed.
std::optional<CallMark> read_mark_of(const Aside& aside, const CallId& call);

// For each call, its first mark among the asides that reads whole and says it settled, as
// `read_mark_of` reads them; none where it has none. One walk over the asides: a mark whose call
// member holds another provider id's text is passed over on that text alone.
std::vector<std::optional<CallMark::Settled>> first_settled_marks(
    std::span<const std::pair<std::uint64_t, Aside>> asides, std::span<const CallId* const> calls);

// Writes the mark as a "gantry.call" aside: in place of the aside of the first mark for the
// same call, or as a new aside. Gives the aside id.
std::uint64_t put_call_mark(Conversation& conversation, const CallMark& mark, Author author,
                            std::optional<std::uint64_t> after);

// Writes the call's Settled mark as `put_call_mark` does, unless the first of its marks that
// reads whole says it settled already: then nothing changes. Whether the mark went in.
bool put_settled_mark(Conversation& conversation, const CallId& call, ToolDisposition result,
                      Author author, std::optional<std::uint64_t> after);

}  // namespace gantry_core::conversation
