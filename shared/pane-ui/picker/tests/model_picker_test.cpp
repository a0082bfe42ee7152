/*
 * Drives the model picker through the callbacks of its state object and checks both the properties
 * it shows and the commands it queues. The fixture binds a picker to a fresh globals block with a
 * recording sender, then applies a hand-built snapshot; without that snapshot the picker has no
 * rows to act on. Tests change the picker by applying an edited snapshot or by writing into its
 * fields directly. Row numbers count headings as well as models, and tab 0 is Favourites, so
 * harness tabs start at 1. Separate tests check the short text functions without a picker.
 */
#include "pane_ui/model_picker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"

namespace pane_ui {
namespace {

// Keeps the commands in the order they were sent, so a test can read the newest with back() and
// prove that nothing was queued by comparing sizes.
class RecordingSender final : public PaneCommandSender {
 public:
  void send(PaneCommand command) override { sent.push_back(std::move(command)); }
  std::vector<PaneCommand> sent;
};

// Leaves provider, context, price and description at their defaults; the row detail test fills
// those in itself.
PickerModel model(HarnessKind kind, std::string id, std::string name,
                  std::vector<std::string> efforts = {}) {
  PickerModel m;
  m.kind = kind;
  m.id = std::move(id);
  m.name = std::move(name);
  m.efforts = std::move(efforts);
  return m;
}

// An empty model_id matches the own agent's "Default" model, whose id is empty too. For key_state
// the tests use 0 where the OpenRouter key is missing and 1 where it is saved.
PickerHarness harness_of(HarnessKind kind, std::string model_id = {}, std::string effort = {},
                         std::uint8_t key_state = 2) {
  PickerHarness h;
  h.kind = kind;
  h.model_id = std::move(model_id);
  h.effort = std::move(effort);
  h.key_state = key_state;
  return h;
}

// The tab order here fixes the numbers used throughout: select_agent(1) is the own agent, 2
// OpenRouter, 3 Claude Code, 4 Codex and 5 OpenCode. The harnesses are listed in the same order
// but from zero, so harnesses->at(2) is Claude Code. Moving an entry in either list breaks tests
// that use these positions.
PickerSnapshot snapshot() {
  PickerSnapshot s;
  s.tab_kinds = {harness::own_agent, harness::openrouter, harness::claude_code, harness::codex,
                 harness::opencode};
  s.harnesses = {harness_of(harness::own_agent, "", "high"),
                 harness_of(harness::openrouter, "", "", 1), harness_of(harness::claude_code),
                 harness_of(harness::codex), harness_of(harness::opencode)};
  // Only "Default" and "Claude Opus" take efforts. Claude Haiku has none on purpose: the tests
  // rely on it to show that an effort is dropped.
  s.models = {model(harness::own_agent, "", "Default", {"low", "medium", "high"}),
              model(harness::own_agent, "fast", "Fast"),
              model(harness::openrouter, "acme/one", "Acme One"),
              model(harness::claude_code, "claude-opus", "Claude Opus", {"low", "high"}),
              model(harness::claude_code, "claude-haiku", "Claude Haiku"),
              model(harness::codex, "gpt-5", "GPT-5"),
              model(harness::opencode, "opencode/big", "Big")};
  s.key_store_name = "Windows Credential Manager";
  return s;
}

class PickerTest : public ::testing::Test {
 protected:
  // The block has to be initialised before the picker is bound to it, and the snapshot can only be
  // applied to a bound picker.
  void SetUp() override {
    block_.initialise();
    picker_ = bind_model_picker(block_, nullptr, sender_);
    apply_picker_snapshot(*picker_, snapshot());
  }
  ModelPickerState& state() { return *block_.model_picker_state(); }
  // Headings are included, so a position in this list is also the row number that choose_model()
  // and toggle_favourite() take.
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const ModelListItem& row : picker_->model_rows->rows())
      out.push_back(row.title.toStdString());
    return out;
  }

