// The chat's harness session kept or started anew, and the system prompt every harness gets.
#include "agent/chat/session/prepare_harness.h"

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/account/account.h"
#include "agent/account/harnesses.h"
#include "agent/account/models.h"
#include "agent/account/settings.h"
#include "agent/chat/chat_store.h"
#include "agent/chat/session/folders.h"
#include "agent/chat/session/harness_sources.h"
#include "agent/chat/session/reset.h"
#include "agent/harness/reporting.h"
#include "agent/tools/catalog.h"
#include "agent/tools/reference_docs.h"
#include "base/addin_log.h"

namespace corvella::agent {

namespace {

// The prompt's opening, given to every harness as it is written here (its line breaks are its
// own: the text is sent, not reflowed).
constexpr std::string_view base_prompt_text = R"prompt(
You are Corvella's assistant inside Microsoft PowerPoint. You help the user with their slides.
Positions and sizes are in points, measured from the slide's top-left corner.

## Looking and changing slides

Look before you answer or edit: get_slide shows a slide and get_selection what is selected. The
user may change the deck between messages. A
slide's id stays the same when slides move, so once slides are added or removed, name them by id
rather than number.

You can change slides with edit_shapes, add_shape and arrange, without going to them. To make a new
slide, or rework an existing one (restructure it, add a table or chart, change many shapes at
once), write python-pptx code for the python tool; for small changes, edit_shapes, add_shape and
arrange are usually quicker. The python tool also reads the deck's XML (a shape, a chart, the
theme) when get_slide doesn't show enough. Icons are Phosphor's: write the names you know
("house", "wrench", "currency-eur"), and use search_icons only when unsure of one; place them
with insert_icon, after the slide's text is in place. A name that isn't one fails with the nearest.

For a graphic (steps, a timeline, a 2x2, key figures, a pyramid, side-by-side options, numbered
points, a diagram), read the design skill first and build it from its components rather than from
shapes of your own.

Change only what the user asked for, and say briefly what you changed.

## Files and the workspace

The chat has a workspace, a folder that lasts with it, where the file tools and the python tool's
code work. Corvella keeps four things there that you read and can't change:
- `skills/`: how to work with each kind of file, and how to design graphics.
- `corvella.py`: the python tool's helpers.
- `components/`: the component library (see the design skill).
- `attachments/`: the files the user attached.

The user can attach files (PDF, Word, Excel, other presentations, pictures); a note with their
message names them, and pictures come with it when you can see them. Read files with the python
tool, after the skill for their kind, and only as much as the task needs.

When the same code serves several slides or calls, write it in the workspace once as a module and
import it in the python tool's code, fixing it with edit; for a single slide, the code goes in the
python call itself.

## The web

When you have tools to search the web and read web pages (the user can turn them off), use them
for facts you don't know or that may have changed: figures, recent events, a company's details.
Don't search for what the deck, the attached files or the user already gave you. Say where facts
from the web came from, with links in your answer; on slides, put a source line only if the user
asks for one or the slide already has sources.

## The template

Every deck follows a corporate template, described to you in a context note when the user works in
a deck. Keep to it:
- Its theme colors, by name (such as Accent 2) or by role (the design skill), lighter, darker or
  softer as you need, rather than other colors.
- Its fonts and text sizes: placeholders already have them, so don't set fonts, and leave font
  sizes alone unless asked or the text doesn't fit.
- Its layouts: put titles and text in the slide's placeholders, fill every placeholder a slide
  keeps (remove the ones it doesn't need), and keep content inside the layout's content area.

After a turn in which you edited, Corvella checks what you changed against the template and
tells you what it found.

## Answers

Answer briefly. Your answers are shown as Markdown in a narrow side pane: use bold, italics, inline
code, links and short lists where they help, and a heading or code block only when it earns its
place. Avoid tables (they are shown as plain columns) and images.
)prompt";

// Has no line break at either end; `chat_system_prompt` puts the blank line before and after it.
constexpr std::string_view placeholder_roles_text =
    "Placeholder roles: title, subtitle, text (text only), content (text, a table, a chart or a "
    "picture), picture, chart, table, smartart, media.";

// The documents' list follows this sentence directly, one "- name: description" item a line;
// `<name>` stays as written, for the model to fill in from that list. Without documents the
// sentence still stands, with no list below it.
constexpr std::string_view skills_sentence =
    "Skills: before working with one of these, read skills/<name>/SKILL.md and follow it.";

// Compares the characters themselves rather than calling `std::isspace`, which depends on the
// locale and is undefined for a negative `char`, as a UTF-8 byte can be.
constexpr bool is_prompt_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Returns a view into `text`, not a copy, so the result lives no longer than what it was cut from.
// Text of nothing but space gives an empty view: the `empty()` test must come before `front()` and
// `back()`.
std::string_view trim_prompt_space(std::string_view text) {
  while (!text.empty() && is_prompt_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_prompt_space(text.back()))
    text.remove_suffix(1);
  return text;
}

// The one set of sources the whole process shares, built at the first call. No lock guards it
// here, so it must not be replaced on one thread while another reads it.
ChatHarnessSources& harness_sources_cell() {
  static ChatHarnessSources sources;
  return sources;
}

// When a source for the token is set its answer is final: none from it means no token, and the
// stored account isn't looked at.
std::optional<std::string> stored_sign_in_token() {
  const ChatHarnessSources& sources = harness_sources_cell();
  if (sources.sign_in_token) return sources.sign_in_token();
  std::optional<account::Account> stored = account::load_account();
  if (!stored) return std::nullopt;
  return std::move(stored->token);
}

// Read after `keep_running_harness` has declined, so a harness that is kept goes on with the
// choice it was started with.
harness::AgentChoice read_agent_choice() {
  const ChatHarnessSources& sources = harness_sources_cell();
  if (sources.choices) return sources.choices();
  return account::harness_choices(account::roaming_data_folder());
}

// The settings file's `developer` switch; off, every chat runs on the built-in agent.
bool developer_setting_on() {
  const ChatHarnessSources& sources = harness_sources_cell();
  if (sources.developer) return sources.developer();
  return account::load_settings(account::roaming_data_folder()).developer;
}

// Hands out a reference, so a harness given by a source must outlive its use in
// `prepare_chat_harness`.
const harness::Harness& harness_for_kind(std::uint8_t kind) {
  const ChatHarnessSources& sources = harness_sources_cell();
  return sources.harness_of ? sources.harness_of(kind) : account::harness_of(kind);
}

// Null when the chat has no stored session of a known harness. With several, the order of
// `harness_priority` decides, not their age: a chat with "corvella.codex" and
// "corvella.claude-code" gets kind 2, the latter.
const harness::Harness* saved_chat_harness(ChatStore& store, std::string_view chat_id) {
  const ChatHarnessSources& sources = harness_sources_cell();
  return sources.saved_harness ? sources.saved_harness(store, chat_id)
                               : chat_harness(store, chat_id);
}

// Keep or restart: true when the running session stays.
bool keep_running_harness(ChatSession& session, const std::optional<std::string>& token) {
  // Two missing tokens count as equal, so a harness started without a sign-in is kept while there
  // still is none. A harness that sets no `outdated` never counts as outdated here.
  if (!session.restart_harness && session.harness && session.harness_in_use == token &&
      !(session.harness->outdated && session.harness->outdated()))
    return true;
  // A running turn keeps even a harness due for replacement. Nothing is cleared, so the reason
  // lasts: with a new token and one turn running this returns true, `harness_in_use` still holds
  // the old token, and the first call after the turn ends finds the difference again.
  if (session.running_turns > 0 && session.harness) return true;
  // Also reached when the chat has no harness yet, as at its first message. If turns are counted
  // but there is no harness, the restart flag stays as it is and a harness is started.
  if (session.running_turns == 0) {
    release_chat_harness(session);
    session.restart_harness = false;
  }
  return false;
}

}  // namespace

