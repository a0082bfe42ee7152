/*
 * Turns a JSON array of chat updates into the pane's own update records, plays them into the
 * pane's chat and prints the chat's rows as text. The readers return errors as values, so the
 * first bad field ends the reading of the whole script with one message. Playing swaps the pane's
 * chat host for the scripted one, wakes the pane and lets time pass, so rows printed afterwards
 * show what the pane took in. Printing reaches the chat through the state pointer kept in the
 * window's user data.
 */
#include "pane_chat.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "pane_ui/chat_view.hpp"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/pane_wnd_proc.hpp"

namespace hostsim_app {
namespace {

using corvella::agent::ChatUpdate;

// For items that are well-formed JSON but no valid update; both numbers stay 0, as no place in the
// text is known here.
json::Error script_error(std::string message) {
  return json::Error{std::move(message), 0, 0};
}

// An optional field that is absent reads as an empty string, so the caller can't tell it from one
// written as "". A field that is present with another type is an error even when it is optional.
// The item must already be known to be an object.
json::Result<std::string> text_field(const json::Value& item, const char* name, bool required) {
  auto found = item.find(name);
  if (found == item.end()) {
    if (required) return std::unexpected(script_error(std::string("missing field `") + name + "`"));
    return std::string();
  }
  if (!found->is_string())
    return std::unexpected(script_error(std::string("`") + name + "` is not a string"));
  return found->get<std::string>();
}

// The answer is the name's index in the table, which the caller casts to an enum, so the table
// must keep the enum's order: a match at names[2] gives 2. An absent or empty field gives 0, the
// first value; an unknown name is an error.
template <class Names>
json::Result<std::uint8_t> name_field(const json::Value& item, const char* name,
                                      const Names& names) {
  auto text = text_field(item, name, false);
  if (!text) return std::unexpected(text.error());
  if (text->empty()) return std::uint8_t{0};
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *text) return static_cast<std::uint8_t>(i);
  }
  return std::unexpected(script_error("unknown " + std::string(name) + " \"" + *text + "\""));
}

json::Result<ChatUpdate> read_update(const json::Value& item) {
  if (!item.is_object()) return std::unexpected(script_error("an update is not an object"));
  auto kind = text_field(item, "update", true);
  if (!kind) return std::unexpected(kind.error());
  if (*kind == "CompactionStarted") return ChatUpdate{ChatUpdate::CompactionStarted{}};
  if (*kind == "CompactionFinished") {
    // A missing or non-boolean `ok` counts as false, not as an error.
    auto ok = item.find("ok");
    return ChatUpdate{
        ChatUpdate::CompactionFinished{ok != item.end() && ok->is_boolean() && ok->get<bool>()}};
  }
  if (*kind == "Limit") {
    ChatUpdate::Limit limit;
    // Asked first so that an absent text leaves the record's default in place, while a text that
    // is present must be a string.
    if (item.contains("text")) {
      auto text = text_field(item, "text", true);
      if (!text) return std::unexpected(text.error());
      limit.text = *text;
    }
    return ChatUpdate{limit};
  }
  if (*kind == "TurnStarted") return ChatUpdate{ChatUpdate::TurnStarted{}};
  if (*kind == "TurnEnded") return ChatUpdate{ChatUpdate::TurnEnded{}};
  if (*kind == "Stopped") return ChatUpdate{ChatUpdate::Stopped{}};
  if (*kind == "Words" || *kind == "Reasoning") {
    auto text = text_field(item, "text", true);
    if (!text) return std::unexpected(text.error());
    if (*kind == "Words") return ChatUpdate{ChatUpdate::Words{*text}};
    return ChatUpdate{ChatUpdate::Reasoning{*text}};
  }
  if (*kind == "Tool") {
    corvella::agent::ToolLine line;
    auto id = item.find("id");
    // The type is tested before the value is read, and 4294967296 or -1 is refused, so the
    // narrowing below loses nothing.
    if (id == item.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > UINT32_MAX)
      return std::unexpected(script_error("a tool's `id` is not a u32"));
    line.id = id->get<std::uint32_t>();
    for (auto [field, target] : {std::pair{"title", &line.title}, std::pair{"input", &line.input},
                                 std::pair{"output", &line.output}}) {
      // Only the title is required; the comparison goes through string_view to compare characters,
      // not pointers.
      auto text = text_field(item, field, std::string_view(field) == "title");
      if (!text) return std::unexpected(text.error());
      *target = *text;
    }
    auto state = name_field(item, "state", corvella::agent::tool_line_state_names);
    if (!state) return std::unexpected(state.error());
    line.state = static_cast<corvella::agent::ToolLineState>(*state);
    auto icon = name_field(item, "icon", corvella::agent::tool_icon_names);
    if (!icon) return std::unexpected(icon.error());
    line.icon = static_cast<corvella::agent::ToolIcon>(*icon);
    return ChatUpdate{ChatUpdate::Tool{line}};
  }
  if (*kind == "Failed") {
    ChatUpdate::Failed failed;
    auto text = text_field(item, "text", true);
    if (!text) return std::unexpected(text.error());
    failed.text = *text;
    auto detail = text_field(item, "detail", false);
    if (!detail) return std::unexpected(detail.error());
    failed.detail = *detail;
    // An absent action keeps the record's default; 3 or -1 is an error, whereas a `special` of the
    // wrong type is passed over.
    if (auto action = item.find("action"); action != item.end()) {
      if (!action->is_number_unsigned() || action->get<std::uint64_t>() > 2)
        return std::unexpected(script_error("a failure's `action` is not 0, 1 or 2"));
      failed.action = action->get<std::uint8_t>();
    }
    if (auto special = item.find("special"); special != item.end() && special->is_boolean())
      failed.special = special->get<bool>();
    return ChatUpdate{failed};
  }
  return std::unexpected(script_error("unknown update \"" + *kind + "\""));
}

