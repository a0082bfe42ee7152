// OpenCode's description, its check and the project configuration written for a chat.
#include "agent/harness/opencode/opencode.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "agent/account/harnesses.h"
#include "agent/harness/check_cache.h"
#include "json/utf8.h"

namespace corvella::agent::harness::opencode {

namespace cli = transport::cli;
namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t opencode_check_kind = 5;

std::string opencode_trimmed(std::string_view text) {
  return std::string(json::utf8::trim_white_space(text));
}

// The fresh answer of the process-wide check, or a new check stored there.
std::expected<AgentProgram, std::string> opencode_cached_check() {
  auto& check = account::tool_check(opencode_check_kind);
  if (std::optional<AgentProgram> fresh = agent_check_get(check)) return std::move(*fresh);
  if (!check.check) return std::unexpected(opencode_missing_text());
  auto answer = check.check();
  agent_check_set(check, answer);
  return answer;
}

AcpAgentSpec make_opencode_spec() {
  AcpAgentSpec spec;
  spec.id = std::string(opencode_harness_id);
  spec.display_name = "OpenCode";
  spec.kind = opencode_kind;
  spec.missing_text = opencode_missing_text();
  spec.stopped_text = std::string(opencode_stopped_text);
  spec.error_text = "OpenCode returned an error.";
  spec.busy_text =
      "OpenCode's model is busy, or its usage limit is reached for now. Choose another model, or "
      "connect a provider with opencode auth login.";
  spec.gone_text =
      "OpenCode no longer has this chat's conversation on this computer, so it can't go on. Start "
      "a new chat.";
  spec.args = {"acp"};
  spec.prepare = [](const AgentProgram& program, const fs::path& folder,
                    const std::string& system_prompt, bool web_search) {
    return configure_opencode(program, folder, system_prompt, web_search);
  };
  spec.tools_note = std::string(opencode_tools_note);
  spec.priced_tools = {{"webfetch", "web_fetch"}, {"websearch", "web_search"}};
  spec.format_tool_output = [](std::string_view) { return std::string(); };
  spec.agent_env = [](const fs::path&, const AgentChoice&)
      -> std::expected<std::vector<cli::ChildVariable>, std::string> { return {}; };
  spec.effort_option = "effort";
  spec.model_value = [](std::string_view model) -> std::optional<std::string> {
    return std::string(model);
  };
  spec.price_of = [](std::string_view) { return 0.0; };
  spec.record_spend = [](double) {};
  spec.check = opencode_cached_check;
  spec.mode_value = "corvella";
  return spec;
}

json::Value opencode_rule(std::string_view action, std::string_view effect) {
  json::Value rule = json::Value::object();
  rule["action"] = action;
  rule["resource"] = "*";
  rule["effect"] = effect;
  return rule;
}

}  // namespace

std::string opencode_missing_text() {
  return fmt::format(
      "OpenCode isn't installed on this computer. Install it ({}), then send your message again.",
      opencode_website);
}

const AcpAgentSpec& opencode_agent_spec() {
  static const AcpAgentSpec spec = make_opencode_spec();
  return spec;
}

std::vector<fs::path> opencode_fixed_candidates() {
  std::vector<fs::path> candidates;
  for (const fs::path& shim : cli::find_cmd_on_path("opencode")) {
    candidates.push_back(shim.parent_path() / "node_modules" / "@opencode" / "cli" / "bin" /
                         "opencode");
  }
  if (const char* profile = std::getenv("USERPROFILE")) {
    candidates.push_back(fs::path(profile) / ".opencode" / "bin" / "opencode");
  }
  return candidates;
}

std::string opencode_version(std::string_view answer) {
  const std::string_view trimmed = json::utf8::trim_white_space(answer);
  std::size_t word_begin = 0;
  std::size_t at = 0;
  bool white_before = true;
  while (at < trimmed.size()) {
    const std::size_t start = at;
    const bool white = json::utf8::is_white_space(json::utf8::next_code_point(trimmed, at));
    if (!white && white_before) word_begin = start;
    white_before = white;
  }
  std::string_view word = trimmed.substr(word_begin);
  while (word.starts_with('v'))
    word.remove_prefix(1);
  return std::string(word);
}

std::optional<AgentModel> opencode_model_label(std::string_view line) {
  const std::string trimmed = opencode_trimmed(line);
  const std::size_t slash = trimmed.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string provider = trimmed.substr(0, slash);
  const std::string rest = trimmed.substr(slash + 1);
  AgentModel model;
  model.id = trimmed;
  const std::size_t named = rest.find_first_not_of('~');
  model.name = named == std::string::npos ? std::string() : rest.substr(named);
  if (provider == "opencode") {
    model.maker = "OpenCode";
  } else if (provider == "openrouter") {
    model.maker = "OpenRouter";
  } else {
    model.maker = provider;
  }
  if (rest.size() >= 5 && trimmed.ends_with("-free")) model.note = "Free";
  model.images = true;
  return model;
}

std::vector<AgentModel> opencode_models(std::string_view listing) {
  std::vector<AgentModel> models;
  AgentModel fallback;
  fallback.name = "Default";
  fallback.note = "OpenCode's own choice";
  fallback.images = true;
  models.push_back(std::move(fallback));
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    std::string_view line = listing.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (std::optional<AgentModel> model = opencode_model_label(line)) {
      models.push_back(std::move(*model));
    }
    start = end + 1;
  }
  return models;
}

