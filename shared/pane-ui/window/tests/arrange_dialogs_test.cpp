// The five arrange dialogs in the task pane window: the command each builds from ToolDialogState,
// read back by the slide tools' own readers over random states; their places in the window; the
// matrix count box; the circle dialog's fit and preview requests; and pictures at 144 DPI.
#include <QColor>
#include <QImage>
#include <QMetaObject>
#include <QQuickWindow>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../../platform/tests/snapshot_compare.h"
#include "core/arrange.h"
#include "core/geometry.h"
#include "core/tool_command.h"
#include "scoped_env.h"
#include "window_fixture.h"

namespace window_test {
namespace {

namespace core = corvella::core;

class ArrangeDialogs : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    open();
    pane().run_tool_command.set_handler([this](const QString& command) {
      commands.push_back(command.toStdString() +
                         (dialogs().open_dialog() == 0 ? "" : " (still open)"));
    });
    dialogs().load_dialog_values.set_handler(
        [this](const QString& name) { calls.push_back("load " + name.toStdString()); });
    dialogs().fit_circle_radius.set_handler(
        [this](const QString& query) { calls.push_back("fit " + query.toStdString()); });
    dialogs().preview_arrangement.set_handler(
        [this](const QString& query) { calls.push_back("preview " + query.toStdString()); });
  }
  pane_ui::ToolDialogState& dialogs() { return *globals().tool_dialog_state(); }
  void open_dialog(int number, float x = 20, float y = 100) {
    dialogs().set_anchor_x(x);
    dialogs().set_anchor_y(y);
    dialogs().set_anchor_size(32);
    dialogs().set_open_dialog(number);
    frame();
  }
  static const char* place_of(int dialog) {
    switch (dialog) {
      case 1:
        return "matrix_dialog";
      case 2:
        return "slice_dialog";
      case 3:
        return "circle_dialog";
      case 4:
        return "margins_dialog";
      default:
        return "chain_dialog";
    }
  }
  // What the open dialog would send now: the circle's `query`, the others' `command()`.
  std::string built(int dialog) {
    QQuickItem* item = instance(place_of(dialog));
    if (item == nullptr) return "(closed)";
    if (dialog == 3) return read(item, "query").toString().toStdString();
    QVariant result;
    QMetaObject::invokeMethod(item, "command", Q_RETURN_ARG(QVariant, result));
    return result.toString().toStdString();
  }
  // Applies the open dialog by its Apply button and answers the one command it queued.
  std::string applied(int dialog) {
    commands.clear();
    QQuickItem* item = instance(place_of(dialog));
    const char* button = dialog == 4 ? "margins_apply" : "dialog_apply";
    click(part(button, item));
    return commands.size() == 1 ? commands[0] : "(" + std::to_string(commands.size()) + ")";
  }

  std::vector<std::string> commands;
  std::vector<std::string> calls;
};

TEST_F(ArrangeDialogs, each_dialog_sends_its_defaults_and_the_worked_examples) {
  struct Case {
    int dialog;
    std::function<void(pane_ui::ToolDialogState&)> set;
    const char* command;
  };
  const std::vector<Case> cases = {
      {1, [](auto&) {}, "cvMatrix?rgap=0&cgap=0&equal=0&halign=1&valign=1"},
      {1,
       [](auto& s) {
         s.set_matrix_size_mode(1);
         s.set_matrix_count(3);
         s.set_row_spacing(10);
         s.set_column_spacing(20);
         s.set_matrix_equal_cells(true);
         s.set_matrix_cell_alignment(0);
       },
       "cvMatrix?rows=3&rgap=10&cgap=20&equal=1&halign=0&valign=0"},
      {1,
       [](auto& s) {
         s.set_matrix_size_mode(2);
         s.set_matrix_count(4);
         s.set_row_spacing(0);
         s.set_column_spacing(0);
         s.set_matrix_equal_cells(false);
         s.set_matrix_cell_alignment(7);
       },
       "cvMatrix?cols=4&rgap=0&cgap=0&equal=0&halign=1&valign=2"},
      // Values the controls cannot make still follow the rules.
      {1,
       [](auto& s) {
         s.set_matrix_size_mode(7);
         s.set_matrix_cell_alignment(10);
       },
       "cvMatrix?rgap=0&cgap=0&equal=0&halign=1&valign=3"},
      {2, [](auto&) {}, "cvSlice?rows=2&cols=2&rgap=0&cgap=0"},
      {2,
       [](auto& s) {
         s.set_multiply_mode(true);
         s.set_slice_rows(3);
         s.set_slice_columns(4);
         s.set_row_spacing(10);
         s.set_column_spacing(6);
       },
       "cvMultiply?rows=3&cols=4&rgap=10&cgap=6"},
      {5, [](auto&) {}, "cvProcessChain?angle=90&height=40&gap=0&equal=0"},
      {5,
       [](auto& s) {
         s.set_chain_point_angle(120);
         s.set_chain_height(36.5f);
         s.set_chain_spacing(-6);
         s.set_chain_equal_widths(true);
       },
       "cvProcessChain?angle=120&height=36.5&gap=-6&equal=1"},
      {3, [](auto&) {}, "cvCircle?radius=100&angle=0&ccw=0&rotate=full&place=center"},
      {3,
       [](auto& s) {
         s.set_circle_radius(250);
         s.set_circle_first_angle(90);
         s.set_circle_counterclockwise(true);
         s.set_circle_turn_mode(2);
         s.set_circle_placement(2);
       },
       "cvCircle?radius=250&angle=90&ccw=1&rotate=readable&place=outside"},
      {3,
       [](auto& s) {
         s.set_circle_turn_mode(3);
         s.set_circle_placement(-1);
       },
       "cvCircle?radius=250&angle=90&ccw=1&rotate=&place="},
      {4, [](auto&) {}, "cvMargins?l=7.2&r=7.2&t=7.2&b=7.2"},
      {4,
       [](auto& s) {
         s.set_margins_mixed(true);
         s.set_margin_left(12.25f);
         s.set_margin_right(7.2f);
         s.set_margin_top(0);
         s.set_margin_bottom(3.6f);
       },
       "cvMargins?l=12.25&r=7.2&t=0&b=3.6"},
  };
  // The margins dialog asks the program for the selection's margins; none answers here.
  for (const Case& c : cases) {
    c.set(dialogs());
    open_dialog(c.dialog);
    EXPECT_EQ(applied(c.dialog), c.command);
    EXPECT_EQ(instance(place_of(c.dialog)), nullptr) << c.command;
  }
}

