// What a library needs, read from its file, and where the process's libraries lie: on three
// fixture libraries built with the tests (top needs middle and leaf, middle needs leaf).
#include "gantry/http_client/library_order.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using gantry_http_client::find_library;
using gantry_http_client::read_needs;

const fs::path fixtures = ORDER_FIXTURE_DIR;
const std::string leaf = "liborder_fixture_leaf.so";
const std::string middle = "liborder_fixture_middle.so";
const std::string top = "liborder_fixture_top.so";

bool lists(const std::vector<std::string>& names, const std::string& name) {
  return std::ranges::find(names, name) != names.end();
}

TEST(LibraryOrder, the_needs_are_the_names_the_dynamic_section_lists) {
  const std::vector<std::string> of_top = read_needs(fixtures / top).names;
  EXPECT_TRUE(lists(of_top, middle));
  EXPECT_TRUE(lists(of_top, leaf));
  EXPECT_FALSE(lists(of_top, top));
  const std::vector<std::string> of_middle = read_needs(fixtures / middle).names;
  EXPECT_TRUE(lists(of_middle, leaf));
  EXPECT_FALSE(lists(of_middle, top));
  EXPECT_FALSE(lists(read_needs(fixtures / leaf).names, middle));
}

// The build links the fixtures that need another with the folder to find it in; the leaf needs
// none of them and has no folders of its own.
TEST(LibraryOrder, a_library_that_names_folders_of_its_own_says_so) {
  EXPECT_TRUE(read_needs(fixtures / top).own_search_path);
  EXPECT_TRUE(read_needs(fixtures / middle).own_search_path);
  EXPECT_FALSE(read_needs(fixtures / leaf).own_search_path);
}

// A file that is no readable ELF object of this process's kind lists nothing, and reading it
// fails no other way.
TEST(LibraryOrder, files_that_are_no_elf_object_of_the_process_kind_list_nothing) {
  const fs::path folder =
      fs::temp_directory_path() / ("library-order-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ifstream whole(fixtures / top, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(whole), std::istreambuf_iterator<char>()};
  ASSERT_GT(bytes.size(), 4096u);
  std::string other_order = bytes;
  other_order[5] = other_order[5] == 1 ? 2 : 1;  // EI_DATA
  std::string other_class = bytes;
  other_class[4] = other_class[4] == 1 ? 2 : 1;  // EI_CLASS
  struct Case {
    std::string name;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"text", "not a library\n"},
      {"header only", bytes.substr(0, 64)},
      {"cut before its dynamic section", bytes.substr(0, 2048)},
      {"other byte order", other_order},
      {"other class", other_class},
  };
  for (const Case& c : cases) {
    const fs::path file = folder / "lib.so";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
    const gantry_http_client::LibraryNeeds needs = read_needs(file);
    EXPECT_TRUE(needs.names.empty()) << c.name;
    EXPECT_FALSE(needs.own_search_path) << c.name;
  }
  EXPECT_TRUE(read_needs(folder / "missing.so").names.empty());
  fs::remove_all(folder);
}

TEST(LibraryOrder, a_library_is_found_in_the_first_folder_that_holds_it) {
  const fs::path empty = fs::temp_directory_path() / ("library-find-" + std::to_string(::getpid()));
  fs::create_directories(empty / leaf);  // a folder of the name is no library
  const std::vector<fs::path> folders = {empty, fs::path("/nonexistent-folder"), fixtures};
  EXPECT_EQ(find_library(leaf, folders), fixtures / leaf);
  EXPECT_EQ(find_library("libno-such-library.so.1", folders), std::nullopt);
  EXPECT_EQ(find_library("/some/where/libx.so", folders), fs::path("/some/where/libx.so"));
  fs::remove_all(empty);
}

TEST(LibraryOrder, the_loaded_libraries_folders_hold_them_each_folder_once) {
  const std::vector<fs::path> folders = gantry_http_client::loaded_library_folders();
  ASSERT_FALSE(folders.empty());
  for (const fs::path& folder : folders)
    EXPECT_EQ(std::ranges::count(folders, folder), 1) << folder;
  const auto libc = find_library("libc.so.6", folders);
  ASSERT_TRUE(libc.has_value());
  EXPECT_FALSE(read_needs(*libc).names.empty());  // the dynamic loader
}

}  // namespace
