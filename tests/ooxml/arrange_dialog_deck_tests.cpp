// The arrange dialogs end to end: hostsim opens the arrange deck with the add-in, the pane opens
// each dialog from the Format page's opener, values are typed and clicked in, Apply runs the
// command, and the saved .pptx is read back (python's zipfile, then pugixml): the offsets, sizes,
// rotations, text insets and chevron adjustments are those the command asked for.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "peer_run.h"

namespace {

namespace fs = std::filesystem;
using test_support::Ran;
using test_support::run;

constexpr std::int64_t emu_per_point = 12700;

struct SavedShape {
  std::int64_t x = 0, y = 0, cx = 0, cy = 0;
  std::int64_t rot = 0;
  std::string adjust;  // the first guide's formula, "" without one
  std::string left_inset;
};

class ArrangeDialogDecks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run("command -v python3 >/dev/null").status != 0) GTEST_SKIP() << "python3 is missing";
    fs::create_directories(dir);
  }

  // Runs hostsim with the deck, the pane and `steps` after the opener's click, saves the deck
  // and answers hostsim's output. `locale` is the user's ("de_DE.UTF-8"), else the machine's.
  Ran arrange(const std::string& name, const std::string& shapes, const std::string& opener,
              const std::string& steps, const std::string& locale = {}) {
    const fs::path saved = dir / ("arrange-" + name + ".pptx");
    return run(fmt::format(
        "{}QT_QPA_PLATFORM=offscreen timeout 120 '{}' '{}' --select '{}' --pane --pane-size "
        "400x800 --scale 1.5 --pane-commands --profile '{}' --pane-click 90,18 --advance 200 "
        "--pane-click {} --advance 300 {} --save '{}'",
        locale.empty() ? std::string() : "LC_ALL=" + locale + " ", HOSTSIM_APP, ARRANGE_DECK,
        shapes, (dir / ("profile-" + name)).string(), opener, steps, saved.string()));
  }

  // The first slide's shapes of a saved deck, by name (a repeated name gets "#2", "#3" ...).
  std::map<std::string, SavedShape> shapes_of(const std::string& name) {
    const fs::path saved = dir / ("arrange-" + name + ".pptx");
    const Ran xml = run(fmt::format(
        "python3 -c \"import sys, zipfile; "
        "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('ppt/slides/slide1.xml').decode())\" "
        "'{}'",
        saved.string()));
    std::map<std::string, SavedShape> shapes;
    pugi::xml_document document;
    if (xml.status != 0 || !document.load_string(xml.output.c_str())) {
      ADD_FAILURE() << "cannot read " << saved << ": " << xml.output;
      return shapes;
    }
    for (const pugi::xpath_node& node : document.select_nodes("//p:sp")) {
      const pugi::xml_node sp = node.node();
      std::string key = sp.select_node("p:nvSpPr/p:cNvPr").node().attribute("name").value();
      for (int n = 2; shapes.contains(key); ++n)
        key = std::string(sp.select_node("p:nvSpPr/p:cNvPr").node().attribute("name").value()) +
              "#" + std::to_string(n);
      const pugi::xml_node xfrm = sp.select_node("p:spPr/a:xfrm").node();
      SavedShape shape;
      shape.x = xfrm.child("a:off").attribute("x").as_llong();
      shape.y = xfrm.child("a:off").attribute("y").as_llong();
      shape.cx = xfrm.child("a:ext").attribute("cx").as_llong();
      shape.cy = xfrm.child("a:ext").attribute("cy").as_llong();
      shape.rot = xfrm.attribute("rot").as_llong();
      shape.adjust =
          sp.select_node("p:spPr/a:prstGeom/a:avLst/a:gd").node().attribute("fmla").value();
      shape.left_inset = sp.select_node("p:txBody/a:bodyPr").node().attribute("lIns").value();
      shapes[key] = shape;
    }
    return shapes;
  }

  static std::string clear_box() {
    std::string keys = "--pane-key End";
    for (int i = 0; i < 5; ++i)
      keys += " --pane-key Backspace";
    return keys;
  }

  fs::path dir = fs::path(ARRANGE_OUT_DIR) / "arrange-dialog-decks";
};