// The margins dialog reads and shows numbers in the user's number format: under de-DE and
// fr-FR (whose thousands a narrow no-break space parts) "1,25" typed applies 1.25 and stays shown
// "1,25", and a margin opens shown with the comma. A text that is no number in that format is
// refused with a word above the buttons and Apply sends nothing: the margin stays as it was (the
// number typed on the way, "1" of "1.5").
// Fixed rows: "1.5" under de-DE and fr-FR, "1,25" under en-US, letters and an empty box each
// applied the number typed on the way ("1") or the margin before, the box left unrefused.
TEST_F(ArrangeDialogs, the_margins_dialog_reads_and_shows_numbers_in_the_users_format) {
  struct Case {
    const char* locale;
    bool each;            // the Left box of "Each margin", else the one box of "All at once"
    const char* typed;    // UTF-8
    const char* command;  // what Apply sends; empty: refused
    float kept = 7.2f;    // the margin then: a refused text keeps the number typed on the way
  };
  const Case cases[] = {
      {"de_DE.UTF-8", false, "1,25", "cvMargins?l=1.25&r=1.25&t=1.25&b=1.25"},
      {"de_DE.UTF-8", true, "0,5", "cvMargins?l=0.5&r=7.2&t=7.2&b=7.2"},
      {"de_DE.UTF-8", false, "1.5", "", 1},
      {"de_DE.UTF-8", true, "abc", ""},
      {"fr_FR.UTF-8", false, "1,25", "cvMargins?l=1.25&r=1.25&t=1.25&b=1.25"},
      {"fr_FR.UTF-8", true, "12,5", "cvMargins?l=12.5&r=7.2&t=7.2&b=7.2"},
      {"fr_FR.UTF-8", false, "1.5", "", 1},
      {"fr_FR.UTF-8", true, "", ""},
      {"en_US.UTF-8", false, "1.25", "cvMargins?l=1.25&r=1.25&t=1.25&b=1.25"},
      {"en_US.UTF-8", false, "1,25", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + (c.each ? " each " : " all ") + c.typed);
    const test_support::ScopedEnv user_locale("LC_ALL", c.locale);
    const bool comma = std::string_view(c.locale).substr(0, 2) != "en";
    dialogs().set_margins_mixed(c.each);
    for (auto set :
         {&pane_ui::ToolDialogState::set_margin_all, &pane_ui::ToolDialogState::set_margin_left,
          &pane_ui::ToolDialogState::set_margin_right, &pane_ui::ToolDialogState::set_margin_top,
          &pane_ui::ToolDialogState::set_margin_bottom})
      (dialogs().*set)(7.2f);
    open_dialog(4);
    QQuickItem* dialog = instance("margins_dialog");
    ASSERT_NE(dialog, nullptr);
    QQuickItem* row = part(c.each ? "margin_left" : "margins_all_row", dialog);
    ASSERT_NE(row, nullptr);
    QQuickItem* box = part("number", row);
    QQuickItem* input = part("input", box);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(read(input, "text").toString().toStdString(), comma ? "7,2" : "7.2")
        << "the margin opens shown in the user's format";

    QMetaObject::invokeMethod(box, "take_focus");
    frame();
    const QString typed = QString::fromUtf8(c.typed);
    if (typed.isEmpty()) key(QString(QChar(0x8)));  // Backspace over the selected text
    for (QChar unit : typed)
      window().typed_char(unit.unicode());
    frame();
    EXPECT_EQ(read(input, "text").toString().toStdString(), c.typed)
        << "what is shown stays as typed";

    const bool refused = std::string_view(c.command).empty();
    QQuickItem* note = part("margins_refusal", dialog);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(read(note, "visible").toBool(), refused);
    if (refused) {
      EXPECT_EQ(read(note, "text").toString().toStdString(),
                std::string("A box framed in red holds no number such as ") +
                    (comma ? "1,5" : "1.5") + ": correct it to apply.");
      EXPECT_EQ(applied(4), "(0)") << "Apply sends nothing";
      EXPECT_FLOAT_EQ(c.each ? dialogs().margin_left() : dialogs().margin_all(), c.kept)
          << "the margin stays as it was";
      dialogs().set_open_dialog(0);
      frame();
    } else {
      EXPECT_EQ(applied(4), c.command);
    }
  }
}

