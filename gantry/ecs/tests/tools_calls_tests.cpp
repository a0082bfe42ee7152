// Tool calls before they start: footprints and their paths, the conflict rule and binding (the
// order within a reply is in tools_reply_order_tests.cpp, refusals in tools_refusal_tests.cpp).
#include "gantry/ecs/tools/calls.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tool_calls_fixture.h"
#include "turn_test_support.h"

namespace gantry_ecs::tools {
namespace {

using namespace call_tests;

TEST(Footprints, are_normalized_lexically_and_widened_when_a_path_is_relative) {
  struct Case {
    Touches given;
    Touches expected;
  };
  // One path that is not absolute widens the whole list to anything but keeps its kind: writes of
  // `C:\x` and `a.txt` become writes of anything, while reads stay reads. `C:a.txt` and
  // `\work\a.txt` count as relative too. An empty list stays empty. A `..` at the root is dropped,
  // so `C:\x\..\..\y` gives `C:\y`. Letter case, order and duplicates are kept.
  const std::vector<Case> cases = {
      {writes({R"(C:\work\a\..\b.txt)", R"(C:\work\.\c)"}),
       writes({R"(C:\work\b.txt)", R"(C:\work\c)"})},
      {reads({R"(src\main.rs)"}), reads_anything},
      {reads({}), reads({})},
      {writes({R"(C:\x)", "a.txt"}), writes_anything},
      {writes({R"(C:a.txt)"}), writes_anything},
      {writes({R"(\work\a.txt)"}), writes_anything},
      {writes({R"(C:\..\x)", R"(C:\x\..\..\y)"}), writes({R"(C:\x)", R"(C:\y)"})},
      {writes({R"(C:\Work/Sub//f.TXT\)"}), writes({R"(C:\Work\Sub\f.TXT)"})},
      {writes({R"(\\server\share\a\..\b)", R"(\\server\share)"}),
       writes({R"(\\server\share\b)", R"(\\server\share)"})},
      {writes({R"(\\?\C:\a\.\b)"}), writes({R"(\\?\C:\a\b)"})},
      {writes({R"(C:\d)", R"(C:\d)"}), writes({R"(C:\d)", R"(C:\d)"})},
      {Touches::independent(), Touches::independent()},
      {reads_anything, reads_anything},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(normalized(cases[i].given), cases[i].expected);
  }
}

TEST(Footprints, paths_are_absolute_by_the_platform_rules) {
  // A drive needs a separator after its colon and a UNC path needs a share after its server, so
  // `C:` and `\\server` fall in the second list.
  for (const char* path : {R"(C:\work\a.txt)", R"(\\server\share\a.txt)", R"(\\server\share)",
                           "c:/x", R"(\\?\C:\x)", R"(\\.\pipe\name)"}) {
    EXPECT_TRUE(is_absolute_path(path)) << path;
  }
  for (const char* path : {"C:a.txt", R"(\work\a.txt)", "a.txt", R"(\\server)", "", "C:"}) {
    EXPECT_FALSE(is_absolute_path(path)) << path;
  }
}

TEST(Footprints, two_calls_conflict_when_one_writes_what_the_other_reaches) {
  struct Case {
    std::optional<Touches> earlier;
    std::optional<Touches> later;
    bool conflict;
  };
  // An absent footprint conflicts even with an empty read, and a write conflicts with an
  // independent call in either order. Two path lists conflict when one pair overlaps and a side
  // writes: `C:\b` holds `C:\b\c`, although `D:\a` and `E:\x` share nothing. An empty write list
  // overlaps no listed path, yet it conflicts with reads of anything.
  const std::vector<Case> cases = {
      {writes({R"(C:\w\a.txt)"}), reads({R"(C:\w)"}), true},
      {writes({R"(C:\work)"}), writes({R"(C:\work)"}), true},
      {writes({R"(C:\work\a)"}), writes({R"(C:\work\ab)"}), false},
      {reads({R"(C:\w)"}), reads({R"(C:\w)"}), false},
      {reads_anything, reads_anything, false},
      {writes({R"(C:\x)"}), Touches::independent(), true},
      {reads_anything, Touches::independent(), false},
      {Touches::independent(), writes({R"(C:\x)"}), true},
      {Touches::independent(), Touches::independent(), false},
      {std::nullopt, reads({R"(C:\x)"}), true},
      {reads({}), std::nullopt, true},
      {writes({}), writes({R"(C:\x)"}), false},
      {writes({}), reads_anything, true},
      {writes({R"(c:\Work)"}), reads({R"(C:\Work\a)"}), true},
      {writes({R"(C:\work)"}), reads({R"(C:\Work)"}), false},
      {writes({R"(\\srv\share\a)"}), reads({R"(\\srv\share\a\b)"}), true},
      {writes({R"(\\srv\share\a)"}), reads({R"(\\srv\other\a)"}), false},
      {writes({R"(D:\a)", R"(C:\b)"}), reads({R"(E:\x)", R"(C:\b\c)"}), true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& test = cases[i];
    // An empty optional is passed as a null pointer, which is how `conflicts` is told that a
    // footprint is unknown.
    EXPECT_EQ(
        conflicts(test.earlier ? &*test.earlier : nullptr, test.later ? &*test.later : nullptr),
        test.conflict);
  }
}

// Normalised drive paths are compared as text, any other by its parts: both ways must agree,
// whichever of a pair is written plainly.
TEST(Footprints, paths_overlap_when_equal_or_when_one_holds_the_other) {
  struct Case {
    const char* a;
    const char* b;
    bool overlap;
    bool same;
  };
  // Containment ends at a component boundary, so `C:\work\d1` does not hold `C:\work\d10\f.txt`.
  // The drive letter ignores case and the other components do not. Separators are evened out, but
  // `.` and `..` are compared as ordinary components: `C:\work\.\a` differs from `C:\work\a`, so
  // paths have to be normalized before they are compared here.
  const std::vector<Case> cases = {
      {R"(C:\work\a)", R"(C:\work\a)", true, true},
      {R"(c:\work\a)", R"(C:\work\a)", true, true},
      {R"(C:\work\a)", R"(C:\Work\a)", false, false},
      {R"(C:\work)", R"(C:\work\a\b.txt)", true, false},
      {R"(C:\work\a\b.txt)", R"(C:\work)", true, false},
      {R"(C:\work\a)", R"(C:\work\ab)", false, false},
      {R"(C:\work\ab)", R"(C:\work\a)", false, false},
      {R"(C:\work\a)", R"(D:\work\a)", false, false},
      {R"(C:\)", R"(C:\work)", true, false},
      {R"(C:\work)", R"(c:\)", true, false},
      {R"(C:\)", R"(C:\)", true, true},
      {R"(C:\work\d1)", R"(C:\work\d10\f.txt)", false, false},
      // Not plain: separators, a trailing or doubled "\", "." and "..", other prefixes.
      {R"(C:/work/a)", R"(C:\work\a)", true, true},
      {R"(C:\work\)", R"(C:\work\a)", true, false},
      {R"(C:\work\\a)", R"(C:\work\a)", true, true},
      {R"(C:\work\.\a)", R"(C:\work\a)", false, false},
      {R"(C:\work\..)", R"(C:\work\..\a)", true, false},
      {R"(\\srv\share\a)", R"(C:\a)", false, false},
      {R"(\\?\C:\a)", R"(C:\a\b)", false, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(paths_overlap(cases[i].a, cases[i].b), cases[i].overlap);
    EXPECT_EQ(same_path(cases[i].a, cases[i].b), cases[i].same);
  }
}

TEST(Footprints, equal_footprints_compare_paths_component_by_component) {
  EXPECT_TRUE(same_footprint(writes({R"(c:\a)"}), writes({R"(C:\a)"})));
  EXPECT_FALSE(same_footprint(writes({R"(C:\a)"}), writes({R"(C:\A)"})));
  EXPECT_FALSE(same_footprint(writes({R"(C:\a)"}), reads({R"(C:\a)"})));
  // The number of paths counts: a list that names one path twice is not equal to a list that names
  // it once.
  EXPECT_FALSE(same_footprint(writes({R"(C:\a)"}), writes({R"(C:\a)", R"(C:\a)"})));
  // An empty list reaches nothing, so it must stay distinct from a reach of anything.
  EXPECT_FALSE(same_footprint(writes({}), writes_anything));
  EXPECT_TRUE(same_footprint(Touches::independent(), Touches::independent()));
}

TEST_F(ToolCalls, complete_calls_names_and_binds_new_calls_to_the_tool_of_their_name) {
  tool("read_file", std::nullopt);
  const ecs::Entity plain = call("read_file").id();
  const ecs::Entity named = call("read_file").insert(ecs::Name("mine")).id();
  const ecs::Entity other_case = call("Read_File").id();
  auto own = std::make_shared<Measured>(std::nullopt);
  CallHandler plugin;
  // Assigns only the `ToolHandler` part of the component, which gives this call a handler of its
  // own before the system first sees it.
  static_cast<ToolHandler&>(plugin) = ToolHandler::of(own, "plugin");
  const ecs::Entity bound = call("read_file").insert(plugin).id();

  // The second run must leave the names and handlers of the first as they are; the expectations
  // below hold after both.
  run(&complete_calls);
  run(&complete_calls);

  EXPECT_EQ(world().get<ecs::Name>(plain)->value, "tool call read_file");
  EXPECT_EQ(world().get<ecs::Name>(named)->value, "mine");
  EXPECT_EQ(world().get<ecs::Name>(other_case)->value, "tool call Read_File");
  EXPECT_EQ(world().get<CallHandler>(plain)->effect_handler(), handlers["read_file"].get());
  EXPECT_EQ(*world().get<CallHandler>(plain)->name, "tool:read_file");
  // Tools are looked up by exact name, so `Read_File` is named like any other call but finds no
  // tool to bind to.
  EXPECT_FALSE(world().has<CallHandler>(other_case));
  // A handler already on the call wins over the registered tool of the same name.
  EXPECT_EQ(world().get<CallHandler>(bound)->effect_handler(), own.get());
}

TEST_F(ToolCalls, compute_footprints_takes_the_declared_the_answered_or_the_tools_footprint) {
  tool("edit", writes({R"(C:\work\a\..\b.txt)", R"(C:\work\.\c)"}));
  tool("grep", reads({R"(src\main.rs)"}));
  tool("quiet", std::nullopt, reads({R"(C:\q\.\r)"}));
  // The handler would answer writes of anything while the declared footprint reads anything, so
  // the result shows which of the two was used.
  tool("fixed", writes_anything, reads_anything, /*declared=*/true);
  struct Case {
    std::string tool;
    std::optional<Touches> declared_on_call;
    Touches expected;
    int asked;
  };
  // The sources rank as follows: a footprint declared on the call, one declared by the tool, the
  // handler's answer, then the tool's own footprint. `quiet` is asked once, answers nothing and
  // falls back to its tool's reads, normalized to `C:\q\r`. A call without a tool gets writes of
  // anything, the widest reach.
  const std::vector<Case> cases = {
      {"edit", std::nullopt, writes({R"(C:\work\b.txt)", R"(C:\work\c)"}), 1},
      {"grep", std::nullopt, reads_anything, 1},
      {"quiet", std::nullopt, reads({R"(C:\q\r)"}), 1},
      {"fixed", std::nullopt, reads_anything, 0},
      {"edit", writes({R"(C:\x\..\y)"}), writes({R"(C:\y)"}), 0},
      {"missing", std::nullopt, writes_anything, 0},
  };
  std::vector<ecs::Entity> calls;
  for (const Case& test : cases) {
    auto entity = call(test.tool, {{"path", "x"}});
    if (test.declared_on_call)
      entity.insert(Footprint{*test.declared_on_call}, DeclaredFootprint{});
    calls.push_back(entity.id());
  }
  run(&complete_calls);
  for (const ecs::Entity entity : calls)
    world().insert(entity, stage::Admitted{});
  // Clears the counts so that the checks below see only what `compute_footprints` asks.
  for (auto& [name, handler] : handlers)
    handler->asked = 0;
  run(&compute_footprints);

  std::map<std::string, int> asked;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].tool);
    EXPECT_EQ(footprint(calls[i]), cases[i].expected);
    // Two rows use `edit`, so expected counts are summed per tool: 1 for the plain call plus 0 for
    // the declared one. The `contains` check keeps `missing` out, since indexing the map with it
    // would add a null handler.
    if (handlers.contains(cases[i].tool)) asked[cases[i].tool] += cases[i].asked;
  }
  for (const auto& [name, count] : asked)
    EXPECT_EQ(handlers[name]->asked, count) << name;
  EXPECT_EQ(handlers["edit"]->arguments, R"({"path":"x"})");

