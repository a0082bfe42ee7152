// OpenCode's description, its check and the project configuration written for a chat.
#include "agent/harness/opencode/opencode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/sha.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "agent/account/harnesses.h"
#include "agent/account/settings.h"
#include "agent/harness/check_cache.h"
#include "agent/harness/transport/cli/check_stop.h"
#include "json/message_read.h"
#include "json/utf8.h"
#include "system/process.h"

namespace corvella::agent::harness::opencode {

namespace cli = transport::cli;
namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t opencode_check_kind = 5;

std::string opencode_trimmed(std::string_view text) {
  return std::string(json::utf8::trim_white_space(text));
}

// The most of an export that is read back.
constexpr std::size_t max_export_size = std::size_t{256} << 20;

// A new unnamed file, the user's alone, in the system's temporary folder: gone with its handle.
std::expected<corvella_system::UniqueFd, std::string> unnamed_file() {
  std::error_code error;
  fs::path folder = fs::temp_directory_path(error);
  if (error) folder = "/tmp";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without unnamed files: a named one, its name removed at once.
    std::string name = (folder / "corvella-export-XXXXXX").string();
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()).message());
  return corvella_system::UniqueFd(fd);
}

}  // namespace

namespace detail {

std::expected<std::string, std::string> opencode_export_within(const fs::path& program,
                                                               const fs::path& folder,
                                                               const std::string& session,
                                                               std::chrono::milliseconds limit) {
  namespace sys = corvella_system;
  auto failure = [&](std::string_view error) {
    return std::unexpected(
        fmt::format("{}\nrunning {}: {}", opencode_stopped_text, program.string(), error));
  };
  auto file = unnamed_file();
  if (!file) return failure(fmt::format("a file for its output: {}", file.error()));
  auto temp = cli::program_temp_folder();
  if (!temp) return failure(fmt::format("a temporary folder for it: {}", temp.error()));
  sys::SpawnRequest request;
  request.program = program.string();
  request.args = {"export", session};
  request.env = cli::environment_with_temp(sys::environment_entries(), *temp);
  request.work_dir = folder;
  request.streams = {std::nullopt, file->get(), std::nullopt};
  request.own_group = true;
  request.end_with_host = true;
  cli::RunDeadline deadline(limit);
  auto pid = sys::spawn_process(request);
  if (!pid) return failure(pid.error().message());
  deadline.follow(*pid);
  for (;;) {
    auto state = sys::poll_child(*pid);
    if (!state) {
      sys::kill_group(*pid);
      return failure(state.error().message());
    }
    if (*state == sys::ChildState::exited) break;
    if (deadline.passed()) {
      sys::kill_group(*pid);
      (void)sys::wait_child(*pid);
      return std::unexpected(fmt::format("{}\nit didn't answer within {} seconds",
                                         opencode_stopped_text, limit.count() / 1000));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string printed;
  char buffer[65536];
  for (off_t at = 0; printed.size() < max_export_size;) {
    const ssize_t got = ::pread(file->get(), buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failure(std::error_code(errno, std::system_category()).message());
    if (got == 0) break;
    printed.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  std::string decoded;
  json::utf8::append_lossy(decoded, printed);
  return decoded;
}

}  // namespace detail

namespace {

// The fresh answer of the process-wide check, or a new check stored there.
std::expected<AgentProgram, std::string> opencode_cached_check() {
  auto& check = account::tool_check(opencode_check_kind);
  if (std::optional<AgentProgram> fresh = agent_check_get(check)) return std::move(*fresh);
  if (!check.check) return std::unexpected(opencode_missing_text());
  auto answer = check.check();
  // A check its chat stopped says nothing of the program.
  const cli::CheckStop* stop = cli::current_check_stop();
  if (!stop || !stop->ended()) agent_check_set(check, answer);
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
  // OpenCode writes the words before a call of the add-in's tools, and the call's own line, on
  // its stream only after it has made the call.
  spec.announced_tool_prefix = "corvella_";
  // Releases 1.1.53 to 1.3.x write the prompt's result before its answer's last chunks (and
  // later ones at times after a stop), in order and naming no message; 1.14 names its messages
  // but writes their rest seconds after the result: the loop gives them to the turn that ended
  // (`apply_late_update`), and the next prompt is written once they have brought the text the
  // release stored for that turn ("export" of the session, run in the chat's folder as the
  // chat's OpenCode runs, into a file: into a pipe OpenCode cuts it at 65,536 bytes).
  spec.stored_turn_text =
      [](const fs::path& program, const fs::path& folder, const std::string& session,
         const std::vector<std::string>& messages) -> std::expected<std::string, std::string> {
    auto printed = detail::opencode_export_within(
        program, folder, session,
        std::chrono::duration_cast<std::chrono::milliseconds>(cli::cli_time_limit));
    if (!printed) return std::unexpected(std::move(printed.error()));
    return opencode_stored_turn_text(*printed, messages);
  };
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

// The text the key of "debug config" is the digest of: one line a source, each file or folder
// by its stat (device, inode, size, change and modification times), an absent one as "-".
class ConfigSources {
 public:
  void add_file(std::string_view label, const fs::path& path) {
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0) {
      text_ += fmt::format("{} -\n", label);
      return;
    }
    text_ += fmt::format("{} {} {} {:o} {} {}.{} {}.{}\n", label, facts.st_dev, facts.st_ino,
                         facts.st_mode, facts.st_size, facts.st_mtim.tv_sec, facts.st_mtim.tv_nsec,
                         facts.st_ctim.tv_sec, facts.st_ctim.tv_nsec);
    if (S_ISREG(facts.st_mode) && facts.st_size <= max_config_size &&
        (path.extension() == ".json" || path.extension() == ".jsonc")) {
      add_included(label, path);
    }
  }

  // The folder and what it holds, `depth` levels down; the packages a configuration folder
  // installs for its plugins ("node_modules") are no configuration of their own.
  void add_folder(std::string_view label, const fs::path& path, int depth) {
    add_file(label, path);
    add_entries(label, path, depth, {});
  }

  // What the folder holds, without the folder itself and without the entry `mine`.
  void add_entries(std::string_view label, const fs::path& path, int depth, std::string_view mine) {
    if (depth <= 0) return;
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (name == "node_modules" || name == mine) continue;
      entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
      const std::string named = fmt::format("{}/{}", label, entry.filename().string());
      std::error_code kind;
      if (fs::is_directory(entry, kind)) {
        add_folder(named, entry, depth - 1);
      } else {
        add_file(named, entry);
      }
    }
  }

  void add_line(std::string_view line) { text_ += fmt::format("{}\n", line); }

  void set_home(fs::path home) { home_ = std::move(home); }

  const std::string& text() const { return text_; }

 private:
  static constexpr off_t max_config_size = 1 << 20;

  // The files a configuration file takes text from ("{file:./servers.json}", "~/" for the home
  // folder, other relative paths from the file's own folder), one level deep.
  void add_included(std::string_view label, const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::string_view opening = "{file:";
    for (std::size_t at = text.find(opening); at != std::string::npos;
         at = text.find(opening, at + 1)) {
      const std::size_t begin = at + opening.size();
      const std::size_t end = text.find('}', begin);
      if (end == std::string::npos) break;
      const std::string named = text.substr(begin, end - begin);
      fs::path included = named.starts_with("~/") ? home_ / named.substr(2) : fs::path(named);
      if (included.is_relative()) included = path.parent_path() / included;
      const std::string line = fmt::format("{} includes {}", label, included.string());
      struct stat facts {};
      if (::stat(included.c_str(), &facts) != 0) {
        text_ += fmt::format("{} -\n", line);
        continue;
      }
      text_ += fmt::format("{} {} {} {} {}.{} {}.{}\n", line, facts.st_dev, facts.st_ino,
                           facts.st_size, facts.st_mtim.tv_sec, facts.st_mtim.tv_nsec,
                           facts.st_ctim.tv_sec, facts.st_ctim.tv_nsec);
    }
  }

  std::string text_;
  fs::path home_;
};

fs::path environment_folder(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return {};
  return fs::path(value);
}

fs::path xdg_folder(const char* name, const fs::path& home, const fs::path& fallback) {
  fs::path folder = environment_folder(name);
  return folder.empty() ? home / fallback : folder;
}

std::string sha256_hex(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string hex;
  for (unsigned char byte : digest)
    hex += fmt::format("{:02x}", byte);
  return hex;
}

// The servers learnt from "debug config", by key: the latest few in this process, and the same
// in the add-in's data folder so that the first chat after a restart need not ask again.
constexpr std::size_t remembered_keys = 8;
constexpr std::string_view remembered_file_name = "opencode-servers.json";

struct Remembered {
  std::string key;
  std::vector<std::string> servers;
};

std::mutex remembered_mutex;
std::vector<Remembered> remembered;  // oldest first

std::vector<Remembered> read_remembered_file(const fs::path& data) {
  std::vector<Remembered> entries;
  if (data.empty()) return entries;
  std::ifstream in(data / remembered_file_name, std::ios::binary);
  if (!in) return entries;
  std::stringstream bytes;
  bytes << in.rdbuf();
  json::Result<json::Value> parsed = json::parse(bytes.str());
  if (!parsed || !parsed->is_object()) return entries;
  auto listed = parsed->find("entries");
  if (listed == parsed->end() || !listed->is_array()) return entries;
  for (const json::Value& entry : *listed) {
    if (!entry.is_object()) continue;
    auto key = entry.find("key");
    auto servers = entry.find("servers");
    if (key == entry.end() || !key->is_string() || servers == entry.end() || !servers->is_array()) {
      continue;
    }
    Remembered read{key->get<std::string>(), {}};
    for (const json::Value& server : *servers) {
      if (server.is_string()) read.servers.push_back(server.get<std::string>());
    }
    entries.push_back(std::move(read));
  }
  return entries;
}

void write_remembered_file(const fs::path& data, const std::vector<Remembered>& entries) {
  if (data.empty()) return;
  json::Value listed = json::Value::array();
  for (const Remembered& entry : entries) {
    json::Value item = json::Value::object();
    item["key"] = entry.key;
    item["servers"] = entry.servers;
    listed.push_back(std::move(item));
  }
  json::Value document = json::Value::object();
  document["entries"] = std::move(listed);
  // A file that cannot be written only costs the next add-in's first chat a "debug config".
  (void)account::replace_private_file(data, remembered_file_name, json::write(document));
}

std::optional<std::vector<std::string>> remembered_servers(const std::string& key) {
  const std::lock_guard lock(remembered_mutex);
  auto found = [&](const std::vector<Remembered>& entries) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const Remembered& entry) { return entry.key == key; });
  };
  if (auto hit = found(remembered); hit != remembered.end()) return hit->servers;
  const std::vector<Remembered> stored = read_remembered_file(account::roaming_data_folder());
  if (auto hit = found(stored); hit != stored.end()) {
    remembered.push_back(*hit);
    if (remembered.size() > remembered_keys) remembered.erase(remembered.begin());
    return hit->servers;
  }
  return std::nullopt;
}

void remember_servers(const std::string& key, const std::vector<std::string>& servers) {
  const std::lock_guard lock(remembered_mutex);
  auto keep = [&](std::vector<Remembered>& entries) {
    std::erase_if(entries, [&](const Remembered& entry) { return entry.key == key; });
    entries.push_back({key, servers});
    if (entries.size() > remembered_keys) entries.erase(entries.begin());
  };
  keep(remembered);
  const fs::path data = account::roaming_data_folder();
  std::vector<Remembered> stored = read_remembered_file(data);
  keep(stored);
  write_remembered_file(data, stored);
}

// The servers "debug config" names when run in the chat's folder, none when it fails.
std::optional<std::vector<std::string>> printed_servers(const AgentProgram& program,
                                                        const fs::path& folder,
                                                        std::chrono::milliseconds limit) {
  auto printed = cli::detail::spawn_cli_within(program.path, {"debug", "config"},
                                               opencode_stopped_text, limit, folder);
  if (!printed) return std::nullopt;
  json::Result<json::Value> config = json::parse(opencode_trimmed(*printed));
  if (!config || !config->is_object()) return std::nullopt;
  return opencode_mcp_server_names(*config);
}

}  // namespace