// The process chain's height box reads the same way: under de-DE "36,5" applies 36.5, and
// "36.5" is refused with the decimals' word, Apply sending nothing (it sent height=36).
TEST_F(ArrangeDialogs, the_chain_height_is_read_in_the_users_format) {
  const test_support::ScopedEnv user_locale("LC_ALL", "de_DE.UTF-8");
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "36.5" : "36,5");
    dialogs().set_chain_height(40);
    open_dialog(5);
    QQuickItem* dialog = instance("chain_dialog");
    ASSERT_NE(dialog, nullptr);
    QQuickItem* box = part("number", part("chain_height", dialog));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(read(part("input", box), "text").toString().toStdString(), "40");
    QMetaObject::invokeMethod(box, "take_focus");
    frame();
    for (QChar unit : QString::fromLatin1(refused ? "36.5" : "36,5"))
      window().typed_char(unit.unicode());
    frame();
    QQuickItem* note = part("dialog_refusal", dialog);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(read(note, "visible").toBool(), refused);
    if (refused) {
      EXPECT_EQ(read(note, "text").toString().toStdString(),
                "A box framed in red holds no number such as 1,5: correct it to apply.");
      EXPECT_EQ(applied(5), "(0)");
      dialogs().set_open_dialog(0);
      frame();
    } else {
      EXPECT_EQ(applied(5), "cvProcessChain?angle=90&height=36.5&gap=0&equal=0");
    }
  }
}

