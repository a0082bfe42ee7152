// The pane steps as the command line gives them: each option's value read into its step or
// refused with the reason printed, and the steps kept in the order they stand on the line.
#include "pane_steps.h"

#include "pane_command_text.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

namespace hostsim_app {
namespace {

using Kind = PaneStep::Kind;

// Runs parse_pane_step directly, one option and value at a time, without the command line parser.
// A taken value is compared as a whole PaneStep, so a field that its row leaves out must still
// hold its default: "Alt+a" has to give alt alone, with ctrl and shift unset.
TEST(PaneSteps, values_become_steps_or_are_refused_with_their_reason) {
  // The rows fill these members by position, so a new member belongs at the end, with a default,
  // or the rows have to change with it.
  struct Case {
    std::string option;
    std::string value;
    std::optional<PaneStep> step;  // none: refused
    // Rows with a step leave this out, and it is compared for refused rows only.
    std::string refusal = {};
  };
  const Case cases[] = {
      {"--pane-click", "30,18", PaneStep{.kind = Kind::click, .x = 30, .y = 18}},
      {"--pane-click", "30", std::nullopt, "--pane-click: not X,Y: 30"},
      {"--pane-click", "30,nan", std::nullopt, "--pane-click: not X,Y: 30,nan"},
      {"--pane-move", "12.5,-4", PaneStep{.kind = Kind::move, .x = 12.5, .y = -4}},
      {"--pane-move", "1,2,3", std::nullopt, "--pane-move: not X,Y: 1,2,3"},
      {"--pane-wheel", "200,300,-3",
       PaneStep{.kind = Kind::wheel, .x = 200, .y = 300, .notches = -3}},
      {"--pane-wheel", "200,300", std::nullopt, "--pane-wheel: not X,Y,NOTCHES: 200,300"},
      {"--pane-wheel", "200,300,1.5", std::nullopt, "--pane-wheel: not X,Y,NOTCHES: 200,300,1.5"},
      {"--pane-wheel", "1,1,999", std::nullopt, "--pane-wheel: not X,Y,NOTCHES: 1,1,999"},
      {"--pane-key", "Escape", PaneStep{.kind = Kind::key, .key = "Escape"}},
      {"--pane-key", "Ctrl+/", PaneStep{.kind = Kind::key, .key = "/", .ctrl = true}},
      {"--pane-key", "Ctrl+Shift+Tab",
       PaneStep{.kind = Kind::key, .key = "Tab", .ctrl = true, .shift = true}},
      {"--pane-key", "Alt+a", PaneStep{.kind = Kind::key, .key = "a", .alt = true}},
      {"--pane-key", "Ctrl++", PaneStep{.kind = Kind::key, .key = "+", .ctrl = true}},
      {"--pane-key", "é", PaneStep{.kind = Kind::key, .key = "é"}},
      {"--pane-key", "Ctrl+", std::nullopt, "--pane-key: unknown key: Ctrl+"},
      {"--pane-key", "Ctrl+Ctrl+a", std::nullopt, "--pane-key: unknown key: Ctrl+Ctrl+a"},
      {"--pane-key", "F13", std::nullopt, "--pane-key: unknown key: F13"},
      {"--pane-key", "", std::nullopt, "--pane-key: unknown key: "},
      {"--pane-key", "\x01", std::nullopt, "--pane-key: unknown key: \x01"},
      {"--pane-type", "hello, world", PaneStep{.kind = Kind::type, .text = "hello, world"}},
      {"--pane-paste", "a\u200Db", PaneStep{.kind = Kind::paste, .text = "a\u200Db"}},
      {"--pane-paste", "", std::nullopt, "--pane-paste: needs a text"},
      {"--pane-drop-text", "a\u200Db", PaneStep{.kind = Kind::drop_text, .text = "a\u200Db"}},
      {"--pane-drop-text", "", std::nullopt, "--pane-drop-text: needs a text"},
      {"--pane-drop", "/tmp/a.pdf", PaneStep{.kind = Kind::drop, .text = "/tmp/a.pdf"}},
      {"--pane-drag", "/tmp/a.pdf", PaneStep{.kind = Kind::drag, .text = "/tmp/a.pdf"}},
      {"--pane-drag", "", std::nullopt, "--pane-drag: needs a file"},
      {"--pane-snap", "at.png", PaneStep{.kind = Kind::snap, .text = "at.png"}},
      {"--advance", "250", PaneStep{.kind = Kind::advance, .ms = 250}},
      {"--pane-raise", "toggle_picker", PaneStep{.kind = Kind::raise, .text = "toggle_picker"}},
      {"--pane-raise", "choose_model", std::nullopt,
       "--pane-raise: toggle_picker, open_openrouter_tab or close_picker"},
      {"--pane-press", "Sign in", PaneStep{.kind = Kind::press, .text = "Sign in"}},
      {"--pane-press", "", std::nullopt, "--pane-press: needs a text"},
      {"--pane-pick", "OpenCode/mock/mock-model",
       PaneStep{.kind = Kind::pick, .text = "OpenCode/mock/mock-model"}},
      {"--pane-pick", "Claude Code/Default",
       PaneStep{.kind = Kind::pick, .text = "Claude Code/Default"}},
      {"--pane-pick", "Default", std::nullopt, "--pane-pick: not PROGRAM/MODEL: Default"},
      {"--pane-pick", "/Default", std::nullopt, "--pane-pick: not PROGRAM/MODEL: /Default"},
      {"--pane-pick", "OpenCode/", std::nullopt, "--pane-pick: not PROGRAM/MODEL: OpenCode/"},
      {"--pane-browse", "forged", PaneStep{.kind = Kind::browse, .text = "forged"}},
      {"--pane-browse", "follow", PaneStep{.kind = Kind::browse, .text = "follow"}},
      {"--pane-browse", "silent", PaneStep{.kind = Kind::browse, .text = "silent"}},
      {"--pane-browse", "open", std::nullopt, "--pane-browse: follow, forged or silent"},
      {"--pane-wait", "Ada (", PaneStep{.kind = Kind::wait, .text = "Ada ("}},
      {"--pane-wait", "", std::nullopt, "--pane-wait: needs a text"},
      {"--advance", "-1", std::nullopt, "--advance: 0 to 600000 ms"},
      {"--advance", "600001", std::nullopt, "--advance: 0 to 600000 ms"},
      {"--pane-wait-file", "/tmp/held", PaneStep{.kind = Kind::wait_file, .text = "/tmp/held"}},
      {"--pane-wait-file", "", std::nullopt, "--pane-wait-file: needs a file"},
      {"--pane-linger", "250", PaneStep{.kind = Kind::linger, .ms = 250}},
      {"--pane-linger", "60001", std::nullopt, "--pane-linger: 0 to 60000 ms"},
      {"--pane-reactivate", "200", PaneStep{.kind = Kind::reactivate, .times = 200}},
      {"--pane-reactivate", "0", std::nullopt, "--pane-reactivate: 1 to 1000 times"},
      {"--pane-reactivate", "2x", std::nullopt, "--pane-reactivate: 1 to 1000 times"},
  };
  for (const Case& c : cases) {
    // The rows share the same assertions, so a failure needs the option and value to tell which
    // row it came from.
    SCOPED_TRACE(c.option + " " + c.value);
    const auto parsed = parse_pane_step(c.option, c.value);
    if (c.step) {
      // ASSERT rather than EXPECT, because the next line dereferences the result. It leaves the
      // whole test, so the rows after a wrongly refused one are not run. The streamed error() is
      // evaluated only when the assertion fails, which is when an error exists.
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(*parsed, *c.step);
    } else {
      // A value taken by mistake has no error to read, so the test stops here before the message
      // is compared.
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), c.refusal);
    }
  }
}

