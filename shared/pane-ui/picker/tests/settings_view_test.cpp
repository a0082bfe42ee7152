// The picker's key, sign-in, settings and effort parts, each loaded alone over the window's
// ModelPickerState (or inside the picker where its place matters): the text field, the key
// prompt, the sign-in note, the settings column and its sections, the effort row and its chips,
// and what a secret field keeps to itself. Text widths come from the pane's face through
// QFontMetricsF; callbacks are recorded.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <utility>

#include "pane_ui/box_items.hpp"
#include "picker_view_fixture.h"

namespace picker_view_test {
namespace {

using pane_test::text_width;

// The window takes keys as short texts, so keys without a printable character are built from their
// code. Control is held by a separate press and must be released again by the test, or the keys
// that follow would still count as shortcuts.
const QString enter_key_text = QString(QChar(0x0A));
const QString erase_key_text = QString(QChar(0x08));
const QString control_key_text = QString(QChar(0x11));

// Shows one component under the name "under_test" and reads or drives it from there. show_alone
// also records the callbacks; a test that calls show itself gets none recorded until it calls
// record_settings_callbacks.
class SettingsViewTest : public PickerViewFixture {
 protected:
  // Records the settings' callbacks (after the markup is shown: the window's globals are its).
  void record_settings_callbacks() {
    pane_ui::ModelPickerState& s = state();
    // Builds a handler for any number of arguments: the name, then a space and the text of each
    // argument. An empty text therefore leaves a trailing space ("save_api_key "), while a
    // callback without arguments is the bare name ("sign_in"). The name is captured by value
    // because the handler outlives this call.
    auto note = [this](std::string name) {
      return [this, name](auto... args) {
        std::string line = name;
        ((line += " " + text_of(args)), ...);
        raised.push_back(line);
      };
    };
    s.save_api_key.set_handler(note("save_api_key"));
    s.remove_api_key.set_handler(note("remove_api_key"));
    s.set_compaction_threshold.set_handler(note("set_compaction_threshold"));
    s.set_step_limit.set_handler(note("set_step_limit"));
    s.sign_in.set_handler(note("sign_in"));
    s.choose_effort.set_handler(note("choose_effort"));
  }
  // `component` alone at 0, 0, `width` wide and as high as it asks.
  void show_alone(const QString& component, int width, const QString& extra = {}) {
    // `height: implicitHeight` makes the item's height the height its content asks for, which the
    // tests then compare with the sum of its parts. `extra` is filled in last and stands inside
    // the component's braces, so it can set properties of the component itself.
    show(QStringLiteral("Item { %1 { objectName: \"under_test\"; width: %2; "
                        "height: implicitHeight; %3 } }")
             .arg(component)
             .arg(width)
             .arg(extra),
         width + 20, 600);
    // Has to follow show: state() goes through surface.window, and show has just put a new window
    // there.
    record_settings_callbacks();
  }
  QQuickItem* under_test() const { return part("under_test"); }
  void type(const QString& text) {
    // Sends one UTF-16 unit per call, so a character beyond U+FFFF would arrive as two halves; the
    // texts typed in these tests stay below that. One frame follows the whole text, not each
    // character.
    for (QChar c : text)
      window().typed_char(c.unicode());
    frame();
  }
  void focus_on(QQuickItem* input) {
    input->forceActiveFocus();
    frame();
  }
  // Gives an empty string both when no placeholder item exists and when its text is empty. A test
  // that must tell the two apart compares loaded("field_placeholder", ...) with nullptr instead.
  QString placeholder_text(QQuickItem* field) const {
    QQuickItem* shown = loaded("field_placeholder", field);
    return shown ? read(shown, "text").toString() : QString();
  }
};

// ---- TextField ----

TEST_F(SettingsViewTest, the_placeholder_lives_exactly_while_the_text_is_empty) {
  show_alone(QStringLiteral("TextField"), 200, QStringLiteral("placeholder: \"16\""));
  QQuickItem* field = under_test();
  EXPECT_EQ(placeholder_text(field), QStringLiteral("16"));
  focus_on(part("field_input"));
  type(QStringLiteral("4"));
  // The placeholder's item is gone, not merely hidden: the loader holds nothing once there is one
  // character.
  EXPECT_EQ(loaded("field_placeholder", field), nullptr);
  key(erase_key_text);
  EXPECT_EQ(placeholder_text(field), QStringLiteral("16"));
  type(QStringLiteral("40"));
  // Empties the field through its own property instead of by keys, so the placeholder has to
  // follow the text whatever changed it.
  write(field, "text", QString());
  frame();
  EXPECT_EQ(placeholder_text(field), QStringLiteral("16"));
  QQuickItem* shown = loaded("field_placeholder", field);
  EXPECT_EQ(colour(shown), QColor(QStringLiteral("#767676")));
  EXPECT_EQ(read(shown, "font").value<QFont>().pixelSize(), 12);
}

// Every one-line field of the markup takes a pasted text's line breaks (CR LF, CR or LF alone,
// U+2028) as one space each, the caret after the paste, as the chat's title takes them (a CR LF
// stayed and was drawn as two spaces). The search fields and the rename box have rows of their
// own.
TEST_F(SettingsViewTest, every_one_line_field_takes_a_pasted_line_break_as_one_space) {
  // `input` is the object name of the text input inside the markup, which differs between the
  // components.
  struct Row {
    const char* name;
    const char* markup;
    const char* input;
  };
  const Row rows[] = {
      {"the picker's field", "TextField { objectName: \"under_test\"; width: 200 }", "field_input"},
      {"the key field", "TextField { objectName: \"under_test\"; width: 200; secret: true }",
       "field_input"},
      {"a number box", "IntegerBox { objectName: \"under_test\"; maximum: 100000 }", "input"},
      {"a menu row's box", "RowEditBox { objectName: \"under_test\" }", "input"},
      {"a colour's code", "PickingRow { objectName: \"under_test\"; width: 300 }", "code_input"},
      {"a number field", "NumberField { objectName: \"under_test\"; width: 200 }", "input"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each round makes a new window, so the input is looked up again and nothing is carried over
    // from the row before.
    show(QStringLiteral("Item { %1 }").arg(QString::fromUtf8(row.markup)), 400, 200);
    QQuickItem* input = part(row.input);
    ASSERT_NE(input, nullptr);
    focus_on(input);
    write(input, "text", QStringLiteral("a"));
    write(input, "cursorPosition", 1);
    QGuiApplication::clipboard()->setText(QStringLiteral("1\r\n2\n3\r4\u20285\r\n"));
    window().key(true, false, control_key_text);
    key(QStringLiteral("v"));
    window().key(false, false, control_key_text);
    frame();
    EXPECT_EQ(read(input, "text").toString().toStdString(), "a1 2 3 4 5 ");
    EXPECT_EQ(read(input, "cursorPosition").toInt(), 11);
  }
}

TEST_F(SettingsViewTest, a_long_placeholder_stays_on_one_line_and_ends_in_an_ellipsis) {
  show_alone(QStringLiteral("TextField"), 80,
             QStringLiteral("placeholder: \"Saved. Paste a new one to replace it\""));
  QQuickItem* shown = loaded("field_placeholder", under_test());
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(read(shown, "truncated").toBool());
  EXPECT_EQ(read(shown, "lineCount").toInt(), 1);
  // 8 px are kept free on each side, so 80 leaves 64, and the line is centred in the field's 28
  // px: a text 16 high would stand at y 6.
  EXPECT_EQ(rect(shown, under_test()), QRectF(8, (28 - shown->height()) / 2, 64, shown->height()));
}

TEST_F(SettingsViewTest, the_input_is_16_narrower_and_the_border_follows_the_focus) {
  show_alone(QStringLiteral("TextField"), 200);
  QQuickItem* input = part("field_input");
  EXPECT_EQ(rect(input, under_test()), QRectF(8, 0, 184, 28));
  EXPECT_EQ(under_test()->height(), 28);
  EXPECT_EQ(read(under_test(), "border.color").value<QColor>(), QColor(QStringLiteral("#D1D1D1")));
  focus_on(input);
  EXPECT_EQ(read(under_test(), "border.color").value<QColor>(), QColor(QStringLiteral("#0F6B66")));
  EXPECT_EQ(colour(input, "selectionColor"), QColor(QStringLiteral("#0078D4")));
  EXPECT_EQ(colour(input, "selectedTextColor"), QColor(QStringLiteral("#FFFFFF")));
}

TEST_F(SettingsViewTest, a_secret_field_masks_the_text_and_keeps_a_plain_placeholder) {
  show_alone(QStringLiteral("TextField"), 200,
             QStringLiteral("secret: true; placeholder: \"sk-or-\\u2026\""));
  QQuickItem* input = part("field_input");
  EXPECT_EQ(placeholder_text(under_test()), QStringLiteral("sk-or-\u2026"));
  focus_on(input);
  type(QStringLiteral("sk-or-v1-abc"));
  // `text` keeps the real key for the program, while `displayText` is what gets drawn. The mask
  // has one mark per character, hence 12 for the 12 typed, and none of the typed tail may show
  // through.
  EXPECT_EQ(read(input, "text").toString(), QStringLiteral("sk-or-v1-abc"));
  const QString shown = read(input, "displayText").toString();
  EXPECT_EQ(shown.size(), 12);
  EXPECT_FALSE(shown.contains(QStringLiteral("abc")));
}

TEST_F(SettingsViewTest, enter_raises_accepted_also_with_an_empty_text) {
  // A bare TextField raises no callback of the state, so the root item counts its accepted signal
  // in a property the test can read.
  show(QStringLiteral("Item { property int accepted_count: 0; objectName: \"root_item\"\n"
                      "TextField { objectName: \"under_test\"; width: 200\n"
                      "onAccepted: parent.accepted_count += 1 } }"),
       220, 100);
  focus_on(part("field_input"));
  key(enter_key_text);
  EXPECT_EQ(read(root(), "accepted_count").toInt(), 1);
  type(QStringLiteral("x"));
  key(enter_key_text);
  EXPECT_EQ(read(root(), "accepted_count").toInt(), 2);
  // Enter hands the text over without clearing it, so a second Enter would hand over the same
  // text.
  EXPECT_EQ(read(part("field_input"), "text").toString(), QStringLiteral("x"));
}

TEST_F(SettingsViewTest, select_range_takes_utf8_offsets_to_character_boundaries) {
  show_alone(QStringLiteral("TextField"), 200);
  QQuickItem* field = under_test();
  QQuickItem* input = part("field_input");
  write(field, "text", QStringLiteral("a\u00E9\U0001F600b"));  // 1 + 2 + 4 + 1 bytes
  // start and end are byte offsets in UTF-8; the selection is counted in UTF-16 units, as the
  // input counts it. The text's characters begin at bytes 0, 1, 3 and 7 and at units 0, 1, 2 and
  // 4, with the end at byte 8 and unit 5.
  struct Case {
    int start, end;
    int selection_start, selection_end;
  };
  // An offset inside a character moves forward to that character's end. Byte 2 lies in the
  // two-byte letter and becomes byte 3, so 2-3 is an empty selection at unit 2; byte 4 lies in the
  // four-byte character and becomes byte 7, unit 4. An end past the text, such as 100, stops at
  // unit 5.
  for (const Case& c : {Case{1, 3, 1, 2}, Case{2, 3, 2, 2}, Case{3, 7, 2, 4}, Case{4, 8, 4, 5},
                        Case{0, 100, 0, 5}}) {
    SCOPED_TRACE(testing::Message() << c.start << "-" << c.end);
    QMetaObject::invokeMethod(field, "select_range", Q_ARG(QVariant, c.start),
                              Q_ARG(QVariant, c.end));
    EXPECT_EQ(read(input, "selectionStart").toInt(), c.selection_start);
    EXPECT_EQ(read(input, "selectionEnd").toInt(), c.selection_end);
  }
}

TEST_F(SettingsViewTest, the_set_value_action_writes_the_text_as_typed_and_ends_a_binding) {
  show(QStringLiteral("Item { property string program_text: \"200K\"; objectName: \"root_item\"\n"
                      "TextField { objectName: \"under_test\"; width: 200; text: "
                      "parent.program_text } }"),
       220, 100);
  QQuickItem* field = under_test();
  // The order matters: the value is set first and the program's text changes afterwards. If the
  // binding to program_text were still alive, the field would then read "300K".
  QMetaObject::invokeMethod(field, "set_value", Q_ARG(QVariant, QStringLiteral("1M")));
  write(root(), "program_text", QStringLiteral("300K"));
  frame();
  EXPECT_EQ(read(field, "text").toString(), QStringLiteral("1M"));
  QMetaObject::invokeMethod(field, "set_selection", Q_ARG(QVariant, 0), Q_ARG(QVariant, 1));
  EXPECT_EQ(read(part("field_input"), "selectedText").toString(), QStringLiteral("1"));
}

// ---- the key's safety ----

TEST_F(SettingsViewTest, a_secret_field_gives_assistive_technology_no_value) {
  show_alone(QStringLiteral("TextField"), 200,
             QStringLiteral("secret: true; placeholder: \"sk-or-\\u2026\""));
  focus_on(part("field_input"));
  type(QStringLiteral("sk-or-v1-secret"));
  for (QQuickItem* item : {part("field_input"), part("secret_accessible"), under_test()}) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    if (accessible == nullptr) continue;
    EXPECT_FALSE(accessible->text(QAccessible::Value).contains(QStringLiteral("secret")));
    EXPECT_FALSE(accessible->text(QAccessible::Name).contains(QStringLiteral("secret")));
  }
  // The loop above accepts a missing interface, so this one is demanded separately: the field must
  // still be announced as editable, named by its placeholder and with an empty value.
  QAccessibleInterface* speaker = QAccessible::queryAccessibleInterface(part("secret_accessible"));
  ASSERT_NE(speaker, nullptr);
  EXPECT_EQ(speaker->role(), QAccessible::EditableText);
  EXPECT_EQ(speaker->text(QAccessible::Value), QString());
  EXPECT_EQ(speaker->text(QAccessible::Name), QStringLiteral("sk-or-\u2026"));
}

TEST_F(SettingsViewTest, a_plain_field_reports_its_text_as_its_value) {
  show_alone(QStringLiteral("TextField"), 200, QStringLiteral("text: \"200K\""));
  // The counterpart of the secret field: here the input's own element carries the value.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(part("field_input"));
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("200K"));
}

TEST_F(SettingsViewTest, assistive_technology_sets_a_plain_fields_value_and_selection) {
  show(QStringLiteral("Item { property string program_text: \"200K\"; property string taken\n"
                      "TextField { objectName: \"under_test\"; width: 200; "
                      "text: parent.program_text; onAccepted: parent.taken = text } }"),
       220, 100);
  QQuickItem* input = part("field_input");
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(input);
  ASSERT_NE(accessible, nullptr);
  ASSERT_NE(accessible->textInterface(), nullptr);
  // Goes through the accessibility interface instead of the set_value action, and must end the
  // binding to program_text in the same way.
  accessible->setText(QAccessible::Value, QStringLiteral("1M"));
  // Taken as typed: the program's next text no longer replaces it, and Enter hands it over.
  write(root(), "program_text", QStringLiteral("300K"));
  frame();
  EXPECT_EQ(read(under_test(), "text").toString(), QStringLiteral("1M"));
  EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("1M"));
  focus_on(input);
  key(enter_key_text);
  EXPECT_EQ(read(root(), "taken").toString(), QStringLiteral("1M"));