// Random states within the controls' ranges: each dialog's command, read by the slide tools'
// readers, gives back the state's values.
TEST_F(ArrangeDialogs, a_thousand_random_states_read_back_through_the_tools_readers) {
  std::mt19937 random(79);
  auto whole = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  auto length = [&](float high) {
    // Tenths, hundredths and arbitrary floats alike.
    const float value = std::uniform_real_distribution<float>(0, high)(random);
    switch (whole(0, 2)) {
      case 0:
        return std::round(value * 10) / 10;
      case 1:
        return std::round(value * 100) / 100;
      default:
        return value;
    }
  };
  auto& s = dialogs();
  for (int dialog = 1; dialog <= 5; ++dialog) {
    open_dialog(dialog);
    for (int i = 0; i < 1000; ++i) {
      switch (dialog) {
        case 1:
          s.set_matrix_size_mode(whole(0, 2));
          s.set_matrix_count(whole(1, 50));
          s.set_row_spacing(whole(0, 200));
          s.set_column_spacing(whole(0, 200));
          s.set_matrix_equal_cells(whole(0, 1) == 1);
          s.set_matrix_cell_alignment(whole(0, 8));
          break;
        case 2:
          s.set_multiply_mode(whole(0, 1) == 1);
          s.set_slice_rows(whole(1, 50));
          s.set_slice_columns(whole(1, 50));
          s.set_row_spacing(whole(0, 200));
          s.set_column_spacing(whole(0, 200));
          break;
        case 3:
          s.set_circle_radius(whole(1, 2000));
          s.set_circle_first_angle(whole(0, 359));
          s.set_circle_counterclockwise(whole(0, 1) == 1);
          s.set_circle_turn_mode(whole(0, 2));
          s.set_circle_placement(whole(0, 2));
          break;
        case 4:
          s.set_margins_mixed(whole(0, 1) == 1);
          s.set_margin_all(length(200));
          s.set_margin_left(length(200));
          s.set_margin_right(length(200));
          s.set_margin_top(length(200));
          s.set_margin_bottom(length(200));
          break;
        default:
          s.set_chain_point_angle(whole(10, 170));
          s.set_chain_height(length(200));
          s.set_chain_spacing(whole(-100, 200));
          s.set_chain_equal_widths(whole(0, 1) == 1);
          break;
      }
      const std::string text = built(dialog);
      const core::ToolCommand command = core::parse_command_query(text);
      SCOPED_TRACE(text);
      switch (dialog) {
        case 1: {
          EXPECT_EQ(command.name, "cvMatrix");
          const core::MatrixOptions m = core::matrix_options(command);
          const auto count = std::size_t(s.matrix_count());
          EXPECT_EQ(m.rows, s.matrix_size_mode() == 1 ? std::optional(count) : std::nullopt);
          EXPECT_EQ(m.cols, s.matrix_size_mode() == 2 ? std::optional(count) : std::nullopt);
          EXPECT_EQ(m.row_gap, float(s.row_spacing()));
          EXPECT_EQ(m.col_gap, float(s.column_spacing()));
          EXPECT_EQ(m.equal, s.matrix_equal_cells());
          EXPECT_EQ(m.halign, float(s.matrix_cell_alignment() % 3));
          EXPECT_EQ(m.valign, float(s.matrix_cell_alignment() / 3));
          break;
        }
        case 2: {
          EXPECT_EQ(command.name, s.multiply_mode() ? "cvMultiply" : "cvSlice");
          EXPECT_EQ(core::grid_options(command),
                    (core::GridOptions{std::size_t(s.slice_rows()), std::size_t(s.slice_columns()),
                                       float(s.row_spacing()), float(s.column_spacing())}));
          break;
        }
        case 3: {
          EXPECT_EQ(command.name, "cvCircle");
          const core::CircleOptions c = core::circle_options(command);
          EXPECT_EQ(c.radius, float(s.circle_radius()));
          EXPECT_EQ(c.start_angle, float(s.circle_first_angle()));
          EXPECT_EQ(c.clockwise, !s.circle_counterclockwise());
          EXPECT_EQ(int(c.rotate), s.circle_turn_mode());
          EXPECT_EQ(int(c.place), s.circle_placement());
          // The preview and the fit read the same text the same way.
          EXPECT_EQ(core::parse_query_map(text), c);
          break;
        }
        case 4: {
          EXPECT_EQ(command.name, "cvMargins");
          const bool each = s.margins_mixed();
          EXPECT_EQ(core::margin_options(command),
                    (core::MarginOptions{each ? s.margin_left() : s.margin_all(),
                                         each ? s.margin_right() : s.margin_all(),
                                         each ? s.margin_top() : s.margin_all(),
                                         each ? s.margin_bottom() : s.margin_all()}));
          break;
        }
        default: {
          EXPECT_EQ(command.name, "cvProcessChain");
          EXPECT_EQ(core::chain_options(command),
                    (core::ChainOptions{float(s.chain_point_angle()), s.chain_height(),
                                        float(s.chain_spacing()), s.chain_equal_widths()}));
          break;
        }
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST_F(ArrangeDialogs, dialogs_take_the_width_the_pane_allows_and_sit_beside_their_button) {
  struct Case {
    int dialog;
    int pane_width, pane_height;
    float anchor_x, anchor_y;
    double width, x;
    const char* vertical;  // "below", "above" or "top"
  };
  for (const Case& c : {
           Case{1, 300, 800, 200, 100, 292, 4, "below"},
           Case{1, 500, 800, 400, 100, 340, 156, "below"},
           Case{2, 300, 800, 250, 100, 292, 4, "below"},
           Case{2, 800, 800, 700, 100, 340, 456, "below"},
           Case{5, 800, 800, 700, 100, 330, 466, "below"},
           Case{4, 800, 800, 700, 100, 330, 466, "below"},
           Case{3, 300, 800, 0, 100, 292, 4, "below"},
           Case{3, 400, 500, 20, 400, 340, 20, "above"},
           Case{5, 400, 330, 20, 100, 330, 20, "top"},
       }) {
    resize(c.pane_width, c.pane_height);
    open_dialog(c.dialog, c.anchor_x, c.anchor_y);
    QQuickItem* dialog = instance(place_of(c.dialog));
    ASSERT_NE(dialog, nullptr);
    SCOPED_TRACE(std::string(place_of(c.dialog)) + " in " + std::to_string(c.pane_width));
    EXPECT_EQ(dialog->width(), c.width);
    EXPECT_EQ(dialog->x(), c.x);
    const double h = dialog->height();
    EXPECT_EQ(h, read(dialog, "preferred_height").toDouble());
    const double below = c.anchor_y + 32 + 2;
    const std::string vertical = c.vertical;
    if (vertical == "below") {
      EXPECT_EQ(dialog->y(), below);
    } else if (vertical == "above") {
      EXPECT_GT(below + h, c.pane_height);
      EXPECT_EQ(dialog->y(), c.anchor_y - h - 2);
    } else {
      EXPECT_EQ(dialog->y(), 0);
    }
    dialogs().set_open_dialog(0);
    frame();
  }
}

// The dialogs' heights: 12 above the title, 14 below the 30 px button row, 10 between blocks.
TEST_F(ArrangeDialogs, the_matrix_count_box_comes_and_goes_and_the_heights_follow_the_rows) {
  for (int dialog : {1, 2, 3, 5}) {
    open_dialog(dialog);
    QQuickItem* item = instance(place_of(dialog));
    double blocks = part("dialog_heading", item)->height();
    int count = 0;
    for (QQuickItem* row : part("dialog_rows", item)->childItems()) {
      blocks += row->height();
      ++count;
    }
    SCOPED_TRACE(place_of(dialog));
    EXPECT_EQ(item->height(), 12 + blocks + 10 * (count + 1) + 30 + 14);
    QQuickItem* apply = part("dialog_apply", item);
    EXPECT_EQ(rect(apply).bottom(), rect(item).bottom() - 14);
    dialogs().set_open_dialog(0);
    frame();
  }

  dialogs().set_matrix_count(7);
  open_dialog(1);
  QQuickItem* dialog = instance("matrix_dialog");
  const double height = dialog->height();
  EXPECT_EQ(part("count_box", dialog), nullptr);
  QQuickItem* size = part("size_choice", dialog);
  // The middle segment: "Rows".
  click(centre(size));
  EXPECT_EQ(dialogs().matrix_size_mode(), 1);
  QQuickItem* box = part("count_box", dialog);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(read(box, "value").toInt(), 7);
  EXPECT_EQ(box->width(), 44);
  EXPECT_EQ(rect(box).left(), rect(size).right() + 4);
  EXPECT_EQ(dialog->height(), height);
  QMetaObject::invokeMethod(box, "set_text", Q_ARG(QVariant, QStringLiteral("60")));
  EXPECT_EQ(dialogs().matrix_count(), 50);
  EXPECT_EQ(built(1), "cvMatrix?rows=50&rgap=0&cgap=0&equal=0&halign=1&valign=1");
  // Back to "Auto": the box goes, the count stays.
  click(rect(size).topLeft() + QPointF(10, 12));
  EXPECT_EQ(part("count_box", dialog), nullptr);
  EXPECT_EQ(dialogs().matrix_count(), 50);
  // The anchor cell at the bottom right.
  click(part("anchor_cell_8", dialog));
  EXPECT_EQ(dialogs().matrix_cell_alignment(), 8);
  EXPECT_EQ(read(part("anchor_cell_8", dialog), "color").value<QColor>(), QColor("#0F6B66"));
  EXPECT_EQ(part("anchor_cell_8", dialog)->width(), 14);
  EXPECT_EQ(part("anchor_cell_8", dialog)->x(), 32);
  // A shared spacing shows in the other dialog.
  dialogs().set_row_spacing(12);
  dialogs().set_open_dialog(2);
  frame();
  EXPECT_EQ(read(part("row_gap", instance("slice_dialog")), "shown_text").toString(),
            QStringLiteral("12"));
}

TEST_F(ArrangeDialogs, the_circle_dialog_fits_and_previews_once_per_opening_and_clears_on_leaving) {
  const std::string query = "cvCircle?radius=100&angle=0&ccw=0&rotate=full&place=center";
  open_dialog(3);
  EXPECT_EQ(calls, (std::vector<std::string>{"fit " + query, "preview " + query}));
  // A radius of 0 would stack the shapes: the field holds at least 1.
  QQuickItem* dialog = instance("circle_dialog");
  QQuickItem* radius = part("radius_field", dialog);
  QMetaObject::invokeMethod(radius, "set_text", Q_ARG(QVariant, QStringLiteral("0")));
  EXPECT_EQ(dialogs().circle_radius(), 1);
  calls.clear();
  click(part("fit_button", dialog));
  EXPECT_EQ(
      calls,
      (std::vector<std::string>{"fit cvCircle?radius=1&angle=0&ccw=0&rotate=full&place=center"}));
  // The place choice's last segment.
  calls.clear();
  click(rect(part("place_choice", dialog)).topRight() + QPointF(-8, 12));
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "preview cvCircle?radius=1&angle=0&ccw=0&rotate=full&place=outside"}));
  // Opening the matrix dialog drops the preview and asks for no fit.
  calls.clear();
  open_dialog(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"preview "}));
  // Cancel and the backdrop queue no command.
  click(part("dialog_cancel", instance("matrix_dialog")));
  open_dialog(3);
  click(QPointF(390, 790));
  EXPECT_EQ(dialogs().open_dialog(), 0);
  EXPECT_TRUE(commands.empty());
}