// Seven options are given and two of them are refused, with good ones before, between and after,
// so both the order and the carrying on after a refusal show.
TEST(PaneSteps, the_command_line_keeps_its_order_and_reports_the_first_refusal) {
  CLI::App cli;
  PaneSteps steps;
  std::string refusal;
  // The parse call below gets only cli, and its results turn up in steps and refusal, so both must
  // stay alive until parsing is done.
  add_pane_step_options(cli, steps, refusal);
  // The first element is the program's name, which is not read as an option. "x y" is a single
  // element, as a shell passes a quoted argument.
  const char* argv[] = {"app",       "--pane-click", "1,2",         "--pane-key",  "Ctrl+/",
                        "--advance", "10",           "--pane-type", "x y",         "--pane-wheel",
                        "1,2",       "--pane-key",   "Ctrl+",       "--pane-snap", "a.png"};
  // CLI11 reports its own errors by throwing, which would fail the test here. The two refused
  // values must therefore let parse return normally.
  cli.parse(static_cast<int>(std::size(argv)), argv);
  // Seven options less the two refused leave five. ASSERT guards the indexing below.
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0].kind, Kind::click);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(steps[1], (PaneStep{.kind = Kind::key, .key = "/", .ctrl = true}));
  EXPECT_EQ(steps[2].kind, Kind::advance);
  EXPECT_EQ(steps[3].text, "x y");
  // The snap stands after both refused options on the line, so it is kept only if a refusal does
  // not end the reading.
  EXPECT_EQ(steps[4].kind, Kind::snap);
  // "Ctrl+" is refused later on the same line and must not replace this first reason.
  EXPECT_EQ(refusal, "--pane-wheel: not X,Y,NOTCHES: 1,2");
}