  accessible->textInterface()->setSelection(0, 0, 1);
  EXPECT_EQ(read(input, "selectedText").toString(), QStringLiteral("1"));
  // Start from -1 so that a call which leaves them untouched cannot pass for the expected 0 and 1.
  int start = -1, end = -1;
  accessible->textInterface()->selection(0, &start, &end);
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(0, 1));
  accessible->textInterface()->setSelection(0, 1, 99);  // clamped to the text
  EXPECT_EQ(read(input, "selectedText").toString(), QStringLiteral("M"));
}

TEST_F(SettingsViewTest,
       a_secret_field_takes_a_value_from_assistive_technology_but_never_shows_it) {
  show_alone(QStringLiteral("KeyPrompt"), 316);
  QAccessibleInterface* speaker = QAccessible::queryAccessibleInterface(part("secret_accessible"));
  ASSERT_NE(speaker, nullptr);
  speaker->setText(QAccessible::Value, QStringLiteral("sk-or-v1-secret"));
  frame();
  EXPECT_EQ(read(part("field_input"), "text").toString(), QStringLiteral("sk-or-v1-secret"));
  // The filled field drops its placeholder as after typing. "under_test" is the whole prompt here,
  // so the field is reached as the input's parent.
  EXPECT_EQ(loaded("field_placeholder", part("field_input")->parentItem()), nullptr);
  focus_on(part("field_input"));
  EXPECT_TRUE(speaker->state().focused);
  for (QQuickItem* item : {part("field_input"), part("secret_accessible")}) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Value), QString());
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("sk-or-\u2026"));
    // A text interface is optional, but where there is one it must act as if the field were empty.
    // Even the character count is 0, because the true count would tell the key's length, and the
    // wide selection must select nothing.
    if (QAccessibleTextInterface* text = accessible->textInterface()) {
      text->setSelection(0, 0, 100);
      EXPECT_EQ(text->text(0, 100), QString());
      EXPECT_EQ(text->characterCount(), 0);
      EXPECT_EQ(text->selectionCount(), 0);
    }
  }
  // Set through the real input's element too, it still goes in as typed.
  QAccessible::queryAccessibleInterface(part("field_input"))
      ->setText(QAccessible::Value, QStringLiteral("sk-or-v1-other"));
  // Save raises the text last set, which shows that the second value replaced the first instead of
  // being added to it.
  click(part("key_prompt_save"));
  EXPECT_EQ(raised, (Raised{"save_api_key sk-or-v1-other"}));
}