  // Members are destroyed in reverse order, so picker_ lets go of its share first and the block it
  // was bound to goes last.
  SharedGlobals block_;
  std::shared_ptr<RecordingSender> sender_ = std::make_shared<RecordingSender>();
  SharedModelPicker picker_;
};

TEST_F(PickerTest, opening_shows_the_chats_harness_and_its_efforts) {
  state().toggle_picker();
  EXPECT_TRUE(state().picker_open());
  ASSERT_EQ(sender_->sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<command::RefreshModels>(sender_->sent[0]));
  // Tab 1, not 0: opening goes to the tab of the chat's own harness, and Favourites holds place 0.
  EXPECT_EQ(state().selected_agent(), 1);
  EXPECT_EQ(state().tab_title(), QStringLiteral("Corvella"));
  EXPECT_EQ(titles(), (std::vector<std::string>{"Default", "Fast"}));
  EXPECT_EQ(state().selected_model_row(), 0);
  EXPECT_EQ(state().chip_label(), QStringLiteral("Corvella · High"));
  EXPECT_EQ(state().effort_choices(), (QStringList{"Auto", "Low", "Med", "High"}));
  // "Auto" is put before the model's own efforts, so "high", the third of them, has index 3.
  EXPECT_EQ(state().selected_effort(), 3);
  EXPECT_EQ(state().effort_model_name(), QStringLiteral("Default"));

  // Index 0 is "Auto", which is sent as an empty effort. The chip then drops its effort part at
  // once, with no new snapshot applied.
  state().choose_effort(0);
  EXPECT_EQ(std::get<command::ChooseModel>(sender_->sent.back()),
            (command::ChooseModel{"", "", harness::own_agent}));
  EXPECT_EQ(state().selected_effort(), 0);
  EXPECT_EQ(state().chip_label(), QStringLiteral("Corvella"));
  const std::size_t sent = sender_->sent.size();
  // The four choices have indexes 0 to 3, so 4 is the first one past the end; neither it nor -1
  // may queue a command.
  state().choose_effort(4);
  state().choose_effort(-1);
  EXPECT_EQ(sender_->sent.size(), sent);
  EXPECT_TRUE(state().picker_open());
  state().toggle_picker();
  EXPECT_FALSE(state().picker_open());
}

// Binds a second picker on a block of its own and applies no snapshot, because the fixture's
// picker already has one. Index 0 is then out of range for efforts and for rows alike.
TEST_F(PickerTest, nothing_before_the_first_snapshot) {
  SharedGlobals block;
  block.initialise();
  auto sender = std::make_shared<RecordingSender>();
  SharedModelPicker picker = bind_model_picker(block, nullptr, sender);
  block.model_picker_state()->choose_effort(0);
  block.model_picker_state()->choose_model(0);
  block.model_picker_state()->toggle_favourite(0);
  EXPECT_TRUE(sender->sent.empty());
  EXPECT_FALSE(find_model_entry(*picker, harness::own_agent, ""));
}

TEST_F(PickerTest, tabs_are_kept_by_kind_over_a_new_snapshot) {
  state().select_agent(3);  // Claude Code
  PickerSnapshot next = snapshot();
  // Claude Code moves from the third harness tab to the first, so the selection has to follow the
  // kind from 3 to 1; keeping the number would leave it past the last tab.
  next.tab_kinds = {harness::claude_code, harness::own_agent};
  apply_picker_snapshot(*picker_, next);
  EXPECT_EQ(picker_->selected_tab, 1u);
  EXPECT_EQ(state().tab_title(), QStringLiteral("Claude Code"));
  // With the selected kind gone from the tabs, the selection falls back to Favourites.
  next.tab_kinds = {harness::own_agent};
  apply_picker_snapshot(*picker_, next);
  EXPECT_EQ(state().tab_title(), QStringLiteral("Favourites"));
}