// The shown items of `under` whose box leaves `bounds` on the right or the left, named with their
// place in the tree.
void leaving(QQuickItem* under, const QRectF& bounds, const std::string& path,
             std::vector<std::string>& found) {
  for (QQuickItem* child : under->childItems()) {
    if (!child->isVisible() || child->opacity() == 0) continue;
    // The card and its shadow are the dialog itself, not a control in it.
    if (QByteArray(child->metaObject()->className()).startsWith("PopupCard") ||
        child->objectName() == QLatin1String("margins_card"))
      continue;
    const std::string name = child->objectName().isEmpty()
                                 ? std::string(child->metaObject()->className())
                                 : child->objectName().toStdString();
    const std::string place = path + "/" + name;
    if (child->width() > 0 && child->height() > 0) {
      const QPointF at = child->mapToScene(QPointF(0, 0));
      const double right = at.x() + child->width();
      if (right > bounds.right() + 0.01 || at.x() < bounds.left() - 0.01)
        found.push_back(place + " " + std::to_string(int(at.x())) + "-" +
                        std::to_string(int(right)));
    }
    leaving(child, bounds, place, found);
  }
}

// At the pane's narrow widths (175 is its least) the dialogs wrap or stack their rows, segments
// and anchor grid: every control lies inside the dialog, the pictures show it.
TEST_F(ArrangeDialogs, at_narrow_pane_widths_every_control_stays_inside_its_dialog) {
  dialogs().set_matrix_size_mode(2);  // "Columns" shows the count box too
  dialogs().set_margins_mixed(true);
  for (int pane_width : {175, 260, 300}) {
    resize(pane_width, 900);
    for (int dialog = 1; dialog <= 5; ++dialog) {
      open_dialog(dialog, 4, 40);
      QQuickItem* item = instance(place_of(dialog));
      ASSERT_NE(item, nullptr);
      const std::string name = std::string(place_of(dialog)) + "-" + std::to_string(pane_width);
      SCOPED_TRACE(name);
      const QPointF at = item->mapToScene(QPointF(0, 0));
      const QRectF bounds(at, QSizeF(item->width(), item->height()));
      EXPECT_LE(bounds.right(), pane_width);
      std::vector<std::string> outside;
      leaving(item, bounds, "", outside);
      EXPECT_EQ(outside, std::vector<std::string>{});
      const QImage rendered(reinterpret_cast<const uchar*>(surface.pixels.data()),
                            int(surface.width), int(surface.height),
                            QImage::Format_ARGB32_Premultiplied);
      pane_snapshot::expect_matches(rendered.copy(0, 0, pane_width, int(bounds.bottom()) + 4),
                                    QStringLiteral(PANE_WINDOW_SNAPSHOT_DIR "/narrow/") +
                                        QString::fromStdString(name) + QStringLiteral(".png"),
                                    QStringLiteral(PANE_WINDOW_SNAPSHOT_OUT_DIR),
                                    QString::fromStdString(name));
      dialogs().set_open_dialog(0);
      frame();
    }
  }
  // Stacked, a choice's segments answer clicks: "Outside it", the circle's last one, at 175.
  resize(175, 900);
  open_dialog(3, 4, 40);
  QQuickItem* place = part("place_choice", instance("circle_dialog"));
  ASSERT_TRUE(read(place, "stacked").toBool());
  calls.clear();
  click(rect(place).bottomLeft() + QPointF(rect(place).width() / 2, -12));
  EXPECT_EQ(dialogs().circle_placement(), 2);
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "preview cvCircle?radius=100&angle=0&ccw=0&rotate=full&place=outside"}));
}

