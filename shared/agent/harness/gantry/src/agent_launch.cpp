/*
 * Fills the two static profiles through which the ACP client starts and steers the agent process,
 * and supplies the hooks they point to. The recorded program paths and the last check's outcome
 * sit in one process-wide record behind a mutex, while the chat's prompt, web switch and limits
 * travel to the agent as files in its `.corvella` folder. `record_sibling_programs` has to run
 * before `agent_check` can succeed. Failures come back as text ready to be shown, not as
 * exceptions of this code's own.
 */
#include "agent/harness/gantry/agent_launch.h"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "agent/account/models.h"
#include "agent/harness/gantry/agent_errors.h"
#include "agent/harness/gantry/gantry_harnesses.h"
#include "agent/harness/gantry/web_sources.h"
#include "gateway_use.h"
#include "json/json.h"
#include "system/private_files.h"

namespace corvella::agent::harness::gantry {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view stopped_text = "Corvella's agent stopped unexpectedly.";
constexpr std::string_view missing_text =
    "Corvella's agent is missing beside the add-in; reinstall Corvella.";
constexpr std::string_view default_openrouter_model = "deepseek/deepseek-v4.1-flash-1017";
constexpr std::string_view all_efforts[] = {"minimal", "low", "medium", "high", "xhigh", "max"};

std::string trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  // Text of blanks alone has to leave early, since substr with npos as its start throws. For "
  // ab\n" the first is 1 and the last 2, so two characters are kept: "ab".
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

std::string file_failure(std::string_view what, const std::error_code& error) {
  return fmt::format("{}\n{}{}", stopped_text, what, error.message());
}

fs::path agent_file(const fs::path& chat_folder, std::string_view name) {
  return chat_folder / ".corvella" / name;
}

// `lock` guards both `programs` and `last_check`.
struct SiblingRecord {
  std::mutex lock;
  SiblingPrograms programs;
  std::optional<std::expected<AgentProgram, std::string>> last_check;
};

// Built on the first call, which the language makes thread-safe. It hands out the record unlocked,
// so callers take `lock` before touching the other fields.
SiblingRecord& sibling_record() {
  static SiblingRecord record;
  return record;
}

// Sets what both profiles share; the two makers below add the id, the environment, the model
// naming, the error texts and the pricing.
AcpAgentSpec own_profile(std::uint8_t kind) {
  AcpAgentSpec profile;
  profile.display_name = "Corvella's agent";
  profile.missing_text = missing_text;
  profile.stopped_text = stopped_text;
  profile.error_text = "Corvella's agent returned an error.";
  profile.gone_text =
      "Corvella's agent no longer has this chat's conversation on this computer, so it can't go "
      "on. Start a new chat.";
  profile.args = {"acp"};
  profile.prepare = [](const AgentProgram&, const fs::path& folder, const std::string& system_text,
                       bool web_on) -> std::optional<std::string> {
    // The sense turns round here: the hook returns the failure's text, and none means success.
    auto prepared = prepare_chat_folder(folder, system_text, web_on);
    if (!prepared) return prepared.error();
    return std::nullopt;
  };
  profile.tools_note = tool_name_note;
  profile.priced_tools = {{"web_search", "web_search"}, {"web_fetch", "web_fetch"}};
  profile.effort_option = "reasoning";
  profile.own_tool_prefix = "corvella__";
  profile.check = agent_check;
  profile.set_web_switch = set_web_switch;
  profile.write_limits = write_agent_limits;
  profile.kind = kind;
  return profile;
}

AcpAgentSpec make_corvella_profile() {
  AcpAgentSpec profile = own_profile(0);
  profile.id = "corvella.gantry-agent";
  profile.busy_text = "Corvella's models are busy right now (rate limit). Try again in a moment.";
  profile.format_tool_output = parse_source_list;
  // The chat's settings are dropped: `corvella_agent_env` takes the folder alone.
  profile.agent_env = [](const fs::path& folder, const AgentChoice&) {
    return corvella_agent_env(folder);
  };
  profile.model_value = [](std::string_view id) -> std::optional<std::string> {
    return corvella_model_id(id);
  };
  // A chat that chose no model goes on with the account's default of now, not with the one its
  // stored session took; one whose chosen model left is asked for another.
  profile.default_model = corvella_default_model;
  profile.model_left = corvella_model_left;
  profile.explain_error = [](std::string_view message) {
    std::optional<std::string> text = corvella_error_text(message);
    // The gateway refused the key: the record is fetched anew at once, and a new key in it
    // outdates the chat's session, so that the next message runs on it.
    if (text == gateway_refused_text) request_gateway_fetch(true);
    return text;
  };
  profile.price_of = web_tool_price;
  profile.record_spend = spend_credits;
  return profile;
}

// Tool output passes through unchanged, each call is priced at 0 and spending does nothing, so a
// chat on this profile takes nothing off the gateway's credits.
AcpAgentSpec make_openrouter_profile() {
  AcpAgentSpec profile = own_profile(1);
  profile.id = "corvella.gantry-agent.openrouter";
  profile.busy_text = "OpenRouter says the model's provider is busy right now (rate limit).";
  profile.format_tool_output = [](std::string_view output) { return std::string(output); };
  profile.agent_env = openrouter_agent_env;
  profile.model_value = [](std::string_view id) -> std::optional<std::string> {
    return openrouter_model_id(id);
  };
  profile.explain_error = openrouter_error_text;
  profile.price_of = [](std::string_view) { return 0.0; };
  profile.record_spend = [](double) {};
  return profile;
}

// The one OpenRouter model the agent is told of, as the in-memory list knows it; a model it
// does not hold gets every effort.
AgentModel openrouter_agent_model(const std::string& id) {
  // For a model the list doesn't hold, the name stays empty, the window unknown and images off.
  AgentModel model{id, "", std::nullopt, false, {}};
  bool found = false;
  account::with_models_cache([&](account::ModelsCache& cache) {
    if (!cache.models) return;
    for (const account::ModelInfo& entry : *cache.models) {
      if (entry.id != id) continue;
      model.name = entry.name;
      model.window = entry.window;
      model.images = entry.images;
      model.efforts = entry.efforts;
      found = true;
      // Leaves the callback, not the outer function; the first entry with the id wins.
      return;
    }
  });
  // Tied to `found`, not to an empty list: a known model that lists no efforts keeps none.
  if (!found) model.efforts.assign(std::begin(all_efforts), std::end(all_efforts));
  return model;
}

}  // namespace