// Each case lists the headings and rows expected from all harnesses together. A "Use" row appears
// when the text could be a model id that is not listed: "GPT-5" gets none because "gpt-5" exists,
// while "a/b/c" is offered under both OpenRouter and OpenCode.
TEST_F(PickerTest, search_across_harnesses_with_typed_ids) {
  struct Case {
    std::string search;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"claude", {"Claude Code", "Claude Opus", "Claude Haiku"}},
      {"claude opus", {"Claude Code", "Claude Opus"}},
      {"Claude-Opus-9", {"Claude Code", "Use “Claude-Opus-9”"}},
      {"GPT-5", {"Codex", "GPT-5"}},
      {"a/b/c", {"OpenRouter", "Use “a/b/c”", "OpenCode", "Use “a/b/c”"}},
      {"a/b", {"OpenRouter", "Use “a/b”"}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    // The added spaces show that the search is trimmed before matching and before it is quoted in
    // a "Use" row.
    state().search_models(QString::fromStdString("  " + c.search + " "));
    EXPECT_EQ(titles(), c.titles) << c.search;
  }
  state().search_models(QStringLiteral("Claude-Opus-9"));
  const ModelListItem typed = picker_->model_rows->rows().back();
  // Kind 2 marks a row made from the typed text instead of a listed model.
  EXPECT_EQ(typed.kind, 2);
  EXPECT_EQ(typed.detail, QStringLiteral("Claude Code model id"));
  // Row 0 is the heading "Claude Code", so the highlight starts on the first row that can be
  // chosen.
  EXPECT_EQ(state().selected_model_row(), 1);
  state().choose_model(1);
  // The id is sent with the capitals as typed, although matching ignores case.
  EXPECT_EQ(std::get<command::ChooseModel>(sender_->sent.back()),
            (command::ChooseModel{"Claude-Opus-9", "", harness::claude_code}));
  state().search_models(QStringLiteral("nothing"));
  EXPECT_EQ(state().list_empty_text(), QStringLiteral("No models match “nothing”."));
}

// A harness that is not installed says so once, in its tab's status line; its empty list
// does not say it again.
TEST_F(PickerTest, an_uninstalled_harness_tells_its_status_once) {
  PickerSnapshot missing = snapshot();
  // With no Codex models left, the tab's list is empty and its empty text can be checked beside
  // the status line.
  std::erase_if(missing.models, [](const PickerModel& m) { return m.kind == harness::codex; });
  for (PickerHarness& h : missing.harnesses) {
    if (h.kind == harness::codex) h.status_text = "Codex isn't installed on this computer.";
  }
  apply_picker_snapshot(*picker_, missing);
  state().open_picker();
  state().select_agent(4);  // Codex
  EXPECT_EQ(state().tab_status_text(), QStringLiteral("Codex isn't installed on this computer."));
  EXPECT_TRUE(titles().empty());
  EXPECT_EQ(state().list_empty_text(), QStringLiteral("No models."));
}

TEST_F(PickerTest, favourites_and_the_highlight) {
  state().open_picker();
  state().select_agent(0);
  EXPECT_TRUE(titles().empty());
  EXPECT_EQ(state().list_empty_text(),
            QStringLiteral("Star a model with the star beside it to keep it here."));
  state().select_agent(3);  // Claude Code: Opus, Haiku
  state().toggle_favourite(1);
  EXPECT_EQ(std::get<command::SetFavorite>(sender_->sent.back()),
            (command::SetFavorite{"claude-haiku", true, harness::claude_code}));
  // The star changes on the row at once, without waiting for a snapshot that confirms the command.
  EXPECT_TRUE(picker_->model_rows->rows().at(1).favourite);
  state().select_agent(0);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Claude Code", "Claude Haiku"}));
  // A step far past the top stops at row 1, the first model, instead of leaving the list or
  // landing on the heading.
  state().move_highlight(-5);
  EXPECT_EQ(state().selected_model_row(), 1);  // the heading is never highlighted
  // Taking out the last favourite of a harness removes its heading too, so the list ends up empty
  // and not with a lone title.
  state().toggle_favourite(1);
  EXPECT_EQ(std::get<command::SetFavorite>(sender_->sent.back()).favorite, false);
  EXPECT_TRUE(titles().empty());
}

