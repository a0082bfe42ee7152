// The twelve shared globals of a window's block (see globals.hpp). Each is a QObject whose
// properties and callbacks QML reaches under the same snake_case names, through the per-engine
// singleton of the same class name.
//
// A global starts with its type defaults (false, 0, empty text, transparent, no model); its
// block's initialise() sets the initial values below and installs the bindings.
#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

#include "pane_ui/callback.hpp"
#include "pane_ui/global_property.hpp"
#include "pane_ui/records.hpp"

namespace pane_ui {

class SharedGlobals;

class Global : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The block this global belongs to; null until the block initialises it, and once it is gone.
  SharedGlobals* block() const;

 protected:
  friend class SharedGlobals;
  virtual void initialise() {}
  void forget_on_destruction(QObject* model, std::function<void()> forget);

 private:
  QPointer<QObject> block_;  // weak: the block owns the global, never the other way round
};

class SignInState : public Global {
  Q_OBJECT
  using Self = SignInState;
  PANE_PROPERTY(bool, account_menu_open)
  PANE_PROPERTY(bool, several_agents)
  PANE_PROPERTY(bool, sign_in_pending)
  PANE_PROPERTY(QString, account_detail)
  PANE_PROPERTY(QString, sign_in_notice)
  PANE_PROPERTY(bool, needs_sign_in)
  PANE_PROPERTY(QString, account_name)
  PANE_PROPERTY(QString, update_version)

 public:
  using Global::Global;
  PANE_CALLBACK(open_account_page, void)
  PANE_CALLBACK(reopen_sign_in_page, void)
  PANE_CALLBACK(sign_in, void)
  PANE_CALLBACK(sign_out, void)
  PANE_CALLBACK(download_update, void)
};

class ToolDialogState : public Global {
  Q_OBJECT
  using Self = ToolDialogState;
  PANE_PROPERTY(int, circle_first_angle)
  PANE_PROPERTY(bool, circle_counterclockwise)
  PANE_PROPERTY(int, matrix_cell_alignment)
  PANE_PROPERTY(int, chain_point_angle)
  PANE_PROPERTY(bool, chain_equal_widths)
  PANE_PROPERTY(int, chain_spacing)
  PANE_PROPERTY(float, chain_height)
  PANE_PROPERTY(int, column_spacing)
  PANE_PROPERTY(int, slice_columns)
  PANE_PROPERTY(int, matrix_count)
  PANE_PROPERTY(bool, matrix_equal_cells)
  PANE_PROPERTY(float, anchor_size)
  PANE_PROPERTY(int, matrix_size_mode)
  PANE_PROPERTY(float, margin_all)
  PANE_PROPERTY(float, margin_bottom)
  PANE_PROPERTY(float, margin_left)
  PANE_PROPERTY(float, margin_right)
  PANE_PROPERTY(float, margin_top)
  PANE_PROPERTY(bool, margins_mixed)
  PANE_PROPERTY(bool, multiply_mode)
  PANE_PROPERTY(int, open_dialog)
  PANE_PROPERTY(int, circle_placement)
  PANE_PROPERTY(int, circle_radius)
  // The user has set a value the open dialog asked the program for (the circle's fitted radius,
  // the margins' and the chain's starting values) since it asked: the answer arriving after it
  // is dropped.
  PANE_PROPERTY(bool, dialog_typed)
  PANE_PROPERTY(int, circle_turn_mode)
  PANE_PROPERTY(int, row_spacing)
  PANE_PROPERTY(int, slice_rows)
  PANE_PROPERTY(bool, selection_flag)
  PANE_PROPERTY(float, anchor_x)
  PANE_PROPERTY(float, anchor_y)

 public:
  using Global::Global;
  PANE_CALLBACK(load_dialog_values, void, QString)
  PANE_CALLBACK(fit_circle_radius, void, QString)
  PANE_CALLBACK(preview_arrangement, void, QString)

 protected:
  void initialise() override;
};

class TemplateCheck : public Global {
  Q_OBJECT
  using Self = TemplateCheck;
  PANE_MODEL_PROPERTY(findings)
  PANE_PROPERTY(int, open_fix_count)
  PANE_PROPERTY(bool, check_done)
  PANE_PROPERTY(int, scope)
  PANE_PROPERTY(QString, summary)