TEST(PaneSteps, steps_print_as_the_run_reports_them) {
  // Whole coordinates print without a decimal part, though the fields also hold fractions.
  EXPECT_EQ(describe_pane_step({.kind = Kind::click, .x = 150, .y = 18}), "pane click 150,18");
  // Modifiers print in the spelling --pane-key reads, Ctrl before Shift.
  EXPECT_EQ(describe_pane_step({.kind = Kind::key, .key = "/", .ctrl = true, .shift = true}),
            "pane key Ctrl+Shift+/");
  // A fraction is kept as it is (2.5), and the notches keep their sign.
  EXPECT_EQ(describe_pane_step({.kind = Kind::wheel, .x = 1, .y = 2.5, .notches = -3}),
            "pane wheel 1,2.5 by -3");
  EXPECT_EQ(describe_pane_step({.kind = Kind::raise, .text = "toggle_picker"}),
            "pane raise toggle_picker");
  EXPECT_EQ(describe_pane_step({.kind = Kind::browse, .text = "forged"}), "pane browse forged");
  EXPECT_EQ(describe_pane_step({.kind = Kind::pick, .text = "OpenCode/Default"}),
            "pane pick OpenCode/Default");
}

TEST(PaneCommandText, commands_print_with_what_they_carry_and_a_key_by_its_length_only) {
  namespace c = pane_ui::command;
  EXPECT_EQ(describe_pane_command(c::RunTool{"cvStackV"}), "RunTool cvStackV");
  EXPECT_EQ(describe_pane_command(c::ResizePane{true}), "ResizePane wider");
  // The sample key has 15 characters, and the exact match fails if a part of the key itself is
  // printed.
  EXPECT_EQ(describe_pane_command(c::SaveOpenRouterKey{"sk-or-v1-secret"}),
            "SaveOpenRouterKey (15 characters)");
  // "hello" gives 5 and the single path gives 1. Neither the text nor the path appears, and the
  // word "files" stays the same for a count of one.
  EXPECT_EQ(describe_pane_command(c::SendMessage{.text = "hello", .paths = {"/tmp/a.pdf"}}),
            "SendMessage (5 characters, 1 files)");
  // A command that carries nothing prints its bare name, without empty parentheses.
  EXPECT_EQ(describe_pane_command(c::NewChat{}), "NewChat");
}

}  // namespace
}  // namespace hostsim_app
