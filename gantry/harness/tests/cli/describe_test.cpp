/*
 * Runs apps with declared fronts, flags and secrets and checks the text they give about
 * themselves. With GANTRY_DESCRIBE set to a path, `run_app` writes a listing there instead of
 * calling the app's runner; with `Invoked::help` set it prints the help instead. The runners here
 * set a flag, which shows whether the app was really started. `describe_listing` is also called
 * directly, to check the format of the lines and the errors without files or environment. The
 * variable belongs to the whole process, so the tests that use it must set or clear it themselves.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/plugin_fixture.h"
#include "cli/stream_text.h"
#include "gantry/harness/describe.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/load.h"
#include "gantry/harness/secrets/secrets.h"

namespace gantry_harness::host::cli {
namespace {

using testing::StepsPlugin;

// The fronts of this build and the app's two secrets, each from its own loaded plugin.
void add_product_plugins(ecs::App& app) {
  // Each plugin is loaded under a package name, which the check errors use to say where a
  // declaration came from. Fronts declared straight on the world are reported as from "a plugin
  // added in main" instead.
  load::load(app,
             StepsPlugin("corvella::CorvellaPlugin",
                         [](ecs::App& app) {
                           declare_secret(app, "gateway-key", "The key of the model gateway");
                           declare_secret(app, "openrouter-key", "Your OpenRouter API key");
                         }),
             "corvella-gantry", "path src/plugin");
  load::load(
      app,
      StepsPlugin(
          "gantry_acp::AcpPlugin",
          [](ecs::App& app) {
            declare_front(app.world(), Front{.command = Subcommand{"acp", "", "Serve ACP on stdio"},
                                             .name = "acp",
                                             .sessionless = true,
                                             .router = true});
            declare_front(app.world(),
                          Front{.command = Subcommand{"acp-session", "",
                                                      "Run one ACP session (for the router)"},
                                .name = "acp-session"});
          }),
      "gantry-acp", "version 0.46.0");
}

// Reads the bytes unchanged, so tabs and line ends are compared exactly. A file that cannot be
// opened gives an empty string, not an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using testing::read_all;

// Gives each test its own folder and a stream that stands in for standard error. The process id
// and the test name in the folder's name keep test processes running at the same time apart.
// TearDown clears the variable so that it does not leak into the next test, and it runs after a
// failed ASSERT too.
class DescribeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("describe-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    err_ = std::tmpfile();
  }
  void TearDown() override {
    ::unsetenv("GANTRY_DESCRIBE");
    // The stream is closed here, so a test must not close `err_` itself. Closing also deletes the
    // temporary file.
    std::fclose(err_);
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
  std::FILE* err_ = nullptr;
};

TEST_F(DescribeRun, writes_the_listing_of_the_build_as_the_golden_file_holds_it) {
  ecs::App app;
  add_product_plugins(app);
  bool ran = false;
  // This runner returns 0, just as a written listing does, so the status alone could not tell the
  // two apart; `ran` does.
  app.set_runner([&](ecs::App&) {
    ran = true;
    return 0;
  });
  const std::filesystem::path listing = folder_ / "listing";
  ::setenv("GANTRY_DESCRIBE", listing.c_str(), 1);

  EXPECT_EQ(run_app(app, err_), 0);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(app.world().contains_resource<describe::Describing>());
  EXPECT_EQ(read_file(listing),
            read_file(std::filesystem::path(HARNESS_TEST_AREA_DIR) / "describe_listing.golden"));
  EXPECT_EQ(read_all(err_), "");
}

// Each outcome has its own status: 7 comes from the runner, 1 from a listing that could not be
// written and 2 from a failed check. An empty GANTRY_DESCRIBE behaves like an unset one, and the
// app runs.
TEST_F(DescribeRun, outcomes_of_run_app) {
  struct Case {
    std::string what;
    std::optional<std::string> describe;  // GANTRY_DESCRIBE, none: unset
    bool bad_command;
    int status;
    std::string err;
    bool ran;
  };
  // The folder `missing` is never created, so opening the file fails with the system's "No such
  // file or directory".
  const std::string unwritable = (folder_ / "missing" / "listing").string();
  const std::vector<Case> cases = {
      {"unset", std::nullopt, false, 7, "", true},
      {"empty", std::string(), false, 7, "", true},
      {"unwritable", unwritable, false, 1,
       "corvella_gantry: could not write " + unwritable + ": No such file or directory\n", false},
      {"failed check", (folder_ / "listing").string(), true, 2,
       "corvella_gantry: a plugin added in main: the command `help` is the launcher's own\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ecs::App app;
    add_product_plugins(app);
    if (c.bad_command) {
      // Declared outside `load::load`, hence the words "a plugin added in main" in the expected
      // error. The name `help` is reserved, so the check fails before a listing is written.
      declare_front(app.world(), Front{.command = Subcommand{"help", "", ""}, .name = "help"});
    }
    bool ran = false;
    app.set_runner([&](ecs::App&) {
      ran = true;
      return 7;
    });
    // Set or cleared for every row, since the value from the row before would otherwise still
    // stand.
    if (c.describe) {
      ::setenv("GANTRY_DESCRIBE", c.describe->c_str(), 1);
    } else {
      ::unsetenv("GANTRY_DESCRIBE");
    }
    // A new stream for each row keeps one row's message out of the next row's comparison.
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(run_app(app, err), c.status);
    EXPECT_EQ(read_all(err), c.err);
    EXPECT_EQ(ran, c.ran);
    std::fclose(err);
    // A failed listing writes no file at all.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "listing"));
  }
}

TEST(DescribeListing, fields_flags_secrets_and_check_failures) {
  struct Case {
    std::string what;
    std::function<void(ecs::App&)> add;
    std::string listing;  // empty: `error`
    std::string error;
  };
  // The returned function holds copies of its arguments, because it is stored in the table and
  // called later, after the parameters of this call are gone.
  const auto front_from = [](std::string plugin, std::string package, Front front) {
    return [plugin, package, front](ecs::App& app) {
      load::load(app,
                 StepsPlugin(plugin, [front](ecs::App& app) { declare_front(app.world(), front); }),
                 package, "version 1");
    };
  };
  const auto serve = Front{.command = Subcommand{"serve", "", ""}, .name = "serve"};
  // For the command `run`, the tab, line feed and carriage return in "a\tb\nc\rd" each become one
  // space, giving "a b c d", so a field can never split a line or a column. A flag without a value
  // shows "-" in that column.
  const std::vector<Case> cases = {
      {"fields lose tabs and line breaks; a default front is in no line; a flag front only in "
       "its flag line",
       [](ecs::App& app) {
         ecs::World& world = app.world();
         declare_front(world, Front{.command = Subcommand{"run", "<file>\t[more]", "a\tb\nc\rd"},
                                    .name = "run",
                                    .terminal = true});
         declare_front(world, Front{.name = "tty", .terminal = true});
         declare_front(world,
                       Front{.flag = Flag{"quiet", "no\noutput", std::nullopt}, .name = "quiet"});
         // A flag without a front is still listed. It is declared after `quiet` but expected
         // before it, so flag lines do not follow the declared numbers.
         world.spawn(Declared{next_declared_order(world)}, Flag{"level", "how much", "n"});
         declare_secret(app, "key", "the\tkey");
       },
       "gantry-describe 1\n"
       "command\trun\t<file> [more]\tterminal\tsession\ta b c d\n"
       "flag\tlevel\tn\thow much\n"
       "flag\tquiet\t-\tno output\n"
       "secret\tkey\tthe key\n",
       ""},
      {"two plugins add the same command",
       [&](ecs::App& app) {
         // Both fronts are the same value; only the package they are loaded under differs, and the
         // error names both packages.
         front_from("a::One", "pkg-one", serve)(app);
         front_from("b::Two", "pkg-two", serve)(app);
       },
       "", "plugins `pkg-one` and `pkg-two` both add the command `serve`"},
      {"a launcher's own command",
       front_from("a::One", "pkg-one",
                  Front{.command = Subcommand{"help-agents", "", ""}, .name = "x"}),
       "", "`pkg-one`: the command `help-agents` is the launcher's own"},
      {"an upper-case command",
       front_from("a::One", "pkg-one", Front{.command = Subcommand{"Serve", "", ""}, .name = "x"}),
       "", "`pkg-one`: the command `Serve` is not lowercase letters, digits and dashes"},
      {"a command from main beginning with a digit",
       [](ecs::App& app) {
         declare_front(app.world(), Front{.command = Subcommand{"9x", "", ""}, .name = "x"});
       },
       "", "a plugin added in main: the command `9x` is not lowercase letters, digits and dashes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ecs::App app;
    c.add(app);
    const auto listing = describe_listing(app.world());
    // An empty text can mark the error rows because a listing that succeeds has at least its
    // header line.
    if (c.listing.empty()) {
      ASSERT_FALSE(listing.has_value());
      EXPECT_EQ(listing.error(), c.error);
    } else {
      ASSERT_TRUE(listing.has_value()) << listing.error();
      EXPECT_EQ(*listing, c.listing);
    }
  }
}

}  // namespace
// Covers the help text from a mix of fronts: chosen by a command, chosen by a flag, and a default
// one with neither.
TEST_F(DescribeRun, the_help_lists_fronts_commands_options_and_secrets_and_runs_no_frame) {
  ecs::App app;
  add_product_plugins(app);
  declare_front(app.world(), Front{.command = Subcommand{"serve", "<port>", "Serve on a port"},
                                   .name = "serve",
                                   .sessionless = true});
  declare_front(app.world(), Front{.name = "tty", .terminal = true});
  declare_front(app.world(), Front{.flag = Flag{"batch", "Run a batch", std::nullopt},
                                   .name = "batch",
                                   .unattended = true});
  app.world().spawn(Declared{next_declared_order(app.world())},
                    Flag{"level", "How much to say", "n"});
  // Put in by hand in place of parsed arguments; this is what makes `run_app` print the help.
  app.world().insert_resource(Invoked{.help = true});
  bool ran = false;
  app.set_runner([&](ecs::App&) {
    ran = true;
    return 7;
  });
  ::unsetenv("GANTRY_DESCRIBE");
  // Help goes to the output stream and errors to `err_`, so a mix-up of the two would show in the
  // checks below.
  std::FILE* out = std::tmpfile();
  EXPECT_EQ(run_app(app, err_, out, "prog"), 0);
  EXPECT_FALSE(ran);
  const std::string help = read_all(out);
  std::fclose(out);
  EXPECT_EQ(read_all(err_), "");
  EXPECT_TRUE(help.starts_with("Usage: prog [options] <command> [arguments]\n")) << help;
  // `serve` appears twice, once as a command with its arguments and once as a front with the way
  // it is chosen. The padding is part of each expected line, so a new column width breaks these
  // checks.
  for (const std::string_view line : {
           "  serve <port>                Serve on a port\n",
           "  serve                       chosen by the command `serve`; keeps no session\n",
           "  tty                         chosen by an interactive terminal without a command\n",
           "  batch                       chosen by --batch\n",
           "  -h, --help                  Print this help and exit\n",
           "  --level <n>                 How much to say\n",
           "  --batch                     Run a batch\n",
       }) {
    // The search finds a line at any place, so the order of the sections is not checked here.
    EXPECT_NE(help.find(line), std::string::npos) << line << "\n" << help;
  }
  // No default front takes an unattended run.
  EXPECT_NE(help.find("  No front drives -p, or standard input that is no terminal, without a "
                      "command.\n"),
            std::string::npos)
      << help;
  // `tty` has neither command nor flag and so takes the terminal by default, which is why this
  // sentence must be missing. `batch` is marked unattended but is chosen by its flag, so it is no
  // default, and the sentence checked above does appear.
  EXPECT_EQ(help.find("No front drives an interactive terminal"), std::string::npos) << help;
}

}  // namespace gantry_harness::host::cli