 public:
  using Global::Global;
  PANE_CALLBACK(run_check, void, bool)
  PANE_CALLBACK(show_finding, void, int)
  PANE_CALLBACK(fix_finding, void, int)
  PANE_CALLBACK(fix_all, void)

 protected:
  void initialise() override;
};

class ColorTools : public Global {
  Q_OBJECT
  using Self = ColorTools;
  PANE_PROPERTY(pane_ui::ColorChoice, fill_choice)
  PANE_PROPERTY(QStringList, grey_names)
  PANE_PROPERTY(QList<QColor>, grey_colors)
  PANE_PROPERTY(bool, picked)
  PANE_PROPERTY(pane_ui::ColorChoice, line_choice)
  PANE_PROPERTY(QList<QColor>, theme_colors)
  PANE_PROPERTY(QStringList, theme_color_labels)
  PANE_PROPERTY(QColor, strip_color)
  PANE_PROPERTY(bool, picking)
  PANE_PROPERTY(QColor, picked_color)
  PANE_MODEL_PROPERTY(recent_colors)
  // strip_shown_changed is the callback the strip raises after flipping the flag.
  PANE_PROPERTY_NOTIFY(bool, strip_shown, strip_shown_updated)
  PANE_PROPERTY(pane_ui::ColorChoice, text_choice)
  PANE_PROPERTY(QStringList, theme_color_names)
  PANE_PROPERTY(QList<QColor>, traffic_colors)
  PANE_PROPERTY(QStringList, traffic_names)

 public:
  explicit ColorTools(QObject* parent = nullptr);

  PANE_CALLBACK(remember_color, void, QColor)
  PANE_CALLBACK(apply_color, void, int, pane_ui::ColorChoice)
  PANE_CALLBACK(color_hex, QString, QColor)
  PANE_CALLBACK(parse_color_text, void, QString)
  PANE_CALLBACK(pick_from_screen, void)
  PANE_CALLBACK(strip_shown_changed, void, bool)

  // Builds a ColorChoice for QML, which cannot construct one itself.
  Q_INVOKABLE pane_ui::ColorChoice choice(int kind, const QColor& color, int shade,
                                          int theme) const;
  // The colour a choice stands for: a theme choice (kind 1) is theme_colors[shade x 10 +
  // theme - 1] (ten colours a shade row), a literal one (kind 2) its own colour; no colour, any
  // other kind and a theme cell outside the palette are transparent.
  Q_INVOKABLE QColor resolve_color(const pane_ui::ColorChoice& choice) const;
  // Stores the choice as the fill (target 0), outline (1) or text (any other target) choice,
  // then raises apply_color with the same target and choice.
  Q_INVOKABLE void pick(int target, const pane_ui::ColorChoice& choice);

 protected:
  void initialise() override;
};

class ComposerState : public Global {
  Q_OBJECT
  using Self = ComposerState;
  PANE_MODEL_PROPERTY(attachments)
  PANE_PROPERTY(int, menu_highlight)
  PANE_PROPERTY(bool, menu_rows_shown)
  PANE_PROPERTY(bool, menu_open)
  PANE_MODEL_PROPERTY(menu_rows)
  PANE_MODEL_PROPERTY(chip_rows)
  // The open menu is the add menu or its skills list, whose pop-up is at most 250 wide.
  PANE_PROPERTY(bool, menu_compact)

 public:
  using Global::Global;
  // A menu row chosen, with the number of U+00A0 characters its title needs drawn as a chip.
  PANE_CALLBACK(activate_menu_row, pane_ui::ComposerEdit, int, int)
  PANE_CALLBACK(close_menu, void)
  PANE_CALLBACK(menu_back, void)
  // Every change of the input's text, with the whole new text.
  PANE_CALLBACK(composer_text_edited, pane_ui::ComposerEdit, QString)
  // The caret moved without a change of the text.
  PANE_CALLBACK(caret_moved, void)
  PANE_CALLBACK(move_menu_highlight, void, int)
  PANE_CALLBACK(remove_reference, pane_ui::ComposerEdit, int)
  // The add button: opens the add menu, or closes it when it is open.
  PANE_CALLBACK(open_menu, void)