TEST_F(PickerTest, choosing_a_model_keeps_only_an_effort_it_takes) {
  // Gives Claude Code an effort that Opus takes and Haiku does not; the command below must carry
  // an empty effort, not "high".
  picker_->harnesses->at(2).effort = "high";
  state().select_agent(3);
  state().choose_model(1);  // Claude Haiku takes no efforts
  EXPECT_EQ(std::get<command::ChooseModel>(sender_->sent.back()),
            (command::ChooseModel{"claude-haiku", "", harness::claude_code}));
  EXPECT_EQ(state().chip_label(), QStringLiteral("Claude Code · Claude Haiku"));
  EXPECT_FALSE(state().picker_open());
}

TEST_F(PickerTest, settings_texts_by_tab) {
  // The values are written straight into the bound picker, so no command is involved; 300,000 is
  // shown in its short form, "300K".
  picker_->harnesses->at(2).compaction_threshold = 300'000;
  picker_->harnesses->at(2).step_limit = 40;
  state().select_agent(3);
  EXPECT_EQ(state().threshold_text(), QStringLiteral("300K"));
  EXPECT_EQ(state().step_limit_text(), QStringLiteral("40"));
  EXPECT_EQ(state().threshold_placeholder(), QStringLiteral("Claude Code's own choice"));
  EXPECT_TRUE(state().step_limit_shown());
  EXPECT_EQ(state().step_limit_hint(), QStringLiteral("16"));
  // The text is trimmed but not turned into a number: the command carries "1.5M" as typed.
  state().set_compaction_threshold(QStringLiteral(" 1.5M "));
  EXPECT_EQ(std::get<command::SetCompactAt>(sender_->sent.back()),
            (command::SetCompactAt{"1.5M", harness::claude_code}));
  state().select_agent(5);  // OpenCode
  EXPECT_FALSE(state().threshold_editable());
  EXPECT_FALSE(state().step_limit_shown());
  EXPECT_TRUE(state().threshold_placeholder().isEmpty());
  // Favourites belongs to no harness, so there is nothing a step limit could apply to and no
  // command is queued.
  state().select_agent(0);
  const std::size_t sent = sender_->sent.size();
  state().set_step_limit(QStringLiteral("5"));
  EXPECT_EQ(sender_->sent.size(), sent);
}

TEST_F(PickerTest, the_openrouter_key_goes_only_into_its_command) {
  state().open_openrouter_tab();
  EXPECT_TRUE(state().openrouter_tab());
  EXPECT_TRUE(state().key_saved());
  // Blank input counts as no key and leads to a notice. In the next call the spaces and the line
  // break around the key are cut off before it is sent.
  state().save_api_key(QStringLiteral("   "));
  EXPECT_EQ(state().picker_notice_text(), QStringLiteral("Paste your OpenRouter key first."));
  const QString key = QStringLiteral("sk-or-secret-123");
  state().save_api_key(QStringLiteral("  ") + key + QStringLiteral("\n"));
  EXPECT_EQ(std::get<command::SaveOpenRouterKey>(sender_->sent.back()).key, key.toStdString());
  EXPECT_STREQ(command_name(sender_->sent.back()), "SaveOpenRouterKey");
  // No property of the picker holds it.
  const QMetaObject* meta = state().metaObject();
  // Starts after QObject's own properties and reads the rest through the meta-object, so a
  // property added later is covered without changing this test.
  for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
    const QVariant value = meta->property(i).read(&state());
    EXPECT_FALSE(value.toString().contains(key)) << meta->property(i).name();
    // A list with several entries has no plain string form in QVariant, so lists are joined and
    // searched separately.
    EXPECT_FALSE(value.toStringList().join(' ').contains(key)) << meta->property(i).name();
  }
  EXPECT_EQ(picker_->notice.find("sk-or"), std::string::npos);
}

