// Where plugins keep files of their own: in the session store (under "plugins/"), in the
// project's folder of the home folder, and in the user's data folder of the home folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "gantry/memory/store.h"

namespace gantry_harness::plugin_data {

// A file place on a folder: names are relative paths inside it (no `..`, not absolute).
class FolderPlace final : public gantry_memory::FileArea {
 public:
  explicit FolderPlace(std::filesystem::path folder) : folder_(std::move(folder)) {}
  const std::filesystem::path& folder() const { return folder_; }

  gantry_memory::StoreResult<void> write_file(
      std::string_view name, std::string_view bytes,
      gantry_memory::Durability durability = gantry_memory::Durability::cached) override;
  gantry_memory::StoreResult<void> append_file(std::string_view name,
                                               std::string_view bytes) override;
  gantry_memory::StoreResult<std::string> read_file(std::string_view name) override;
  gantry_memory::StoreResult<void> remove_file(std::string_view name) override;
  gantry_memory::StoreResult<std::vector<std::string>> list_files() override;

 private:
  std::filesystem::path folder_;
};

struct PluginData {
  static constexpr std::string_view type_path = "gantry_harness::plugin_data::PluginData";
  std::shared_ptr<gantry_memory::FileArea> session;
  std::shared_ptr<gantry_memory::FileArea> project;
  std::shared_ptr<gantry_memory::FileArea> user;
};

// name + "-" + first 8 hex digits of sha256(identity).
std::string project_key(std::string_view name, std::string_view identity);

}  // namespace gantry_harness::plugin_data
