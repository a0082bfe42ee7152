// The line the chat shows for each tool call: its picture, its sentence while it runs, when it
// has ended and when it has failed, and the input and output texts shown when it is opened.
//
//   ChatToolCall call = new_chat_tool_call(7, "list", {{"path", "docs"}}, std::nullopt);
//   tool_activity_line(call, std::nullopt).running;  // "Listing the workspace's docs…"
//   tool_line(call, ToolLineState::Running, "Listing the workspace's docs…", "");
//
// The sentences are made afresh each time a line is made: without the answer for the running and
// failed lines, with the tool's answer text for the done line, whose sentence may read it (the
// number of shapes selected, of icons found, of findings). Everything here is text work on values
// the caller owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/content.h"
#include "agent/records/shown_turn.h"
#include "agent/records/tool_call.h"
#include "json/json.h"

namespace corvella::agent {

// The sentences and picture of one call. `running` always ends with "…".
struct ActivityTexts {
  std::string running;
  std::string done;
  std::string failed;
  ToolIcon icon = ToolIcon::Look;
  bool operator==(const ActivityTexts&) const = default;
};

// Appends "…" to the running sentence; the others are taken as given.
ActivityTexts tool_activity(ToolIcon icon, std::string running, std::string done,
                            std::string failed);

// The failed sentence of a running one ("Editing slide 1…" gives "Failed to edit slide 1"), for a
// line stored as failed with its running title (as older versions stored a line its turn's end
// left running); none for a sentence not of that form.
std::optional<std::string> failed_sentence_of_running(std::string_view running);

// `answer` is the text of the tool's answer (its texts joined by line feeds), given only for
// the done sentence.
ActivityTexts tool_activity_line(const ChatToolCall& call, std::optional<std::string_view> answer);

// At most 4000 characters (Unicode scalar values) stay as they are; a longer text is cut after its
// 4000th character and "…" appended.
std::string clip_tool_text(std::string_view text);

// The call's line: its picture from the activity texts, and its input as shown: a python call's
// code, otherwise one "name: value" line per argument (strings as they are, other values as
// compact JSON), clipped.
ToolLine tool_line(const ChatToolCall& call, ToolLineState state, std::string title,
                   std::string output);

// "the workspace's {path}" when a path is given, else `fallback`.
std::string workspace_place(std::optional<std::string_view> path, std::string_view fallback);

// The host of a URL as titles show it: no scheme, no path, query or fragment, no leading "www.";
// a port stays.
std::string link_host(std::string_view url);

// A web page a tool result names.
struct WebSource {
  std::string title;  // possibly empty
  std::string url;
  bool operator==(const WebSource&) const = default;
};

// The sources of a result's text, in order: the "sources" array of a JSON object, or, in a text
// that is not JSON, the JSON array on its first line that begins with "Links: ".
std::vector<WebSource> result_sources(std::string_view text);

// How many sources the texts of a result carry.
std::size_t source_count(const std::vector<ContentItem>& content);

// The member "inserted" of a JSON object, when it is an integer in the signed 64-bit range.
std::optional<std::int64_t> inserted_count(const json::Value& value);

// "1 shape", or the count and " shapes" (0 included).
std::string shapes_text(std::size_t count);

}  // namespace corvella::agent