TEST_F(PickerTest, a_missing_key_and_the_new_chat_warning) {
  PickerSnapshot next = snapshot();
  // Position 1 is OpenRouter; 0 takes its key away, which makes the key field appear.
  next.harnesses[1].key_state = 0;
  next.chat_kind = harness::claude_code;
  apply_picker_snapshot(*picker_, next);
  // The warning is about leaving a chat that already has messages, so the picker is told that this
  // one does.
  picker_->chat_has_messages = [] { return true; };
  state().open_openrouter_tab();
  EXPECT_TRUE(state().key_field_shown());
  EXPECT_FALSE(state().key_saved());
  EXPECT_EQ(
      state().new_chat_notice(),
      QStringLiteral("This chat is on Claude Code: choosing one of these starts a new chat."));
  // A search lists rows of several harnesses, so the warning speaks of another provider's model
  // instead of "one of these".
  state().search_models(QStringLiteral("o"));
  EXPECT_EQ(
      state().new_chat_notice(),
      QStringLiteral(
          "This chat is on Claude Code: choosing another provider's model starts a new chat."));
  // Now the chat itself is on the harness without a key, and the chip says so in place of a model
  // name.
  next.chat_kind = harness::openrouter;
  apply_picker_snapshot(*picker_, next);
  EXPECT_EQ(state().chip_label(), QStringLiteral("No API key"));
  EXPECT_TRUE(state().chat_key_missing());
}

// The short form is used only where one decimal gives the exact count: 1,500 is "1.5K" but 1,550
// stays "1550". 1,050,000 would need two decimals in millions, so it becomes "1050K".
// context_text() differs in that it rounds.
TEST(PickerTexts, token_counts) {
  const std::pair<std::uint32_t, std::string> cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1K"},
      {1500, "1.5K"},
      {1550, "1550"},
      {20'000, "20K"},
      {128'000, "128K"},
      {128'500, "128.5K"},
      {200'000, "200K"},
      {1'000'000, "1M"},
      {1'500'000, "1.5M"},
      {1'050'000, "1050K"},
      {1'048'576, "1048576"},
      {1'234'567, "1234567"},
  };
  for (const auto& [count, text] : cases)
    EXPECT_EQ(format_token_count(count), text) << count;
}

// Context sizes are rounded, so 131,072 reads "131K". The multiples use a basis of 0.5, which
// makes 4.9 into 9.8 with a decimal and 6 into a whole 12.
TEST(PickerTexts, context_windows_and_prices) {
  const std::pair<std::uint32_t, std::string> contexts[] = {
      {500, "500"},      {128'000, "128K"},   {131'072, "131K"},
      {1'048'576, "1M"}, {1'500'000, "1.5M"}, {2'000'000, "2M"},
  };
  for (const auto& [tokens, text] : contexts)
    EXPECT_EQ(context_text(tokens), text) << tokens;
  const std::pair<double, std::string> prices[] = {
      {0, "Free"},      {-1, "Free"},     {0.05, "$0.05/M"},
      {0.1, "$0.10/M"}, {2.5, "$2.50/M"}, {15, "$15/M"},
  };
  for (const auto& [price, text] : prices)
    EXPECT_EQ(price_text(price), text) << price;
  const std::pair<double, std::string> credits[] = {
      {0.5, "1× credits"},
      {1.25, "2.5× credits"},
      {4.9, "9.8× credits"},
      {6, "12× credits"},
  };
  for (const auto& [price, text] : credits)
    EXPECT_EQ(credits_text(price, 0.5), text) << price;
}

// Ids are matched exactly, so "High" is no known id and comes back unchanged, as "turbo" does.
TEST(PickerTexts, effort_labels) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "Auto"},      {"minimal", "Min"}, {"low", "Low"},
      {"medium", "Med"}, {"high", "High"},   {"xhigh", "X-high"},
      {"max", "Max"},    {"High", "High"},   {"turbo", "turbo"},
  };
  for (const auto& [id, label] : cases)
    EXPECT_EQ(effort_label(id), label) << id;
}