const AcpAgentSpec& corvella_profile() {
  static const AcpAgentSpec profile = make_corvella_profile();
  return profile;
}

const AcpAgentSpec& openrouter_profile() {
  static const AcpAgentSpec profile = make_openrouter_profile();
  return profile;
}

void record_sibling_programs(SiblingPrograms programs) {
  SiblingRecord& record = sibling_record();
  std::lock_guard guard(record.lock);
  record.programs = std::move(programs);
  // The kept outcome judged the former paths, so it goes with them.
  record.last_check.reset();
}

SiblingPrograms sibling_programs() {
  SiblingRecord& record = sibling_record();
  std::lock_guard guard(record.lock);
  // Returns a copy made under the lock, so callers can use the paths without holding it.
  return record.programs;
}

std::expected<AgentProgram, std::string> agent_check() {
  // `sibling_programs` takes and releases the lock itself. The mutex isn't recursive, so it must
  // not be held around this call; the file lookup below runs without it.
  const std::optional<fs::path> recorded = sibling_programs().gantry;
  std::error_code error;
  std::expected<AgentProgram, std::string> outcome = std::unexpected(std::string(missing_text));
  // The overload with an error code doesn't throw on a file system error; such a path counts as
  // missing.
  if (recorded && fs::is_regular_file(*recorded, error)) {
    // The version is the built-in constant; the program isn't run to ask for it.
    outcome = AgentProgram{*recorded, std::string(agent_version), {}, ""};
  }
  SiblingRecord& record = sibling_record();
  std::lock_guard guard(record.lock);
  record.last_check = outcome;
  return outcome;
}

std::optional<std::expected<AgentProgram, std::string>> last_agent_check() {
  SiblingRecord& record = sibling_record();
  std::lock_guard guard(record.lock);
  return record.last_check;
}

std::expected<std::string, std::string> agent_home_folder(const fs::path& given) {
  // "C:/chats/one/" names the same folder as "C:/chats/one".
  const fs::path chat_folder = given.has_filename() ? given : given.parent_path();
  const fs::path parent = chat_folder.parent_path();
  // A root is its own parent, and a bare name such as "one" has an empty one; neither leaves a
  // place for the home folder.
  if (parent.empty() || parent == chat_folder) {
    return std::unexpected(std::string("the chat's folder has no parent"));
  }
  fs::path base = parent.parent_path();
  // "/data/chats/one" gives "/data/gantry". For "/one" the parent "/" is its own parent, so the
  // result is "/gantry"; for the relative "chats/one" the base is empty and it becomes
  // "chats/gantry".
  if (base.empty() || base == parent) base = parent;
  return (base / "gantry").string();
}