// In a pane too short for a dialog (at 300 x 400, at 175 x 500 and at the pane's least size,
// 175 x 182) the dialog takes the pane's height: its title and rows scroll above the button row,
// Cancel and Apply stay in the pane, and every Tab stop, when it has the keys, is brought into
// view; the wheel scrolls the rows to their end. Pictures at the first two sizes.
TEST_F(ArrangeDialogs, in_short_panes_every_control_is_reachable) {
  dialogs().set_matrix_size_mode(2);  // "Columns" shows the count box too
  dialogs().set_margins_mixed(true);
  const QString tab = QStringLiteral("\t");
  struct Size {
    int width, height;
    bool picture;
  };
  for (const Size size : {Size{300, 400, true}, Size{175, 500, true}, Size{175, 182, false}}) {
    resize(size.width, size.height);
    for (int dialog = 1; dialog <= 5; ++dialog) {
      const std::string name = std::string(place_of(dialog)) + "-" + std::to_string(size.width) +
                               "x" + std::to_string(size.height);
      SCOPED_TRACE(name);
      open_dialog(dialog, 4, 200);
      frame();
      QQuickItem* item = instance(place_of(dialog));
      ASSERT_NE(item, nullptr);
      const QRectF pane(0, 0, size.width, size.height);
      const QRectF box = rect(item);
      EXPECT_GE(box.top(), 0);
      EXPECT_LE(box.bottom(), size.height);
      const char* prefix = dialog == 4 ? "margins" : "dialog";
      QQuickItem* apply = part(QString::fromLatin1(prefix) + "_apply", item);
      QQuickItem* cancel = part(QString::fromLatin1(prefix) + "_cancel", item);
      EXPECT_TRUE(pane.contains(rect(apply))) << "Apply in the pane";
      EXPECT_TRUE(pane.contains(rect(cancel))) << "Cancel in the pane";
      QQuickItem* scroller = part(QString::fromLatin1(prefix) + "_scroller", item);
      ASSERT_NE(scroller, nullptr);
      const QRectF view = rect(scroller);
      const bool scrolls = read(scroller, "contentHeight").toDouble() > scroller->height();
      EXPECT_EQ(scrolls, item->height() < read(item, "preferred_height").toDouble());
      QQuickItem* more_below = part(QString::fromLatin1(prefix) + "_more_below", item);
      EXPECT_EQ(more_below->isVisible(), scrolls) << "the hairline says rows lie below";
      if (size.picture) {
        const QImage rendered(reinterpret_cast<const uchar*>(surface.pixels.data()),
                              int(surface.width), int(surface.height),
                              QImage::Format_ARGB32_Premultiplied);
        pane_snapshot::expect_matches(rendered.copy(0, 0, size.width, size.height),
                                      QStringLiteral(PANE_WINDOW_SNAPSHOT_DIR "/short/") +
                                          QString::fromStdString(name) + QStringLiteral(".png"),
                                      QStringLiteral(PANE_WINDOW_SNAPSHOT_OUT_DIR),
                                      QString::fromStdString(name));
      }
      // Every stop once round: in view when it has the keys.
      std::vector<QQuickItem*> seen;
      for (int i = 0; i < 40; ++i) {
        key(tab);
        frame();
        QQuickItem* at = window().quick_window().activeFocusItem();
        ASSERT_NE(at, nullptr);
        if (std::find(seen.begin(), seen.end(), at) != seen.end()) break;
        seen.push_back(at);
        const QRectF stop = rect(at);
        const bool in_buttons = at == apply || at == cancel;
        EXPECT_TRUE(in_buttons || view.adjusted(-0.5, -0.5, 0.5, 0.5).contains(stop))
            << "stop " << i << " " << at->objectName().toStdString() << " at " << stop.y() << ".."
            << stop.bottom() << " outside " << view.y() << ".." << view.bottom();
        EXPECT_TRUE(pane.contains(stop)) << "stop " << i;
      }
      EXPECT_NE(std::find(seen.begin(), seen.end(), apply), seen.end());
      // The wheel goes to the end of the rows and no further.
      for (int i = 0; i < 30; ++i)
        window().wheel(view.center(), QPointF(0, -120));
      frame();
      const double most =
          std::max(read(scroller, "contentHeight").toDouble() - scroller->height(), 0.0);
      EXPECT_EQ(read(scroller, "contentY").toDouble(), most);
      EXPECT_FALSE(more_below->isVisible());
      dialogs().set_open_dialog(0);
      frame();
    }
  }
}