TEST_F(SettingsViewTest, copy_and_cut_leave_the_clipboard_alone_in_a_secret_field) {
  show_alone(QStringLiteral("TextField"), 200, QStringLiteral("secret: true"));
  QQuickItem* input = part("field_input");
  focus_on(input);
  type(QStringLiteral("sk-or-v1-secret"));
  // Set after typing and before any copy, so that any later change of the clipboard comes from the
  // field.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  // Without a selection, copy and cut would do nothing anyway and the test would prove nothing.
  // The input's own methods are tried first, then the shortcuts, as they may take different paths.
  QMetaObject::invokeMethod(input, "selectAll");
  QMetaObject::invokeMethod(input, "copy");
  QMetaObject::invokeMethod(input, "cut");
  window().key(true, false, control_key_text);
  key(QStringLiteral("c"));
  key(QStringLiteral("x"));
  window().key(false, false, control_key_text);
  frame();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
  // A refused cut must not delete the text either.
  EXPECT_EQ(read(input, "text").toString(), QStringLiteral("sk-or-v1-secret"));
}

// ---- KeyPrompt ----

TEST_F(SettingsViewTest, enter_and_save_each_hand_the_typed_key_over_once) {
  show_alone(QStringLiteral("KeyPrompt"), 316);
  QQuickItem* input = part("field_input");
  focus_on(input);
  // The prompt does not judge the text: an empty key is raised too, by Enter and by Save, and
  // refusing it is left to the handler.
  key(enter_key_text);
  click(part("key_prompt_save"));
  EXPECT_EQ(raised, (Raised{"save_api_key ", "save_api_key "}));
  raised.clear();
  focus_on(input);
  type(QStringLiteral(" sk-or-1 "));
  key(enter_key_text);
  click(part("key_prompt_save"));
  // The two spaces after the name are the recorder's separator and the typed leading space: the
  // key is handed over untrimmed. It also stays in the field after Enter, so Save raises it a
  // second time.
  EXPECT_EQ(raised, (Raised{"save_api_key  sk-or-1 ", "save_api_key  sk-or-1 "}));
}

