#include "agent/harness/gantry/gantry_harnesses.h"

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "agent/account/account.h"
#include "agent/account/harnesses.h"
#include "agent/account/models.h"
#include "agent/account/settings.h"
#include "agent/chat/chat_store.h"
#include "agent/harness/gantry/agent_errors.h"
#include "agent/harness/loop.h"
#include "agent/harness/opencode/opencode.h"
#include "gateway_use.h"
#include "system/file_lock.h"
#include "system/private_files.h"

namespace corvella::agent::harness::gantry {
namespace {

constexpr std::string_view sign_in_text = "Sign in to Corvella to use its models.";
constexpr std::string_view openrouter_key_text =
    "Add your OpenRouter API key to start: click the model under the message box.";
constexpr std::string_view openrouter_lab_line = "Models from many labs, with your own key.";

constexpr std::string_view corvella_notices[] = {
    "You've used this month's AI credits, and any extra usage you allowed. Upgrade your plan or "
    "allow extra usage in your account (the person button above), or wait until the 1st.",
    gateway_refused_text,
    "Corvella's models are busy right now (rate limit). Try again in a moment.",
    "Corvella's gateway says the request took too long.",
    "The model's host is down, or answered with something Corvella couldn't read.",
    "Corvella's gateway couldn't be reached, or the connection dropped. Check your connection.",
    "Corvella's gateway answered with a page (",
    "Sign in to Corvella to use its models.",
    // The service's own failures: its gateway record and the account's session.
    "Our server ",
    "Our server's ",
    "Your Corvella session ended",
    "Corvella's models are still loading.",
    model_left_prefix,
    "Corvella's agent",
    "The model stopped answering.",
};

bool signed_in() {
  const std::optional<account::Account> account = account::load_account();
  return account && !account->token.empty();
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// The chat store keeps the agent's session of each chat and harness; a chat without a store
// (a test's) keeps none.
transport::acp::AcpHooks chat_store_hooks() {
  transport::acp::AcpHooks hooks;
  hooks.relay_program = sibling_programs().relay;
  hooks.stored_session = [](const ChatContext& chat,
                            std::string_view harness_id) -> std::optional<std::string> {
    if (!chat.store) return std::nullopt;
    return stored_harness_session(*chat.store, chat.chat_id, harness_id);
  };
  hooks.save_session = [](const ChatContext& chat, std::string_view harness_id,
                          std::string_view session_id) -> std::expected<void, std::string> {
    if (!chat.store) return {};
    std::string failure;
    save_harness_session(*chat.store, chat.chat_id, harness_id, session_id,
                         [&](std::string text) { failure = std::move(text); });
    if (!failure.empty()) return std::unexpected(std::move(failure));
    return {};
  };
  return hooks;
}

std::expected<void, std::string> keep_turn(const ChatContext& chat, ShownTurn turn) {
  if (!chat.store) return {};
  return append_turn(*chat.store, chat.chat_id, std::move(turn));
}

std::expected<void, std::string> amend_kept_turn(const ChatContext& chat, ShownTurn turn,
                                                 std::uint32_t from_end) {
  if (!chat.store) return {};
  return replace_last_turn(*chat.store, chat.chat_id, turn, from_end);
}

class CorvellaHarness final : public Harness {
 public:
  std::uint8_t kind() const override { return 0; }
  AgentCheckCache* check_cache() const override { return nullptr; }
  std::string_view harness_id() const override { return corvella_profile().id; }
  std::vector<ModelEntry> models() const override { return corvella_models(); }
  std::string status_text() const override { return corvella_summary(); }
  void refresh() const override { request_gateway_fetch(true); }
  bool take_changed() const override { return take_gateway_changed(); }
  std::expected<void, NotReady> ready(const AgentChoice&) const override {
    if (!signed_in()) return std::unexpected(NotReady{std::string(sign_in_text), true});
    return {};
  }
  std::expected<HarnessSession, std::string> start(AgentChoice choice, std::string system_prompt,
                                                   std::vector<AgentToolSpec> tools,
                                                   ChatContext chat) const override {
    if (!signed_in()) return std::unexpected(std::string(sign_in_text));
    auto session = start_acp_harness(corvella_profile(), std::move(choice),
                                     std::move(system_prompt), std::move(tools), std::move(chat));
    // The key reaches the agent only through its environment at its start: a record with
    // another key (fetched anew by the picker, after the gateway refused the old one) needs a
    // new agent session.
    if (session) session->outdated = gateway_key_changed_since(gateway_key_now());
    return session;
  }
  std::optional<std::string_view> notice_name() const override { return std::nullopt; }
  bool owns_text(std::string_view text) const override { return corvella_owns_notice(text); }
};

class OpenRouterHarness final : public Harness {
 public:
  std::uint8_t kind() const override { return 1; }
  AgentCheckCache* check_cache() const override { return nullptr; }
  std::string_view harness_id() const override { return openrouter_profile().id; }
  std::vector<ModelEntry> models() const override {
    return account::load_models_cache(account::roaming_data_folder()).models;
  }
  std::string status_text() const override {
    return openrouter_summary(account::roaming_data_folder());
  }
  void refresh() const override { request_openrouter_refresh(account::roaming_data_folder()); }
  bool take_changed() const override { return account::models_changed().exchange(false); }
  std::expected<void, NotReady> ready(const AgentChoice& choice) const override {
    if (blank(choice.openrouter_api_key)) {
      return std::unexpected(NotReady{std::string(openrouter_key_text), false});
    }
    return {};
  }
  // A missing key is told when the agent starts, from its environment.
  std::expected<HarnessSession, std::string> start(AgentChoice choice, std::string system_prompt,
                                                   std::vector<AgentToolSpec> tools,
                                                   ChatContext chat) const override {
    return start_acp_harness(openrouter_profile(), std::move(choice), std::move(system_prompt),
                             std::move(tools), std::move(chat));
  }
  std::optional<std::string_view> notice_name() const override { return "OpenRouter"; }
  bool owns_text(std::string_view text) const override { return openrouter_owns_notice(text); }
};

const Harness& harness_of_kind(std::uint8_t kind) {
  return kind == 0 ? corvella_harness() : openrouter_harness();
}

}  // namespace

bool corvella_owns_notice(std::string_view text) {
  for (std::string_view notice : corvella_notices) {
    if (text.starts_with(notice)) return true;
  }
  return false;
}

bool openrouter_owns_notice(std::string_view text) {
  return text.starts_with("OpenRouter") || text.starts_with("The model stopped answering.");
}

std::string openrouter_summary(const std::filesystem::path& data_folder) {
  std::string status = account::load_models_cache(data_folder).status;
  return status.empty() ? std::string(openrouter_lab_line) : status;
}

const Harness& corvella_harness() {
  static const CorvellaHarness harness;
  return harness;
}

const Harness& openrouter_harness() {
  static const OpenRouterHarness harness;
  return harness;
}

std::string session_system_text(std::string_view chat_text, std::string_view note) {
  const std::size_t end = chat_text.find_last_not_of(" \t\r\n\f\v");
  std::string text(chat_text.substr(0, end == std::string_view::npos ? 0 : end + 1));
  text += "\n\n";
  text += note;
  return text;
}

std::expected<std::shared_ptr<void>, std::string> hold_chat_agent(const ChatContext& chat,
                                                                  std::string_view agent) {
  if (chat.folder.empty() || chat.chat_id.empty()) return std::shared_ptr<void>();
  const std::filesystem::path folder =
      std::filesystem::path(chat.folder).parent_path() / "agent-locks";
  const std::filesystem::path file = folder / chat.chat_id;
  // One lock a chat in this program, shared by its sessions; another program's refuses.
  static std::mutex held_mutex;
  static std::map<std::filesystem::path, std::weak_ptr<corvella_system::FileLock>> held;
  const std::lock_guard guard(held_mutex);
  if (auto found = held.find(file); found != held.end()) {
    if (std::shared_ptr<corvella_system::FileLock> lock = found->second.lock()) return lock;
  }
  if (const std::error_code made = corvella_system::make_private_folders(folder))
    return std::unexpected(
        fmt::format("{} couldn't be started for this chat: {}", agent, made.message()));
  auto locked = corvella_system::lock_file(file, corvella_system::LockMode::exclusive,
                                           corvella_system::LockWait::try_once);
  if (!locked) {
    if (locked.error() == std::errc::resource_unavailable_try_again) {
      return std::unexpected(fmt::format(
          "{} has this chat open in another window: close it there, or try again.", agent));
    }
    return std::unexpected(
        fmt::format("{} couldn't be started for this chat: {}", agent, locked.error().message()));
  }
  auto lock = std::make_shared<corvella_system::FileLock>(std::move(*locked));
  held.insert_or_assign(file, lock);
  return lock;
}

std::expected<HarnessSession, std::string> start_acp_harness(const AcpAgentSpec& profile,
                                                             AgentChoice settings,
                                                             std::string system_text,
                                                             std::vector<AgentToolSpec> tools,
                                                             ChatContext chat) {
  // The session's harness is the one being started, whatever the settings chose last.
  settings.harness = profile.kind;
  // OpenCode resumes the chat's session of its own in whichever program asks: one window's.
  std::shared_ptr<void> holds;
  if (profile.kind >= opencode_kind) {
    auto held = hold_chat_agent(chat, "OpenCode");
    if (!held) return std::unexpected(std::move(held.error()));
    holds = std::move(*held);
  }
  SessionChannels channels =
      open_session_channels(settings, profile.kind, std::move(chat), profile.id);
  transport::acp::AcpLoopState state;
  state.spec = &profile;
  state.choice = std::move(settings);
  state.system_prompt = session_system_text(system_text, profile.tools_note);
  state.tools = std::move(tools);
  state.hooks = chat_store_hooks();
  transport::acp::AcpSessionParts parts = transport::acp::acp_session_step(std::move(state));
  auto started = start_harness_loop(
      profile.kind, LoopState{std::move(channels.loop), std::move(parts.step), keep_turn,
                              amend_kept_turn, std::move(parts.idle), std::move(parts.settle)});
  if (!started) return std::unexpected(started.error());
  channels.session.holds = std::move(holds);
  return std::move(channels.session);
}

void install_gantry_harnesses(SiblingPrograms programs) {
  record_sibling_programs(std::move(programs));
  account::HarnessSlots slots;
  slots.start_acp_harness =
      [](account::HarnessStart start) -> std::expected<HarnessSession, std::string> {
    // OpenCode runs on the same ACP loop with its own description.
    if (start.kind >= opencode_kind) {
      return start_acp_harness(opencode::opencode_agent_spec(), std::move(start.setup),
                               std::move(start.system_prompt), std::move(start.tools),
                               std::move(start.chat));
    }
    if (start.kind > 1) {
      return std::unexpected(fmt::format("{} isn't available in this build.",
                                         account::harness_status_name(start.kind)));
    }
    return harness_of_kind(start.kind)
        .start(std::move(start.setup), std::move(start.system_prompt), std::move(start.tools),
               std::move(start.chat));
  };
  slots.fetch_gateway = request_gateway_fetch;
  slots.own_models = corvella_models;
  slots.own_status = corvella_summary;
  slots.refresh_openrouter_models = [] {
    request_openrouter_refresh(account::roaming_data_folder());
  };
  slots.own_harnesses = {&corvella_harness(), &openrouter_harness()};
  account::set_harness_slots(std::move(slots));
  opencode::install_opencode_check();
}

}  // namespace corvella::agent::harness::gantry
