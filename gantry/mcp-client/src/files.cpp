/*
 * Finds the mcp.json files, reads the servers they name and turns each entry into a config that
 * can start, is disabled, or is invalid with a reason. The home file comes first, then the
 * project's unless project_scope_note speaks against it. An entry is first decoded for the types
 * of its keys, then checked for keys that do not belong together, and its variables are expanded.
 * Project entries are matched against the stored answers, and one without approval cannot displace
 * a home entry of the same name. A file that cannot be read becomes a problem in the result, and
 * the others still load.
 */
#include "gantry/mcp_client/files.h"

#include <fcntl.h>
#include <unistd.h>
#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "gantry/mcp_client/env_vars.h"
#include "json/utf8.h"
#include "project_folder.h"
#include "system/file_read.h"

namespace gantry_mcp_client {

namespace fs = std::filesystem;

namespace {

// ---- places ----

bool same_canonical(const fs::path& a, const fs::path& b) {
  // Paths that cannot be resolved count as different, so a project without a .gantry folder is not
  // mistaken for one whose .gantry is the home folder.
  std::error_code error_a;
  std::error_code error_b;
  const auto canonical_a = fs::canonical(a, error_a);
  const auto canonical_b = fs::canonical(b, error_b);
  return !error_a && !error_b && canonical_a == canonical_b;
}

// ---- checking an entry ----

constexpr std::array<std::string_view, 8> written_keys = {"type", "command", "args",    "env",
                                                          "cwd",  "url",     "headers", "disabled"};

// The entry as decoded: every key optional, null counting as absent (but for `disabled`).
struct Written {
  // An empty value still counts as given: `"args": []` on an http entry makes that entry invalid,
  // just as a filled list does.
  std::optional<std::string> type;
  std::optional<std::string> command;
  std::optional<std::vector<std::string>> args;
  std::optional<std::map<std::string, std::string>> env;
  std::optional<std::string> cwd;
  std::optional<std::string> url;
  std::optional<std::map<std::string, std::string>> headers;
  bool disabled = false;
};

// The path points at the exact spot, such as `args[2]` or `env.PATH`, so the message can be traced
// back to the file.
std::string member_error(std::string_view path, const json::Value& value,
                         std::string_view expected) {
  return fmt::format("`{}`: {}", path, json::errors::invalid_type(value, expected).message);
}

std::expected<std::string, std::string> decode_string(std::string_view path,
                                                      const json::Value& value) {
  if (!value.is_string()) return std::unexpected(member_error(path, value, "a string"));
  return value.get<std::string>();
}

std::expected<std::vector<std::string>, std::string> decode_list(std::string_view key,
                                                                 const json::Value& value) {
  if (!value.is_array()) return std::unexpected(member_error(key, value, "a sequence"));
  std::vector<std::string> list;
  for (std::size_t index = 0; index < value.size(); ++index) {
    auto item = decode_string(fmt::format("{}[{}]", key, index), value[index]);
    if (!item) return std::unexpected(item.error());
    list.push_back(std::move(*item));
  }
  return list;
}

std::expected<std::map<std::string, std::string>, std::string> decode_map(
    std::string_view key, const json::Value& value) {
  if (!value.is_object()) return std::unexpected(member_error(key, value, "a map"));
  std::map<std::string, std::string> map;
  for (const auto& [name, item] : value.items()) {
    auto text = decode_string(fmt::format("{}.{}", key, name), item);
    if (!text) return std::unexpected(text.error());
    map.insert_or_assign(name, std::move(*text));
  }
  return map;
}

// Decoding is strict and stops at the first problem, so an entry has one reason at most. It looks
// at the type of each key on its own; which keys may stand together is left to stdio_config and
// http_config.
std::expected<Written, std::string> decode_written(const json::Value& entry) {
  if (!entry.is_object()) {
    return std::unexpected(json::errors::invalid_type(entry, "struct Written").message);
  }
  Written written;
  for (const auto& [key, value] : entry.items()) {
    if (key == "disabled") {
      // Null fails here as well: `disabled` must be true or false when it is written at all.
      if (!value.is_boolean()) return std::unexpected(member_error(key, value, "a boolean"));
      written.disabled = value.get<bool>();
      continue;
    }
    if (key == "type" || key == "command" || key == "cwd" || key == "url") {
      // Skipping null leaves the field empty, which later checks see as a key that was not
      // written.
      if (value.is_null()) continue;
      auto text = decode_string(key, value);
      if (!text) return std::unexpected(text.error());
      // `url` is what remains after the other three, so a key added to the condition above needs
      // its own branch here, or it would land in `url`.
      auto& slot = key == "type"      ? written.type
                   : key == "command" ? written.command
                   : key == "cwd"     ? written.cwd
                                      : written.url;
      slot = std::move(*text);
      continue;
    }
    if (key == "args") {
      if (value.is_null()) continue;
      auto list = decode_list(key, value);
      if (!list) return std::unexpected(list.error());
      written.args = std::move(*list);
      continue;
    }
    if (key == "env" || key == "headers") {
      if (value.is_null()) continue;
      auto map = decode_map(key, value);
      if (!map) return std::unexpected(map.error());
      (key == "env" ? written.env : written.headers) = std::move(*map);
      continue;
    }
    // A misspelt key such as `comand` makes the entry invalid instead of being passed over without
    // a word.
    return std::unexpected(json::errors::unknown_field(key, written_keys).message);
  }
  return written;
}

ServerConfig invalid(std::string reason) {
  return ServerConfig{ServerConfig::Invalid{std::move(reason)}};
}

// Expands every value of `map` in key order; the first failure decides.
std::expected<std::map<std::string, std::string>, std::string> expand_map(
    std::string_view key, const std::map<std::string, std::string>& map) {
  std::map<std::string, std::string> expanded;
  for (const auto& [name, value] : map) {
    auto text = expand_env_vars(value, fmt::format("{}.{}", key, name));
    if (!text) return std::unexpected(text.error());
    expanded.emplace(name, std::move(*text));
  }
  return expanded;
}

// Without a `type`, an entry with `url` is taken as http, so `url` gets here only when `type` says
// stdio. The two http keys are tested before the missing command, so that an entry with only
// `headers` is told about its type and not about a command.
ServerConfig stdio_config(const Written& written) {
  if (written.url) return invalid("`url` is an http server's; give it \"type\": \"http\"");
  if (written.headers) return invalid("`headers` is an http server's; give it \"type\": \"http\"");
  if (!written.command) return invalid("a server needs `command` or `url`");
  ServerLaunch::Stdio stdio;
  auto command = expand_env_vars(*written.command, "command");
  if (!command) return invalid(command.error());
  stdio.command = std::move(*command);
  if (written.args) {
    for (std::size_t index = 0; index < written.args->size(); ++index) {
      // Each argument is expanded on its own and stays one argument, even when the variable's
      // value contains spaces.
      auto arg = expand_env_vars((*written.args)[index], fmt::format("args[{}]", index));
      if (!arg) return invalid(arg.error());
      stdio.args.push_back(std::move(*arg));
    }
  }
  if (written.env) {
    auto env = expand_map("env", *written.env);
    if (!env) return invalid(env.error());
    stdio.env = std::move(*env);
  }
  if (written.cwd) {
    auto cwd = expand_env_vars(*written.cwd, "cwd");
    if (!cwd) return invalid(cwd.error());
    // The folder is kept as text here and is joined to the project's root when the server starts,
    // in stdio_start.
    stdio.cwd = std::move(*cwd);
  }
  return ServerConfig{ServerLaunch{std::move(stdio)}};
}

ServerConfig http_config(const Written& written) {
  // Tested in this order, and the first key present decides the message. Presence is what counts,
  // not content.
  const std::pair<std::string_view, bool> stdio_keys[] = {{"command", written.command.has_value()},
                                                          {"args", written.args.has_value()},
                                                          {"env", written.env.has_value()},
                                                          {"cwd", written.cwd.has_value()}};
  for (const auto& [key, present] : stdio_keys) {
    if (present) {
      return invalid(
          fmt::format("`{}` is a stdio server's; an http server has `url` and `headers`", key));
    }
  }
  // This can be missing only when `type` asked for http, because without a `type` it is `url`
  // itself that selects this function.
  if (!written.url) return invalid("an http server needs `url`");
  ServerLaunch::Http http;
  auto url = expand_env_vars(*written.url, "url");
  if (!url) return invalid(url.error());
  http.url = std::move(*url);
  if (written.headers) {
    auto headers = expand_map("headers", *written.headers);
    if (!headers) return invalid(headers.error());
    http.headers = std::move(*headers);
  }
  return ServerConfig{ServerLaunch{std::move(http)}};
}

// ---- reading ----

std::expected<std::optional<std::string>, std::string> read_file_text(const fs::path& file) {
  // Three results are possible: the text, an empty optional when there is no such file, and an
  // error for everything else.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file is normal. One that exists but may not be opened is reported, since
    // ignoring it would make its servers vanish without a reason. errno is read right after open,
    // before another call can change it.
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(fmt::format("could not read {}: {}", file.string(),
                                       std::error_code(errno, std::generic_category()).message()));
  }
  auto text = corvella_system::read_all(fd);
  ::close(fd);
  if (!text) {
    return std::unexpected(
        fmt::format("could not read {}: {}", file.string(), text.error().message()));
  }
  // Checked here, so that the parser and the messages built from its text work on valid UTF-8.
  if (!json::utf8::is_valid(*text)) {
    return std::unexpected(
        fmt::format("could not read {}: stream did not contain valid UTF-8", file.string()));
  }
  return std::optional<std::string>{std::move(*text)};
}

// An answer holds only for the exact entry it was given for. If the project's file later changes
// the command of an approved server, the comparison fails and the server is unanswered again.
// Entries of other scopes get Unanswered too, which idle_state passes over for them.
Approval approval_of(const McpPlace& place, const std::string& name, const json::Value& entry,
                     const std::map<std::string, approval::Answer>& answers) {
  if (place.scope != ServerScope::Project) return Approval::Unanswered;
  const auto found = answers.find(name);
  if (found == answers.end() || !same_entry(found->second.server, entry)) {
    return Approval::Unanswered;
  }
  return found->second.approved ? Approval::Approved : Approval::Denied;
}

enum class NumberKind { integer, floating };

// Signed and unsigned integers are one kind, so same_entry can compare them by value. The argument
// must be a number, since anything that is not a float counts as an integer.
NumberKind number_kind(const json::Value& value) {
  return value.is_number_float() ? NumberKind::floating : NumberKind::integer;
}

}  // namespace