TEST_F(SettingsViewTest, the_status_line_turns_red_for_a_refusal_and_back) {
  show_alone(QStringLiteral("KeyPrompt"), 316);
  state().set_key_store_name(QStringLiteral("Windows Credential Manager"));
  frame();
  QQuickItem* status = part("key_prompt_status");
  EXPECT_EQ(read(status, "text").toString(),
            QStringLiteral("Kept in Windows Credential Manager, not in a file."));
  EXPECT_EQ(colour(status), QColor(QStringLiteral("#616161")));
  // The notice takes the place of the sentence about the key store and turns the line red; an
  // empty notice gives the line its usual colour again.
  state().set_picker_notice_text(QStringLiteral("Paste your OpenRouter key first."));
  frame();
  EXPECT_EQ(read(status, "text").toString(), QStringLiteral("Paste your OpenRouter key first."));
  EXPECT_EQ(colour(status), QColor(QStringLiteral("#C50F1F")));
  state().set_picker_notice_text(QString());
  frame();
  EXPECT_EQ(colour(status), QColor(QStringLiteral("#616161")));
}

TEST_F(SettingsViewTest, the_prompt_box_and_its_row_in_a_wide_and_a_narrow_column) {
  struct Case {
    int width;
    double box_width;
  };
  // The box keeps 8 px on each side of the column: 316 gives 300. It does not shrink below 78,
  // which is 16 of padding, a gap of 6 and Save's minimum of 56, so in a column of 60 it reaches
  // past the column and leaves the field no width.
  for (const Case& c : {Case{316, 300}, Case{60, 78}}) {
    SCOPED_TRACE(c.width);
    show_alone(QStringLiteral("KeyPrompt"), c.width);
    QQuickItem* box = part("key_prompt_box");
    EXPECT_EQ(rect(box, under_test()).x(), 8);
    EXPECT_EQ(box->width(), c.box_width);
    QQuickItem* save = part("key_prompt_save");
    EXPECT_GE(save->width(), 56);
    EXPECT_EQ(part("key_prompt_field")->width(), c.box_width - 16 - 6 - save->width());
    EXPECT_EQ(part("key_prompt_row")->height(), 28);
    EXPECT_EQ(colour(box), QColor(QStringLiteral("#E8F3F2")));
  }
}

