// The records that the chart toolbar and the chart menu exchange with the command entries: the
// state an entry shows, the items of its drop-down menu and what choosing one does. The command
// table and its operations live with the toolbar; these are the plain records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chart/command.h"
#include "chart/host.h"
#include "chart/model.h"
#include "core/theme_colors.h"

namespace chart {

// What a committed edit of an `EditField` changes.
struct EditTarget {
  struct TextSize {  // the text size of an element's texts
    Element element;
    bool operator==(const TextSize&) const = default;
  };
  struct AxisTitle {
    AxisKind axis = AxisKind::category;
    bool operator==(const AxisTitle&) const = default;
  };
  struct CentreTitle {
    bool operator==(const CentreTitle&) const = default;
  };
  struct LineWeight {  // the line weight of an element
    Element element;
    bool operator==(const LineWeight&) const = default;
  };
  struct RuleValue {  // the threshold of a series' colour rule
    std::uint64_t series = 0;
    bool over = false;
    Paint paint;
    double multiplier = 1;  // turns the typed number into a data value
    bool operator==(const RuleValue&) const = default;
  };
  struct NumberSample {  // a sample number that sets the signs and decimals of a scope
    enum class Scope : std::uint8_t { chart, labels, totals };
    Scope scope = Scope::chart;
    std::uint64_t series = 0;  // the series whose labels, for `labels`
    bool operator==(const NumberSample&) const = default;
  };
  struct TypedText {  // a text typed over a label or an annotation
    TextAt at;
    bool operator==(const TypedText&) const = default;
  };
  using Variant = std::variant<TextSize, AxisTitle, CentreTitle, LineWeight, RuleValue,
                               NumberSample, TypedText>;
  Variant target;
  bool operator==(const EditTarget&) const = default;
};

// What a field edits, as the menu window tells its fields apart: 0 to 2 are numbers with
// stepper arrows, 3 to 6 texts.
enum class FieldKind : std::uint8_t {
  font_size = 0,
  line_weight = 1,
  rule_value = 2,
  axis_title = 3,
  centre_title = 4,
  number_sample = 5,
  typed_text = 6,
};

// The field kind of a target.
FieldKind field_kind_of(const EditTarget& target);

// An editable value that a button or a menu item shows in a small box.
struct EditField {
  bool present = true;
  std::string text;
  EditTarget target;
  std::string unit;           // e.g. "pt"; empty when there is none
  bool number_valid = false;  // a number field with stepper arrows
  double step = 0;            // what one stepper arrow adds or takes away
  FieldKind kind = FieldKind::font_size;
  bool operator==(const EditField&) const = default;
};

// A field over `target` showing `text`: a number field (with its step) for the numeric kinds,
// a text field for the others.
EditField make_edit_field(EditTarget target, std::string text, std::string unit = {},
                          double step = 0);

// What choosing a menu item or clicking an entry does; `Nothing` opens the entry's menu.
struct MenuAction {
  struct Edit {
    ChartCommand command;
    bool operator==(const Edit&) const = default;
  };
  struct Data {
    bool operator==(const Data&) const = default;
  };
  struct OpenInExcel {
    bool operator==(const OpenInExcel&) const = default;
  };
  struct Select {
    HitTarget target;
    bool operator==(const Select&) const = default;
  };
  struct SelectAll {
    bool operator==(const SelectAll&) const = default;
  };
  struct Annotate {
    bool operator==(const Annotate&) const = default;
  };
  struct Shape {  // a command of the presentation program on the chart's shape group
    ShapeCommand command;
    bool operator==(const Shape&) const = default;
  };
  struct Nothing {
    bool operator==(const Nothing&) const = default;
  };
  using Variant =
      std::variant<Edit, Data, OpenInExcel, Select, SelectAll, Annotate, Shape, Nothing>;
  Variant action = Nothing{};
  bool operator==(const MenuAction&) const = default;
};

// The state a command entry shows for the current selection.
struct EntryState {
  std::optional<EditField> field;
  std::string hint;  // a shortcut key ("Esc") or, for the kind entry, the current kind's caption
  std::string text2;
  std::string text3;                 // a longer tip
  std::optional<std::string> label;  // replaces the entry's label
  std::optional<std::string> icon;   // replaces the entry's icon id
  std::optional<corvella::core::Rgb> swatch;
  bool enabled = true;
  bool pressed = false;
  bool flag3 = false;
  bool operator==(const EntryState&) const = default;
};

// One item of an entry's drop-down menu.
struct ChartMenuItem {
  std::optional<EditField> field;
  std::string text;
  std::string value;
  std::vector<ChartMenuItem> children;
  std::vector<corvella::core::Rgb> swatch_strip;
  std::string text4;
  MenuAction action;
  std::string icon;
  std::optional<corvella::core::Rgb> swatch;
  bool checked = false;
  bool enabled = true;
  bool flag3 = false;             // set only on the "No title" item
  bool separator_before = false;  // a separator is drawn above the item
  bool operator==(const ChartMenuItem&) const = default;
};

}  // namespace chart