namespace detail {

// A .gantry that is a link elsewhere would let a repository make gantry read or write outside it.
std::optional<std::string> leads_out_of_project(const fs::path& folder) {
  std::error_code error;
  if (!fs::exists(folder, error)) return std::nullopt;
  std::error_code error_folder;
  std::error_code error_parent;
  const auto canonical = fs::canonical(folder, error_folder);
  const auto parent = fs::canonical(folder.parent_path(), error_parent);
  // The parent is resolved too, so a project that is itself reached through a link passes: with
  // /link pointing to /srv/p, /link/.gantry resolves to /srv/p/.gantry and both parents are
  // /srv/p. A .gantry that points to /etc/x has the parent /etc and is refused. A path that cannot
  // be resolved is refused as well.
  if (error_folder || error_parent || canonical.parent_path() != parent) {
    return fmt::format("{} leads out of the project, so gantry does not read or write it",
                       folder.string());
  }
  return std::nullopt;
}

}  // namespace detail

// An empty result means that the project's own file takes part; otherwise the text tells the
// person why it does not. mcp_places and mcp_place both ask here, so listing and single lookup
// agree.
std::optional<std::string> project_scope_note(const McpFolders& folders) {
  if (folders.on_other_host) {
    return "This project is on another host: gantry reads only GANTRY_HOME/mcp.json for it.";
  }
  if (!json::utf8::is_valid(folders.root.native())) {
    return "This project's path is not UTF-8: gantry reads only GANTRY_HOME/mcp.json for it.";
  }
  // Without this test the same file would be read twice, once as the home file and once as the
  // project's, and its servers would then ask for approval. It happens when the project's root is
  // the folder that contains the home folder.
  if (same_canonical(folders.root / ".gantry", folders.home)) {
    return "This project's .gantry is GANTRY_HOME itself: its servers are those of "
           "GANTRY_HOME/mcp.json.";
  }
  return std::nullopt;
}