// In the picker: a typed search drops the prompt and its text, a cleared one brings it back empty.
TEST_F(SettingsViewTest, a_search_drops_the_prompt_and_its_typed_key) {
  show_picker();
  state().set_key_field_shown(true);
  frame();
  ASSERT_NE(loaded("key_prompt"), nullptr);
  // Looked up under the prompt, then not used again once the search has dropped it: the prompt
  // that comes back is a new item with a new input.
  QQuickItem* field_input = part("field_input", loaded("key_prompt"));
  focus_on(field_input);
  type(QStringLiteral("sk-or-typed"));
  focus_on(part("search_input"));
  type(QStringLiteral("g"));
  EXPECT_EQ(loaded("key_prompt"), nullptr);
  // The focus is still in the search input, so this erases the "g" and empties the search.
  key(erase_key_text);
  ASSERT_NE(loaded("key_prompt"), nullptr);
  EXPECT_EQ(read(part("field_input", loaded("key_prompt")), "text").toString(), QString());
  // A saved key removes the prompt even though key_field_shown is still true.
  state().set_key_saved(true);
  frame();
  EXPECT_EQ(loaded("key_prompt"), nullptr);
}

// ---- SignInNote ----

TEST_F(SettingsViewTest, the_sign_in_button_stands_beside_the_sentence_until_signed_in) {
  show_alone(QStringLiteral("SignInNote"), 316);
  state().set_service_status(QStringLiteral("Sign in to use Corvella's models."));
  frame();
  QQuickItem* button = part("sign_in_button");
  ASSERT_NE(button, nullptr);
  QQuickItem* sentence = part("sign_in_sentence");
  EXPECT_EQ(read(sentence, "text").toString(), QStringLiteral("Sign in to use Corvella's models."));
  const QRectF at = rect(button, part("sign_in_box"));
  // The box is 316 - 16 = 300 wide with 8 px of padding, so the button ends at 292; the sentence
  // ends 8 px before the button.
  EXPECT_EQ(at.right(), 300 - 8);
  EXPECT_EQ(rect(sentence, part("sign_in_box")).right() + 8, at.x());
  click(button);
  EXPECT_EQ(raised, (Raised{"sign_in"}));

  QQuickItem* note = under_test();
  // The button depends on the account name, which lives in another global than the picker's state.
  // With a name set, the button's item goes and the sentence takes the full 284, while the note
  // itself stays the same item.
  surface.window->globals().sign_in_state()->set_account_name(QStringLiteral("Ada"));
  frame();
  EXPECT_EQ(part("sign_in_button"), nullptr);
  EXPECT_EQ(under_test(), note);
  EXPECT_EQ(part("sign_in_sentence")->width(), 300 - 16);
}

TEST_F(SettingsViewTest, a_narrow_note_keeps_the_button_64_wide_and_centred_on_the_sentence) {
  show_alone(QStringLiteral("SignInNote"), 120);
  state().set_service_status(QStringLiteral("Sign in to use the models of the built-in service."));
  frame();
  QQuickItem* button = part("sign_in_button");
  ASSERT_NE(button, nullptr);
  EXPECT_GE(button->width(), 64);
  QQuickItem* box = part("sign_in_box");
  const double sentence_height = part("sign_in_sentence")->height();
  // Makes sure that the sentence really wraps and is higher than the button's row; otherwise the
  // centring below would hold trivially.
  EXPECT_GT(sentence_height, 28);
  EXPECT_EQ(box->height(), sentence_height + 16);
  EXPECT_NEAR(rect(button, box).center().y(), box->height() / 2, 0.5);
}

// The toolkit's binding-loop warnings while the object lives.
class BindingLoopWarnings {
 public:
  // The message handler belongs to the whole process, so the one replaced is kept and put back by
  // the destructor. Objects of this class must therefore end in the reverse order of their making.
  BindingLoopWarnings() { previous_ = qInstallMessageHandler(&BindingLoopWarnings::handle); }
  ~BindingLoopWarnings() { qInstallMessageHandler(previous_); }
  static int count() { return seen(); }

