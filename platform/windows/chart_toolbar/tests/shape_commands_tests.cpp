// The keys and font boxes while one of our charts is selected: the chart command of a key, the
// font command of a face or a size, the keyboard hook taking keys for the charts, and the font
// queue dropping entries without a selected chart.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include <desktop/desktop.h>
#include <desktop/input.h>

#include "chart_toolbar/chart_keys.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/shape_commands.h"
#include "toolbar_test_windows.h"

namespace corvella::windows {
namespace {

using Tag = chart::ShapeCommand::Tag;

// A row with no expected command is a key the charts refuse, which stays with the program.
struct KeyRow {
  const char* name;
  std::uint32_t code;
  std::uint32_t modifiers;
  std::optional<chart::ShapeCommand> expected;
};

TEST(KeyChartCommand, keys_become_commands_for_the_selected_charts) {
  // Builds a nudge in points; a positive dy moves down, as the Down row shows.
  const auto move = [](double dx, double dy) {
    chart::ShapeCommand command{Tag::nudge};
    command.dx = dx;
    command.dy = dy;
    return command;
  };
  // A plain arrow moves by the grid step handed in below, 7.2, while Ctrl makes it 1 whatever the
  // grid. Modifiers must match exactly: Ctrl+C copies, yet Ctrl+Shift+C and a bare C give nothing.
  const std::vector<KeyRow> rows = {
      {"Left by the grid", key_code_left, 0, move(-7.2, 0)},
      {"Down by the grid", key_code_down, 0, move(0, 7.2)},
      {"Ctrl+Right by one point", key_code_right, key_ctrl, move(1, 0)},
      {"Shift+Up refused", key_code_up, key_shift, std::nullopt},
      {"Alt+Left refused", key_code_left, key_alt, std::nullopt},
      {"Ctrl+C copies", 'C', key_ctrl, chart::ShapeCommand{Tag::copy}},
      {"Ctrl+X cuts", 'X', key_ctrl, chart::ShapeCommand{Tag::cut}},
      {"Ctrl+D duplicates", 'D', key_ctrl, chart::ShapeCommand{Tag::duplicate}},
      {"Ctrl+Shift+C nothing", 'C', key_ctrl | key_shift, std::nullopt},
      {"C alone nothing", 'C', 0, std::nullopt},
      {"another letter nothing", 'Q', key_ctrl, std::nullopt},
      {"Delete deletes", key_code_delete, 0, chart::ShapeCommand{Tag::remove}},
      {"Backspace deletes", key_code_backspace, 0, chart::ShapeCommand{Tag::remove}},
      {"Ctrl+Delete nothing", key_code_delete, key_ctrl, std::nullopt},
      {"Shift+Backspace nothing", key_code_backspace, key_shift, std::nullopt},
  };
  // Two ids, so that the check below shows the whole selection reaching the command in its order.
  const std::optional<std::vector<std::int32_t>> selected = std::vector<std::int32_t>{7, 9};
  for (const KeyRow& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = key_chart_command(selected, row.code, row.modifiers, 7.2);
    if (!row.expected) {
      EXPECT_FALSE(got);
      continue;
    }
    // Stops the test here, since the next two lines dereference the result.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->ids, *selected);
    EXPECT_EQ(got->command, *row.expected);
  }
  // Delete is a command whenever charts are selected, so these two refusals come from the
  // selection alone: none known, and a known but empty one.
  EXPECT_FALSE(key_chart_command(std::nullopt, key_code_delete, 0, 6));
  EXPECT_FALSE(key_chart_command(std::vector<std::int32_t>{}, key_code_delete, 0, 6));
}

// Sizes are held to 1 through 4000: 0 becomes 1, 10000 becomes 4000, and 12.5 passes unchanged.
TEST(FontChartCommand, sizes_are_clamped_and_faces_trimmed) {
  const chart::MenuTarget whole = chart::HitTarget{chart::HitTarget::Chart{}};
  // Unwraps the font from the command. It is empty when there is no command, when the command is
  // not a format, or when the format carries no font.
  const auto font_of = [&](const FontEntry& entry) -> std::optional<chart::Font> {
    auto command = font_chart_command(entry, whole, nullptr);
    if (!command) return std::nullopt;
    const auto* format = std::get_if<chart::ChartCommand::Format>(&command->command);
    if (format == nullptr || !format->format.font) return std::nullopt;
    EXPECT_EQ(format->element, chart::Element{chart::Element::Chart{}});
    return format->format.font;
  };
  EXPECT_EQ(font_of(FontEntry{0.0F})->size, 1.0F);
  EXPECT_EQ(font_of(FontEntry{10000.0F})->size, 4000.0F);
  EXPECT_EQ(font_of(FontEntry{12.5F})->size, 12.5F);
  EXPECT_FALSE(font_of(FontEntry{12.5F})->family) << "only the size changes";
  // The tab and the outer spaces go, while the space inside the name stays.
  EXPECT_EQ(font_of(FontEntry{std::string(" \tArial Narrow  ")})->family, "Arial Narrow");
  EXPECT_FALSE(font_of(FontEntry{std::string("   ")}));
  // NaN compares false with both limits, so a clamp by comparison would let it through; it has to
  // be refused separately.
  EXPECT_FALSE(font_of(FontEntry{std::numeric_limits<float>::quiet_NaN()}));
  // Without the chart's model only the whole chart is a known text target.
  EXPECT_FALSE(
      font_chart_command(FontEntry{12.0F}, chart::HitTarget{chart::HitTarget::Legend{}}, nullptr));
}

using testing::toolbar_posts;

class ShapeKeysTest : public testing::ToolbarWindowsTest {
 protected:
  // The base constructor has already put a fresh controller in place, so this selection is not
  // overwritten.
  ShapeKeysTest() { thread_state().selected_ids = std::vector<std::int32_t>{7}; }
  // The queues and flags outlive a test, and the base class resets just the controller and the
  // toolbar window; entries left here would break the counts of the next test.
  ~ShapeKeysTest() override {
    toolbar_key_commands().clear();
    font_commands().clear();
    charts_selected() = false;
    swallowed_key() = {};
  }
  // Reads all 256 key states first and changes one, so that the other keys keep theirs. The high
  // bit, 0x80, means the key is down.
  void hold_shift(bool held) {
    std::array<BYTE, 256> keys{};
    GetKeyboardState(keys.data());
    keys[VK_SHIFT] = held ? 0x80 : 0;
    SetKeyboardState(keys.data());
  }
  // Calls the hook as Windows does: the low word is a repeat count of 1, and a release also sets
  // bit 30 (was down before) and bit 31 (going up).
  LRESULT key(UINT vk, bool release) {
    return chart_key_hook(HC_ACTION, vk, release ? static_cast<LPARAM>(0xC0000001u) : 1);
  }
};

TEST_F(ShapeKeysTest, a_key_for_the_selected_charts_is_taken_from_the_slide_view_with_its_release) {
  SetFocus(view_);
  // A nonzero result from a keyboard hook keeps the key from the focused window.
  EXPECT_EQ(key(VK_DELETE, false), 1) << "taken from the program";
  ASSERT_EQ(toolbar_key_commands().size(), 1u);
  EXPECT_EQ(toolbar_key_commands().front().code, key_code_delete);
  // The hook puts the command in the queue and posts a message for it; the toolbar window sees
  // that message once the loop runs.
  desk_.pump();
  EXPECT_EQ(toolbar_posts(), std::vector<UINT>{WM_APP + 7});
  EXPECT_EQ(key(VK_DELETE, true), 1) << "its release too";

  hold_shift(true);  // Shift+Delete is the program's
  EXPECT_EQ(key(VK_DELETE, false), 0);
  // Shift has to be up again, or the refusals below could come from the modifier instead of the
  // letter or the focus.
  hold_shift(false);
  EXPECT_EQ(key('Q', false), 0) << "a letter without a command goes on";
  SetFocus(nullptr);  // the focus elsewhere: every key goes on
  EXPECT_EQ(key(VK_DELETE, false), 0);
  // Still the first press alone: neither its release nor the three refused presses added an entry.
  EXPECT_EQ(toolbar_key_commands().size(), 1u);
}

TEST_F(ShapeKeysTest, font_entries_wait_only_while_one_of_our_charts_is_selected) {
  // The fixture's selected ids still hold chart 7, so the refusal shows that this flag decides,
  // not the ids.
  charts_selected() = false;
  EXPECT_FALSE(queue_font_command(FontEntry{12.0F}));
  EXPECT_TRUE(font_commands().empty());
  charts_selected() = true;
  EXPECT_TRUE(queue_font_command(FontEntry{std::string("Georgia")}));
  ASSERT_EQ(font_commands().size(), 1u);
  desk_.pump();
  // Exactly one message, so the refused entry posted nothing; font entries use the same message as
  // the keys.
  EXPECT_EQ(toolbar_posts(), std::vector<UINT>{WM_APP + 7});
}

}  // namespace
}  // namespace corvella::windows