  // The character position in `text` of a byte offset into its UTF-8 form (an edit's caret), at
  // most the text's length.
  Q_INVOKABLE int text_position(const QString& text, int caret) const;
  // The byte offset into the UTF-8 form of `text` of character position `position` (clamped to
  // the text).
  Q_INVOKABLE int byte_offset(const QString& text, int position) const;
  // The composer input's text as written (its `written_text`), the one text that is shown, edited
  // and sent: the input's own `text` turns every U+00A0 into a plain space (the chips stand on
  // runs of U+00A0) and line separators into line feeds, and a text edit's document would keep
  // U+2028, U+2029 and U+FDD0 as its own breaks.
  Q_INVOKABLE QString written_text(QObject* input) const;
  // The composer box's texts kept out of the script engine: every long text handed to a script
  // counts towards its collector's budget, so a few copies of a long text per keystroke set a
  // collection of the whole scene going on every key. `composer` is the box (ComposerInput), with
  // its string properties `message_text` (the text as typed) and `known_text` (the text the
  // program knows).
  // Reads `message_text` again from `input` (as written_text) and answers whether it differs
  // from `known_text`.
  Q_INVOKABLE bool read_message_text(QObject* composer, QObject* input) const;
  // Whether `message_text` is `known_text`.
  Q_INVOKABLE bool message_text_known(QObject* composer) const;
  // `known_text` becomes `message_text`.
  Q_INVOKABLE void know_message_text(QObject* composer) const;
  // text_position over `message_text`.
  Q_INVOKABLE int message_position(QObject* composer, int caret) const;
  // Keeps the shaped glyphs of every paragraph of `text_document` (a text edit's
  // `textDocument`) after each layout, for as long as the document lives: otherwise the
  // toolkit shapes a changed paragraph once to lay it out and once more to draw it, and a long
  // paragraph costs that twice on every key. What is laid out and drawn is the same.
  Q_INVOKABLE void keep_shaped_text(QObject* text_document) const;
  // How many U+00A0 characters a chip needs for a label `label_width` wide (its icon and margins
  // take 26 more): one no-break space is (gap_width - pair_width) / 20 wide, the gap sample holding
  // twenty between two letters. A space that measures nothing, less, or no number at all gives 0
  // (there is no window yet, or the font lacks the glyph); at most `max_padding`.
  Q_INVOKABLE int chip_padding(double label_width, double gap_width, double pair_width) const;
  static constexpr int max_padding = 256;

 protected:
  void initialise() override;
};

class ToolMenuState : public Global {
  Q_OBJECT
  using Self = ToolMenuState;
  PANE_PROPERTY(float, anchor_size)
  PANE_MODEL_PROPERTY(rows)
  PANE_PROPERTY(bool, open)
  PANE_PROPERTY(float, anchor_x)
  PANE_PROPERTY(float, anchor_y)

 public:
  using Global::Global;
};

class ChatList : public Global {
  Q_OBJECT
  using Self = ChatList;
  PANE_PROPERTY(int, selected_row)
  PANE_PROPERTY(int, menu_row)
  PANE_PROPERTY(int, second_row)
  PANE_PROPERTY(bool, history_open)
  PANE_PROPERTY(QString, search_text)
  PANE_PROPERTY(int, renaming_row)
  PANE_MODEL_PROPERTY(rows)
  PANE_PROPERTY(int, deck_scope)
  // The chat that second_row named when it was set: the confirmation shows this title and deletes
  // this id, whatever the list holds at that index by the time the user confirms.
  PANE_PROPERTY(QString, second_id)
  PANE_PROPERTY(QString, second_title)
  // Likewise the chat renaming_row named when it was set: a search or a deck switch refills the
  // list under the open rename box, and the typed title belongs to this chat, not to the row that
  // now stands at that index.
  PANE_PROPERTY(QString, renaming_id)
  PANE_PROPERTY(QString, renaming_title)
  // What the open rename box holds so far (renaming_title as it opens): a box made again while
  // its chat is renamed (its row's slot made anew as the list lays out at a new size) goes on with
  // the typed title.
  PANE_PROPERTY(QString, renaming_text)
  // Counts the changes of `rows` (a new list, rows added, removed or changed): what reads a
  // record through row_record depends on it.
  PANE_PROPERTY(int, rows_revision)
  // Why the saved chats can't be listed now (chats.db can't be opened or read), as a sentence;
  // empty when they can. The empty list says this instead of "No chats".
  PANE_PROPERTY(QString, unavailable_text)