TEST_F(ArrangeDialogDecks, the_matrix_dialog_lines_six_boxes_up_in_three_rows) {
  const std::string clear = clear_box();
  const Ran ran = arrange("matrix", "Box 1,Box 2,Box 3,Box 4,Box 5,Box 6", "118,202",
                          "--pane-click 148,341 --pane-click 273,341 " + clear +
                              " --pane-type 3 --pane-click 134,397 " + clear +
                              " --pane-type 10 --pane-click 254,397 " + clear +
                              " --pane-type 20 --pane-click 275,453 --pane-click 335,461 "
                              "--pane-click 345,527 --advance 300");
  ASSERT_EQ(ran.status, 0) << ran.output;
  EXPECT_NE(ran.output.find(
                "pane command RunTool cvMatrix?rows=3&rgap=10&cgap=20&equal=1&halign=0&valign=0"),
            std::string::npos)
      << ran.output;
  auto shapes = shapes_of("matrix");
  // Equal cells of the widest column (120) and the tallest row (70), 20 and 10 apart, shapes at
  // their cells' top left.
  EXPECT_EQ(shapes["Box 2"].x, (40 + 120 + 20) * emu_per_point);
  EXPECT_EQ(shapes["Box 2"].y, 40 * emu_per_point);
  EXPECT_EQ(shapes["Box 3"].x, 40 * emu_per_point);
  EXPECT_EQ(shapes["Box 3"].y, (40 + 70 + 10) * emu_per_point);
  EXPECT_EQ(shapes["Box 6"].y, (40 + 2 * (70 + 10)) * emu_per_point);
  EXPECT_EQ(shapes["Box 2"].cx, 100 * emu_per_point);  // sizes stay
}

TEST_F(ArrangeDialogDecks, the_slice_dialog_cuts_the_panel_into_six_pieces) {
  const std::string clear = clear_box();
  const Ran ran = arrange("slice", "Panel", "152,202",
                          "--pane-click 254,367 " + clear + " --pane-type 3 --pane-click 126,423 " +
                              clear + " --pane-type 6 --pane-click 254,423 " + clear +
                              " --pane-type 6 --pane-click 345,461 --advance 300");
  ASSERT_EQ(ran.status, 0) << ran.output;
  EXPECT_NE(ran.output.find("pane command RunTool cvSlice?rows=2&cols=3&rgap=6&cgap=6"),
            std::string::npos)
      << ran.output;
  auto shapes = shapes_of("slice");
  std::vector<SavedShape> pieces;
  for (const auto& [name, shape] : shapes)
    if (name.starts_with("Panel")) pieces.push_back(shape);
  ASSERT_EQ(pieces.size(), 6u);
  for (const SavedShape& piece : pieces) {
    // (240 - 2 × 6) / 3 wide and (120 - 6) / 2 high.
    EXPECT_EQ(piece.cx, 76 * emu_per_point);
    EXPECT_EQ(piece.cy, 57 * emu_per_point);
  }
  EXPECT_EQ(shapes["Panel"].x, 520 * emu_per_point);
  EXPECT_EQ(shapes["Panel#2"].x, (520 + 76 + 6) * emu_per_point);
}

TEST_F(ArrangeDialogDecks, the_margins_dialog_sets_the_note_s_insets) {
  const Ran ran = arrange("margins", "Note", "26,470",
                          "--pane-click 97,647 " + clear_box() +
                              " --pane-type 12.25 --pane-click 289,685 --advance 300");
  ASSERT_EQ(ran.status, 0) << ran.output;
  // The dialog opened with the note's own margins (5 pt) and asked for them once.
  EXPECT_NE(ran.output.find("pane command DialogOpened margins"), std::string::npos);
  EXPECT_EQ(ran.output.find("DialogOpened margins"), ran.output.rfind("DialogOpened margins"));
  EXPECT_NE(ran.output.find("pane command RunTool cvMargins?l=12.25&r=12.25&t=12.25&b=12.25"),
            std::string::npos)
      << ran.output;
  EXPECT_EQ(shapes_of("margins")["Note"].left_inset, std::to_string(155575));  // 12.25 pt
}

// Under a number format with a decimal comma (de-DE; fr-FR, its thousands parted by a narrow
// no-break space) "12,25" typed into the margins dialog sets 12.25 pt (it set 12 pt: the "12"
// read on the way), and "12.25" is refused: Apply sends nothing and the note keeps its 5 pt.
TEST_F(ArrangeDialogDecks, the_margins_dialog_reads_the_users_number_format) {
  struct Case {
    const char* locale;
    const char* typed;
    const char* inset;  // the note's left inset saved, EMU
  };
  for (const Case c :
       {Case{"de_DE.UTF-8", "12,25", "155575"}, Case{"fr_FR.UTF-8", "12,25", "155575"},
        Case{"de_DE.UTF-8", "12.25", "63500"}, Case{"fr_FR.UTF-8", "12.25", "63500"}}) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.typed);
    const std::string name =
        std::string("margins-") + std::string(c.locale).substr(0, 2) + "-" +
        (std::string(c.typed).find(',') != std::string::npos ? "comma" : "dot");
    const Ran ran = arrange(name, "Note", "26,470",
                            "--pane-click 97,647 " + clear_box() + " --pane-type " + c.typed +
                                " --pane-click 289,685 --advance 300",
                            c.locale);
    ASSERT_EQ(ran.status, 0) << ran.output;
    const bool refused = std::string(c.inset) == "63500";
    EXPECT_EQ(ran.output.find("pane command RunTool cvMargins?l=12.25&r=12.25&t=12.25&b=12.25") !=
                  std::string::npos,
              !refused)
        << ran.output;
    if (refused) {
      EXPECT_EQ(ran.output.find("RunTool cvMargins"), std::string::npos) << ran.output;
    }
    EXPECT_EQ(shapes_of(name)["Note"].left_inset, c.inset);
  }
}

