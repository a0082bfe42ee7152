// The user's answers about a project's MCP servers, kept in GANTRY_HOME/mcp/approvals.json.
//
// A server named by a project's own mcp.json starts only once the user approved it; the answer is
// remembered together with the entry as it stood, so that an entry changed since counts as
// unanswered again. The file holds the answers of one project only:
//
//   {"project": "<canonical project root>", "servers": {"<name>": {"approved": true, "server":
//   {...}}}}
//
// Savers in several agent processes take GANTRY_HOME/mcp.lock and read the file afresh under it,
// so answers saved meanwhile by another process of the same project are kept.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace gantry_mcp_client::approval {

// One answer: approved (the server may start) or denied (it stays stopped and is not asked about
// again), for the server's entry as it was written when the user answered.
struct Answer {
  bool approved = false;
  json::Value server;
  bool operator==(const Answer&) const = default;
};

// Resource: the current project's answers by server name (byte order), with what saving needs.
struct Approvals {
  static constexpr std::string_view type_path = "gantry_mcp_client::approval::Approvals";
  std::string project;                        // the project key, see `project_key`
  std::filesystem::path lock;                 // GANTRY_HOME/mcp.lock
  std::optional<std::filesystem::path> home;  // none: answers are kept for this run only
  std::map<std::string, Answer> answers;
};

// The text that names the project in the file: the root's canonical path, or the path as given
// when it cannot be made canonical.
std::string project_key(const std::filesystem::path& root);

// The answers the file keeps for `project`. Never fails: a missing, unreadable or malformed file,
// or one of another project, gives no answers.
std::map<std::string, Answer> read_approvals(std::string_view project,
                                             const std::optional<std::filesystem::path>& home);

// The answers a file's text keeps for `project`; none when it is malformed or another project's.
std::map<std::string, Answer> answers_from_text(std::string_view text, std::string_view project);

// The file's text for a project and its answers: two-space indents, servers in name order,
// "approved" before "server".
std::string approvals_text(std::string_view project, const std::map<std::string, Answer>& answers);

// The resource for a project: its key, the lock file and the answers read now.
Approvals load_approvals(const std::filesystem::path& home, const std::filesystem::path& root);

// Records one answer. Under the lock the file is read again (answers of other processes kept),
// the answer set and the file replaced. Refusals: "could not lock {lock}: {error}" (nothing
// changes) and "could not keep the approval: {error}" (`approvals` holds the new answer, the file
// does not). Without a home folder only `approvals` changes.
std::expected<void, std::string> save_approvals(Approvals& approvals, std::string_view name,
                                                Answer answer);

}  // namespace gantry_mcp_client::approval