// The pane shrinking to its least size (175 x 182) under an open dialog keeps the field that
// has the keys in view: the rows scroll to it, wherever the narrower rows put it.
TEST_F(ArrangeDialogs, a_pane_that_shrinks_under_a_dialog_keeps_the_focused_field_in_view) {
  dialogs().set_matrix_size_mode(2);
  dialogs().set_margins_mixed(true);
  const QString tab = QStringLiteral("\t");
  for (int dialog = 1; dialog <= 5; ++dialog) {
    SCOPED_TRACE(place_of(dialog));
    resize(400, 800);
    open_dialog(dialog, 4, 20);
    QQuickItem* item = instance(place_of(dialog));
    ASSERT_NE(item, nullptr);
    QQuickItem* scroller =
        part(QString::fromLatin1(dialog == 4 ? "margins" : "dialog") + "_scroller", item);
    ASSERT_NE(scroller, nullptr);
    // The last text field of the rows, reached by Tab.
    auto in_rows = [&](QQuickItem* at) {
      for (QQuickItem* up = at; up; up = up->parentItem())
        if (up == scroller) return true;
      return false;
    };
    QQuickItem* last = nullptr;
    std::vector<QQuickItem*> seen;
    for (int i = 0; i < 40; ++i) {
      key(tab);
      QQuickItem* at = window().quick_window().activeFocusItem();
      if (std::find(seen.begin(), seen.end(), at) != seen.end()) break;
      seen.push_back(at);
      if (in_rows(at) && at->property("cursorPosition").isValid()) last = at;
    }
    ASSERT_NE(last, nullptr);
    for (int i = 0; i < 40 && window().quick_window().activeFocusItem() != last; ++i)
      key(tab);
    ASSERT_EQ(window().quick_window().activeFocusItem(), last);
    resize(175, 182);
    advance(20);  // the frames after the resize
    ASSERT_EQ(window().quick_window().activeFocusItem(), last);
    EXPECT_TRUE(rect(scroller).adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect(last)))
        << rect(last).y() << ".." << rect(last).bottom() << " outside " << rect(scroller).y()
        << ".." << rect(scroller).bottom();
    dialogs().set_open_dialog(0);
    frame();
  }
}

