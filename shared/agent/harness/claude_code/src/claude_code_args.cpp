/*
 * Builds the argument list in one pass from values handed in, keeping no state between calls. The
 * fixed options come first, then those that depend on a saved choice, each added only when the
 * choice has a value. The web switch and the offered tools are turned into two comma-joined lists,
 * one of built-in tools and one of names allowed.
 */
#include "agent/harness/claude_code/claude_code_args.h"

#include <algorithm>

#include "json/json.h"
#include "json/utf8.h"

namespace corvella::agent::harness::claude_code {
namespace {

// No names give an empty string. Nothing is escaped, so a name must not hold a comma itself.
std::string join_with_commas(const std::vector<std::string>& names) {
  std::string joined;
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (index > 0) joined += ',';
    joined += names[index];
  }
  return joined;
}

}  // namespace

std::string claude_code_mcp_config() {
  json::Value server = json::Value::object();
  server["type"] = "sdk";
  server["name"] = "corvella";
  json::Value servers = json::Value::object();
  // This key has to agree with the middle part of `corvella_tool_prefix`, since claude builds the
  // tools' full names from the server's name.
  servers["corvella"] = std::move(server);
  json::Value config = json::Value::object();
  config["mcpServers"] = std::move(servers);
  return json::write(config);
}

std::vector<std::string> claude_code_args(const AgentChoice& choices,
                                          const std::filesystem::path& system_prompt_file,
                                          const std::vector<AgentToolSpec>& tools, bool web,
                                          const std::optional<std::string>& resume) {
  std::vector<std::string> web_tools;
  // The list goes into both `--tools` and `--allowedTools`; with the web off, the first gets an
  // empty value and the second names the add-in's tools alone.
  if (web) web_tools = {std::string(web_search_tool), std::string(web_fetch_tool)};
  std::vector<std::string> allowed;
  allowed.reserve(tools.size() + web_tools.size());
  for (const auto& tool : tools)
    allowed.push_back(std::string(corvella_tool_prefix) + std::string(tool.name));
  allowed.insert(allowed.end(), web_tools.begin(), web_tools.end());

  const HarnessChoice& choice = choices.choice_for(claude_code_kind);
  // Only a missing choice falls back to 16; a saved number is passed on as it is.
  const std::uint32_t turn_limit = choice.max_steps.value_or(default_turn_limit);
  // Both views point into `choices`, which must stay unchanged until they are copied into the list
  // below. A choice of nothing but white space counts as none, and its option is left out.
  const std::string_view model = json::utf8::trim_white_space(choice.model);
  const std::string_view effort = json::utf8::trim_white_space(choice.reasoning_effort);

  std::string prompt_path;
  json::utf8::append_lossy(prompt_path, system_prompt_file.string());

  std::vector<std::string> arguments = {"--output-format",
                                        "stream-json",
                                        "--input-format",
                                        "stream-json",
                                        "--verbose",
                                        "--include-partial-messages",
                                        "--strict-mcp-config",
                                        "--setting-sources=",
                                        "--thinking-display",
                                        "summarized",
                                        "--tools",
                                        join_with_commas(web_tools),
                                        "--system-prompt-file",
                                        std::move(prompt_path),
                                        "--mcp-config",
                                        claude_code_mcp_config(),
                                        "--allowedTools",
                                        join_with_commas(allowed),
                                        "--max-turns",
                                        std::to_string(turn_limit)};
  if (!model.empty()) {
    arguments.emplace_back("--model");
    arguments.emplace_back(model);
  }
  if (!effort.empty()) {
    arguments.emplace_back("--effort");
    arguments.emplace_back(effort);
  }
  if (choice.compact_at) {
    // The program exits at once for anything under its least threshold, so a smaller saved
    // value (the settings refuse one typed) is raised to it.
    arguments.emplace_back("--autocompact");
    // A saved 50,000 goes out as 100000, and 150,000 stays as it is.
    arguments.push_back(std::to_string(std::max(*choice.compact_at, claude_code_least_compact_at)));
  }
  // Joined by "=" into one entry, so the id can't be taken for an option of its own.
  if (resume) arguments.push_back("--resume=" + *resume);
  return arguments;
}

}  // namespace corvella::agent::harness::claude_code