std::vector<std::string> opencode_mcp_server_names(const json::Value& config) {
  std::vector<std::string> names;
  if (!config.is_object()) return names;
  auto mcp = config.find("mcp");
  if (mcp == config.end() || !mcp->is_object()) return names;
  // Version 1 names each server under "mcp"; version 2 under "mcp.servers".
  const json::Value* servers = &*mcp;
  if (auto nested = mcp->find("servers"); nested != mcp->end() && nested->is_object()) {
    servers = &*nested;
  }
  for (auto server = servers->begin(); server != servers->end(); ++server) {
    if (!server->is_object() || server.key() == "corvella") continue;
    if (std::find(names.begin(), names.end(), server.key()) != names.end()) continue;
    names.push_back(server.key());
  }
  return names;
}

bool opencode_reads_version_2(std::string_view version) {
  std::string_view digits = version;
  while (!digits.empty() && (digits.front() == 'v' || digits.front() == 'V'))
    digits.remove_prefix(1);
  unsigned major = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), major);
  return error == std::errc() && end != digits.data() && major >= 2;
}

json::Value opencode_config_document(const std::vector<std::string>& servers,
                                     std::string_view system_prompt, bool web_search,
                                     std::string_view version) {
  const bool second = opencode_reads_version_2(version);
  json::Value listed = json::Value::object();
  for (const std::string& name : servers) {
    if (listed.contains(name)) continue;
    json::Value off = json::Value::object();
    if (second) {
      off["disabled"] = true;
    } else {
      off["enabled"] = false;  // merged into the user's own entry of that name
    }
    listed[name] = std::move(off);
  }
  json::Value mcp = json::Value::object();
  if (second) {
    mcp["servers"] = std::move(listed);
  } else {
    mcp = std::move(listed);
  }

  json::Value agent = json::Value::object();
  agent["mode"] = "primary";
  agent["description"] = "Corvella's agent";
  if (second) {
    json::Value rules = json::Value::array();
    rules.push_back(opencode_rule("*", "deny"));
    rules.push_back(opencode_rule("corvella_*", "allow"));
    if (web_search) {
      for (const auto& tool : opencode_agent_spec().priced_tools) {
        rules.push_back(opencode_rule(tool.name, "allow"));
      }
    }
    agent["system"] = std::string(system_prompt);
    agent["permissions"] = std::move(rules);
  } else {
    // Version 1: one permission map, the last matching pattern deciding.
    json::Value permission = json::Value::object();
    permission["*"] = "deny";
    permission["corvella_*"] = "allow";
    if (web_search) {
      for (const auto& tool : opencode_agent_spec().priced_tools) {
        permission[std::string(tool.name)] = "allow";
      }
    }
    agent["prompt"] = std::string(system_prompt);
    agent["permission"] = std::move(permission);
  }
  json::Value agents = json::Value::object();
  agents["corvella"] = std::move(agent);

  json::Value document = json::Value::object();
  document["$schema"] = opencode_schema;
  document["default_agent"] = "corvella";
  document["mcp"] = std::move(mcp);
  document[second ? "agents" : "agent"] = std::move(agents);
  return document;
}

namespace detail {

std::expected<AgentProgram, std::string> find_opencode_within(std::chrono::milliseconds limit) {
  std::optional<fs::path> program = cli::find_program_in("opencode", opencode_fixed_candidates());
  if (!program) return std::unexpected(opencode_missing_text());
  auto version =
      cli::detail::spawn_cli_within(*program, {"--version"}, opencode_stopped_text, limit);
  if (!version) return std::unexpected(std::move(version.error()));
  auto listing = cli::detail::spawn_cli_within(*program, {"models"}, opencode_stopped_text, limit);
  if (!listing) return std::unexpected(std::move(listing.error()));
  AgentProgram found;
  found.path = *program;
  found.version = opencode_version(*version);
  found.models = opencode_models(*listing);
  found.status =
      fmt::format("Found OpenCode {}, with {} models.", found.version, found.models.size() - 1);
  return found;
}

std::optional<std::string> configure_opencode_within(const AgentProgram& program,
                                                     const fs::path& folder,
                                                     std::string_view system_prompt,
                                                     bool web_search,
                                                     std::chrono::milliseconds limit) {
  std::vector<std::string> servers;
  auto printed = cli::detail::spawn_cli_within(program.path, {"debug", "config"},
                                               opencode_stopped_text, limit);
  if (printed) {
    if (json::Result<json::Value> config = json::parse(opencode_trimmed(*printed))) {
      servers = opencode_mcp_server_names(*config);
    }
  }
  const fs::path settings = folder / ".opencode";
  std::error_code made;
  fs::create_directories(settings, made);
  if (made) {
    return fmt::format("{}\nthe chat's folder: {}", opencode_stopped_text, made.message());
  }
  fs::permissions(settings, fs::perms::owner_all, made);
  json::WriteOptions pretty;
  pretty.pretty = true;
  const std::string text = json::write(
      opencode_config_document(servers, system_prompt, web_search, program.version), pretty);
  const fs::path file = settings / "opencode.json";
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out << text;
  out.close();
  if (out) fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, made);
  if (!out) {
    const std::error_code error(errno ? errno : EIO, std::generic_category());
    return fmt::format("{}\nits config: {}", opencode_stopped_text, error.message());
  }
  return std::nullopt;
}

}  // namespace detail

std::expected<AgentProgram, std::string> find_opencode() {
  return detail::find_opencode_within(cli::cli_time_limit);
}

std::optional<std::string> configure_opencode(const AgentProgram& program, const fs::path& folder,
                                              std::string_view system_prompt, bool web_search) {
  return detail::configure_opencode_within(program, folder, system_prompt, web_search,
                                           cli::cli_time_limit);
}

void install_opencode_check() {
  account::set_tool_check(opencode_check_kind, find_opencode);
}

}  // namespace corvella::agent::harness::opencode