 private:
  // Static, because Qt takes a plain function as handler and passes it no object. The count is
  // never reset, so a test compares it with the count it read at its start.
  static int& seen() {
    static int warnings = 0;
    return warnings;
  }
  // While this handler is in force, messages are looked at here and not passed on to the previous
  // handler, so other warnings do not appear in the output.
  static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (message.contains(QStringLiteral("Binding loop"))) ++seen();
  }
  QtMessageHandler previous_ = nullptr;
};

// The note as high as it asks, with a sentence that wraps and one that changes: its height
// follows the sentence without a binding loop.
TEST_F(SettingsViewTest, the_notes_height_follows_its_sentence_without_a_binding_loop) {
  // Has to stand before show_alone, since a binding loop can already be reported while the markup
  // is being created.
  BindingLoopWarnings warnings;
  const int before = BindingLoopWarnings::count();
  show_alone(QStringLiteral("SignInNote"), 200);
  state().set_service_status(QStringLiteral("Sign in to use the models of the built-in service."));
  frame();
  const double two_lines = under_test()->height();
  state().set_service_status(QStringLiteral("Signed in."));
  surface.window->globals().sign_in_state()->set_account_name(QStringLiteral("Ada"));
  frame();
  EXPECT_LT(under_test()->height(), two_lines);
  EXPECT_EQ(under_test()->height(), part("sign_in_sentence")->height() + 16);
  EXPECT_EQ(BindingLoopWarnings::count(), before);
}

// ---- ProviderSettings ----

struct HarnessCase {
  // The name is used for the trace alone. The three flags go into the state as they stand, and
  // `rows` lists the parts that must then be visible, from top to bottom.
  const char* name;
  bool key;
  bool threshold;
  bool steps;
  std::vector<std::string> rows;
};

TEST_F(SettingsViewTest, the_settings_rows_follow_the_harness) {
  // The full order of the rows. The loop below walks this list and not the item tree, so it is the
  // check of each y that proves the rows stand in this order.
  const std::vector<std::string> all = {
      "api_key_section",   "compaction_label",  "compaction_threshold", "compaction_help",
      "section_gap_place", "steps_label_place", "step_limit",           "step_limit_help_place"};
  for (const HarnessCase& c :
       {HarnessCase{"OpenRouter", true, true, true, all},
        HarnessCase{
            "Claude Code",
            false,
            true,
            true,
            {"compaction_label", "compaction_threshold", "compaction_help", "section_gap_place",
             "steps_label_place", "step_limit", "step_limit_help_place"}},
        HarnessCase{"Codex",
                    false,
                    true,
                    false,
                    {"compaction_label", "compaction_threshold", "compaction_help"}},
        HarnessCase{"OpenCode", false, false, false, {"compaction_label", "compaction_help"}}}) {
    SCOPED_TRACE(c.name);
    show(QStringLiteral("Item { ProviderSettings { objectName: \"under_test\"; width: 340; "
                        "height: implicitHeight } }"),
         360, 700);
    state().set_key_field_shown(c.key);
    state().set_threshold_editable(c.threshold);
    state().set_step_limit_shown(c.steps);
    state().set_threshold_help(QStringLiteral("Help."));
    frame();
    std::vector<std::string> shown;
    // 2 is the first row's y and also the mark that no row has been seen yet. Each later row
    // starts 4 below the last one shown: a first row 16 high ends at 18, and the next starts at
    // 22.
    double bottom = 2;
    for (const std::string& name : all) {
      QQuickItem* row = part(name.c_str());
      // A row may be missing or just invisible; either way it must leave no gap, as `bottom` stays
      // where it was.
      if (row == nullptr || !row->isVisible()) continue;
      shown.push_back(name);
      const QRectF at = rect(row, under_test());
      EXPECT_EQ(at.x(), 12) << name;
      EXPECT_EQ(at.width(), 340 - 24) << name;
      EXPECT_EQ(at.y(), bottom == 2 ? 2 : bottom + 4) << name;
      bottom = at.bottom();
    }
    EXPECT_EQ(shown, c.rows);
    EXPECT_EQ(under_test()->height(), bottom);
  }
}

TEST_F(SettingsViewTest, the_status_note_comes_last_and_goes_with_its_text) {
  show(QStringLiteral("Item { ProviderSettings { objectName: \"under_test\"; width: 340; "
                      "height: implicitHeight } }"),
       360, 700);
  state().set_step_limit_shown(true);
  frame();
  // Measured before there is a notice, so that the note must add exactly its own height and the
  // gap of 4, and give both back when it goes.
  const double without = under_test()->height();
  state().set_picker_notice_text(QStringLiteral("Write a number of steps from 1 to 500."));
  frame();
  QQuickItem* note = loaded("provider_status");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(colour(note), QColor(QStringLiteral("#C50F1F")));
  EXPECT_EQ(rect(note, under_test()).y(), without + 4);
  EXPECT_EQ(rect(note, under_test()).bottom(), under_test()->height());
  state().set_picker_notice_text(QString());
  frame();
  EXPECT_EQ(loaded("provider_status"), nullptr);
  EXPECT_EQ(under_test()->height(), without);
}