// The order matters: load_mcp_files lets a later place meet the names of an earlier one, so home
// must come first. Both places use the lock in the home folder, so no lock file appears in the
// project.
std::vector<McpPlace> mcp_places(const McpFolders& folders) {
  std::vector<McpPlace> places{
      McpPlace{folders.home, folders.home / "mcp.lock", ServerScope::User}};
  if (!project_scope_note(folders)) {
    places.push_back(
        McpPlace{folders.root / ".gantry", folders.home / "mcp.lock", ServerScope::Project});
  }
  return places;
}

// Where mcp_places simply leaves the project out, this returns the reason as an error, because the
// caller asked for that scope. A scope other than Project gets the home place.
std::expected<McpPlace, std::string> mcp_place(const McpFolders& folders, ServerScope scope) {
  if (scope == ServerScope::Project) {
    if (auto note = project_scope_note(folders)) return std::unexpected(std::move(*note));
    return McpPlace{folders.root / ".gantry", folders.home / "mcp.lock", ServerScope::Project};
  }
  return McpPlace{folders.home, folders.home / "mcp.lock", ServerScope::User};
}

std::expected<std::optional<std::string>, std::string> read_mcp_json_text(const McpPlace& place) {
  const auto file = place.file();
  // A project's folder may come from someone else's repository, so links are checked there. The
  // home file belongs to the user and may be a link.
  if (place.scope == ServerScope::Project) {
    std::error_code error;
    // symlink_status looks at the link itself; status would follow it and report the target.
    if (fs::is_symlink(fs::symlink_status(file, error))) {
      return std::unexpected(
          fmt::format("{} is a link, so gantry does not read it", file.string()));
    }
    if (auto out = detail::leads_out_of_project(place.folder))
      return std::unexpected(std::move(*out));
  }
  return read_file_text(file);
}