TEST_F(PickerTest, row_details_from_provider_context_and_price) {
  PickerSnapshot next = snapshot();
  PickerModel rich = model(harness::own_agent, "rich", "Rich");
  rich.provider = "Acme";
  rich.context_tokens = 200'000;
  rich.price = 1.0;
  rich.takes_images = true;
  PickerModel described = model(harness::openrouter, "d/x", "Described");
  described.description = "Our pick";
  described.price = 3;
  PickerModel priced = model(harness::openrouter, "p/x", "Priced");
  priced.price = 0.5;
  priced.provider = "P";
  // The new models go at the end so that position 1 is still "Fast" when its price is set below.
  next.models.push_back(rich);
  next.models.push_back(described);
  next.models.push_back(priced);
  next.models[1].price = 0.5;  // Fast: the credits basis
  apply_picker_snapshot(*picker_, next);
  state().open_picker();
  // The price of 1.0 over the basis of 0.5 gives "2×". The own agent shows prices as credits,
  // while OpenRouter rows show dollars.
  EXPECT_EQ(picker_->model_rows->rows().at(2).detail, QStringLiteral("Acme · 200K · 2× credits"));
  EXPECT_TRUE(picker_->model_rows->rows().at(2).accepts_images);
  state().select_agent(2);
  // A description takes the place of the other parts: the price of 3 does not appear.
  EXPECT_EQ(picker_->model_rows->rows().at(1).detail, QStringLiteral("Our pick"));
  EXPECT_EQ(picker_->model_rows->rows().at(2).detail, QStringLiteral("P · $0.50/M"));
}

}  // namespace
}  // namespace pane_ui