// Null when the window holds no user data. The cast is unchecked, so the window must be one that
// stores a PaneState there.
pane_ui::PaneState* state_of_pane(HWND window) {
  return reinterpret_cast<pane_ui::PaneState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace

void add_pane_chat_options(CLI::App& cli, PaneChatRun& run) {
  cli.add_option("--pane-script", run.script,
                 "a JSON file of chat updates streamed into the pane's chat (with --pane)");
  cli.add_option("--pane-dump", run.dumps,
                 "print what the pane shows after the steps: messages, composer, picker or "
                 "history (the saved-chat list; repeatable; with --pane)")
      ->check(CLI::IsMember({"messages", "composer", "picker", "history"}));
}

// All or nothing: one bad update discards those read before it. An empty array is a valid script
// of no updates.
json::Result<std::vector<ChatUpdate>> read_pane_script(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  if (!value->is_array()) return std::unexpected(script_error("the script is not an array"));
  std::vector<ChatUpdate> updates;
  for (const json::Value& item : *value) {
    auto update = read_update(item);
    if (!update) {
      json::Error error = update.error();
      // Only good updates were added, so their count is the failing item's index from 0: when the
      // third item fails, the message starts with "update 2: ".
      error.message = "update " + std::to_string(updates.size()) + ": " + error.message;
      return std::unexpected(error);
    }
    updates.push_back(std::move(*update));
  }
  return updates;
}

bool play_pane_script(HWND window, const std::filesystem::path& script,
                      const std::function<void(int)>& let_time_pass) {
  // Binary, so the parser gets the file's bytes without newline translation.
  std::ifstream in(script, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "hostsim: --pane-script: cannot read %s\n", script.string().c_str());
    return false;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  auto updates = read_pane_script(bytes.str());
  if (!updates) {
    std::fprintf(stderr, "hostsim: --pane-script: %s\n", updates.error().text().c_str());
    return false;
  }
  std::printf("hostsim: pane script %s: %zu updates\n", script.string().c_str(), updates->size());
  // Tested after the script is read, so a bad script is reported even when the window is gone; a
  // missing window is not a failure.
  if (!IsWindow(window)) return true;
  // The script stands in for the chat: the add-in's own chat host gives way to it.
  pane_ui::set_pane_chat_host(nullptr);
  // The updates are moved out here, which is why their number is printed earlier. The pane is
  // woken only once they are in place, then gets 100 ms to take them in.
  pane_ui::scripted_chat_host().script(std::move(*updates));
  pane_ui::wake_pane();
  let_time_pass(100);
  return true;
}

void print_pane_dumps(HWND window, const std::vector<std::string>& dumps) {
  for (const std::string& dump : dumps) {
    // The other names are answered by print_pane_dump in pane_dump.cpp.
    if (dump != "messages") continue;
    pane_ui::PaneState* state = state_of_pane(window);
    if (state == nullptr || !state->chat) {
      std::printf("hostsim: pane messages: none\n");
      continue;
    }
    const pane_ui::ChatView& chat = *state->chat;
    const auto& rows = state->chat->messages().rows();
    std::printf("hostsim: pane messages (%zu, %s):\n", rows.size(), chat.busy() ? "busy" : "idle");
    for (std::size_t i = 0; i < rows.size(); ++i)
      std::printf("hostsim: pane message %zu: %s\n", i, pane_ui::chat_row_text(rows[i]).c_str());
  }
}

}  // namespace hostsim_app
