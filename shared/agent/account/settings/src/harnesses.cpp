/*
 * Answers the pane's questions about a harness (models, status, readiness, starting a chat) for
 * kinds 0 to 5 through one class that switches on its kind. Behind it sits a single process-wide
 * record: a cached check for each of kinds 2 to 5, their changed flags, and the slots through
 * which other subsystems install their functions. A finished check sets its flag and wakes the
 * pane, which then collects the flag with take_changed and reads models and status again. An empty
 * slot falls back to a default, does nothing or gives an error text. Lookups go through
 * harness_of, where an installed harness for kind 0 or 1 wins over the built-in one.
 */
#include "agent/account/harnesses.h"

#include <system_error>

#include <fmt/format.h>

#include "agent/account/account.h"
#include "agent/jobs/job.h"
#include "agent/wake/pane_wake_hook.h"

namespace corvella::agent::account {
namespace {

// Every kind above the last known one is treated as OpenCode, so a number from a settings file can
// index the tables below: 9 becomes 5.
constexpr std::uint8_t clamp_kind(std::uint8_t kind) {
  return kind > harness::opencode_kind ? harness::opencode_kind : kind;
}

// This table and the two name tables after it are indexed by harness kind, so their order must
// match the kind numbers.
constexpr std::array<std::string_view, harness::harness_kind_count> service_ids = {
    "corvella.gantry-agent", "corvella.gantry-agent.openrouter",
    "corvella.claude-code",  "corvella.codex",
    "corvella.copilot",      "corvella.opencode"};
constexpr std::array<std::string_view, harness::harness_kind_count> status_names = {
    "corvella", "OpenRouter", "Claude Code", "Codex", "GitHub Copilot", "OpenCode"};
// Used as prefixes to tell whose notice a text is. "Claude" therefore also matches texts that
// begin with "Claude Code". The empty entry for kind 0 would match every text, which is why that
// kind is handled apart in owns_text.
constexpr std::array<std::string_view, harness::harness_kind_count> notice_names = {
    "", "OpenRouter", "Claude", "Codex", "GitHub Copilot", "OpenCode"};

// Matched as prefixes by corvella_owns_notice, so a notice reworded elsewhere has to be reworded
// here too or it is no longer recognised.
constexpr std::array<std::string_view, 6> own_notices = {
    "Sign in to corvella to use its models.",
    "corvella's gateway didn't take your key. Open the model picker to fetch it again, or sign "
    "in again.",
    "corvella's models are busy right now (rate limit). Try again in a moment.",
    "corvella's gateway says the request took too long.",
    "The model's host is down, or answered with something corvella couldn't read.",
    "corvella's gateway couldn't be reached, or the connection dropped. Check your connection.",
};

struct HarnessCells {
  // Only Claude Code has a check from the start; the other three stay without one until
  // set_tool_check gives it.
  HarnessCells()
      : checks{ToolCheck(harness::transport::cli::find_claude_code), ToolCheck(nullptr),
               ToolCheck(nullptr), ToolCheck(nullptr)} {
    for (std::size_t index = 0; index < checks.size(); ++index) {
      // The callback keeps this object's address, so the record must stay where it was built. The
      // flag is set before the wake, so that a pane woken at once already finds it.
      checks[index].changed = [this, index] {
        changed[index] = true;
        wake_pane_now();
      };
    }
  }
  std::array<ToolCheck, 4> checks;  // kinds 2 to 5
  std::array<std::atomic<bool>, 4> changed{};
  std::atomic<bool> own_changed = false;
  std::mutex lock;  // guards the slots
  HarnessSlots slots;
  // The command-line tools' own loop makers, by kind - 2; each set one wins over the slot.
  std::array<ToolLoopMaker, 3> tool_loops;
};

HarnessCells& cells() {
  static HarnessCells cells;
  return cells;
}

// Turns a kind into an index of the four checks: 2 gives 0 and 5 gives 3. Kinds 0 and 1, which
// have no check, land on index 0, and anything above 5 on index 3.
std::size_t check_index(std::uint8_t kind) {
  return clamp_kind(kind < 2 ? 2 : kind) - 2;
}

// Hands out a copy, so the installed functions run after the lock is released and may themselves
// call back into this code without a deadlock.
HarnessSlots current_slots() {
  auto& all = cells();
  std::lock_guard guard(all.lock);
  return all.slots;
}

// Kind 5 has no loop maker here; its chats start through the start_acp_harness slot.
ToolLoopMaker tool_loop_maker(std::uint8_t kind) {
  if (kind < 2 || kind > 4) return nullptr;
  auto& all = cells();
  std::lock_guard guard(all.lock);
  return all.tool_loops[kind - 2];
}

bool is_blank_key(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// Cuts at the first line feed and drops a carriage return before it: "not found\r\ndetails" gives
// "not found". A text without a line feed comes back unchanged.
std::string first_line(std::string_view message) {
  const auto end = message.find('\n');
  if (end == std::string_view::npos) return std::string(message);
  std::string_view line = message.substr(0, end);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

std::string unavailable_text(std::uint8_t kind) {
  return fmt::format("{} isn't available in this build.", status_names[clamp_kind(kind)]);
}

// A command-line tool's chat: its loop parts from the tool's own subsystem, the loop on a
// thread named for the harness.
std::expected<harness::HarnessSession, std::string> start_tool_loop(HarnessStart start) {
  // The tool's own maker comes first, then the shared slot; with neither, the chat fails with a
  // text that names the harness.
  ToolLoopMaker make = tool_loop_maker(start.kind);
  if (!make) make = current_slots().make_tool_loop;
  if (!make) return std::unexpected(unavailable_text(start.kind));
  // The parts are made while the start record is still whole, since the chat and service id are
  // moved out of it below. A maker that fails also returns before any channels are opened.
  auto parts = make(start);
  if (!parts) return std::unexpected(parts.error());
  auto channels = harness::open_session_channels(start.setup, start.kind, std::move(start.chat),
                                                 std::move(start.service_id));
  auto started = harness::start_harness_loop(
      start.kind, harness::LoopState{std::move(channels.loop), std::move(parts->step),
                                     std::move(parts->append_turn)});
  if (!started) return std::unexpected(started.error());
  return std::move(channels.session);
}

// One instance stands for one kind. It indexes the tables with its kind unclamped, which holds
// because harness_table builds only kinds 0 to 5.
class BuiltInHarness final : public harness::Harness {
 public:
  explicit BuiltInHarness(std::uint8_t kind) : kind_(kind) {}

  std::uint8_t kind() const override { return kind_; }

  ToolCheck* check_cache() const override {
    return kind_ <= openrouter_kind ? nullptr : &tool_check(kind_);
  }

  std::string_view harness_id() const override { return service_ids[kind_]; }

  // Claude Code's list is fixed, while kinds 3 to 5 show what their last check found. Kind 0
  // without its slot has no models.
  std::vector<ModelInfo> models() const override {
    switch (kind_) {
      case corvella_kind: {
        auto slots = current_slots();
        return slots.own_models ? slots.own_models() : std::vector<ModelInfo>{};
      }
      case openrouter_kind:
        return load_models_cache(roaming_data_folder()).models;
      case 2:
        return claude_code_models();
      default:
        return check_models(tool_check(kind_), kind_);
    }
  }

  std::string status_text() const override {
    switch (kind_) {
      case corvella_kind: {
        auto slots = current_slots();
        return slots.own_status ? slots.own_status() : std::string();
      }
      case openrouter_kind: {
        auto cached = load_models_cache(roaming_data_folder());
        // The cache gives a status only while its list is empty, so an empty status means there
        // are models to show and the standing text is used.
        return cached.status.empty() ? std::string(openrouter_status_text) : cached.status;
      }
      default:
        return check_status_text(tool_check(kind_), kind_);
    }
  }

  void refresh() const override {
    auto slots = current_slots();
    switch (kind_) {
      case corvella_kind:
        if (slots.fetch_gateway) slots.fetch_gateway(true);
        return;
      case openrouter_kind:
        if (slots.refresh_openrouter_models) slots.refresh_openrouter_models();
        return;
      default:
        refresh_tool_check(kind_);
    }
  }

  // Reads and clears the flag in one atomic step, so a change is reported once and one that
  // arrives during the call is kept for the next.
  bool take_changed() const override {
    switch (kind_) {
      case corvella_kind:
        return own_agent_changed().exchange(false);
      case openrouter_kind:
        return models_changed().exchange(false);
      default:
        return cells().changed[check_index(kind_)].exchange(false);
    }
  }

  // Only kinds 0 and 1 can be refused here. The command-line tools pass, and a missing one shows
  // up in its status text or when the chat starts.
  std::expected<void, harness::NotReady> ready(const HarnessSetup& setup) const override {
    if (kind_ == corvella_kind && !account_stored()) {
      return std::unexpected(harness::NotReady{std::string(corvella_sign_in_problem), true});
    }
    if (kind_ == openrouter_kind && is_blank_key(setup.openrouter_api_key)) {
      return std::unexpected(harness::NotReady{std::string(openrouter_key_problem), false});
    }
    return {};
  }

  std::expected<harness::HarnessSession, std::string> start(
      HarnessSetup setup, std::string system_prompt, std::vector<AgentToolSpec> tools,
      harness::ChatContext chat) const override {
    // Tested again although ready() asks the same, because the account can disappear between the
    // two calls.
    if (kind_ == corvella_kind && !account_stored()) {
      return std::unexpected(std::string(corvella_sign_in_problem));
    }
    HarnessStart start{kind_,
                       std::string(service_ids[kind_]),
                       std::move(setup),
                       std::move(system_prompt),
                       std::move(tools),
                       std::move(chat)};
    // Kinds 2 to 4 run a loop built from their own parts; kinds 0, 1 and 5 go through the slot.
    if (kind_ >= 2 && kind_ <= 4) return start_tool_loop(std::move(start));
    auto slots = current_slots();
    if (!slots.start_acp_harness) return std::unexpected(unavailable_text(kind_));
    return slots.start_acp_harness(std::move(start));
  }

  std::optional<std::string_view> notice_name() const override {
    if (kind_ == corvella_kind) return std::nullopt;
    return notice_names[kind_];
  }

  bool owns_text(std::string_view text) const override {
    if (kind_ == corvella_kind) return corvella_owns_notice(text);
    return text.starts_with(notice_names[kind_]);
  }

 private:
  // An installed slot decides alone; the account is loaded from its store only when there is none.
  static bool account_stored() {
    auto slots = current_slots();
    if (slots.service_account_stored) return slots.service_account_stored();
    return load_account().has_value();
  }

  std::uint8_t kind_;
};

// Each position must equal the kind passed to it. The table is built on first use and lives as
// long as the process, so references from harness_of stay valid.
const std::array<BuiltInHarness, harness::harness_kind_count>& harness_table() {
  static const std::array<BuiltInHarness, harness::harness_kind_count> table = {
      BuiltInHarness(0), BuiltInHarness(1), BuiltInHarness(2),
      BuiltInHarness(3), BuiltInHarness(4), BuiltInHarness(5)};
  return table;
}

}  // namespace

ToolCheck& tool_check(std::uint8_t kind) {
  return cells().checks[check_index(kind)];
}

void set_tool_check(std::uint8_t kind, std::function<ToolCheck::Result()> check) {
  tool_check(kind).check = std::move(check);
}

// A kind without a check is left alone: no thread starts and its earlier result stays.
void refresh_tool_check(std::uint8_t kind, const harness::detail::CheckThreadStarter& start) {
  auto& check = tool_check(kind);
  if (!check.check) return;
  harness::spawn_check_thread(check, start);
}

bool start_worker_thread(std::string name, std::function<void()> work) {
  return jobs::spawn_job(std::move(name), std::move(work)).has_value();
}

// Tells three states apart: no answer yet gives the "Looking for" text, a failed check the first
// line of its error, and a finished one its own status.
std::string check_status_text(ToolCheck& check, std::uint8_t kind) {
  auto answer = harness::agent_check_result(check);
  if (!answer) {
    return fmt::format("Looking for {} on this computer\u2026", harness_status_name(kind));
  }
  if (!*answer) return first_line(answer->error());
  return (*answer)->status;
}

std::vector<ModelInfo> check_models(ToolCheck& check, std::uint8_t kind) {
  auto answer = harness::agent_check_result(check);
  std::vector<ModelInfo> models;
  // No answer and a failed check both give an empty list; check_status_text is what tells them
  // apart.
  if (!answer || !*answer) return models;
  for (auto& found : (*answer)->models) {
    ModelInfo model;
    model.harness = clamp_kind(kind);
    model.id = std::move(found.id);
    model.name = std::move(found.name);
    model.note = std::move(found.note);
    model.images = found.images;
    model.efforts = std::move(found.efforts);
    model.maker = std::move(found.maker);
    model.window = found.window;
    models.push_back(std::move(model));
  }
  return models;
}

std::vector<ModelInfo> claude_code_models() {
  struct Row {
    std::string_view id, name, note;
  };
  constexpr Row rows[] = {
      {"", "Default", "Claude Code's own choice"}, {"fable", "Fable", "The latest Fable"},
      {"opus", "Opus", "The latest Opus"},         {"sonnet", "Sonnet", "The latest Sonnet"},
      {"haiku", "Haiku", "The latest Haiku"},
  };
  std::vector<ModelInfo> models;
  for (const auto& row : rows) {
    ModelInfo model;
    model.harness = 2;
    model.id = row.id;
    model.name = row.name;
    model.note = row.note;
    model.images = true;
    model.efforts = {"low", "medium", "high", "xhigh", "max"};
    models.push_back(std::move(model));
  }
  return models;
}

// Compares beginnings only, so a notice with more text after the known part still counts.
bool corvella_owns_notice(std::string_view text) {
  if (text.starts_with("corvella's agent")) return true;
  for (auto notice : own_notices) {
    if (text.starts_with(notice)) return true;
  }
  return false;
}

std::string_view harness_status_name(std::uint8_t kind) {
  return status_names[clamp_kind(kind)];
}

// Kinds outside 2 to 4 are ignored. An empty maker hands the kind back to the shared
// make_tool_loop slot.
void set_tool_loop(std::uint8_t kind, ToolLoopMaker maker) {
  if (kind < 2 || kind > 4) return;
  auto& all = cells();
  std::lock_guard guard(all.lock);
  all.tool_loops[kind - 2] = std::move(maker);
}

// Replaces all slots at once, so a caller that sets only one empties the others.
void set_harness_slots(HarnessSlots slots) {
  auto& all = cells();
  std::lock_guard guard(all.lock);
  all.slots = std::move(slots);
}

std::atomic<bool>& own_agent_changed() {
  return cells().own_changed;
}

// Kinds 0 and 1 may be replaced through the slots. The pointer is used after the lock is released,
// so an installed harness must outlive everyone who holds the reference.
const harness::Harness& harness_of(std::uint8_t kind) {
  const std::uint8_t clamped = clamp_kind(kind);
  if (clamped <= openrouter_kind) {
    if (const harness::Harness* own = current_slots().own_harnesses[clamped]) return *own;
  }
  return harness_table()[clamped];
}

// Ordered by kind number, not in the pane's order, with installed replacements included.
std::array<const harness::Harness*, harness::harness_kind_count> all_harnesses() {
  std::array<const harness::Harness*, harness::harness_kind_count> all{};
  for (std::uint8_t kind = 0; kind < all.size(); ++kind)
    all[kind] = &harness_of(kind);
  return all;
}

// Empties results and flags and takes out installed checks, slots and loop makers. The changed
// callbacks set in the constructor stay, so later checks still wake the pane. Each check's lock is
// released before the record's lock is taken, so the two are never held together.
void reset_harnesses_for_tests() {
  auto& all = cells();
  for (std::size_t index = 0; index < all.checks.size(); ++index) {
    auto& check = all.checks[index];
    {
      std::lock_guard guard(check.lock);
      check.result.reset();
      check.taken_at = {};
    }
    // Index 0 is Claude Code, the one check present at start; the others go back to none.
    check.check =
        index == 0 ? std::function<ToolCheck::Result()>(harness::transport::cli::find_claude_code)
                   : nullptr;
    check.refreshing = false;
    check.filled = false;
    all.changed[index] = false;
  }
  all.own_changed = false;
  std::lock_guard guard(all.lock);
  all.slots = {};
  all.tool_loops = {};
}

}  // namespace corvella::agent::account
