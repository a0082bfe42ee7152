// --pane-script and --pane-dump: a chat turn played into the pane as the chat session would
// stream it, and what the pane then shows, as text.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "agent/records/chat_update.h"
#include "desktop/win32.h"
#include "json/json.h"

namespace hostsim_app {

struct PaneChatRun {
  std::filesystem::path script;    // a JSON array of chat updates; empty: none
  std::vector<std::string> dumps;  // "messages", "composer", "picker", in order
};

void add_pane_chat_options(CLI::App& cli, PaneChatRun& run);

// The updates of a script: [{"update": "TurnStarted"}, {"update": "Words", "text": "Hi"}, ...]
// with "Limit" {"text"?}, "CompactionFinished" {"ok"}, "Words" and "Reasoning" {"text"},
// "Tool" {"id", "title", "input"?, "output"?, "state"?, "icon"?} (the stored names of the tool
// line's state and icon) and "Failed" {"text", "detail"?, "action"?, "special"?}.
json::Result<std::vector<corvella::agent::ChatUpdate>> read_pane_script(std::string_view text);

// Hands the script's updates to the thread's chat session and lets the pane take them in.
// False (after printing why) when the script cannot be read.
bool play_pane_script(HWND window, const std::filesystem::path& script,
                      const std::function<void(int)>& let_time_pass);

// "messages": one line per message row as the chat log writes it ("hostsim: pane message 0: >
// Hello"), after the pane's busy state.
void print_pane_dumps(HWND window, const std::vector<std::string>& dumps);

}  // namespace hostsim_app
