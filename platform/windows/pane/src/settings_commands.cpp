// The pane's agent and model settings commands.
#include "pane/settings_commands.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <system/credentials.h>

#include "agent/account/models.h"
#include "agent/account/secrets.h"
#include "agent/account/settings.h"
#include "agent/account/snapshot.h"
#include "agent/chat/session/folders.h"
#include "agent/chat/session/reset.h"
#include "agent/chat/session/turn_runner.h"
#include "agent/chat/tool_state.h"
#include "agent/jobs/refresh.h"
#include "base/addin_log.h"
#include "pane/chat_commands.h"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/model_picker.hpp"
#include "pane_ui/pane_globals.hpp"

namespace corvella::windows {
namespace {

using namespace pane_ui::command;
using agent::account::Saved;

// The numbers the pane's agent table gives these two agents; the saved choices and the commands
// use the same numbering.
constexpr std::uint8_t claude_code_number = 2;
constexpr std::uint8_t codex_number = 3;
// Both bounds are allowed values, and the refusal text quotes them.
constexpr std::uint32_t fewest_steps = 1;
constexpr std::uint32_t most_steps = 500;

// Empty until settings_operations() is first called or a set is installed. That function hands out
// a reference into this object, so it must not be reset while a command still uses the reference.
std::optional<SettingsOperations> installed_settings_operations;

// The result is a view into the caller's text and lives no longer than it. Text of blanks only
// gives an empty view. The last index becomes a length: in "  200K " the first kept index is 2 and
// the last 5, so four characters remain.
std::string_view settings_trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string harness_display_name(std::uint8_t harness) {
  return std::string(pane_ui::harness_name(harness));
}

// The pane's ending: the accounts and the agent choices read again, then the text, if any, as
// the pane's notice.
void finish_in_pane(pane_ui::PaneState& state, std::optional<std::string_view> text = {}) {
  pane_ui::PaneStateHold hold(state);
  if (!hold) return;
  pane_ui::fill_agent_choices(state, pane_ui::read_account_snapshot());
  if (text) pane_ui::show_pane_notice(state, QString::fromUtf8(text->data(), text->size()));
}

// The settings page's ending: the message logged and shown there, or the page's message cleared.
void finish_provider_settings(pane_ui::PaneState& state, std::optional<std::string> message) {
  pane_ui::PaneStateHold hold(state);
  if (!hold) return;
  pane_ui::refresh_chat_settings(state, message);
}

// The harness the open chat runs on: the session's, or the saved chat's; none when unknown.
std::optional<std::uint8_t> chat_harness_number(agent::ChatSession& session) {
  // Callers treat an unknown harness differently: choosing a model keeps the conversation, the key
  // commands renew the harness, and the two count commands leave the chat alone.
  if (session.harness_kind != agent::unknown_harness_kind) return session.harness_kind;
  if (!session.store) return std::nullopt;
  const agent::harness::Harness* saved = agent::chat_harness(*session.store, session.chat_id);
  if (saved == nullptr) return std::nullopt;
  return saved->kind();
}

// For these two a new compaction threshold is stored into the running harness; for the others the
// harness is renewed.
bool runs_own_agent(std::uint8_t harness) {
  return harness == agent::account::corvella_kind || harness == agent::account::openrouter_kind;
}

void set_web_search(pane_ui::PaneState& state, const std::filesystem::path& folder, bool on) {
  // The borrow is held across the save, so the saved setting and the open chat change together.
  // When it can't be had, nothing is saved and the user is told the chat is busy.
  std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_session();
  if (!session) return finish_in_pane(state, agent::still_busy_text);
  Saved saved = agent::account::load_settings(folder);
  // Only "off" is written down; "on" is the absence of a value.
  saved.web = on ? std::nullopt : std::optional<bool>(false);
  if (auto written = agent::account::save_settings(folder, saved); !written) {
    // The borrow is given back before the pane is refreshed, an order the other commands that
    // borrow the session keep too.
    session.reset();
    return finish_in_pane(state, written.error());
  }
  write_addin_log(fmt::format("chat: web search {}", on ? "on" : "off"));
  agent::ChatSession& chat = session->state();
  chat.message_context.web_search = on;
  // Not every harness carries this switch. One that does takes the change in place, without being
  // renewed.
  if (chat.harness && chat.harness->web_search) chat.harness->web_search->store(on ? 1 : 0);
}

// Saves the choice first and touches the chat only once the save has succeeded, so a failed write
// leaves the chat on the harness it had. The chat then either starts over or goes on with a
// renewed harness, and the pane reads the choices again.
void choose_model(pane_ui::PaneState& state, const std::filesystem::path& folder,
                  const ChooseModel& command) {
  std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_session();
  if (!session) {
    write_addin_log(fmt::format("chat settings: {}", agent::still_busy_text));
    return finish_in_pane(state, agent::still_busy_text);
  }
  std::string model(settings_trimmed(command.model_id));
  const std::string effort(settings_trimmed(command.effort));
  const std::uint8_t chosen = command.harness;
  Saved saved = agent::account::load_settings(folder);
  // Corvella is the default agent and is saved as no value.
  saved.harness =
      chosen == agent::account::corvella_kind ? std::nullopt : std::optional<std::uint8_t>(chosen);
  // Each harness has its own entry, so coming back to an agent finds the model and effort last
  // chosen for it.
  agent::account::Choice& choice = saved.choices[chosen];
  // OpenRouter's default model is kept as "the default", so a later default follows.
  choice.model =
      chosen == agent::account::openrouter_kind && model == agent::account::openrouter_default_model
          ? std::string()
          : model;
  choice.reasoning_effort = effort;
  if (auto written = agent::account::save_settings(folder, saved); !written) {
    session.reset();
    write_addin_log(fmt::format("chat settings: {}", written.error()));
    return finish_in_pane(state, written.error());
  }
  write_addin_log(fmt::format("chat: chose {} on {}, effort {}",
                              model.empty() ? std::string("its default model") : model,
                              harness_display_name(chosen), effort.empty() ? "its own" : effort));
  agent::ChatSession& chat = session->state();
  const std::optional<std::uint8_t> running = chat_harness_number(chat);
  // A conversation can't move to another agent here: going from Claude Code (2) to Codex (3)
  // starts a new one. Another model on the same agent, or an unknown running agent, keeps the
  // conversation and only renews the harness.
  const bool new_conversation = running && *running != chosen;
  if (new_conversation) {
    // The turn is stopped before the reset, so the session isn't emptied under a turn still at
    // work.
    agent::stop_chat_turn(chat);
    write_addin_log("chat: new conversation");
    agent::reset_chat_session(chat);
  } else {
    agent::renew_chat_harness(chat);
  }
  // The chat reference above points into the borrowed state and must not be used after this; the
  // flag for the step below is a plain copy.
  session.reset();
  if (new_conversation) reset_chat_view(state);
  finish_in_pane(state);
}

// Changes the saved list only, so it needs no borrow of the chat session and works during a turn.
// Success shows nothing; just a failed save reaches the pane.
void set_favorite(pane_ui::PaneState& state, const std::filesystem::path& folder,
                  const SetFavorite& command) {
  Saved saved = agent::account::load_settings(folder);
  const std::string favorite =
      fmt::format("{}:{}", agent::account::harness_id_text(command.harness), command.model_id);
  // Removing first keeps an entry from appearing twice, and marking a favourite again moves it to
  // the end: a, b, c becomes a, c, b when b is marked. Unmarking one that isn't listed changes
  // nothing.
  std::erase(saved.favorites, favorite);
  if (command.favorite) saved.favorites.push_back(favorite);
  if (auto written = agent::account::save_settings(folder, saved); !written)
    finish_in_pane(state, written.error());
}

void save_openrouter_key(pane_ui::PaneState& state, const SettingsOperations& operations,
                         const SaveOpenRouterKey& command) {
  std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_session();
  if (!session) return finish_provider_settings(state, std::string(agent::still_busy_text));
  // The key itself goes only to the store: no message or log line names it.
  const std::string_view key = settings_trimmed(command.key);
  // A blank key never reaches the store, so it can't overwrite a saved one; removing a key is a
  // command of its own.
  if (key.empty()) {
    session.reset();
    return finish_provider_settings(state, std::string("Paste your OpenRouter key first."));
  }
  std::optional<std::string> message;
  if (auto stored = operations.store_key(key); !stored) {
    message = fmt::format("saving the key in {}: {}", agent::account::credential_store_name,
                          stored.error());
  } else if (const auto running = chat_harness_number(session->state());
             !running || *running == agent::account::openrouter_kind) {
    // Reached only after the key was stored. A chat known to run on another agent doesn't use this
    // key and keeps its harness.
    agent::renew_chat_harness(session->state());
  }
  session.reset();
  finish_provider_settings(state, std::move(message));
}

void remove_openrouter_key(pane_ui::PaneState& state, const SettingsOperations& operations) {
  std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_session();
  if (!session) return finish_provider_settings(state, std::string(agent::still_busy_text));
  std::optional<std::string> message;
  // The default operation counts a missing key as deleted, so removing twice still ends without a
  // message.
  if (auto deleted = operations.delete_key(); !deleted) {
    message = fmt::format("removing the key from {}: {}", agent::account::credential_store_name,
                          deleted.error());
  } else if (const auto running = chat_harness_number(session->state());
             !running || *running == agent::account::openrouter_kind) {
    agent::renew_chat_harness(session->state());
  }
  session.reset();
  finish_provider_settings(state, std::move(message));
}

// One harness entry's count changed and saved; the failure is the save's.
template <class Change>
std::optional<std::string> save_choice(const std::filesystem::path& folder, std::uint8_t harness,
                                       Change change) {
  // The settings are loaded afresh and written back whole, so the other harnesses' entries and the
  // other settings are kept. The result is the error: an empty one means saved, which is why
  // callers read a value as failure.
  Saved saved = agent::account::load_settings(folder);
  change(saved.choices[harness]);
  if (auto written = agent::account::save_settings(folder, saved); !written) return written.error();
  return std::nullopt;
}

// Runs as one chain: read the text, save the number, then bring the open chat up to date. The
// first step that fails supplies the message and skips the rest; with no failure the empty message
// clears the one on the page.
void set_compact_at(pane_ui::PaneState& state, const std::filesystem::path& folder,
                    const SetCompactAt& command) {
  std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_session();
  if (!session) return finish_provider_settings(state, std::string(agent::still_busy_text));
  const std::uint8_t harness = command.harness;
  auto threshold = read_compaction_threshold(command.text, harness);
  std::optional<std::string> message;
  if (!threshold) {
    message = std::move(threshold.error());
  } else if (auto failed = save_choice(folder, harness, [&](agent::account::Choice& choice) {
               // The value may itself be empty, which saves "no own threshold" and brings back the
               // default.
               choice.compact_at = *threshold;
             })) {
    message = std::move(failed);
  } else if (agent::ChatSession& chat = session->state(); chat_harness_number(chat) == harness) {
    if (!runs_own_agent(harness)) {
      agent::renew_chat_harness(chat);
    } else if (chat.harness && chat.harness->compact_at) {
      // The running harness holds a plain number with no empty state, so a cleared setting is
      // stored as the default.
      chat.harness->compact_at->store(threshold->value_or(agent::harness::default_compact_at));
    }
  }
  session.reset();
  finish_provider_settings(state, std::move(message));
}

void set_step_limit(pane_ui::PaneState& state, const std::filesystem::path& folder,
                    const SetStepLimit& command) {
  std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_session();
  if (!session) return finish_provider_settings(state, std::string(agent::still_busy_text));
  const std::uint8_t harness = command.harness;
  std::optional<std::string> message;
  // Relies on the order of the numbers: Codex (3) and every higher one are refused, before the
  // text is even read. An agent added with a higher number is refused too unless this test
  // changes.
  if (harness >= codex_number) {
    message = fmt::format("{} has no limit of steps to set.", harness_display_name(harness));
  } else if (auto limit = read_step_limit(command.text); !limit) {
    message = std::move(limit.error());
  } else if (auto failed = save_choice(folder, harness, [&](agent::account::Choice& choice) {
               choice.max_steps = *limit;
             })) {
    message = std::move(failed);
  } else if (agent::ChatSession& chat = session->state(); chat_harness_number(chat) == harness) {
    // Claude Code gets a renewed harness to take the limit; the agents numbered below it take the
    // number in place.
    if (harness == claude_code_number) {
      agent::renew_chat_harness(chat);
    } else if (chat.harness && chat.harness->max_steps) {
      chat.harness->max_steps->store(limit->value_or(agent::harness::default_max_steps));
    }
  }
  session.reset();
  finish_provider_settings(state, std::move(message));
}

// The decimal number of a threshold: an optional sign, digits with an optional fraction, an
// optional exponent; none for anything else (the reader below would take "inf" and "nan").
std::optional<double> threshold_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == '+' ||
               c == '-';
      })) {
    return std::nullopt;
  }
  std::string_view digits = text;
  // from_chars accepts a leading minus but no plus, so one plus is taken off here; a second one is
  // refused.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be used up: "1.5.2" stops after 1.5 and is refused, and "1e999" is out of
  // range.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string short_token_count(std::uint32_t count) {
  return pane_ui::format_token_count(count);
}

}  // namespace

