/*
 * Builds the one-line text of a pane command by visiting the record it holds.
 */
#include "pane_command_text.h"

#include <type_traits>
#include <variant>

#include <fmt/format.h>

namespace hostsim_app {

// Starts from the command's name and appends to it; a record type with no branch below prints as
// its name alone.
std::string describe_pane_command(const pane_ui::PaneCommand& command) {
  namespace c = pane_ui::command;
  std::string what = pane_ui::command_name(command);
  std::visit(
      [&what](const auto& record) {
        using T = std::decay_t<decltype(record)>;
        // The branches are chosen at compile time, since each reads fields that only its own
        // record type has; a plain `if` would not compile for the others.
        if constexpr (std::is_same_v<T, c::RunTool>) {
          what += " " + record.text;
        } else if constexpr (std::is_same_v<T, c::SendMessage>) {
          // Local paths and drive files are counted together: "Hello" with one path and two drive
          // files gives " (5 characters, 3 files)".
          what += fmt::format(" ({} characters, {} files)", record.text.size(),
                              record.paths.size() + record.drive_files.size());
        } else if constexpr (std::is_same_v<T, c::OpenFile>) {
          what += " " + record.path;
        } else if constexpr (std::is_same_v<T, c::OpenLink>) {
          what += " " + record.address;
        } else if constexpr (std::is_same_v<T, c::ListChats>) {
          what += record.all_decks ? " (all decks)" : " (this deck)";
        } else if constexpr (std::is_same_v<T, c::ResizePane>) {
          what += record.wider ? " wider" : " narrower";
        } else if constexpr (std::is_same_v<T, c::DialogOpened>) {
          what += " " + record.name;
        } else if constexpr (std::is_same_v<T, c::ChooseModel>) {
          what += " " + record.model_id;
        } else if constexpr (std::is_same_v<T, c::SaveOpenRouterKey>) {
          // A secret: only how long it is.
          what += fmt::format(" ({} characters)", record.key.size());
        }
      },
      command);
  return what;
}

}  // namespace hostsim_app