// No file, a document that is not an object and a missing `mcpServers` all mean no servers and
// give an empty list. Errors are left for a file that cannot be read, text that is not JSON, and
// `mcpServers` of the wrong type. The entries come back as written and unchecked, the form in
// which approvals store and compare them.
std::expected<std::vector<std::pair<std::string, json::Value>>, std::string> read_mcp_servers(
    const McpPlace& place) {
  auto text = read_mcp_json_text(place);
  if (!text) return std::unexpected(text.error());
  std::vector<std::pair<std::string, json::Value>> members;
  if (!*text) return members;
  // Of two members with the same name the later one counts. Loading and approving both read
  // through here, so the entry a person approves is the one that would start.
  auto document = json::parse(**text, {.duplicates = json::Duplicates::keep_last});
  if (!document) {
    return std::unexpected(
        fmt::format("{} is not JSON: {}", place.file().string(), document.error().text()));
  }
  if (!document->is_object()) return members;
  const auto servers = document->find("mcpServers");
  if (servers == document->end()) return members;
  if (!servers->is_object()) {
    return std::unexpected(fmt::format("{}: `mcpServers` is not an object", place.file().string()));
  }
  for (auto& [name, entry] : servers->items())
    members.emplace_back(name, entry);
  return members;
}

ServerConfig parse_server_entry(const json::Value& entry) {
  auto written = decode_written(entry);
  if (!written) return invalid(std::move(written.error()));
  // This comes after decoding but before the other checks: a disabled entry with an unset variable
  // is just disabled, while one with an unknown key is still invalid.
  if (written->disabled) return ServerConfig{ServerConfig::Disabled{}};
  // Without a `type`, a `url` alone decides for http. A written `type` overrules that, and the
  // chosen function then complains about keys of the other kind.
  bool http = written->url.has_value();
  if (written->type) {
    const auto& type = *written->type;
    if (type == "stdio") {
      http = false;
    } else if (type == "http" || type == "streamableHttp" || type == "streamable-http") {
      http = true;
    } else if (type == "sse") {
      return invalid(
          "`type` \"sse\" is not supported: gantry speaks MCP over stdio and streamable HTTP "
          "(\"type\": \"http\")");
    } else {
      return invalid(fmt::format("`type` \"{}\" is not one of \"stdio\" and \"http\"", type));
    }
  }
  return http ? http_config(*written) : stdio_config(*written);
}