// The palette in the pane's least size (175 x 182) stays inside the pane and scrolls its rows:
// the wheel brings the last ones (the traffic lights and the name line) into view.
TEST_F(ArrangeDialogs, the_palette_scrolls_its_rows_in_the_shortest_pane) {
  auto& state = *globals().color_popover_state();
  for (const QSize size : {QSize(175, 182), QSize(400, 800)}) {
    SCOPED_TRACE(size.height());
    resize(size.width(), size.height());
    state.set_target(0);
    state.set_anchor_x(4);
    state.set_anchor_y(60);
    state.set_anchor_size(32);
    state.set_open(true);
    frame();
    QQuickItem* palette = instance("palette");
    ASSERT_NE(palette, nullptr);
    const QRectF pane(0, 0, size.width(), size.height());
    EXPECT_TRUE(pane.contains(rect(palette)))
        << rect(palette).y() << ".." << rect(palette).bottom();
    const bool short_pane = size.height() < 300;
    EXPECT_EQ(palette->height() < read(palette, "preferred_height").toDouble(), short_pane);
    QQuickItem* scroller = part("palette_scroller", palette);
    ASSERT_NE(scroller, nullptr);
    for (int i = 0; i < 30; ++i)
      window().wheel(rect(scroller).center(), QPointF(0, -120));
    frame();
    const QRectF view = rect(scroller).adjusted(-0.5, -0.5, 0.5, 0.5);
    for (const char* row : {"grey_strip", "traffic_strip", "name_line"})
      EXPECT_TRUE(view.contains(rect(part(row, palette)))) << row;
    state.set_open(false);
    frame();
  }
}

// "Each margin": Left above Right in the first column, Top above Bottom in the second, 6 and 12
// apart; the mode block comes and goes with the mode.
TEST_F(ArrangeDialogs, each_margin_shows_two_columns_of_two_sides) {
  dialogs().set_margins_mixed(true);
  open_dialog(4);
  QQuickItem* dialog = instance("margins_dialog");
  const QRectF left = rect(part("margin_left", dialog));
  const QRectF right = rect(part("margin_right", dialog));
  const QRectF top = rect(part("margin_top", dialog));
  const QRectF bottom = rect(part("margin_bottom", dialog));
  EXPECT_EQ(right.left(), left.left());
  EXPECT_EQ(right.top(), left.bottom() + 6);
  EXPECT_EQ(bottom.left(), top.left());
  EXPECT_EQ(top.top(), left.top());
  EXPECT_GE(top.left(), left.right() + 12);
  EXPECT_EQ(left.left(), rect(dialog).left() + 14);
  const double each_height = dialog->height();
  dialogs().set_margins_mixed(false);
  frame();
  EXPECT_EQ(part("margin_left", dialog), nullptr);
  EXPECT_EQ(dialog->height(), each_height - 26 - 6);
}

class ArrangeDialogSnapshots : public ArrangeDialogs {
 protected:
  void SetUp() override {
    ArrangeDialogs::SetUp();
    resize(400, 800, 1.5);
  }
};

TEST_F(ArrangeDialogSnapshots, the_five_dialogs) {
  for (int dialog = 1; dialog <= 5; ++dialog) {
    open_dialog(dialog, 20, 60);
    const QImage rendered(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
                          int(surface.height), QImage::Format_ARGB32_Premultiplied);
    const QString name = QString::fromLatin1(place_of(dialog));
    pane_snapshot::expect_matches(
        rendered, QStringLiteral(PANE_WINDOW_SNAPSHOT_DIR "/") + name + QStringLiteral(".png"),
        QStringLiteral(PANE_WINDOW_SNAPSHOT_OUT_DIR), name);
  }
}

}  // namespace
}  // namespace window_test