std::string agent_models_text(const std::vector<AgentModel>& models) {
  json::Value list = json::Value::array();
  for (const AgentModel& model : models) {
    json::Value entry = json::Value::object();
    entry["id"] = model.id;
    entry["name"] = model.name;
    // Both branches are spelled as `json::Value` because a number and nullptr share no common
    // type.
    entry["window"] = model.window ? json::Value(*model.window) : json::Value(nullptr);
    entry["images"] = model.images;
    entry["efforts"] = model.efforts;
    list.push_back(std::move(entry));
  }
  return json::write(list);
}

std::expected<std::vector<ChildVariable>, std::string> openrouter_agent_env(
    const fs::path& chat_folder, const AgentChoice& settings) {
  // Trimming drops a line feed pasted along with the key, and a key of blanks alone counts as
  // none.
  std::string key = trimmed(settings.openrouter_api_key);
  if (key.empty()) {
    return std::unexpected(std::string("No OpenRouter API key: add one in the model picker."));
  }
  // 1 is the OpenRouter kind, the same number its profile carries.
  std::string model = trimmed(settings.choice_for(1).model);
  if (model.empty()) model = default_openrouter_model;
  auto home = agent_home_folder(chat_folder);
  if (!home) return std::unexpected(home.error());
  // The last member marks a secret and is true for the key alone.
  return std::vector<ChildVariable>{
      {"GANTRY_HOME", std::move(*home), false},
      {"CORVELLA_PROVIDER", "openrouter", false},
      {"CORVELLA_MODELS", agent_models_text({openrouter_agent_model(model)}), false},
      {"GANTRY_SECRET_OPENROUTER_KEY", std::move(key), true},
  };
}

// The id isn't checked; an empty one gives "corvella/".
std::string corvella_model_id(std::string_view id) {
  return "corvella/" + std::string(id);
}

// The id keeps its own slash: the default model becomes
// "openrouter/deepseek/deepseek-v4.1-flash-1017". `CORVELLA_MODELS` lists it without this prefix.
std::string openrouter_model_id(std::string_view id) {
  return "openrouter/" + std::string(id);
}

// The folder comes first because both files go into it. The first failure ends the work and leaves
// what was already written in place.
std::expected<void, std::string> prepare_chat_folder(const fs::path& chat_folder,
                                                     std::string_view system_text, bool web_on) {
  const fs::path prompt = agent_file(chat_folder, "system.md");
  if (std::error_code error = corvella_system::make_private_folders(prompt.parent_path())) {
    return std::unexpected(file_failure("the chat's folder: ", error));
  }
  if (std::error_code error = corvella_system::write_private_file(prompt, system_text)) {
    return std::unexpected(file_failure("its prompt: ", error));
  }
  return set_web_switch(chat_folder, web_on);
}

std::expected<void, std::string> set_web_switch(const fs::path& chat_folder, bool web_on) {
  const fs::path web = agent_file(chat_folder, "web");
  std::error_code error;
  if (web_on) {
    // The file is empty; its presence alone is the signal.
    error = corvella_system::write_private_file(web, "");
  } else {
    // Removing a file that doesn't exist sets no error, so switching off twice succeeds.
    fs::remove(web, error);
  }
  if (error) return std::unexpected(file_failure("web search: ", error));
  return {};
}

std::string agent_limits_text(const AgentLimits& limits) {
  json::Value object = json::Value::object();
  // A threshold of 0 means none was set.
  const bool threshold = limits.compact_at && *limits.compact_at != 0;
  // An unset threshold is written as null, so the key is present either way.
  object["compact_at"] = threshold ? json::Value(*limits.compact_at) : json::Value(nullptr);
  object["max_steps"] = limits.max_steps;
  return json::write(object);
}

std::expected<void, std::string> write_agent_limits(const fs::path& chat_folder,
                                                    const AgentLimits& limits) {
  const fs::path file = agent_file(chat_folder, "limits.json");
  // Makes the folder itself, so unlike `set_web_switch` it doesn't depend on `prepare_chat_folder`
  // having run.
  std::error_code error = corvella_system::make_private_folders(file.parent_path());
  // Skipped when the folder failed, so the text below carries the first error.
  if (!error) error = corvella_system::write_private_file(file, agent_limits_text(limits));
  if (error) return std::unexpected(file_failure("the chat's limits: ", error));
  return {};
}

}  // namespace corvella::agent::harness::gantry