// An empty optional inside a good result means "use the default"; only the error side is a
// refusal. "200K tokens" becomes "200ktokens", then "200k", then 200 times 1,000, which is 200000.
std::expected<std::optional<std::uint32_t>, std::string> read_compaction_threshold(
    std::string_view text, std::uint8_t harness) {
  const std::string_view typed = settings_trimmed(text);
  std::string normal;
  for (char c : typed) {
    // Spaces, commas and underscores only group digits, so "200,000" and "200 000" read alike; a
    // fraction needs a point.
    if (c == ' ' || c == ',' || c == '_') continue;
    normal.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  if (normal.ends_with("tokens")) normal.resize(normal.size() - 6);
  // Also reached by the word "tokens" alone. The return guarantees a last character for the unit
  // tests below.
  if (normal.empty()) return std::optional<std::uint32_t>();

  double unit = 1;
  if (normal.back() == 'k') unit = 1'000;
  if (normal.back() == 'm') unit = 1'000'000;
  // A unit with no number, such as "k", leaves an empty text, which threshold_number refuses.
  if (unit != 1) normal.pop_back();
  const std::optional<double> number = threshold_number(normal);
  const double count = number ? std::round(*number * unit) : 0;
  // The range is checked while the count is still a double, because converting one that doesn't
  // fit to 32 bits is undefined.
  if (!number || !std::isfinite(count) || count < 0 ||
      count > std::numeric_limits<std::uint32_t>::max()) {
    // Quotes what the user typed, not the normalised form.
    return std::unexpected(
        fmt::format("\"{}\" isn't a number of tokens: write it as 200K or 1M.", typed));
  }
  const auto tokens = static_cast<std::uint32_t>(count);
  if (harness == claude_code_number) {
    constexpr std::uint32_t least = 100'000;
    constexpr std::uint32_t most = 1'000'000;
    // Both ends are allowed: "100K" and "1M" pass, "99.9K" is 99900 and is refused.
    if (tokens < least || tokens > most) {
      return std::unexpected(fmt::format("{} compresses at {} to {} tokens.",
                                         harness_display_name(harness), short_token_count(least),
                                         short_token_count(most)));
    }
  } else if (constexpr std::uint32_t least = 20'000; tokens < least) {
    // Other agents have a lower bound only, so 20000 passes and 19999 doesn't; above, just the
    // 32-bit range limits them.
    return std::unexpected(
        fmt::format("Compress at {} tokens or more{}.", short_token_count(least),
                    runs_own_agent(harness) ? " (the newest 20K are always kept)" : ""));
  }
  return std::optional<std::uint32_t>(tokens);
}

// Stricter than the threshold reader: digits after an optional plus, with no units, separators or
// fractions. Empty text again means the default, so "+25" gives 25 while "2.5", "1e2" and "-5" are
// refused.
std::expected<std::optional<std::uint32_t>, std::string> read_step_limit(std::string_view text) {
  std::string_view typed = settings_trimmed(text);
  if (typed.empty()) return std::optional<std::uint32_t>();
  const auto refused = [] {
    return std::unexpected(
        fmt::format("Write a number of steps from {} to {}.", fewest_steps, most_steps));
  };
  if (typed.front() == '+') typed.remove_prefix(1);
  if (typed.empty() ||
      !std::all_of(typed.begin(), typed.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return refused();
  }
  std::uint32_t steps = 0;
  const auto [end, error] = std::from_chars(typed.data(), typed.data() + typed.size(), steps);
  // A number too long for 32 bits fails in from_chars; 0 and 501 are read well and fail on the
  // bounds.
  if (error != std::errc() || end != typed.data() + typed.size() || steps < fewest_steps ||
      steps > most_steps) {
    return refused();
  }
  return std::optional<std::uint32_t>(steps);
}

// True means the command was one of these, not that it succeeded: failures are shown in the pane
// by the handlers. False leaves the command untouched for the caller.
bool run_settings_command(pane_ui::PaneState& state, pane_ui::PaneCommand& command,
                          const SettingsOperations& operations) {
  // Asked for only by the branches that need it, so the two key commands never look up the folder.
  const auto folder = [&] {
    return operations.data_folder ? operations.data_folder() : std::filesystem::path();
  };
  if (auto* c = std::get_if<SetWebSearch>(&command)) {
    set_web_search(state, folder(), c->on);
  } else if (auto* c = std::get_if<ChooseModel>(&command)) {
    choose_model(state, folder(), *c);
  } else if (auto* c = std::get_if<SetFavorite>(&command)) {
    set_favorite(state, folder(), *c);
  } else if (std::holds_alternative<RefreshModels>(command)) {
    if (operations.refresh_model_lists) operations.refresh_model_lists(folder());
  } else if (auto* c = std::get_if<SaveOpenRouterKey>(&command)) {
    save_openrouter_key(state, operations, *c);
  } else if (std::holds_alternative<RemoveOpenRouterKey>(command)) {
    remove_openrouter_key(state, operations);
  } else if (auto* c = std::get_if<SetCompactAt>(&command)) {
    set_compact_at(state, folder(), *c);
  } else if (auto* c = std::get_if<SetStepLimit>(&command)) {
    set_step_limit(state, folder(), *c);
  } else {
    return false;
  }
  return true;
}

namespace {

SettingsOperations default_settings_operations() {
  SettingsOperations operations;
  operations.data_folder = [] { return agent::account::roaming_data_folder(); };
  operations.store_key = [](std::string_view key) -> std::expected<void, std::string> {
    // The lock covers opening and writing as one step, so other holders of it never act on the
    // entry in between; deletion takes the same lock.
    std::lock_guard guard(agent::account::credential_lock());
    auto entry = corvella_system::open_entry(agent::account::openrouter_entry_name);
    if (!entry) return std::unexpected(entry.error());
    if (auto written = entry->write(key); !written) return std::unexpected(written.error().text);
    return {};
  };
  operations.delete_key = []() -> std::expected<void, std::string> {
    std::lock_guard guard(agent::account::credential_lock());
    auto entry = corvella_system::open_entry(agent::account::openrouter_entry_name);
    if (!entry) return std::unexpected(entry.error());
    auto removed = entry->remove();
    // No entry counts as removed.
    if (!removed && removed.error().kind != corvella_system::CredentialError::Kind::no_entry)
      return std::unexpected(removed.error().text);
    return {};
  };
  operations.refresh_model_lists = [](const std::filesystem::path& folder) {
    agent::jobs::refresh_model_lists(folder);
  };
  return operations;
}

}  // namespace

const SettingsOperations& settings_operations() {
  // The defaults are built on first use, so a set installed earlier is never replaced by them.
  if (!installed_settings_operations) installed_settings_operations = default_settings_operations();
  return *installed_settings_operations;
}

// Replaces the whole set, without merging in defaults. The two key operations are called untested
// and must be present; the folder and model list operations may be left empty.
void set_settings_operations(SettingsOperations operations) {
  installed_settings_operations = std::move(operations);
}

void reset_settings_operations() {
  // The next call of settings_operations() builds the defaults again.
  installed_settings_operations.reset();
}

}  // namespace corvella::windows