 public:
  using Global::Global;
  // Confirms the deletion: the kept chat is deleted when it is still in the list; the
  // confirmation closes either way.
  Q_INVOKABLE void confirm_delete();
  Q_INVOKABLE void cancel_delete() { set_second_row(-1); }
  // Ends the rename of `row` with the typed `text`; false, changing nothing, when `row` is not
  // the one being renamed (a commit after Escape or after another row's rename began). The kept
  // chat is renamed when the text differs from its title byte for byte and the chat is still
  // listed; the text goes on as typed.
  Q_INVOKABLE bool commit_rename(int row, const QString& text);
  // The record at `row` by its field names; empty past the end.
  Q_INVOKABLE QVariantMap row_record(int row) const;
  // The last row whose list_y is at most `y` (0 above the first), -1 for an empty list: the list
  // builds only the rows around its view.
  Q_INVOKABLE int row_at(double y) const;
  PANE_CALLBACK(delete_chat, void, QString)
  PANE_CALLBACK(open_chat, void, QString)
  PANE_CALLBACK(show_history, void)
  PANE_CALLBACK(rename_chat, void, QString, QString)

 protected:
  void initialise() override;

 private:
  void keep_second_chat();
  void keep_renaming_chat();
  // A refill under an open rename box: the box follows its chat to the chat's new row, and the
  // rename ends, sending nothing, when the chat is no longer listed.
  void follow_renaming_chat();
  // Row by row, a refill passes through lists that are neither the old nor the new one: the box
  // follows once the refill is over.
  void follow_renaming_chat_later();
  void rows_changed_now();
  void watch_rows();
  bool follow_pending_ = false;
  QMetaObject::Connection rows_reset_;
  QMetaObject::Connection rows_removed_;
  QMetaObject::Connection rows_inserted_;
  QMetaObject::Connection rows_changed_;
  // The row's `field` text, or none when the model has no such row or field.
  std::optional<QString> row_text(int row, const QByteArray& field) const;
  bool has_chat(const QString& id) const;
};

class ChatHistoryMetrics : public Global {
  Q_OBJECT
  using Self = ChatHistoryMetrics;
  PANE_PROPERTY(float, group_header_height)
  PANE_PROPERTY(float, row_height)

 public:
  using Global::Global;

 protected:
  void initialise() override;
};

class ModelPickerState : public Global {
  Q_OBJECT
  using Self = ModelPickerState;
  PANE_PROPERTY(QString, chip_label)
  PANE_PROPERTY(QString, agent_name)
  PANE_PROPERTY(QString, threshold_help)
  PANE_PROPERTY(QString, threshold_placeholder)
  PANE_PROPERTY(bool, threshold_editable)
  PANE_PROPERTY(QString, step_limit_help)
  PANE_PROPERTY(bool, step_limit_shown)
  PANE_PROPERTY(QString, step_limit_hint)
  PANE_PROPERTY(QString, threshold_text)
  PANE_PROPERTY(QString, step_limit_text)
  PANE_PROPERTY(bool, key_field_shown)
  PANE_PROPERTY(QString, list_empty_text)
  PANE_PROPERTY(QString, new_chat_notice)
  PANE_PROPERTY(int, selected_agent)
  PANE_PROPERTY(int, selected_model_row)
  // The index into `effort_choices` of the chat's effort: 0 "Auto", k the model's k-th effort.
  PANE_PROPERTY(int, selected_effort)
  PANE_MODEL_PROPERTY(agent_choices)
  PANE_MODEL_PROPERTY(model_rows)
  PANE_PROPERTY(QStringList, effort_choices)
  PANE_PROPERTY(bool, agent_entry_ok)
  PANE_PROPERTY(bool, picker_open)
  // The picker's further flags and texts, filled from the program's picker state.
  PANE_PROPERTY(bool, key_saved)
  PANE_PROPERTY(bool, chat_key_missing)
  PANE_PROPERTY(bool, settings_open)
  PANE_PROPERTY(bool, signing_in)
  // The sign-in note's sentence about the built-in model service.
  PANE_PROPERTY(QString, service_status)
  PANE_PROPERTY(QString, effort_model_name)
  PANE_PROPERTY(QString, picker_notice_text)
  PANE_PROPERTY(QString, key_store_name)
  PANE_PROPERTY(QString, tab_status_text)
  PANE_PROPERTY(QString, tab_title)
  PANE_PROPERTY(bool, openrouter_tab)

