/*
 * Runs the /mcp slash command: it splits the arguments into words, picks a subcommand and answers
 * with one text and a notice level. With no words it lists the servers, together with file entries
 * that do not run. Adding and removing first check the words, then rewrite the mcp.json of one
 * scope, and only then apply the change to the running servers, so what runs follows what was
 * saved. Approving and denying go through a shared path that differs in a single bool. The system
 * at the end wraps this and sends the text to the agent that asked.
 */
#include "gantry/mcp_client/mcp_command.h"

#include <algorithm>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "gantry/mcp_client/rewrite.h"
#include "json/utf8.h"

namespace gantry_mcp_client {

namespace {

using gantry_ecs::agent::NoticeLevel;

constexpr std::string_view general_usage =
    "/mcp, /mcp add [--user|--project] <name> <command…|url>, /mcp remove [--user|--project] "
    "<name>, /mcp approve <name> or /mcp deny <name>";
constexpr std::string_view add_usage = "/mcp add [--user|--project] <name> <command…|url>";
constexpr std::string_view remove_usage = "/mcp remove [--user|--project] <name>";

McpAnswer info(std::string text) {
  return {std::move(text), NoticeLevel::Info};
}
McpAnswer error(std::string text) {
  return {std::move(text), NoticeLevel::Error};
}
McpAnswer usage(std::string_view text) {
  return error(fmt::format("Use {}.", text));
}

// Words at runs of Unicode white space.
std::vector<std::string> words_of(std::string_view text) {
  // There is no quoting: a quote mark is an ordinary character, so an argument cannot hold a
  // space. `add  fs npx` gives the three words add, fs and npx, because an empty word between two
  // spaces is dropped.
  std::vector<std::string> words;
  std::string word;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t c = json::utf8::next_code_point(text, at);
    if (json::utf8::is_white_space(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      // The word was perhaps just moved from; clearing it gives it a known, empty value before
      // more is appended.
      word.clear();
      continue;
    }
    // The decoder has moved `at` past the character, so the bytes from start to `at` are copied as
    // they were written.
    word.append(text.substr(start, at - start));
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Any scope but Project gives the user's file, so callers must not ask for the Client scope, which
// has no file.
std::string file_of(const McpFolders& folders, ServerScope scope) {
  return (scope == ServerScope::Project ? folders.root / ".gantry" / "mcp.json"
                                        : folders.home / "mcp.json")
      .string();
}

// ---- the list ----

std::string state_text(const McpServer& server, const McpStatus& status) {
  const auto error = status.last_error.value_or("none");
  // The entry is shown as written in the two states that wait for an approval, so the user sees
  // what would start before approving it.
  const auto entry = entry_text(server.entry);
  switch (status.state) {
    case McpState::Connecting:
      return "connecting";
    case McpState::Connected:
      return fmt::format("connected, {} {}", status.tools, status.tools == 1 ? "tool" : "tools");
    case McpState::Retrying:
      return fmt::format("retrying; last error: {}", error);
    case McpState::NotApproved:
      return fmt::format("not approved; /mcp approve {} starts it as written: {}", server.name,
                         entry);
    case McpState::Denied:
      return fmt::format("denied; /mcp approve {} starts it as written: {}", server.name, entry);
    case McpState::Disabled:
      return "disabled in its mcp.json";
    case McpState::Invalid:
      return fmt::format("invalid: {}", error);
  }
  // Reached only by a value outside the cases above; the switch has no default.
  return "connecting";
}

std::string set_aside_line(const std::string& name, const LoadedEntry& entry) {
  // The order matters: a disabled or invalid entry would not start even if approved, so the
  // approve hint is given only after both are ruled out.
  if (entry.config.disabled()) {
    return fmt::format("{} (project): disabled in its mcp.json; yours comes first", name);
  }
  if (const auto* invalid = entry.config.invalid()) {
    return fmt::format("{} (project): invalid: {}; yours comes first", name, invalid->reason);
  }
  return fmt::format(
      "{} (project): {}, yours comes first meanwhile; /mcp approve {} starts it in place of yours, "
      "as written: {}",
      name, entry.approval == Approval::Denied ? "denied" : "not approved", name,
      entry_text(entry.written));
}

McpAnswer list_servers(Servers& servers, bool files_on) {
  std::vector<std::string> lines;
  // A server that the client supplied wins over file entries of the same name. Its names are
  // gathered here so that the losing entries can be explained below.
  std::set<std::string> client_names;
  for (auto [entity, server, status] : servers.entities) {
    lines.push_back(
        fmt::format("{} ({}): {}", server.name, server.scope, state_text(server, status)));
    if (server.scope == ServerScope::Client) client_names.insert(server.name);
  }
  const auto folders = servers.connect.folders();
  if (files_on) {
    const auto loaded = load_mcp_files(folders, servers.approvals.read().answers);
    // Both maps are searched, since an entry of the client's name may stand in the user's file and
    // in the project's. Each such entry gets a line with its own scope.
    for (const auto* map : {&loaded.servers, &loaded.set_aside}) {
      for (const auto& [name, entry] : *map) {
        if (!client_names.contains(name)) continue;
        lines.push_back(fmt::format("{} ({}): does not run; the client's of that name does", name,
                                    entry.scope));
      }
    }
    for (const auto& [name, entry] : loaded.set_aside) {
      // Names of the client's were reported by the loop above; without this test a set-aside entry
      // would be listed twice, with two different reasons.
      if (!client_names.contains(name)) lines.push_back(set_aside_line(name, entry));
    }
  }
  if (lines.empty()) {
    if (!files_on) {
      return info(
          "No MCP servers: gantry reads no mcp.json with gantry_mcp_client::McpPlugin off.");
    }
    std::string files = file_of(folders, ServerScope::User);
    // When project_scope_note has something to say, the project's file is not offered as a place
    // to add servers.
    if (!project_scope_note(folders)) files += " or " + file_of(folders, ServerScope::Project);
    return info(fmt::format("No MCP servers. Add them to {}, or with /mcp add.", files));
  }
  // Each line begins with the name and the scope, so sorting whole lines brings entries of one
  // name together, whichever loop produced them.
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const auto& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return info(std::move(text));
}

// ---- add and remove ----

struct Target {
  std::optional<ServerScope> scope;  // none: no flag
  std::vector<std::string> rest;     // the words after the flag
};

Target read_flag(std::vector<std::string> words) {
  Target target;
  // The flag counts only as the first word. `--project fs npx` gives the Project scope and the
  // rest {fs, npx}; in `fs npx --user` the last word stays an argument of the command.
  if (!words.empty() && (words[0] == "--user" || words[0] == "--project")) {
    target.scope = words[0] == "--user" ? ServerScope::User : ServerScope::Project;
    words.erase(words.begin());
  }
  target.rest = std::move(words);
  return target;
}

// Needs at least one word. `npx -y files` becomes {"command": "npx", "args": ["-y", "files"]}, a
// lone command gets no `args` member, and a url becomes an http entry with only its first word
// used.
json::Value entry_of(const std::vector<std::string>& words) {
  json::Value entry = json::Value::object();
  if (words[0].starts_with("http://") || words[0].starts_with("https://")) {
    entry["type"] = "http";
    entry["url"] = words[0];
    return entry;
  }
  entry["command"] = words[0];
  if (words.size() > 1) entry["args"] = std::vector<std::string>(words.begin() + 1, words.end());
  return entry;
}

McpAnswer add_server(Servers& servers, std::vector<std::string> words) {
  auto target = read_flag(std::move(words));
  if (target.rest.empty()) return usage(add_usage);
  const auto name = target.rest[0];
  if (auto bad = check_server_name(name)) return error(std::move(*bad));
  // The name has been checked as present, so begin() + 1 is valid; with a name alone this range is
  // empty and the usage is shown.
  const std::vector<std::string> launch(target.rest.begin() + 1, target.rest.end());
  if (launch.empty()) return usage(add_usage);
  const bool url = launch[0].starts_with("http://") || launch[0].starts_with("https://");
  if (url && launch.size() > 1) {
    return error(fmt::format("A url takes no arguments. Use {}.", add_usage));
  }
  const auto entry = entry_of(launch);
  // The new entry goes through the parser for entries before anything is written, so one it calls
  // invalid never reaches the file.
  const auto checked = parse_server_entry(entry);
  if (const auto* invalid = checked.invalid()) return error(invalid->reason);

  // Without a flag the entry goes to the user's file, not the project's.
  const auto scope = target.scope.value_or(ServerScope::User);
  auto place = mcp_place(servers.connect.folders(), scope);
  if (!place) return error(std::move(place.error()));
  if (auto written = rewrite_mcp_json(*place, AddServerEntry{name, entry}); !written) {
    return error(std::move(written.error()));
  }
  if (scope == ServerScope::Project) {
    // The user's own project entry needs no second question.
    auto saved = approval::save_approvals(*servers.approvals, name, {true, entry});
    if (!saved) return error(std::move(saved.error()));
  }
  // Comes after both saves, so the file and the approval are in place when the running servers are
  // brought in line. An error from here leaves them saved.
  auto change = apply_server_change(servers, name);
  if (!change) return error(std::move(change.error()));
  // The text promises a connection only when this change spawned the server and it is connecting;
  // otherwise it reports the save alone.
  const bool connecting =
      change->change == ServerChange::Spawned && change->state == McpState::Connecting;
  return info(fmt::format("Saved MCP server `{}` in {}{}", name, place->file().string(),
                          connecting ? "; connecting." : "."));
}

// Each sentence starts with a space because it is appended to the "Removed" text.
std::string replacement_sentence(McpState state, std::string_view other, std::string_view name) {
  switch (state) {
    case McpState::Connecting:
      return fmt::format(" The one in {} takes its place.", other);
    case McpState::NotApproved:
      return fmt::format(" The one in {} is not approved: /mcp approve {} starts it.", other, name);
    case McpState::Denied:
      return fmt::format(" The one in {} is denied: /mcp approve {} starts it.", other, name);
    case McpState::Disabled:
      return fmt::format(" The one in {} is disabled.", other);
    default:
      return fmt::format(" The one in {} is invalid; /mcp says why.", other);
  }
}

McpAnswer remove_server(Servers& servers, std::vector<std::string> words) {
  auto target = read_flag(std::move(words));
  if (target.rest.size() != 1) return usage(remove_usage);
  const auto name = target.rest[0];
  // Without a flag the scope is that of the server in the world with this name. With a flag this
  // search is skipped, so an entry that does not run, such as one set aside, can still be removed.
  if (!target.scope) {
    for (auto [entity, server, status] : servers.entities) {
      if (server.name != name) continue;
      target.scope = server.scope;
      break;
    }
    if (!target.scope) return error(fmt::format("No MCP server `{}`.", name));
    if (*target.scope == ServerScope::Client) {
      return error(fmt::format(
          "MCP server `{0}` is the client's, for this session, in no mcp.json; /mcp remove "
          "--user {0} or --project {0} removes a file's.",
          name));
    }
  }
  const auto folders = servers.connect.folders();
  auto place = mcp_place(folders, *target.scope);
  if (!place) return error(std::move(place.error()));
  auto removed = rewrite_mcp_json(*place, RemoveServerEntry{name});
  if (!removed) return error(std::move(removed.error()));
  const auto file = place->file().string();
  // The file was left as it was, so the running servers need no change either.
  if (*removed == Rewritten::NothingToRemove) {
    return error(fmt::format("{} names no server `{}`.", file, name));
  }
  auto change = apply_server_change(servers, name);
  if (!change) return error(std::move(change.error()));
  auto text = fmt::format("Removed MCP server `{}` from {}.", name, file);
  // A spawn after a removal means that the entry of the same name in the other file has come
  // forward. Removing the user's entry therefore names the project's file, and the reverse.
  if (change->change == ServerChange::Spawned && change->state) {
    const auto other = file_of(
        folders, *target.scope == ServerScope::User ? ServerScope::Project : ServerScope::User);
    text += replacement_sentence(*change->state, other, name);
  }
  return info(std::move(text));
}

McpAnswer answer(Servers& servers, const std::string& subcommand,
                 const std::vector<std::string>& words) {
  if (words.size() != 1) return error(fmt::format("Use /mcp {} <name>.", subcommand));
  // Every word but approve would count as a denial here, so the caller lets only approve and deny
  // through.
  auto answered = answer_server_approval(servers, words[0], subcommand == "approve");
  if (!answered) return error(std::move(answered.error()));
  return info(std::move(*answered));
}

}  // namespace

McpAnswer run_mcp_command(Servers& servers, bool files_on, std::string_view args) {
  auto words = words_of(args);
  // Listing changes no file, so it is answered before the files_on test; every other subcommand,
  // even an unknown one, is refused while files are off.
  if (words.empty()) return list_servers(servers, files_on);
  const auto subcommand = words[0];
  if (!files_on) {
    return error(fmt::format(
        "/mcp {} changes an mcp.json, which gantry reads only with gantry_mcp_client::McpPlugin "
        "on: gantry plugin enable gantry_mcp_client::McpPlugin",
        subcommand));
  }
  words.erase(words.begin());
  if (subcommand == "add") return add_server(servers, std::move(words));
  if (subcommand == "remove") return remove_server(servers, std::move(words));
  if (subcommand == "approve" || subcommand == "deny") return answer(servers, subcommand, words);
  return usage(general_usage);
}

void mcp_command(ecs::In<gantry_harness::commands::CommandArgs> args, Servers servers,
                 ecs::Opt<ecs::Res<Files>> files,
                 ecs::MessageWriter<gantry_ecs::agent::Notice> notices) {
  // Whether the Files resource exists is what decides if mcp.json files are in use.
  auto answer = run_mcp_command(servers, static_cast<bool>(files), args->args);
  notices.write(gantry_ecs::agent::Notice{std::move(answer.text), args->agent, answer.level});
}

}  // namespace gantry_mcp_client
