// Tool calls that can take long, started on threads of their own so that the UI thread stays
// free: the seven workspace file tools, `python` and `insert_icon`.
//
// `chat_tool_call_step` runs on the UI thread. It checks the call's arguments, reads from the
// open presentation what the work needs (the slide's id and number, the deck's identity, a copy
// of the deck, the template's looks), and starts one detached thread:
//
//   thread               runs                                         deck    request kind
//   "corvella-files"     a file tool (`run_file_tool`)                 none    2
//   "corvella-python"    python code that touches no slide             none    2
//   "corvella-slide-code" python on a copy of the deck, or insert_icon  origin  0, 1 or 2
//
// The thread sends exactly one `PythonOutcome` on the call's own channel and then wakes the
// task pane; the caller polls `outcome` (a chat turn) or waits on it (the `Tool` member) and
// finishes the call with `apply_python_result`. A refusal before any thread starts is the call's
// answer, word for word; a pending call always has its thread running.
//
// (Thread names are cut to the 15 bytes Linux keeps: "corvella-slide-" for the slide code.)
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/chat/pending_call.h"
#include "agent/chat/tool_state.h"
#include "deck_host/deck_host.h"
#include "json/json.h"

namespace corvella::agent {

std::expected<PendingToolCall, std::string> chat_tool_call_step(ToolState& state,
                                                                std::string_view name,
                                                                const json::Value& arguments,
                                                                const windows::DeckHost& deck);

// Whether the step carries out the tool of that name (the file tools, python, insert_icon).
bool is_long_tool(std::string_view name);

// A slide tool's own drawing judged by the slide code runner (`JudgeDrawing`) on `deck_file`, a
// copy of the deck the caller keeps and removes; waited for on the "corvella-slide-code" thread.
// The run's result (`judged`, and the slide kept where the runner kept one), or the failure text.
std::expected<RunResult, std::string> judge_tools_drawing(const std::string& deck_file,
                                                          json::Value judge);

// The chat's file tools, made anew when its workspace changed; none outside a chat.
std::shared_ptr<ChatFileTools> chat_file_tools(ToolState& state);

// How the step starts its threads: a name and a body; the system's error text when the thread
// cannot start. Tests put in one that refuses; an empty starter puts the real one back.
using ToolThreadStarter =
    std::function<std::expected<void, std::string>(std::string_view name, std::function<void()>)>;
void set_tool_thread_starter(ToolThreadStarter starter);

}  // namespace corvella::agent