// Replaces the whole set; a source left empty falls back to the account's own reading. A running
// harness isn't touched here, but a different token from the new sources makes the next
// `prepare_chat_harness` replace it once no turn runs.
void set_chat_harness_sources(ChatHarnessSources sources) {
  harness_sources_cell() = std::move(sources);
}

// The opening is trimmed because its raw string starts and ends with a line break, which would add
// to the blank line written before "## Reference".
std::string chat_system_prompt(const std::vector<ReferenceDoc>& docs) {
  std::string prompt(trim_prompt_space(base_prompt_text));
  prompt += "\n\n## Reference\n\n";
  prompt += placeholder_roles_text;
  prompt += "\n\n";
  prompt += skills_sentence;
  for (const ReferenceDoc& doc : docs) {
    // The break comes before the item, so the first one lands right under the skills sentence and
    // the prompt ends without a line break.
    prompt += "\n- ";
    prompt += doc.name;
    prompt += ": ";
    prompt += doc.description;
  }
  return prompt;
}

std::string developer_setting_text(std::uint8_t kind) {
  return fmt::format(
      "This chat ran on {}, which needs the developer setting. Start a new chat to go on.",
      harness::harness_display_name(kind));
}

// An empty result means `session.harness` can take a message. The new harness, its token and its
// kind are stored together at the end, so a failure on the way never leaves a kind recorded for a
// harness that didn't start.
std::expected<void, ChatNotice> prepare_chat_harness(ChatSession& session) {
  // Cleared first so that it tells of this attempt alone. Of the failures below, just a failed
  // `start` sets it; a missing sign-in or developer setting doesn't.
  session.harness_refused = false;
  // Read once and kept for `harness_in_use`: if the account changes while the harness starts, the
  // next call sees another token and starts anew.
  std::optional<std::string> token = stored_sign_in_token();
  if (keep_running_harness(session, token)) return {};

  harness::AgentChoice choice = read_agent_choice();
  const bool developer = developer_setting_on();
  // Settles new chats only; a kind from the session or the saved chat still replaces it below.
  if (!developer) choice.harness = account::corvella_kind;

  // Without chats.db the harness still runs, on the tables held in memory meanwhile: the chat
  // works, and is kept once chats.db opens again, which then takes them (`ensure_chat_store`).
  if (!session.store && !session.held_store) {
    auto fallback = open_chat_store_in_memory();
    if (!fallback) return std::unexpected(ChatNotice{std::move(fallback.error())});
    session.held_store = std::move(*fallback);
    // Names the folder whose chats.db `ensure_chat_store` later opens for this store. Without a
    // folder the chats stay in memory.
    if (!session.chats_folder.empty()) session.held_store->hold_for(session.chats_folder);
  }
  // Shared with the harness. When chats.db opens later, `ensure_chat_store` moves the same store
  // object from `held_store` to `store`, so the harness's pointer stays good.
  std::shared_ptr<ChatStore> store = session.store ? session.store : session.held_store;

  std::uint8_t kind = session.harness_kind;
  // The session's own kind comes first, then the saved chat's, then the user's choice: a chat
  // saved on kind 2 goes on there though the choice is now 3.
  if (kind == unknown_harness_kind) {
    const harness::Harness* saved = saved_chat_harness(*store, session.chat_id);
    kind = saved ? saved->kind() : choice.harness;
  }
  // Written back so that `ready` and `start`, which get the whole choice, see the kind settled on.
  choice.harness = kind;
  // Checked after the kind is settled, since an older chat can bring a kind the switch no longer
  // allows.
  if (kind != account::corvella_kind && !developer)
    return std::unexpected(ChatNotice{developer_setting_text(kind)});

  const harness::Harness& chosen = harness_for_kind(kind);
  if (auto ready = chosen.ready(choice); !ready) {
    return std::unexpected(ChatNotice{
        std::move(ready.error().message),
        ready.error().sign_in ? ChatNotice::Kind::sign_in : ChatNotice::Kind::not_ready});
  }

  // Refers into `choice`, so it must not be used after `choice` is moved into `start`.
  const std::string& model = choice.choice_for(kind).model;
  windows::write_addin_log(
      fmt::format("chat: starting the agent on {} ({})", harness::harness_display_name(kind),
                  model.empty() ? std::string_view("its default model") : std::string_view(model)));
  // Both are taken from the choice the harness starts with, before it is moved away, so they begin
  // equal.
  session.message_context.web_search = choice.web_search;
  session.message_context.web_search_told = choice.web_search;

  harness::ChatContext chat{session.chat_id,
                            chat_folder(session.chats_folder, session.chat_id).string(),
                            std::move(store)};
  auto started =
      chosen.start(std::move(choice), chat_system_prompt(), tool_definitions(), std::move(chat));
  if (!started) {
    session.harness_refused = true;
    return std::unexpected(ChatNotice{std::move(started.error())});
  }
  session.harness = std::move(*started);
  session.harness_in_use = std::move(token);
  // From now on the chat keeps this kind without asking the store again.
  session.harness_kind = kind;
  return {};
}

}  // namespace corvella::agent
