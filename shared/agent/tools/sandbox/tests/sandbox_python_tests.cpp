/*
 * Runs the sandbox's Python probe against real virtual environments and against small shell
 * scripts that play the interpreter, then checks the folders it reports or the exact wording of
 * its errors. Each test works in a temporary folder made by `probe_folder`, fills it through
 * `make_venv` or `write_script`, hands the resulting path to `probe_python`, and removes the
 * folder at its end. The last test goes through `find_sandbox_python` instead; it depends on the
 * environment variable, the default path and the kept answer, all shared by the process, so its
 * steps only make sense in their order.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "agent/tools/sandbox/sandbox_python.h"

namespace corvella::sandbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* system_python = "/usr/bin/python3";

// The process id keeps test processes running at once apart, the name keeps the tests of one
// process apart. A failed ASSERT leaves a test before its closing `remove_all`, so leftovers are
// cleared here, before the folder is made.
fs::path probe_folder(std::string_view name) {
  fs::path folder = fs::path(::testing::TempDir()) /
                    ("probe-" + std::to_string(::getpid()) + "-" + std::string(name));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

fs::path write_script(const fs::path& folder, std::string_view name, std::string_view body) {
  const fs::path script = folder / name;
  // The stream is a temporary, so the file is closed when this statement ends. A script still open
  // for writing could not be executed.
  std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
  // A file made by a stream has no execute permission, and without it the probe would fail to
  // start the script.
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// A virtual environment of the system's Python over its packages, with `pptx` in its own site
// folder when asked: the shape the build gives the shipped Python.
fs::path make_venv(const fs::path& folder, bool with_pptx) {
  const fs::path venv = folder / "python";
  const std::string command =
      std::string(system_python) + " -m venv --system-site-packages --without-pip " + venv.string();
  // EXPECT and not ASSERT: ASSERT returns without a value, which a function returning a path can't
  // do. The caller's probe then fails on the missing interpreter.
  EXPECT_EQ(std::system(command.c_str()), 0);
  if (with_pptx) {
    // The folder between `lib` and `site-packages` is named after the Python version, so it is
    // searched for, not spelled out.
    for (const auto& entry : fs::recursive_directory_iterator(venv / "lib")) {
      if (entry.path().filename() == "site-packages") {
        fs::create_directories(entry.path() / "pptx");
        std::ofstream(entry.path() / "pptx" / "__init__.py") << "\n";
      }
    }
  }
  return venv / "bin" / "python3";
}

TEST(SandboxPythonProbe, a_virtual_environment_gives_its_base_prefix_and_site_folder) {
  const fs::path folder = probe_folder("venv");
  const fs::path python = make_venv(folder, true);
  auto answer = probe_python(python, 30s);
  ASSERT_TRUE(answer) << answer.error();
  // The system's `python3` is often a link to a versioned binary; both sides are compared with
  // links resolved.
  EXPECT_EQ(answer->base, fs::canonical(system_python));
  ASSERT_FALSE(answer->read_paths.empty());
  EXPECT_EQ(answer->read_paths.front(), fs::canonical("/usr"));
  // The check below compares text, so a temporary folder that is itself reached through a link has
  // to be resolved first.
  const fs::path site = fs::canonical(folder) / "python" / "lib";
  ASSERT_EQ(answer->site_paths.size(), 1u);  // the base's own folders lie inside its prefix
  EXPECT_TRUE(answer->site_paths[0].string().starts_with(site.string()));
  EXPECT_EQ(answer->site_paths[0].filename(), "site-packages");
  EXPECT_EQ(answer->read_paths.size(), 2u);
  EXPECT_EQ(answer->read_paths[1], answer->site_paths[0]);
  fs::remove_all(folder);
}

TEST(SandboxPythonProbe, an_interpreter_without_pptx_tells_its_import_error) {
  const fs::path folder = probe_folder("no-pptx");
  // The environment also sees the system's packages, so this test needs a system Python that has
  // no `pptx` either.
  auto answer = probe_python(make_venv(folder, false), 30s);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Python with python-pptx couldn't be started: Traceback"))
      << answer.error();
  EXPECT_NE(answer.error().find("No module named 'pptx'"), std::string::npos);
  // A traceback ends with a line break; the probe has to trim it.
  EXPECT_FALSE(answer.error().ends_with("\n"));
  fs::remove_all(folder);
}

TEST(SandboxPythonProbe, failures_of_the_interpreter_and_of_what_it_says) {
  const fs::path folder = probe_folder("fixtures");
  struct Case {
    std::string name;
    std::string body;
    std::string error;
  };
  // The scripts print to standard output what Python would say. A base that doesn't exist
  // (`no_base.sh`) counts the same as one left out. The errors are compared by their start, so the
  // JSON parser's own words after "reading what Python said: " are left open.
  const Case cases[] = {
      {"not_json.sh", "echo 'hello'", "reading what Python said: "},
      {"an_array.sh", "echo '[1]'", "Python didn't say where it is"},
      {"no_path.sh", "echo '{\"base\":\"/usr/bin/python3\",\"prefix\":\"/usr\"}'",
       "Python didn't say where it is"},
      {"no_base.sh", "echo '{\"base\":\"/nothing/here\",\"prefix\":\"/usr\",\"path\":[]}'",
       "Python didn't say where it is"},
      {"hangs.sh", "sleep 30", "starting Python: it didn't answer within 1 seconds"},
      // Silent failures end with how the interpreter ended, never with a bare colon.
      {"silent.sh", "exit 3",
       "Python with python-pptx couldn't be started: it ended with exit status 3 without saying "
       "why"},
      {"killed.sh", "kill -9 $$",
       "Python with python-pptx couldn't be started: it was stopped by signal 9"},
  };
  for (const Case& c : cases) {
    // The limit of one second is what `hangs.sh` has to run into, its sleep being 30 seconds; the
    // other scripts end at once.
    auto answer = probe_python(write_script(folder, c.name, c.body), 1s);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_TRUE(answer.error().starts_with(c.error)) << c.name << ": " << answer.error();
  }
  // An interpreter that can't be started at all is reported with the system's error text, unlike a
  // script that started and then failed.
  auto missing = probe_python(folder / "no-such-python", 1s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "starting Python: No such file or directory");
  fs::remove_all(folder);
}

TEST(SandboxPythonProbe, site_paths_keep_existing_folders_outside_the_prefix_once) {
  const fs::path folder = probe_folder("paths");
  fs::create_directories(folder / "site");
  std::ofstream(folder / "archive.zip") << "";
  fs::create_symlink(folder / "site", folder / "linked");
  const std::string site = fs::canonical(folder / "site").string();
  // Seven entries, of which one folder survives: `site` is kept; `/usr/lib` lies inside the
  // prefix; `site/` is the same folder again; `/nowhere` doesn't exist; the archive is a file; 7
  // is no string; `linked` leads back to `site`.
  const std::string said = R"({"base":"/usr/bin/python3","prefix":"/usr","path":[")" + site +
                           R"(","/usr/lib",")" + site + R"(/","/nowhere",")" +
                           (folder / "archive.zip").string() + R"(",7,")" +
                           (folder / "linked").string() + R"("]})";
  auto answer = probe_python(write_script(folder, "paths.sh", "echo '" + said + "'"), 5s);
  ASSERT_TRUE(answer) << answer.error();
  // The link resolves to the folder already kept.
  EXPECT_EQ(answer->site_paths, (std::vector<fs::path>{site}));
  EXPECT_EQ(answer->read_paths, (std::vector<fs::path>{fs::canonical("/usr"), site}));
  fs::remove_all(folder);
}

TEST(SandboxPythonProbe, a_long_error_is_clipped_to_two_thousand_characters) {
  // Two spaces, 2499 letters, one two-byte letter and a line break: 2500 characters once trimmed,
  // so 500 are cut and the ellipsis is added on top of the 2000 kept.
  const std::string long_error = "  " + std::string(2499, 'e') + "\xc3\xa9\n";
  const std::string clipped = clip_probe_error(long_error);
  EXPECT_EQ(clipped, std::string(2000, 'e') + "\u2026");
  EXPECT_EQ(clip_probe_error(" short \n"), "short");
  // Exactly 2000 characters but 2001 bytes, and returned whole: the limit counts characters, not
  // bytes.
  EXPECT_EQ(clip_probe_error(std::string(1999, 'e') + "\xc3\xa9"),
            std::string(1999, 'e') + "\xc3\xa9");
  // A byte that is not valid UTF-8 becomes the replacement character U+FFFD, so the error text
  // stays valid UTF-8.
  EXPECT_EQ(clip_probe_error("\xff"), "\xef\xbf\xbd");
  const fs::path folder = probe_folder("clip");
  // `printf` repeats its format for each of the 2500 arguments and prints none of their text,
  // giving 2500 times "x". The clipping covers the reason alone; the sentence before it is not
  // counted.
  auto answer =
      probe_python(write_script(folder, "long.sh", "printf 'x%.0s' $(seq 2500) >&2; exit 1"), 5s);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "Python with python-pptx couldn't be started: " + std::string(2000, 'x') + "\u2026");
  fs::remove_all(folder);
}

#ifdef CORVELLA_BUILD_PYTHON
// The build's own Python: the system's interpreter as its base, its own site folder, and the
// project's `pptx` importable from there once the package is in the tree.
TEST(SandboxPythonProbe, the_builds_python_beside_the_add_in) {
  const fs::path python = CORVELLA_BUILD_PYTHON;
  ASSERT_TRUE(fs::is_symlink(python) || fs::is_regular_file(python)) << python;
  auto answer = probe_python(python, 30s);
  // Without the package's source folder the import error is the expected answer, and the test ends
  // there.
  if (!fs::is_directory(CORVELLA_PPTX_SOURCE)) {
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("No module named 'pptx'"), std::string::npos) << answer.error();
    return;
  }
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->base, fs::canonical(system_python));
  EXPECT_EQ(answer->read_paths.front(), fs::canonical("/usr"));
  // Two steps up from `bin/python3` is the environment's root. Resolving `python` itself first
  // could follow its link out to the base interpreter.
  const fs::path venv = fs::canonical(python.parent_path().parent_path());
  ASSERT_EQ(answer->site_paths.size(), 1u);
  EXPECT_TRUE(answer->site_paths[0].string().starts_with(venv.string()));
  EXPECT_TRUE(fs::is_regular_file(answer->site_paths[0] / "pptx" / "__init__.py"));
}
#endif

// The cache and the interpreter's choice, in the order one process meets them.
TEST(FindSandboxPython, the_choice_of_interpreter_and_a_cache_that_is_checked_again) {
  ::unsetenv("CORVELLA_PYTHON");
  // Holds only while no default has been set in this process. The default set below is not taken
  // back at the end, so this step has to stay first.
  auto none = find_sandbox_python();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Corvella's Python wasn't found; reinstall Corvella.");

  const fs::path folder = probe_folder("find");
  // Only the folder exists so far, not the interpreter in it: a default that is set but missing
  // gets its own message, with the path.
  set_default_python(folder / "python" / "bin" / "python3");
  auto missing = find_sandbox_python();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Corvella's Python is missing (" +
                                 (folder / "python" / "bin" / "python3").string() +
                                 "); reinstall Corvella.");

  // CORVELLA_PYTHON wins without any check of its own, and the default is not looked at.
  ::setenv("CORVELLA_PYTHON", (folder / "nothing").c_str(), 1);
  auto chosen = find_sandbox_python();
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error(), "starting Python: No such file or directory");

  // This builds the environment at the very path set as the default above, so from here on the
  // default exists too.
  const fs::path python = make_venv(folder, true);
  ::setenv("CORVELLA_PYTHON", python.c_str(), 1);
  // The failures above were not kept, or this call would repeat them.
  auto found = find_sandbox_python();
  ASSERT_TRUE(found) << found.error();
  // A good answer is kept: the interpreter named now is not probed.
  ::setenv("CORVELLA_PYTHON", (folder / "nothing").c_str(), 1);
  auto kept = find_sandbox_python();
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(*kept, *found);
  // Once a folder it reads is gone, the answer is stale and the next call probes again.
  fs::remove_all(folder / "python");
  // The variable still names a file that doesn't exist, so this error shows that a new probe ran;
  // a kept answer would have succeeded.
  auto again = find_sandbox_python();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "starting Python: No such file or directory");
  ::unsetenv("CORVELLA_PYTHON");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace corvella::sandbox