  // A second run with nothing changed changes no footprint.
  std::vector<ecs::Tick> changed;
  // Change ticks are compared because a rewrite with an equal footprint would pass a comparison of
  // values.
  for (const ecs::Entity entity : calls)
    changed.push_back(world().get_ref<Footprint>(entity).ticks().changed);
  run(&compute_footprints);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(world().get_ref<Footprint>(calls[i]).ticks().changed, changed[i]) << cases[i].tool;
  }
}

TEST_F(ToolCalls,
       a_waiting_call_is_measured_again_only_when_what_its_footprint_comes_from_changes) {
  tool("edit", writes({R"(C:\work\a)"}));
  const ecs::Entity quiet_tool = tool("quiet", std::nullopt, reads({R"(C:\q\.\r)"}));
  const ecs::Entity edit = call("edit", {{"path", "a"}}).id();
  const ecs::Entity quiet = call("quiet", {{"path", "q"}}).id();
  run(&complete_calls);
  world().insert(edit, stage::Admitted{});
  world().insert(quiet, stage::Admitted{});
  // The first run asks; the footprint it put in itself is no change for the next runs.
  run(&compute_footprints);
  run(&compute_footprints);
  const int asked = handlers["edit"]->asked;
  // Two runs have passed, and only the first asked.
  EXPECT_EQ(asked, 1);
  for (int pass = 0; pass < 5; ++pass)
    run(&compute_footprints);
  EXPECT_EQ(handlers["edit"]->asked, asked);

  // New arguments: asked again.
  world().get_mut<ToolRequest>(edit)->call.function.arguments = json::Value{{"path", "b"}};
  run(&compute_footprints);
  EXPECT_EQ(handlers["edit"]->asked, asked + 1);
  EXPECT_EQ(handlers["edit"]->arguments, R"({"path":"b"})");

  // The tool's own footprint changed: the call that takes it follows.
  world().insert(quiet_tool, Footprint{writes({R"(C:\z\.\y)"})});
  run(&compute_footprints);
  // This handler answers nothing, so the call depends on the tool's component and has to follow
  // when that is replaced. The new value is normalized on the way: `C:\z\.\y` becomes `C:\z\y`.
  EXPECT_EQ(footprint(quiet), writes({R"(C:\z\y)"}));
  // A footprint put in by anything else right after this system's own is measured over again.
  run(&compute_footprints);
  // Taken after a further run, so the count starts from a state with no change pending.
  const int before = handlers["edit"]->asked;
  world().get_mut<ToolRequest>(edit)->call.function.arguments = json::Value{{"path", "c"}};
  run(&compute_footprints);
  world().insert(edit, Footprint{reads_anything});
  run(&compute_footprints);
  // One question comes from the new arguments and one from the footprint inserted between the two
  // runs.
  EXPECT_EQ(handlers["edit"]->asked, before + 2);
  // Without the `DeclaredFootprint` marker, the inserted reads of anything give way to the
  // handler's answer.
  EXPECT_EQ(footprint(edit), writes({R"(C:\work\a)"}));
  // A plugin's declared footprint on the call wins as soon as it is put in.
  world().insert(edit, Footprint{reads({R"(C:\d\..\e)"})}, DeclaredFootprint{});
  run(&compute_footprints);
  // With the marker the inserted footprint stays and is only normalized, from `C:\d\..\e` to
  // `C:\e`.
  EXPECT_EQ(footprint(edit), reads({R"(C:\e)"}));
}
}  // namespace
}  // namespace gantry_ecs::tools