std::string opencode_config_key(const fs::path& program, const fs::path& folder,
                                std::vector<std::string> environment) {
  ConfigSources sources;
  const fs::path home = environment_folder("HOME");
  sources.set_home(home);
  std::error_code error;
  const fs::path resolved = fs::canonical(program, error);
  sources.add_line(fmt::format("program {}", (error ? program : resolved).string()));
  sources.add_file("program", program);

  // The chat's own folder by names relative to it: a new chat's folder reads as the last one's,
  // and the configuration written there for the chat is the add-in's own.
  const fs::path chat = fs::absolute(folder, error).lexically_normal();
  for (std::string_view name : {"opencode.json", "opencode.jsonc", ".git"}) {
    sources.add_file(fmt::format("chat/{}", name), chat / name);
  }
  sources.add_entries("chat/.opencode", chat / ".opencode", 2, "opencode.json");
  // The project files of every folder above it (OpenCode stops at the repository's root; all of
  // them are looked at, so a repository made later changes nothing).
  for (fs::path above = chat.parent_path(); !above.empty(); above = above.parent_path()) {
    for (std::string_view name : {"opencode.json", "opencode.jsonc", ".git"}) {
      sources.add_file((above / name).string(), above / name);
    }
    sources.add_folder((above / ".opencode").string(), above / ".opencode", 2);
    if (above == above.parent_path()) break;
  }

  // The user's own and the machine's configuration, and the sign-ins that bring an
  // organisation's configuration.
  const fs::path config = xdg_folder("XDG_CONFIG_HOME", home, ".config") / "opencode";
  sources.add_folder(config.string(), config, 2);
  sources.add_folder((home / ".opencode").string(), home / ".opencode", 2);
  sources.add_file((home / ".opencode.json").string(), home / ".opencode.json");
  if (fs::path custom = environment_folder("OPENCODE_CONFIG"); !custom.empty()) {
    sources.add_file(custom.string(), custom);
  }
  if (fs::path custom = environment_folder("OPENCODE_CONFIG_DIR"); !custom.empty()) {
    sources.add_folder(custom.string(), custom, 2);
  }
  sources.add_folder("/etc/opencode", "/etc/opencode", 1);
  const fs::path data = xdg_folder("XDG_DATA_HOME", home, ".local/share") / "opencode";
  sources.add_file((data / "auth.json").string(), data / "auth.json");

  // Every variable the run gets: OPENCODE_CONFIG_CONTENT and the "{env:NAME}" values included.
  std::sort(environment.begin(), environment.end());
  for (const std::string& entry : environment) {
    sources.add_line(fmt::format("env {}", entry));
  }
  return sha256_hex(sources.text());
}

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