 public:
  using Global::Global;
  PANE_CALLBACK(toggle_picker, void)
  PANE_CALLBACK(open_picker, void)
  PANE_CALLBACK(close_picker, void)
  PANE_CALLBACK(move_highlight, void, int)
  PANE_CALLBACK(choose_model, void, int)
  PANE_CALLBACK(choose_row_option, void, int)
  PANE_CALLBACK(toggle_favourite, void, int)
  PANE_CALLBACK(select_agent, void, int)
  PANE_CALLBACK(show_favourites, void, bool)
  PANE_CALLBACK(search_models, void, QString)
  PANE_CALLBACK(save_api_key, void, QString)
  PANE_CALLBACK(remove_api_key, void)
  PANE_CALLBACK(set_compaction_threshold, void, QString)
  PANE_CALLBACK(set_step_limit, void, QString)
  PANE_CALLBACK(sign_in, void)
  // The selected harness's settings page shown or hidden.
  PANE_CALLBACK(show_settings, void, bool)
  // Opens the picker on the OpenRouter tab.
  PANE_CALLBACK(open_openrouter_tab, void)
  // An effort of the chat's model chosen: 0 "Auto", i the model's i-th effort.
  PANE_CALLBACK(choose_effort, void, int)

 protected:
  void initialise() override;
};

class HintState : public Global {
  Q_OBJECT
  using Self = HintState;
  PANE_PROPERTY(QString, title)
  PANE_PROPERTY(float, anchor_height)
  PANE_PROPERTY(bool, shown)
  PANE_PROPERTY(bool, expanded)
  PANE_PROPERTY(QString, text)
  PANE_PROPERTY(float, anchor_width)
  PANE_PROPERTY(float, anchor_x)
  PANE_PROPERTY(float, anchor_y)
  // The control that published the hint last; null once it is gone. The pointer's leaving one
  // control is told after its coming to the next, so a control ends only a hint of its own.
  Q_PROPERTY(QObject* source READ source WRITE set_source NOTIFY source_changed)

 public:
  using Global::Global;
  QObject* source() const { return source_; }
  void set_source(QObject* source) {
    if (source_ == source) return;
    source_ = source;
    Q_EMIT source_changed();
  }
  Q_SIGNAL void source_changed();

 private:
  QPointer<QObject> source_;
};

class PaneTheme : public Global {
  Q_OBJECT
  using Self = PaneTheme;
  PANE_PROPERTY(int, color_scheme)  // 0 unspecified, 1 dark, 2 light
  PANE_PROPERTY(QColor, text_brush)
  PANE_PROPERTY(QColor, accent_brush)
  PANE_PROPERTY(QColor, background_brush)
  // A text input's selection: its background and the selected text.
  PANE_PROPERTY(QColor, selection_brush)
  PANE_PROPERTY(QColor, selected_text_brush)

 public:
  explicit PaneTheme(QObject* parent = nullptr);

 protected:
  void initialise() override;
};

class ColorPopoverState : public Global {
  Q_OBJECT
  using Self = ColorPopoverState;
  PANE_PROPERTY(float, anchor_size)
  PANE_PROPERTY(bool, open)
  PANE_PROPERTY(int, target)
  PANE_PROPERTY(float, anchor_x)
  PANE_PROPERTY(float, anchor_y)

 public:
  using Global::Global;
};

}  // namespace pane_ui