TEST_F(SettingsViewTest, typed_text_outlives_a_new_program_value_until_the_section_is_made_again) {
  show(QStringLiteral("Item { ProviderSettings { objectName: \"under_test\"; width: 340; "
                      "height: implicitHeight } }"),
       360, 700);
  // The markup was shown with show, which records nothing by itself.
  record_settings_callbacks();
  state().set_threshold_text(QStringLiteral("200K"));
  frame();
  QQuickItem* input = part("field_input", loaded("compaction_threshold"));
  EXPECT_EQ(read(input, "text").toString(), QStringLiteral("200K"));
  // A field nobody has typed in still follows the program's value.
  state().set_threshold_text(QStringLiteral("250K"));
  frame();
  EXPECT_EQ(read(input, "text").toString(), QStringLiteral("250K"));
  focus_on(input);
  // The typed 0 goes after "250K" and ends the following: "1M" no longer gets in, and Enter hands
  // over "250K0" as it stands, without checking it.
  type(QStringLiteral("0"));
  state().set_threshold_text(QStringLiteral("1M"));
  frame();
  EXPECT_EQ(read(input, "text").toString(), QStringLiteral("250K0"));
  key(enter_key_text);
  EXPECT_EQ(raised, (Raised{"set_compaction_threshold 250K0"}));

  // Making the threshold uneditable removes the field and its typed text. The field made
  // afterwards starts from the state, which has held "1M" since the change the old field ignored.
  // `input` belongs to the old field and must not be used from here on.
  state().set_threshold_editable(false);
  frame();
  state().set_threshold_editable(true);
  frame();
  EXPECT_EQ(read(part("field_input", loaded("compaction_threshold")), "text").toString(),
            QStringLiteral("1M"));
}

TEST_F(SettingsViewTest, the_step_limit_field_hands_its_text_over_unchanged) {
  show(QStringLiteral("Item { ProviderSettings { objectName: \"under_test\"; width: 340; "
                      "height: implicitHeight } }"),
       360, 700);
  record_settings_callbacks();
  state().set_step_limit_shown(true);
  state().set_step_limit_hint(QStringLiteral("16"));
  frame();
  QQuickItem* field = loaded("step_limit");
  EXPECT_EQ(placeholder_text(field), QStringLiteral("16"));
  focus_on(part("field_input", field));
  // The hint is a placeholder and not a value, so Enter on the untouched field raises an empty
  // text instead of "16". Text that is no number goes out as well.
  key(enter_key_text);
  type(QStringLiteral("ten"));
  key(enter_key_text);
  EXPECT_EQ(raised, (Raised{"set_step_limit ", "set_step_limit ten"}));
}

// ---- ApiKeySection ----

TEST_F(SettingsViewTest, the_key_section_says_whether_a_key_is_saved) {
  show_alone(QStringLiteral("ApiKeySection"), 200);
  state().set_key_store_name(QStringLiteral("Windows Credential Manager"));
  frame();
  EXPECT_EQ(placeholder_text(part("api_key_field")), QStringLiteral("Paste your OpenRouter key"));
  EXPECT_EQ(loaded("remove_key_place"), nullptr);
  EXPECT_EQ(part("api_key_note")->width(), 200);
  QQuickItem* save = part("api_key_save");
  EXPECT_GE(save->width(), 56);
  EXPECT_EQ(part("api_key_field")->width(), 200 - 6 - save->width());

  state().set_key_saved(true);
  frame();
  EXPECT_EQ(placeholder_text(part("api_key_field")),
            QStringLiteral("Saved. Paste a new one to replace it"));
  QQuickItem* remove = loaded("remove_key_place");
  ASSERT_NE(remove, nullptr);
  QQuickItem* note = part("api_key_note");
  // Measured from the note's left edge: the button starts 8 px after the note and ends flush with
  // the section. It is as wide as its word rounded up, with no padding.
  EXPECT_EQ(rect(remove, note).x(), note->width() + 8);
  EXPECT_EQ(rect(remove, under_test()).right(), 200);
  EXPECT_EQ(remove->width(), std::ceil(text_width(QStringLiteral("Remove"), 11)));
  // A click raises the callback and changes nothing in the markup; the button stays until
  // key_saved turns false, so a second click is raised as well.
  click(remove);
  click(remove);
  EXPECT_EQ(raised, (Raised{"remove_api_key", "remove_api_key"}));
  // label, key row, note row and the 8 px gap with 4 between.
  EXPECT_EQ(under_test()->height(), part("api_key_label")->height() + 4 + 28 + 4 +
                                        part("api_key_note_row")->height() + 4 + 8);
}

TEST_F(SettingsViewTest, the_key_section_saves_with_enter_and_with_save) {
  show_alone(QStringLiteral("ApiKeySection"), 300);
  click(part("api_key_save"));
  focus_on(part("field_input"));
  type(QStringLiteral("sk-or-2"));
  key(enter_key_text);
  EXPECT_EQ(raised, (Raised{"save_api_key ", "save_api_key sk-or-2"}));
}

// ---- EffortRow and EffortChip ----

