// The chart action catalog: the one fixed table of what can be done to a chart element. The
// chart menu and the chart toolbar pick their rows from it for the selected target; each row
// carries its applies, state, command and choices operations over the target and the chart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "chart/menu.h"
#include "chart/scatter_menu.h"
#include "chart/styled_chart.h"

namespace chart {

// Sections of the menu; rows are sorted by group and a separator stands where it changes.
enum class ActionGroup : std::uint8_t {
  selection = 0,
  chart_type = 1,
  fill_and_lines = 2,
  text = 3,
  labels = 4,
  numbers = 5,
  axes_and_layout = 6,
  annotations = 7,
  series = 8,
  data = 9,
};

// How a row is drawn and operated.
enum class ActionKind : std::uint8_t {
  command = 0,
  toggle = 1,   // shows a check mark
  choices = 2,  // opens a submenu
  colour = 3,   // shows the current colour, opens a colour submenu
  number = 4,   // a value field with stepper arrows; its choices are no submenu
  fonts = 5,
  adopt = 6,  // drawn as a command
};

// Where the chart menu shows an action.
enum class MenuPlacement : std::uint8_t {
  never = 0,
  unless_on_toolbar = 1,  // only when the toolbar does not already show it for the target
  always = 2,
};

using ActionApplies = bool (*)(const MenuTarget&, const StyledChart&);
using ActionState = EntryState (*)(const MenuTarget&, const StyledChart&);
using ActionCommand = MenuAction (*)(const MenuTarget&, const StyledChart&);
using ActionChoices = std::vector<ChartMenuItem> (*)(const MenuTarget&, const StyledChart&);

// One action of the catalog (static).
struct ChartAction {
  std::string_view id;
  std::string_view caption;
  std::string_view icon;
  ActionApplies applies;
  ActionState state;
  ActionCommand command;
  ActionChoices choices;
  ActionGroup group;
  ActionKind kind;
  MenuPlacement menu_placement;
  bool on_element_toolbar;
  std::uint8_t chart_toolbar_section;  // 0 not on the whole chart's toolbar, else 1 or 2
};

// One picked action with its evaluated state.
struct ChartMenuRow {
  EntryState state;
  std::string caption;  // the state's label when it has one, else the catalog caption
  std::vector<ChartMenuItem> choices;
  std::string_view id;
  std::string icon;  // the state's icon when it has one, else the catalog icon
  ActionKind kind = ActionKind::command;
  ActionGroup group = ActionGroup::selection;
  bool separator_before = false;  // the row starts a new group (never the first row)
  bool operator==(const ChartMenuRow&) const = default;
};

// The item with its field replaced and its value set to the field's text.
ChartMenuItem with_field(ChartMenuItem item, EditField field);
// The item with its children replaced.
ChartMenuItem with_items(ChartMenuItem item, std::vector<ChartMenuItem> items);

// The catalog's 79 actions in their order.
std::span<const ChartAction> chart_menu_items();
// The action with that id, or null.
const ChartAction* chart_action(std::string_view id);
// The action's position in the catalog, or none.
std::optional<std::size_t> chart_action_index(std::string_view id);

// Which actions a caller picks, besides the common tests.
using ActionFilter = bool (*)(const ChartAction&, const MenuTarget&);
// The chart menu's: placement 2, or placement 1 when the toolbar does not show the action for
// the target (on the element toolbar for an element, in a toolbar section for the chart).
bool chart_menu_filter(const ChartAction& action, const MenuTarget& target);
// The toolbar's for an element target.
bool element_toolbar_filter(const ChartAction& action, const MenuTarget& target);

// The common tests: the chart has a model or the action's group is data, the chart's family
// supports the id, and the action applies to the target.
bool action_available(const ChartAction& action, const MenuTarget& target,
                      const StyledChart& chart);

// The row of one action: its state, caption, icon and choices for the target.
ChartMenuRow make_menu_row(const ChartAction& action, const MenuTarget& target,
                           const StyledChart& chart);

// The rows of the actions that pass `filter` and the common tests, sorted by group and catalog
// position, with `separator_before` where the group changes.
std::vector<ChartMenuRow> chart_action_rows(const MenuTarget& target, const StyledChart& chart,
                                            ActionFilter filter);
// The chart menu's rows for the target.
std::vector<ChartMenuRow> chart_menu_rows(const MenuTarget& target, const StyledChart& chart);

// The toolbar's rows grouped by section: for an element one list (the element toolbar's
// actions); for the chart one list per non-empty toolbar section, in ascending section order.
std::vector<std::vector<ChartMenuRow>> toolbar_row_groups(const MenuTarget& target,
                                                          const StyledChart& chart);

// Walks the rows of such groups in order and yields the text rows one after the other.
class TextRowWalk {
 public:
  explicit TextRowWalk(const std::vector<std::vector<ChartMenuRow>>& groups) : groups_(&groups) {}
  // The next row of the text group, or null at the end.
  const ChartMenuRow* next_text_row();

 private:
  const std::vector<std::vector<ChartMenuRow>>* groups_;
  std::size_t group_ = 0;
  std::size_t row_ = 0;
};

// What a click on the action with that id does for the target: `Nothing` unless an action has
// that id and passes the common tests; otherwise the action's command.
MenuAction entry_command_by_id(std::string_view id, const MenuTarget& target,
                               const StyledChart& chart);

}  // namespace chart
