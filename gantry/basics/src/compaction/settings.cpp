// Reading the section `compaction` into a `PolicyTable`.
#include "gantry/basics/compaction/settings.h"

#include <array>
#include <span>

namespace gantry_basics::compaction {

// System text of the transcript form. The in-place form keeps the agent's own system prompt, so
// its question has to carry the same orders itself.
const std::string_view default_system_prompt =
    "You summarize a conversation between a user and a coding agent so that another model can "
    "continue the work from the summary alone. Read the conversation and write the summary in the "
    "exact format asked for.\n"
    "\n"
    "Do not continue the conversation. Do not answer questions in it. Output only the summary.";

// Opens the question when there is no earlier summary; with one, render_transcript uses the update
// text instead.
const std::string_view default_initial_prompt =
    "The conversation above is to be summarized. Write a structured checkpoint of it that another "
    "model will use to continue the work.";

// The tag <previous-summary> is the one render_transcript writes around the earlier summary, and
// the quoted section names are headings of the format text. A change to either has to be made here
// as well.
const std::string_view default_update_prompt =
    "The conversation above is the NEW part of a conversation whose earlier part is summarized in "
    "<previous-summary>. Update that summary with it:\n"
    "- keep everything in the previous summary that still holds;\n"
    "- add the new progress, decisions and context;\n"
    "- move items from \"In progress\" to \"Done\" when they were completed;\n"
    "- update \"Next steps\" to what is left;\n"
    "- drop what is no longer relevant.";

// Appended straight after the initial, update or in-place text, or after the focus line, with no
// separator added by the code; the two leading newlines make the blank line between them. The
// in-place and update texts refer to its headings by name.
const std::string_view default_format_prompt =
    "\n"
    "\n"
    "Use exactly this format:\n"
    "\n"
    "## Goal\n"
    "[What the user is trying to get done; several items if the session covers several tasks.]\n"
    "\n"
    "## Constraints and preferences\n"
    "- [What the user asked for or ruled out, or \"(none)\"]\n"
    "\n"
    "## Progress\n"
    "### Done\n"
    "- [x] [Completed tasks and changes]\n"
    "### In progress\n"
    "- [ ] [Current work]\n"
    "### Blocked\n"
    "- [What prevents progress, if anything]\n"
    "\n"
    "## Key decisions\n"
    "- **[Decision]**: [Why]\n"
    "\n"
    "## Next steps\n"
    "1. [What should happen next, in order]\n"
    "\n"
    "## Critical context\n"
    "- [Every specific value the work or the user may still need, copied character for character "
    "from the messages, tool outputs, notes on cleared outputs and the earlier summary: names, "
    "numbers, identifiers, paths, commands, errors. Never guess a value. Or \"(none)\".]\n"
    "\n"
    "Do not copy file contents or long outputs: a file on disk can be read again, so give its path "
    "and what in it matters.\n"
    "\n"
    "Keep each section short, except Critical context. Keep exact file paths, function names, "
    "commands and error messages.";

// Asked at the end of the agent's own history, where the model still has its usual instructions,
// hence the order to stop working and call no tool: a reply with a tool call is read as CalledTool
// and its text is lost. An earlier summary is part of that history, so this text covers both a
// first summary and an update.
const std::string_view default_in_place_prompt =
    "Stop here: do not continue the work, do not answer the user and do not call any tool. Instead "
    "write a structured checkpoint of the conversation above. It replaces that conversation, so "
    "another model must be able to continue the work from it and the messages kept after it alone. "
    "If the conversation opens with a summary of an earlier part, fold it in: keep everything in "
    "it that still holds, every value under \"Critical context\" word for word, add the new "
    "progress, decisions and context, move items from \"In progress\" to \"Done\" when they were "
    "completed, and update \"Next steps\".";

// Used without the format text or the focus line; only the token limit is added after it. The
// history sent with it ends at a chosen entry, so "above" means the outputs up to and including
// that entry.
const std::string_view default_notes_prompt =
    "Stop here: do not continue the work, do not answer the user and do not call any tool. To fit "
    "the context window, the larger tool outputs above are about to be replaced by a placeholder. "
    "Your messages, the user's messages, the tool calls and earlier notes stay as they are. Write "
    "notes that keep what those outputs hold that the work or the user may still need and that "
    "calling a tool again would not give back exactly:\n"
    "- every specific value, copied character for character: names, numbers, codes, identifiers, "
    "paths, URLs, versions, dates, settings, commands and error messages;\n"
    "- results and findings the work depends on;\n"
    "- when an output updates an earlier value, the newest value and which one it replaces.\n"
    "\n"
    "Copy only what the outputs say: never guess, complete or correct a value. Leave out what a "
    "tool would show again unchanged, such as a file still on disk. Don't repeat earlier notes. "
    "Write short lists grouped by the call they come from, and output only the notes.";

// Each entry names a tool, the argument to take from its calls and the set that collects the
// values. The sets for edit and write are the same, so a file both written and edited is listed
// once under modified-files.
std::vector<TrackArgument> default_tracked() {
  return {{"read", "path", "read-files"},
          {"edit", "path", "modified-files"},
          {"write", "path", "modified-files"}};
}

namespace {

// The order matters: the position of a name here is the index that PolicyTable::read switches on,
// so "keep_recent" is case 3. A name added or moved here needs its case moved too.
constexpr std::array<std::string_view, 7> policy_fields{
    "prompts", "limits", "tracked", "keep_recent", "keep_asked", "clearing", "near_window"};
// Same order as the slots in read_prompts: "in_place" is index 4 and lands in the fifth slot.
// Swapping two names in just one of the lists would silently exchange two prompts.
constexpr std::array<std::string_view, 6> prompt_fields{"system", "initial",  "update",
                                                        "format", "in_place", "notes"};
// Paired by position with the slots in read_limits.
constexpr std::array<std::string_view, 4> limit_fields{"reserve", "summary_tokens", "snippet_chars",
                                                       "unknown_window_chars"};
constexpr std::array<std::string_view, 2> clearing_fields{"keep_tokens", "keep_under"};
constexpr std::array<std::string_view, 3> track_fields{"tool", "argument", "set"};

// The 0 means that no key is required, and true that unknown keys are refused, so a misspelt
// setting is an error instead of being ignored. The tracked shape further down takes the opposite
// choice on both.
constexpr json::RecordShape policy_shape{"PolicyTable", policy_fields, 0, true};
constexpr json::RecordShape prompt_shape{"SummaryPrompts", prompt_fields, 0, true};
constexpr json::RecordShape limit_shape{"SummaryLimits", limit_fields, 0, true};
constexpr json::RecordShape clearing_shape{"ClearToolOutputs", clearing_fields, 0, true};
// Unknown keys of a tracked entry are ignored; all three are required.
constexpr json::RecordShape track_shape{"TrackArgument", track_fields, 3, false};

// The two overloads let the record readers below share one form of callback, chosen by the type of
// the slot. The target is written only after a successful read, so an error leaves it as it was.
json::Result<void> read_into(json::Reader& reader, std::string& out) {
  auto value = reader.read_string();
  if (!value) return std::unexpected(value.error());
  out = std::move(*value);
  return {};
}

json::Result<void> read_into(json::Reader& reader, std::uint64_t& out) {
  auto value = reader.read_u64();
  if (!value) return std::unexpected(value.error());
  out = *value;
  return {};
}

// Starts from default prompts and overwrites only the keys present, so a section that sets just
// "system" keeps the defaults for the other five. The slots point into the local `prompts`, which
// has to stay in place until the record is read.
json::Result<SummaryPrompts> read_prompts(json::Reader& reader) {
  SummaryPrompts prompts;
  std::array<std::string*, 6> slots{&prompts.system, &prompts.initial,  &prompts.update,
                                    &prompts.format, &prompts.in_place, &prompts.notes};
  auto done = json::read_record(
      reader, prompt_shape, [&](std::size_t index) { return read_into(reader, *slots[index]); });
  if (!done) return std::unexpected(done.error());
  return prompts;
}

json::Result<SummaryLimits> read_limits(json::Reader& reader) {
  SummaryLimits limits;
  std::array<std::uint64_t*, 4> slots{&limits.reserve, &limits.summary_tokens,
                                      &limits.snippet_chars, &limits.unknown_window_chars};
  auto done = json::read_record(
      reader, limit_shape, [&](std::size_t index) { return read_into(reader, *slots[index]); });
  if (!done) return std::unexpected(done.error());
  return limits;
}

// Either key may be left out and then keeps the default of ClearToolOutputs.
json::Result<ClearToolOutputs> read_clearing(json::Reader& reader) {
  ClearToolOutputs clearing;
  std::array<std::uint64_t*, 2> slots{&clearing.keep_tokens, &clearing.keep_under};
  auto done = json::read_record(
      reader, clearing_shape, [&](std::size_t index) { return read_into(reader, *slots[index]); });
  if (!done) return std::unexpected(done.error());
  return clearing;
}

// Unlike the other records, an entry has no useful defaults: without a tool, an argument or a set,
// collect_tracked could not match or file anything.
json::Result<TrackArgument> read_track(json::Reader& reader) {
  TrackArgument entry;
  std::array<std::string*, 3> slots{&entry.tool, &entry.argument, &entry.set};
  auto done = json::read_record(
      reader, track_shape, [&](std::size_t index) { return read_into(reader, *slots[index]); });
  if (!done) return std::unexpected(done.error());
  return entry;
}

// Starts from an empty list, so a "tracked" key replaces the default entries instead of adding to
// them, and an empty array turns tracking off. The first bad entry fails the whole list.
json::Result<std::vector<TrackArgument>> read_tracked(json::Reader& reader) {
  std::vector<TrackArgument> tracked;
  if (auto begun = reader.begin_array(); !begun) return std::unexpected(begun.error());
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return tracked;
    auto entry = read_track(reader);
    if (!entry) return std::unexpected(entry.error());
    tracked.push_back(std::move(*entry));
  }
}

// The position in near_window_names is cast to the enum, so the names have to stand in the order
// of the enumerators. The match is exact, including case, and a miss returns an error that lists
// the accepted names.
json::Result<NearWindowChoice> choice_named(json::Reader& reader, std::string_view name) {
  for (std::size_t i = 0; i < std::size(near_window_names); ++i) {
    if (near_window_names[i] == name) return static_cast<NearWindowChoice>(i);
  }
  return std::unexpected(reader.unknown_variant(name, near_window_names));
}

// The string form, or the generic one-key table of a named choice with an empty value.
json::Result<NearWindowChoice> read_near_window(json::Reader& reader) {
  // Peeking leaves the token in place, so the branch chosen below can read the value from its
  // start. For a choice named X, "X", {"X": null} and {"X": {}} all give the same result, while an
  // array or a number is an invalid type.
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  if (*token == json::Token::string) {
    auto name = reader.read_string();
    if (!name) return std::unexpected(name.error());
    return choice_named(reader, *name);
  }
  if (*token != json::Token::object) return std::unexpected(reader.invalid_type("string or map"));
  auto value = reader.read_value();
  if (!value) return std::unexpected(value.error());
  // Has to come before the first item is taken below, which an empty object does not have.
  if (value->size() != 1) {
    return std::unexpected(reader.invalid_length(value->size(), "map with a single key"));
  }
  const auto& [key, payload] = *value->items().begin();
  auto choice = choice_named(reader, key);
  if (!choice) return choice;
  // The choices carry no data, so a payload such as 1 or {"a": 2} is refused instead of dropped.
  const bool empty = payload.is_null() || (payload.is_object() && payload.empty());
  if (!empty) return std::unexpected(reader.error("invalid type: map, expected unit variant"));
  return choice;
}

}  // namespace

