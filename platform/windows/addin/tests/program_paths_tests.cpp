/*
 * Checks where the add-in looks for the programs that lie beside its library. ProgramPathsTest
 * supplies an empty folder; the first test fills it with empty program files and asks about
 * library paths that are themselves never created. The second test works on a record kept for the
 * whole process, in which the first path stays, so its expectation depends on whether something
 * was recorded earlier. The last test needs no folder and asks for the module of the running code.
 */
#include "addin/program_paths.h"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "system/process.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;

// A program's file name as the system writes it ("corvella_fs" here, "corvella_fs.exe" on
// Windows).
std::string program_file(std::string_view name) {
  return std::string(name) + std::string(corvella_system::executable_suffix);
}

class ProgramPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corvella-paths-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // An empty file will do, because the programs are only looked for and not started.
  void touch(const std::string& name) { std::ofstream(dir_ / name) << ""; }

  fs::path dir_;
};

TEST_F(ProgramPathsTest, programs_are_found_beside_the_library_by_its_stem) {
  for (const char* name :
       {"corvella_mcp_relay", "corvella_fs", "corvella_gantry", "corvella_fs_dev"}) {
    touch(program_file(name));
  }
  struct Case {
    fs::path library;
    const char* program;
    fs::path expected;
  };
  const Case cases[] = {
      {dir_ / "corvella_addin.so", "corvella_gantry", dir_ / program_file("corvella_gantry")},
      {dir_ / "corvella_addin.dll", "corvella_mcp_relay",
       dir_ / program_file("corvella_mcp_relay")},
      {dir_ / "corvella_addin_dev.so", "corvella_fs", dir_ / program_file("corvella_fs_dev")},
      {dir_ / "corvella_addin_dev.so", "corvella_gantry", dir_ / program_file("corvella_gantry")},
      {dir_ / "other.so", "corvella_fs", dir_ / program_file("corvella_fs")},
      {dir_ / "", "corvella_fs", dir_ / program_file("corvella_fs")},
      {dir_ / "..", "corvella_fs", dir_ / program_file("corvella_fs")},
  };
  // Just corvella_fs has a "_dev" twin in the folder. For corvella_addin_dev.so it is therefore
  // answered as corvella_fs_dev, while corvella_gantry falls back to its plain name. A library
  // with another stem, or with none, gets plain names too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library.string() + " " + c.program);
    EXPECT_EQ(program_path_for(c.program, c.library), c.expected);
  }
  EXPECT_EQ(sandbox_python_for(dir_ / "corvella_addin.so"), dir_ / "python" / "bin" / "python3");
}

TEST_F(ProgramPathsTest, the_first_connections_paths_stay) {
  std::optional<fs::path> earlier = program_path(ShippedProgram::gantry);
  record_program_paths(dir_ / "first" / "corvella_addin.so");
  record_program_paths(dir_ / "second" / "corvella_addin.so");
  record_program_paths(std::nullopt);
  // If nothing was recorded before this test, the path under "first" must have won over "second",
  // and the later nullopt must not have erased it.
  fs::path expected = earlier.value_or(dir_ / "first" / program_file("corvella_gantry"));
  EXPECT_EQ(program_path(ShippedProgram::gantry), expected);
  EXPECT_TRUE(program_path(ShippedProgram::mcp_relay).has_value());
  EXPECT_TRUE(sandbox_python_path().has_value());
}

TEST(AddinModulePath, is_the_file_holding_the_add_in_code) {
  std::optional<fs::path> path = addin_module_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(fs::exists(*path));
  EXPECT_TRUE(path->is_absolute());
}

}  // namespace
}  // namespace corvella::windows
