// The project's file-system backend as the run shares it: `ProjectWorkspace` holds one shared
// handle to a `WorkspaceFs`, the interface through which the file tools and file watching reach
// the project's files. The local-disk backend comes with the file tools; a plugin that needs the
// resource before they exist inserts its own backend.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace gantry_harness::workspace {

// A file-system backend for the project's files. The operations live with the file tools.
class WorkspaceFs {
 public:
  virtual ~WorkspaceFs() = default;
  // A stable text naming the project at `root` beyond its folder's path (such as its repository's
  // first commit), or none when the backend knows none.
  virtual std::optional<std::string> identity(const std::filesystem::path& root) const {
    (void)root;
    return std::nullopt;
  }
  // Whether the project lies on another host than the agent process (then the agent keeps to
  // the files of its own home folder for what the project could otherwise configure).
  virtual bool on_other_host() const { return false; }
};

// Resource: a shared handle to the project's backend; copies refer to the same backend.
struct ProjectWorkspace {
  static constexpr std::string_view type_path = "gantry_harness::workspace::ProjectWorkspace";
  std::shared_ptr<WorkspaceFs> fs;
};

}  // namespace gantry_harness::workspace