// Begins with a default PolicyTable and replaces the fields whose keys are present. Each nested
// section is read into its own value and moved over only when complete. The first error ends the
// read, and the half-filled policy is dropped with it, so a caller gets a whole table or an error.
json::Result<PolicyTable> PolicyTable::read(json::Reader& reader) {
  PolicyTable policy;
  auto field = [&](std::size_t index) -> json::Result<void> {
    switch (index) {
      case 0: {
        auto prompts = read_prompts(reader);
        if (!prompts) return std::unexpected(prompts.error());
        policy.prompts = std::move(*prompts);
        return {};
      }
      case 1: {
        auto limits = read_limits(reader);
        if (!limits) return std::unexpected(limits.error());
        policy.limits = *limits;
        return {};
      }
      case 2: {
        auto tracked = read_tracked(reader);
        if (!tracked) return std::unexpected(tracked.error());
        policy.tracked = std::move(*tracked);
        return {};
      }
      case 3:
        return read_into(reader, policy.keep_recent);
      case 4:
        return read_into(reader, policy.keep_asked);
      case 5: {
        auto clearing = read_clearing(reader);
        if (!clearing) return std::unexpected(clearing.error());
        policy.clearing = *clearing;
        return {};
      }
      // Stands for index 6, "near_window", the last name in policy_fields. A new name added
      // without a case of its own would end up here and be read as a near-window choice.
      default: {
        auto choice = read_near_window(reader);
        if (!choice) return std::unexpected(choice.error());
        policy.near_window = *choice;
        return {};
      }
    }
  };
  auto done = json::read_record(reader, policy_shape, field);
  if (!done) return std::unexpected(done.error());
  return policy;
}

}  // namespace gantry_basics::compaction