TEST_F(SettingsViewTest, the_effort_row_exists_only_with_choices_and_without_the_settings) {
  show_picker();
  EXPECT_EQ(loaded("effort_row"), nullptr);
  state().set_effort_choices({QStringLiteral("Auto"), QStringLiteral("High")});
  frame();
  EXPECT_NE(loaded("effort_row"), nullptr);
  // Opening the settings hides the row but leaves the choices in the state, so closing them brings
  // it back without setting the choices again.
  state().set_settings_open(true);
  frame();
  EXPECT_EQ(loaded("effort_row"), nullptr);
  state().set_settings_open(false);
  frame();
  EXPECT_NE(loaded("effort_row"), nullptr);
}

TEST_F(SettingsViewTest, the_selected_effort_is_an_index_of_the_choices) {
  show_alone(QStringLiteral("EffortRow"), 316);
  state().set_effort_choices({QStringLiteral("Auto"), QStringLiteral("Low"), QStringLiteral("Med"),
                              QStringLiteral("High")});
  struct Case {
    int selected;
    int lit;  // -1: none
  };
  // With four choices the valid indices are 0 to 3. Both 4, one past the end, and -1 light no
  // chip.
  for (const Case& c : {Case{0, 0}, Case{2, 2}, Case{3, 3}, Case{4, -1}, Case{-1, -1}}) {
    SCOPED_TRACE(c.selected);
    state().set_selected_effort(c.selected);
    frame();
    for (int i = 0; i < 4; ++i) {
      QQuickItem* chip = part(QStringLiteral("effort_chip_%1").arg(i));
      ASSERT_NE(chip, nullptr);
      EXPECT_EQ(read(chip, "selected").toBool(), i == c.lit) << i;
      EXPECT_EQ(colour(chip), i == c.lit ? QColor(Qt::white) : QColor(Qt::transparent)) << i;
    }
  }
}

TEST_F(SettingsViewTest, a_click_asks_for_the_effort_and_leaves_the_selection) {
  show_alone(QStringLiteral("EffortRow"), 316);
  state().set_effort_choices(
      {QStringLiteral("Auto"), QStringLiteral("Low"), QStringLiteral("Med")});
  state().set_selected_effort(1);
  frame();
  // The recorder does not write the choice back, so index 1 stays selected: the markup asks, and
  // the program side has to set selected_effort. A click on the chip already chosen is raised too.
  click(part("effort_chip_2"));
  click(part("effort_chip_1"));
  EXPECT_EQ(raised, (Raised{"choose_effort 2", "choose_effort 1"}));
  EXPECT_TRUE(read(part("effort_chip_1"), "selected").toBool());
  EXPECT_FALSE(read(part("effort_chip_2"), "selected").toBool());
}

TEST_F(SettingsViewTest, the_track_shares_its_width_and_the_header_names_the_model) {
  show_alone(QStringLiteral("EffortRow"), 316);
  state().set_effort_choices({QStringLiteral("Auto"), QStringLiteral("Low"), QString()});
  frame();
  QQuickItem* track = part("effort_track");
  EXPECT_EQ(rect(track, under_test()).x(), 8);
  EXPECT_EQ(track->width(), 300);
  EXPECT_EQ(track->height(), 26);
  EXPECT_EQ(read(part("effort_model"), "text").toString(), QStringLiteral("for "));
  // Follows the chips from left to right: 2 px before the first and 2 after each. After the third,
  // x must be back at the track's 300, so the three chips share 292 between them.
  double x = 2;
  for (int i = 0; i < 3; ++i) {
    QQuickItem* chip = part(QStringLiteral("effort_chip_%1").arg(i));
    const QRectF at = rect(chip, track);
    EXPECT_EQ(at.height(), 22);
    EXPECT_EQ(at.y(), 2);
    EXPECT_NEAR(at.x(), x, 0.01);
    x = at.right() + 2;
  }
  EXPECT_NEAR(x, 300, 0.01);
  // A chip asks for its label and 10 more: an empty label for the 10 alone.
  for (int i = 0; i < 3; ++i) {
    QQuickItem* chip = part(QStringLiteral("effort_chip_%1").arg(i));
    // The minimum width is kept in an object attached to the chip for the layout, not in a
    // property of the chip, so it is fetched through Qt's call for attached objects.
    auto* cell =
        qobject_cast<pane_ui::BoxCell*>(qmlAttachedPropertiesObject<pane_ui::BoxCell>(chip));
    ASSERT_NE(cell, nullptr);
    const QString label = read(chip, "label").toString();
    // The chosen chip ("Auto" at 0) measures its label in 600.
    const int weight = read(chip, "selected").toBool() ? 600 : 400;
    // The label's width is rounded up before the 10 are added: a label 21.3 wide asks for 22 + 10
    // = 32, and the empty third label for 10.
    EXPECT_EQ(cell->min_width, std::ceil(text_width(label, 11, weight)) + 10) << i;
  }

  state().set_effort_model_name(QStringLiteral("A model with a very long name that cannot fit"));
  frame();
  QQuickItem* model = part("effort_model");
  // The long name has to give way: it ends within the header's 300, while "Effort" keeps its full
  // width.
  EXPECT_LE(rect(model, part("effort_header")).right(), 300);
  EXPECT_EQ(part("effort_label")->width(),
            std::ceil(text_width(QStringLiteral("Effort"), 11, 600)));
}

}  // namespace
}  // namespace picker_view_test