// Returns the complaint, or nothing for a good name. `my-server` and `_x1` pass; `1a`, `a__b`,
// `a_` and a lone `_` do not.
std::optional<std::string> check_server_name(std::string_view name) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto allowed = [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-';
  };
  // The empty test must stand first, because front and back are undefined on an empty view.
  bool good = !name.empty() && (letter(name.front()) || name.front() == '_') &&
              name.back() != '_' && name.find("__") == std::string_view::npos;
  for (char c : name)
    good = good && allowed(c);
  if (good) return std::nullopt;
  return fmt::format(
      "`{}` is no server name: one is letters, digits, `_` and `-`, starts with a letter or `_`, "
      "and has no `__` and no `_` at its end",
      name);
}

LoadedFiles load_mcp_files(const McpFolders& folders,
                           const std::map<std::string, approval::Answer>& answers) {
  LoadedFiles loaded;
  for (const auto& place : mcp_places(folders)) {
    auto members = read_mcp_servers(place);
    // A broken file costs only its own servers: the problem is noted and the next place is read.
    if (!members) {
      loaded.problems.push_back(std::move(members.error()));
      continue;
    }
    for (auto& [name, written] : *members) {
      auto bad_name = check_server_name(name);
      // An entry with a bad name or bad content stays in the result as invalid, so it can be
      // listed with its reason instead of disappearing.
      ServerConfig config = bad_name ? invalid(std::move(*bad_name)) : parse_server_entry(written);
      if (const auto* bad = config.invalid()) {
        loaded.problems.push_back(
            fmt::format("{}: server `{}`: {}", place.file().string(), name, bad->reason));
      }
      // `bad` points into `config`, so the message above has to be built before config is moved
      // away here.
      LoadedEntry entry{std::move(config), written, place.scope,
                        approval_of(place, name, written, answers)};
      // Home entries are loaded first, so it is a project entry that can find its name taken. If
      // both files name `git`, the project's one is set aside until it is approved, and home's
      // keeps running; once approved, it replaces home's. When the name is free, an unapproved
      // entry goes into `servers` and waits there for its answer.
      if (loaded.servers.contains(name) && entry.approval != Approval::Approved) {
        loaded.set_aside.insert_or_assign(name, std::move(entry));
      } else {
        loaded.servers.insert_or_assign(name, std::move(entry));
      }
    }
  }
  return loaded;
}

// Compares by content through all levels: the order of object keys is ignored, the order of arrays
// counts, and 1 differs from 1.0. It decides whether a stored answer still applies and whether a
// running server may stay, so a looser rule would carry an approval over to a changed entry.
bool same_entry(const json::Value& a, const json::Value& b) {
  if (a.is_number() && b.is_number()) {
    if (number_kind(a) != number_kind(b)) return false;
    if (number_kind(a) == NumberKind::floating) return a.get<double>() == b.get<double>();
    // Integers compare by value, signed or not.
    if (a.is_number_unsigned() != b.is_number_unsigned()) {
      // Exactly one side is unsigned here. The sign is tested before the cast, because -1 would
      // turn into 18446744073709551615 and equal that unsigned value; 5 and 5 match whichever way
      // each was stored.
      const auto& signed_value = a.is_number_unsigned() ? b : a;
      const auto& unsigned_value = a.is_number_unsigned() ? a : b;
      return signed_value.get<std::int64_t>() >= 0 &&
             static_cast<std::uint64_t>(signed_value.get<std::int64_t>()) ==
                 unsigned_value.get<std::uint64_t>();
    }
    return a == b;
  }
  // This must follow the number branch, since equal integers may be stored under different types.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t index = 0; index < a.size(); ++index) {
      if (!same_entry(a[index], b[index])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    // Keys are unique, so equal sizes and every key of `a` found in `b` mean that both have the
    // same keys.
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items()) {
      const auto other = b.find(key);
      if (other == b.end() || !same_entry(value, *other)) return false;
    }
    return true;
  }
  return a == b;
}

// Variables are not expanded, so a person sees `${TOKEN}` and not its value.
std::string entry_text(const json::Value& entry) {
  return json::write(entry);
}

}  // namespace gantry_mcp_client