TEST_F(ArrangeDialogDecks, the_chain_dialog_makes_one_chain_of_the_chevrons) {
  const std::string clear = clear_box();
  std::string down;
  for (int i = 0; i < 6; ++i)
    down += " --pane-key Down";
  const Ran ran =
      arrange("chain", "Step 1,Step 2,Step 3", "60,548",
              "--pane-click 80,405 " + clear + " --pane-type 120 --pane-click 161,405 " + clear +
                  " --pane-type 36.5 --pane-click 240,405" + down +
                  " --pane-click 201,461 --pane-click 323,501 --advance 300");
  ASSERT_EQ(ran.status, 0) << ran.output;
  EXPECT_NE(
      ran.output.find("pane command RunTool cvProcessChain?angle=120&height=36.5&gap=-6&equal=1"),
      std::string::npos)
      << ran.output;
  auto shapes = shapes_of("chain");
  const SavedShape& first = shapes["Step 1"];
  for (const char* name : {"Step 1", "Step 2", "Step 3"}) {
    EXPECT_EQ(shapes[name].cy, 463550) << name;  // 36.5 pt
    EXPECT_EQ(shapes[name].cx, first.cx) << name;
    // A 120° point on a 36.5 pt shape is 36.5 / (2 tan 60°) deep: 0.28868 of the height.
    EXPECT_EQ(shapes[name].adjust, "val 28868") << name;
    EXPECT_EQ(shapes[name].y, first.y) << name;
  }
  // Each next chevron starts a point depth and the 6 pt overlap before the previous one's end.
  const double depth = 36.5 / (2 * std::tan(60 * 3.14159265358979 / 180)) * emu_per_point;
  EXPECT_NEAR(double(shapes["Step 2"].x), first.x + first.cx - depth - 6 * emu_per_point, 20);
}

TEST_F(ArrangeDialogDecks, the_circle_dialog_fits_previews_and_turns_the_boxes) {
  const std::string clear = clear_box();
  const Ran ran =
      arrange("circle", "Box 1,Box 2,Box 3,Box 4,Box 5,Box 6", "186,202",
              "--pane-click 92,341 " + clear + " --pane-type 250 --pane-click 215,341 " + clear +
                  " --pane-type 90 --pane-click 293,399 --pane-click 309,455 "
                  "--pane-click 331,513 --advance 300 --pane-click 345,553 "
                  "--advance 300");
  ASSERT_EQ(ran.status, 0) << ran.output;
  // The opening asks for a fit first, then previews; Apply runs the typed settings and the
  // preview is gone afterwards.
  const auto fit = ran.output.find("pane command FitCircle");
  ASSERT_NE(fit, std::string::npos) << ran.output;
  EXPECT_LT(fit, ran.output.find("pane command PreviewCircle"));
  EXPECT_NE(
      ran.output.find(
          "pane command RunTool cvCircle?radius=250&angle=90&ccw=1&rotate=readable&place=outside"),
      std::string::npos)
      << ran.output;
  EXPECT_NE(ran.output.find("hostsim: circle preview: none"), std::string::npos);
  auto shapes = shapes_of("circle");
  // The first box at 90°, right of the centre, turned a quarter; the boxes' centres lie on one
  // circle around the centre of the selection.
  EXPECT_EQ(shapes["Box 1"].rot, 5400000);
  std::vector<double> distances;
  const double cx = 250 * emu_per_point, cy = 122.5 * emu_per_point;  // the boxes' union centre
  for (int i = 1; i <= 6; ++i) {
    const SavedShape& s = shapes["Box " + std::to_string(i)];
    distances.push_back(std::hypot(s.x + s.cx / 2.0 - cx, s.y + s.cy / 2.0 - cy));
  }
  for (double d : distances)
    EXPECT_GT(d, 250 * emu_per_point) << "outside the circle";
}

}  // namespace