std::expected<std::string, std::string> opencode_stored_turn_text(
    std::string_view exported, const std::vector<std::string>& named) {
  // What the program prints before the object (none today) is passed over.
  const std::size_t start = exported.find('{');
  if (start == std::string_view::npos) return std::unexpected(std::string("no session in it"));
  // Read as the program's event lines are: a lone surrogate escape or a raw byte of another
  // encoding in a stored text reads as U+FFFD, so the turn's text is the one shown live.
  json::Result<json::Value> parsed = json::parse_message(exported.substr(start));
  if (!parsed) return std::unexpected(parsed.error().message);
  const auto messages = parsed->is_object() ? parsed->find("messages") : parsed->end();
  if (messages == parsed->end() || !messages->is_array()) {
    return std::unexpected(std::string("no messages in it"));
  }
  auto text_of = [](const json::Value& object, std::string_view key) -> std::string {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  std::string text;
  for (const json::Value& message : *messages) {
    if (!message.is_object()) continue;
    const auto info = message.find("info");
    const std::string role =
        info != message.end() && info->is_object() ? text_of(*info, "role") : "";
    if (role == "user" && named.empty()) text.clear();
    const auto parts = message.find("parts");
    if (role != "assistant" || parts == message.end() || !parts->is_array()) continue;
    if (!named.empty() && std::ranges::find(named, text_of(*info, "id")) == named.end()) continue;
    for (const json::Value& part : *parts) {
      if (!part.is_object()) continue;
      const std::string type = text_of(part, "type");
      const auto ignored = part.find("ignored");
      if (ignored != part.end() && ignored->is_boolean() && ignored->get<bool>()) continue;
      if (type == "text" || type == "reasoning") text += text_of(part, "text");
    }
  }
  return text;
}

std::expected<cli::CheckFolder, std::string> opencode_models_folder() {
  // The chats' folder, as the chat session names it: the local product folder's "chats".
  const fs::path local = environment_folder("LOCALAPPDATA");
  std::error_code error;
  if (local.is_absolute() && fs::is_directory(local / "Corvella" / "chats", error)) {
    if (auto beside = cli::CheckFolder::make(local / "Corvella" / "chats")) return beside;
  }
  return cli::CheckFolder::make();
}

namespace detail {

std::expected<AgentProgram, std::string> find_opencode_within(std::chrono::milliseconds limit) {
  std::optional<fs::path> program = cli::find_program_in("opencode", opencode_fixed_candidates());
  if (!program) return std::unexpected(opencode_missing_text());
  auto folder = opencode_models_folder();
  // The model list is asked for beside the version (each run takes OpenCode a while to start):
  // the check lasts as long as the longer of the two, not their sum. A version that refuses the
  // program leaves the list unread.
  std::future<std::expected<std::string, std::string>> listing_run;
  if (folder) {
    try {
      listing_run = std::async(std::launch::async, [&program, &folder, limit] {
        return cli::detail::spawn_cli_within(*program, {"models"}, opencode_stopped_text, limit,
                                             folder->path());
      });
    } catch (const std::system_error&) {
      // No thread for it: the list is asked for after the version.
    }
  }
  auto version =
      cli::detail::spawn_cli_within(*program, {"--version"}, opencode_stopped_text, limit);
  if (!version) return std::unexpected(std::move(version.error()));
  AgentProgram found;
  found.path = *program;
  constexpr std::string_view names[] = {"opencode"};
  std::optional<std::string> read = cli::version_token(*version, names);
  if (!read) return std::unexpected(cli::unreadable_version_text(opencode_stopped_text, *version));
  found.version = std::move(*read);
  if (cli::version_below(found.version, opencode_floor)) {
    return std::unexpected(cli::too_old_text("OpenCode", found.version, opencode_update));
  }
  if (!folder) {
    return std::unexpected(fmt::format("{}\nrunning {}: a folder for it: {}", opencode_stopped_text,
                                       program->string(), folder.error()));
  }
  auto listing = listing_run.valid()
                     ? listing_run.get()
                     : cli::detail::spawn_cli_within(*program, {"models"}, opencode_stopped_text,
                                                     limit, folder->path());
  if (!listing) return std::unexpected(std::move(listing.error()));
  found.models = opencode_models(*listing);
  found.status =
      fmt::format("Found OpenCode {}, with {} models.", found.version, found.models.size() - 1);
  return found;
}

void forget_remembered_servers() {
  const std::lock_guard lock(remembered_mutex);
  remembered.clear();
}

std::optional<std::string> configure_opencode_within(const AgentProgram& program,
                                                     const fs::path& folder,
                                                     std::string_view system_prompt,
                                                     bool web_search,
                                                     std::chrono::milliseconds limit) {
  const fs::path settings = folder / ".opencode";
  std::error_code made;
  fs::create_directories(settings, made);
  if (made) {
    return fmt::format("{}\nthe chat's folder: {}", opencode_stopped_text, made.message());
  }
  fs::permissions(settings, fs::perms::owner_all, made);
  // "debug config" takes OpenCode a second and a half; its answer changes only with what it
  // reads, so it is asked again only when the key of all that changes.
  const std::string key =
      opencode_config_key(program.path, folder, corvella_system::environment_entries());
  std::vector<std::string> servers;
  if (std::optional<std::vector<std::string>> known = remembered_servers(key)) {
    servers = std::move(*known);
  } else if (std::optional<std::vector<std::string>> printed =
                 printed_servers(program, folder, limit)) {
    servers = std::move(*printed);
    remember_servers(key, servers);
  }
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
