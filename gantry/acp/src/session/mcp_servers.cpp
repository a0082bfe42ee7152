/*
 * Turns the MCP servers named in an editor's opening request into launch setups under names that
 * can prefix a tool name. Conversion and hand-over are separate steps: the first yields the
 * servers and a note for each changed name, the second triggers one `AddMcpServer` per server at
 * `PreStartup`. A server of an unsupported kind stays in the list with a refusal text as its
 * setup, so the receiver of the event learns of it too.
 */
#include "gantry/acp/session/mcp_servers.h"

#include <algorithm>

#include <fmt/format.h>

#include "gantry/mcp_client/add.h"

namespace gantry_acp::session {

namespace {

using gantry_mcp_client::ServerLaunch;

bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Bytes outside A to Z come back unchanged, so names with other letters match only byte for byte.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_but_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

// The length of the UTF-8 sequence a lead byte starts; a stray continuation byte counts as one.
std::size_t sequence_length(unsigned char lead) {
  // Judges by the lead byte alone and does not validate; the caller checks the bytes that follow.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

template <class Entry>
std::vector<std::pair<std::string, std::string>> pairs_of(const std::vector<Entry>& entries) {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(entries.size());
  for (const Entry& entry : entries)
    pairs.emplace_back(entry.name, entry.value);
  return pairs;
}

ServerSetup setup_of(const protocol::McpServer& server) {
  if (const auto* stdio = std::get_if<protocol::McpServerStdio>(&server)) {
    return ServerLaunch{ServerLaunch::Stdio{stdio->command, stdio->args,
                                            pairs_to_map(pairs_of(stdio->env)), std::nullopt}};
  }
  if (const auto* http = std::get_if<protocol::McpServerHttp>(&server)) {
    return ServerLaunch{ServerLaunch::Http{http->url, pairs_to_map(pairs_of(http->headers))}};
  }
  // What is left is the SSE kind, for which the setup holds the reason instead of a launch.
  return std::string(sse_refusal);
}

// The reference points into `server` and lives no longer than it does.
const std::string& client_name_of(const protocol::McpServer& server) {
  return std::visit([](const auto& one) -> const std::string& { return one.name; }, server);
}

}  // namespace

// Keeps ASCII letters, digits and `_`, and puts one `-` for any other character, however many
// bytes it has. `my é__db` becomes `my--_db`: the space and the `é` give a dash each, and the
// second `_` is skipped. Dashes do not shrink.
std::string server_name_of(std::string_view client_name) {
  std::string name;
  for (std::size_t at = 0; at < client_name.size();) {
    const char c = client_name[at];
    const auto lead = static_cast<unsigned char>(c);
    if (lead < 0x80) {
      const bool kept = ascii_letter(c) || ascii_digit(c) || c == '_';
      // Runs of `_` shrink to one as they are met.
      if (!(c == '_' && !name.empty() && name.back() == '_')) name.push_back(kept ? c : '-');
      ++at;
      continue;
    }
    name.push_back('-');
    // Capped at the bytes left, so a sequence cut off at the end is not read past it.
    std::size_t length = std::min(sequence_length(lead), client_name.size() - at);
    std::size_t step = 1;
    // Stops at the first byte that is no continuation: after a broken sequence the next ASCII
    // character is still kept.
    while (step < length && (static_cast<unsigned char>(client_name[at + step]) & 0xC0) == 0x80)
      ++step;
    at += step;
  }
  // Tools are called `name__tool`. With no `__` inside the name and no `_` at its end, the first
  // `__` marks where the name stops.
  while (!name.empty() && name.back() == '_')
    name.pop_back();
  // Covers an empty name and one of underscores only, and must precede the look at `front()`. A
  // first digit or dash then gets a `_`: `9p` becomes `_9p`.
  if (name.empty()) return "server";
  if (!ascii_letter(name.front()) && name.front() != '_') name.insert(name.begin(), '_');
  return name;
}

std::string rename_note(std::string_view client_name, std::string_view server_name) {
  return fmt::format("MCP server \"{}\" is `{}` in corvella_gantry: its tools are `{}__<tool>`.",
                     client_name, server_name, server_name);
}

std::map<std::string, std::string> pairs_to_map(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::map<std::string, std::string> map;
  for (const auto& [name, value] : pairs) {
    // The last entry wins, with its own spelling: `Path=a` then `PATH=b` leaves only `PATH=b`. The
    // erase is needed because `emplace` would keep an equal key's old value.
    std::erase_if(map, [&](const auto& entry) { return same_but_ascii_case(entry.first, name); });
    map.emplace(name, value);
  }
  return map;
}

ConvertedServers convert_client_servers(const std::vector<protocol::McpServer>& servers) {
  ConvertedServers converted;
  for (const protocol::McpServer& server : servers) {
    const std::string& client_name = client_name_of(server);
    std::string name = server_name_of(client_name);
    // The note is made before `name` is moved into the list below.
    if (name != client_name) converted.notes.push_back(rename_note(client_name, name));
    converted.servers.push_back(ConvertedServer{std::move(name), setup_of(server)});
  }
  return converted;
}

// The list is moved into the system, which owns it until `PreStartup` runs, after `install` has
// returned.
void add_client_servers(ecs::App& app, std::vector<ConvertedServer> servers) {
  app.add_systems(
      ecs::PreStartup{},
      ecs::system(
          [servers = std::move(servers)](ecs::Commands commands) {
            for (const ConvertedServer& server : servers) {
              commands.trigger(gantry_mcp_client::AddMcpServer{server.name, server.setup});
            }
          },
          "gantry_acp::session::session_install_closure_system_2"));
}

}  // namespace gantry_acp::session
