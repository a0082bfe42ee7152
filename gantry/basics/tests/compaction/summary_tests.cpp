/*
 * Exercises compaction from choosing what to summarize to wording the notice. plan_summary picks
 * the cut, render_transcript writes the entries before it as text into a separate request, and
 * summary_in_place instead adds the question to an existing request. Conversations come from small
 * message helpers and limits are given by hand, so no model is called. Several expected numbers
 * rest on the PolicyTable defaults and change with them.
 */
#include "gantry/basics/compaction/summary.h"

#include <gtest/gtest.h>

#include "gantry/memory/compaction.h"

namespace {

namespace cp = gantry_basics::compaction;
namespace msg = gantry_core::completion::message;
using cp::ModelLimits;
using cp::SummaryTrigger;
using gantry_core::conversation::Conversation;

std::shared_ptr<const msg::Message> summary_user_text(std::string text) {
  return std::make_shared<const msg::Message>(
      msg::Message::user({msg::Text{std::move(text), {}, {}}}));
}
std::shared_ptr<const msg::Message> reply_text(std::string text) {
  return std::make_shared<const msg::Message>(
      msg::Message::assistant(msg::AssistantMessage{{msg::Text{std::move(text), {}, {}}}, {}, {}}));
}
// The id given here must be given to summary_read_result too: it ties a result to its call, and
// the choice of cut depends on that pairing.
std::shared_ptr<const msg::Message> summary_read_call(std::string id, std::string path) {
  return std::make_shared<const msg::Message>(msg::Message::assistant(msg::AssistantMessage{
      {msg::ToolCall{
          msg::CallId::provider(id), msg::ToolFunction{"read", {{"path", path}}, {}}, {}}},
      {},
      {}}));
}
std::shared_ptr<const msg::Message> summary_read_result(std::string id, std::string text) {
  return std::make_shared<const msg::Message>(msg::Message::user({msg::ToolResult{
      msg::CallId::provider(id), "read", {msg::Text{std::move(text), {}, {}}}, false}}));
}

Conversation of(std::vector<std::shared_ptr<const msg::Message>> messages) {
  return gantry_core::conversation::conversation_from_messages(std::move(messages));
}

TEST(SummaryPlan, keeps_a_tail_that_never_splits_a_call_from_its_result) {
  // Entries: 0 user, 1 read b, 2 result, 3 read a, 4 result (newest).
  const Conversation conversation =
      of({summary_user_text("go"), summary_read_call("1", "b.txt"), summary_read_result("1", "B"),
          summary_read_call("2", "a.txt"), summary_read_result("2", "A")});
  struct Case {
    const char* what;
    SummaryTrigger trigger;
    std::uint64_t keep;
    std::optional<std::size_t> cut;  // none: nothing to summarize
  };
  // Entry 4 is a result, so keeping it means keeping its call, entry 3. An asked or outgrew plan
  // can cut there, whereas near_window gives no plan when everything fits the tail. With 14 the
  // tail reaches result 2 and is stretched to its call, so the cut is 1.
  const Case cases[] = {
      {"asked with 0: the newest reply and its results stay", SummaryTrigger::asked(""), 0, 3},
      {"near the window, all within the tail: nothing", SummaryTrigger::near_window(), 100000, {}},
      {"outgrew, all within the tail: the newest reply alone", SummaryTrigger::outgrew(), 100000,
       3},
      {"a small tail goes on past a result to its call", SummaryTrigger::near_window(), 14, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cp::PolicyTable policy;
    policy.keep_recent = c.keep;
    policy.keep_asked = c.keep;
    const auto plan = cp::plan_summary(conversation, policy, c.trigger, ModelLimits{});
    ASSERT_EQ(plan.has_value(), c.cut.has_value());
    if (!plan) continue;
    EXPECT_EQ(plan->cut, *c.cut);
    EXPECT_EQ(plan->first_kept, conversation.meta[*c.cut].id);
  }
  // The read paths of the summarized calls travel with the summary.
  cp::PolicyTable policy;
  policy.keep_asked = 0;
  const auto plan = cp::plan_summary(conversation, policy, SummaryTrigger::asked(""), {});
  ASSERT_TRUE(plan);
  // The cut is 3, so only the call for b.txt is summarized; a.txt is read by entry 3, which stays,
  // and its path must not appear.
  EXPECT_EQ(plan->state.tracked,
            (std::vector<gantry_memory::TrackedSet>{{"read-files", {"b.txt"}}}));
}

std::string question_of(const cp::Transcript& transcript) {
  const auto& user = std::get<msg::Message::User>(transcript.request.history.messages[0]->value);
  return std::get<msg::Text>(user.content[0]).text;
}

TEST(SummaryTranscript, budgets_follow_the_window_and_the_trigger) {
  const std::string long_text(500000, 'a');
  const Conversation conversation =
      of({summary_user_text(long_text), reply_text("ok"), summary_user_text("more")});
  struct Case {
    const char* what;
    ModelLimits limits;
    SummaryTrigger trigger;
    std::optional<std::uint64_t> max_tokens;
    std::uint64_t budget;  // bytes of transcript kept
  };
  // The known-window budgets equal 3 * (200000 - 32000 - 16384) = 454848 for near_window and 3 *
  // (100000 - 32000 - 16384) = 154848 for outgrew, as if with half the window. 32000 and 16384 are
  // the default summary_tokens and reserve. With no window the budget is the default
  // unknown_window_chars, and max_tokens stays empty.
  const Case cases[] = {
      {"window known", {200000, {}, {}}, SummaryTrigger::outgrew(), 32000, 154848},
      {"window known, near", {200000, {}, {}}, SummaryTrigger::near_window(), 32000, 454848},
      {"window unknown", {}, SummaryTrigger::outgrew(), {}, 400000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cp::PolicyTable policy;
    policy.keep_recent = 0;
    auto made = cp::render_transcript(conversation, policy, c.trigger, c.limits, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<cp::Transcript>(made));
    const auto& transcript = std::get<cp::Transcript>(made);
    EXPECT_EQ(transcript.request.request->max_tokens, c.max_tokens);
    EXPECT_EQ(transcript.request.prompt.base, cp::default_system_prompt);
    const std::string question = question_of(transcript);
    // The newest entry, `more`, is kept, so it isn't part of this text, which has 8 + 500000 + 2 +
    // 15 = 500025 bytes.
    const std::string full = "[User]: " + long_text + "\n\n[Assistant]: ok";
    // The beginning is dropped and the newest bytes stay. For outgrew the note says 500025 -
    // 154848 = 345177.
    const std::string head = "<conversation>\n[\u2026 " + std::to_string(full.size() - c.budget) +
                             " earlier characters left out]\n";
    ASSERT_TRUE(question.starts_with(head)) << question.substr(0, 80);
    const std::string tail = "\n</conversation>\n\n" + std::string(cp::default_initial_prompt);
    EXPECT_EQ(question.find(tail), head.size() + c.budget);
    // The limit of 32000 is worded into the question even in the unknown-window case, where
    // max_tokens is left empty.
    EXPECT_TRUE(question.ends_with(std::string(cp::default_format_prompt) +
                                   "\n\nKeep it under 32000 tokens: a longer answer is cut off "
                                   "and thrown away."));
  }
}

TEST(SummaryTranscript, renders_entries_with_cut_snippets_and_the_previous_summary) {
  Conversation conversation = of({summary_user_text("old"), reply_text("older")});
  // With no entry to keep, the summary replaces both old messages and becomes entry 0, so the
  // entries added next start at 1.
  gantry_memory::compaction_summary_message(conversation, std::nullopt, {"Earlier work.", {}});
  std::vector<gantry_core::conversation::Entry> entries;
  for (auto message : {summary_user_text("fix it"), summary_read_call("1", "a.txt"),
                       summary_read_result("1", std::string(5000, 'x')), reply_text("done")}) {
    entries.push_back({{}, {}, {}, message});
  }
  gantry_core::conversation::add_stop_note(conversation, std::move(entries));
  // The end index is exclusive: 1 to 4 covers the question, the call and the result, but not
  // `done`. The result has 5000 characters, so 2000 are shown and 3000 counted as left out.
  EXPECT_EQ(cp::transcript_text(conversation, 1, 4, 2000),
            "[User]: fix it\n\n[Assistant tool call]: read({\"path\":\"a.txt\"})\n\n"
            "[Tool result]: " +
                std::string(2000, 'x') + "\n[\u2026 3000 more characters]");
  cp::PolicyTable policy;
  policy.keep_asked = 0;
  auto made = cp::render_transcript(conversation, policy, SummaryTrigger::asked("the paths"), {},
                                    std::nullopt);
  ASSERT_TRUE(std::holds_alternative<cp::Transcript>(made));
  const std::string question = question_of(std::get<cp::Transcript>(made));
  // An earlier summary stays out of the conversation block and switches the instruction from the
  // initial to the update prompt. The focus goes between that prompt and the format text, which
  // begins with `Use exactly`.
  EXPECT_NE(question.find("</conversation>\n\n<previous-summary>\nEarlier work.\n"
                          "</previous-summary>\n\n" +
                          std::string(cp::default_update_prompt) +
                          "\n\nAdditional focus: the paths\n\nUse exactly"),
            std::string::npos);
}

TEST(SummaryInPlace, asks_at_the_cut_when_the_answer_fits) {
  const Conversation history =
      of({summary_user_text("a"), reply_text("b"), summary_user_text("c"), reply_text("d")});
  gantry_core::completion::CompletionRequest settings;
  const auto base = gantry_ecs::turn::ModelRequest::make(history, "sys", settings);
  struct Case {
    const char* what;
    cp::InPlaceForm form;
    ModelLimits limits;
    std::string focus;
    cp::InPlace result;
    std::size_t entries;  // of the rewritten history, question included
    std::optional<std::uint64_t> max_tokens;
  };
  // The id is read differently by kind. Summary stops before the entry it names, so entry 2 leaves
  // `a` and `b` plus the question, 3 entries. Notes includes the entry it names, so entry 1 also
  // gives 3. Without an id all four stay, making 5. The 8000 in the limits lowers the answer from
  // the default 32000.
  const Case cases[] = {
      {"summary keeping entry 2",
       {cp::InPlaceForm::Kind::Summary, history.meta[2].id},
       {200000, {}, {}},
       "",
       cp::InPlace::Applied,
       3,
       32000},
      {"summary of everything, unknown window",
       {cp::InPlaceForm::Kind::Summary, {}},
       {},
       "x",
       cp::InPlace::Applied,
       5,
       {}},
      {"notes through entry 1",
       {cp::InPlaceForm::Kind::Notes, history.meta[1].id},
       {200000, {}, 8000},
       "",
       cp::InPlace::Applied,
       3,
       8000},
      {"the entry is gone",
       {cp::InPlaceForm::Kind::Summary, 999},
       {},
       "",
       cp::InPlace::NotApplicable,
       4,
       {}},
      {"no room for an answer",
       {cp::InPlaceForm::Kind::Summary, {}},
       {4200, {}, {}},
       "",
       cp::InPlace::WouldNotFit,
       4,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // summary_in_place rewrites the request it is given, so each case works on its own copy.
    auto request = base;
    const cp::PolicyTable policy;
    EXPECT_EQ(cp::summary_in_place(request, c.form, policy.prompts, policy, c.focus, std::nullopt,
                                   c.limits, 1.0),
              c.result);
    // Checked for the refused cases too: 4 entries there means no question was added and nothing
    // was cut.
    ASSERT_EQ(request.history.messages.size(), c.entries);
    if (c.result != cp::InPlace::Applied) continue;
    EXPECT_EQ(request.request->max_tokens, c.max_tokens);
    const auto& user = std::get<msg::Message::User>(request.history.messages.back()->value);
    const std::string& question = std::get<msg::Text>(user.content[0]).text;
    const bool notes = c.form.kind == cp::InPlaceForm::Kind::Notes;
    EXPECT_TRUE(question.starts_with(notes ? policy.prompts.notes : policy.prompts.in_place));
    EXPECT_EQ(question.find("Additional focus: x") != std::string::npos, !c.focus.empty());
    EXPECT_EQ(request.history.meta.back().author, gantry_memory::compaction_author());
  }
}

}  // namespace

#include "gantry/basics/compaction/apply.h"

namespace {

TEST(SummaryNotice, names_what_was_summarized_and_kept) {
  // A single kept message is named without a number and in the singular. 1234 tokens become 1.2k,
  // while 10 is written out.
  EXPECT_EQ(cp::summary_notice_text(1, 10, 1, 1234, 1300),
            "Compacted 1 message (about 10 tokens) into a summary and kept the newest message "
            "(about 1.2k tokens) as it was; the model now gets about 1.3k tokens of conversation.");
  // Zero takes the plural, and a round 20000 is shown as 20k, not 20.0k; 900 stays in full.
  EXPECT_EQ(cp::summary_notice_text(12, 20000, 0, 0, 900),
            "Compacted 12 messages (about 20k tokens) into a summary and kept the newest 0 "
            "messages (about 0 tokens) as they were; the model now gets about 900 tokens of "
            "conversation.");
}

}  // namespace
