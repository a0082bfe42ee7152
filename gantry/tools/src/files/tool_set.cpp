/*
 * Starts from the set that `serve::file_tool_set` builds, whose steps only answer that a tool
 * isn't available yet, and gives each tool new steps made from its argument reader and its runner.
 */
#include <utility>

#include "gantry/tools/files/tools.h"
#include "steps.h"

namespace gantry_tools::files {

FileToolSet file_tools(std::optional<std::filesystem::path> folder, std::shared_ptr<WorkspaceFs> fs,
                       std::shared_ptr<KnownFiles> known) {
  using serve::FileToolName;
  FileToolSet set = serve::file_tool_set(std::move(folder), std::move(fs));
  // `known` is passed without a move because all seven tools must be handed the same pointer;
  // moving it here could leave the later ones with null.
  set[FileToolName::read].steps = steps::tool_steps(read_read_args, steps::run_read, known);
  set[FileToolName::write].steps = steps::tool_steps(read_write_args, steps::run_write, known);
  set[FileToolName::edit].steps = steps::tool_steps(read_edit_args, steps::run_edit_call, known);
  set[FileToolName::list].steps = steps::tool_steps(read_list_args, steps::run_list, known);
  set[FileToolName::search].steps =
      steps::tool_steps(read_search_args, steps::run_search_call, known);
  set[FileToolName::move].steps = steps::tool_steps(read_move_args, steps::run_move, known);
  set[FileToolName::remove].steps = steps::tool_steps(read_delete_args, steps::run_delete, known);
  return set;
}

}  // namespace gantry_tools::files