namespace pane_ui {
namespace {

// The handlers of the picker's callbacks: what each queues and leaves.
TEST_F(PickerTest, toggling_twice_queues_one_refresh_and_closes_again) {
  // The second toggle only closes, so one refresh is all that the pair may queue.
  state().toggle_picker();
  state().toggle_picker();
  ASSERT_EQ(sender_->sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<command::RefreshModels>(sender_->sent[0]));
  EXPECT_FALSE(state().picker_open());
}

TEST_F(PickerTest, the_openrouter_tab_opens_on_tab_zero_when_there_is_none) {
  PickerSnapshot without = snapshot();
  std::erase(without.tab_kinds, harness::openrouter);
  apply_picker_snapshot(*picker_, without);
  state().open_openrouter_tab();
  EXPECT_TRUE(state().picker_open());
  EXPECT_EQ(state().selected_agent(), 0);
  state().close_picker();
  apply_picker_snapshot(*picker_, snapshot());
  state().open_openrouter_tab();
  EXPECT_EQ(state().selected_agent(), 2);
  // The two openings account for both commands; closing the picker and applying a snapshot queue
  // none.
  EXPECT_EQ(sender_->sent.size(), 2u);
}

TEST_F(PickerTest, rows_that_name_no_model_queue_nothing_and_keep_the_picker_open) {
  state().open_picker();
  state().search_models(QStringLiteral("claude"));  // a heading first, then two rows
  ASSERT_EQ(titles(), (std::vector<std::string>{"Claude Code", "Claude Opus", "Claude Haiku"}));
  const std::size_t sent = sender_->sent.size();
  // Row 0 is the heading, 3 is the first row past the end of the three, and -1 is what an absent
  // highlight passes on.
  for (int row : {0, -1, 3, 1000}) {
    SCOPED_TRACE(row);
    state().choose_model(row);
    state().toggle_favourite(row);
    EXPECT_EQ(sender_->sent.size(), sent);
    EXPECT_TRUE(state().picker_open());
  }
  state().choose_model(2);
  EXPECT_EQ(std::get<command::ChooseModel>(sender_->sent.back()),
            (command::ChooseModel{"claude-haiku", "", harness::claude_code}));
  EXPECT_FALSE(state().picker_open());
}

TEST_F(PickerTest, a_favourite_kept_twice_goes_at_once_and_kinds_keep_theirs_apart) {
  PickerSnapshot twice = snapshot();
  twice.models.push_back(model(harness::codex, "claude-opus", "Claude Opus on Codex"));
  // The Claude Code entry is listed twice and the Codex one shares its id, so a removal has to
  // compare both kind and id and take out every match.
  twice.favourites = {{harness::claude_code, "claude-opus"},
                      {harness::codex, "claude-opus"},
                      {harness::claude_code, "claude-opus"}};
  apply_picker_snapshot(*picker_, twice);
  state().open_picker();
  state().select_agent(3);  // Claude Code: Opus, Haiku
  state().toggle_favourite(0);
  EXPECT_EQ(std::get<command::SetFavorite>(sender_->sent.back()),
            (command::SetFavorite{"claude-opus", false, harness::claude_code}));
  EXPECT_EQ(picker_->favourites, (std::vector<FavouriteModel>{{harness::codex, "claude-opus"}}));
  state().toggle_favourite(0);
  EXPECT_EQ(std::get<command::SetFavorite>(sender_->sent.back()).favorite, true);
  // Starring again adds a single entry at the end, after the Codex one that was left alone.
  EXPECT_EQ(picker_->favourites,
            (std::vector<FavouriteModel>{{harness::codex, "claude-opus"},
                                         {harness::claude_code, "claude-opus"}}));
  EXPECT_TRUE(state().picker_open());
}

TEST_F(PickerTest, showing_the_settings_clears_the_search_and_forgetting_the_key_only_queues) {
  state().open_picker();
  state().select_agent(2);
  // Written into the field directly, so that clearing it can only be the work of show_settings().
  picker_->search = "acme";
  state().show_settings(true);
  EXPECT_TRUE(picker_->search.empty());
  EXPECT_TRUE(state().settings_open());
  const std::vector<FavouriteModel> favourites = picker_->favourites;
  state().remove_api_key();
  EXPECT_TRUE(std::holds_alternative<command::RemoveOpenRouterKey>(sender_->sent.back()));
  EXPECT_TRUE(state().settings_open());
  EXPECT_EQ(picker_->favourites, favourites);
}

// Opening the picker raises the composer's callback while the picker's handler holds its state; a
// picker callback raised from there waits for the open to finish instead of running inside it.
TEST_F(PickerTest, a_callback_raised_while_a_handler_holds_the_picker_runs_after_it) {
  std::vector<std::string> order;
  block_.composer_state()->caret_moved.set_handler([&] {
    order.push_back("composer");
    EXPECT_TRUE(picker_->borrowed);
    state().search_models(QStringLiteral("haiku"));
    // Row 1 exists only once the waiting search has run, so this choice works only if the
    // callbacks are run in the order they were raised.
    state().choose_model(1);
    order.push_back(picker_->search.empty() ? "search waits" : "search ran inside");
  });
  state().toggle_picker();
  EXPECT_EQ(order, (std::vector<std::string>{"composer", "search waits"}));
  // By the time toggle_picker() returns, the state has been released and the queue of waiting
  // callbacks emptied.
  EXPECT_FALSE(picker_->borrowed);
  EXPECT_TRUE(picker_->waiting.empty());
  // The open came first (its refresh queued first); then the search, then the choice of its row.
  ASSERT_EQ(sender_->sent.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<command::RefreshModels>(sender_->sent[0]));
  EXPECT_EQ(std::get<command::ChooseModel>(sender_->sent[1]),
            (command::ChooseModel{"claude-haiku", "", harness::claude_code}));
  EXPECT_FALSE(state().picker_open());
}

TEST_F(PickerTest, callbacks_of_a_picker_that_is_gone_do_nothing) {
  // The state object belongs to the block and outlives the picker, so its callbacks can still be
  // raised and must find nothing to act on.
  picker_.reset();
  state().toggle_picker();
  state().choose_model(0);
  EXPECT_TRUE(sender_->sent.empty());
  EXPECT_FALSE(state().picker_open());
}

}  // namespace
}  // namespace pane_ui
