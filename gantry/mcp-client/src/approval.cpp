/*
 * Keeps the yes or no given to each project server in one JSON file under the home folder, which
 * holds the answers of a single project. Reading is forgiving: a missing file, text that does not
 * parse and a record of another project all give an empty map. Saving takes a lock, reads the file
 * again, puts in the one new answer and replaces the whole file, so an answer another process
 * stored for the same project is kept. The canonical path of the project's root ties the record to
 * its project.
 */
#include "gantry/mcp_client/approval.h"

#include <fcntl.h>
#include <unistd.h>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "replace_file.h"
#include "system/file_lock.h"
#include "system/file_read.h"
#include "system/private_files.h"

namespace gantry_mcp_client::approval {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view file_name = "mcp/approvals.json";

// Every failure comes back as nullopt, so a caller cannot tell a missing file from one it may not
// read.
std::optional<std::string> read_text(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The descriptor is closed before the result is looked at, so a failed read does not leak it.
  auto text = corvella_system::read_all(fd);
  ::close(fd);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The position of a name in these arrays is the index the record callbacks test: field 0 is
// `approved` and field 1 is `server`. Reordering a list means changing its callback too.
constexpr std::array<std::string_view, 2> answer_fields = {"approved", "server"};
constexpr std::array<std::string_view, 2> kept_fields = {"project", "servers"};

json::Result<Answer> read_answer(json::Reader& reader) {
  Answer answer;
  const json::RecordShape shape{"Answer", answer_fields, answer_fields.size()};
  auto read = json::read_record(reader, shape, [&](std::size_t field) -> json::Result<void> {
    if (field == 0) {
      auto approved = reader.read_bool();
      if (!approved) return std::unexpected(approved.error());
      answer.approved = *approved;
      return {};
    }
    auto server = reader.read_value();
    if (!server) return std::unexpected(server.error());
    answer.server = std::move(*server);
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return answer;
}

json::Result<void> read_servers(json::Reader& reader, std::map<std::string, Answer>& answers) {
  if (auto begun = reader.begin_object(); !begun) return begun;
  for (;;) {
    auto key = reader.next_key();
    // There are two levels to check: an error from the reader, and an empty key that marks the end
    // of the object.
    if (!key) return std::unexpected(key.error());
    if (!*key) return {};
    auto answer = read_answer(reader);
    if (!answer) return std::unexpected(answer.error());
    answers.insert_or_assign(std::move(**key), std::move(*answer));
  }
}

struct Kept {
  std::string project;
  std::map<std::string, Answer> servers;
};

json::Result<Kept> parse_kept(std::string_view text) {
  Kept kept;
  json::Reader reader(text);
  const json::RecordShape shape{"Kept", kept_fields, kept_fields.size()};
  auto read = json::read_record(reader, shape, [&](std::size_t field) -> json::Result<void> {
    if (field == 0) {
      auto project = reader.read_string();
      if (!project) return std::unexpected(project.error());
      kept.project = std::move(*project);
      return {};
    }
    return read_servers(reader, kept.servers);
  });
  if (!read) return std::unexpected(read.error());
  // The record counts only if the reader also finishes without an error; otherwise everything read
  // so far is dropped.
  if (auto finished = reader.finish(); !finished) return std::unexpected(finished.error());
  return kept;
}

}  // namespace

// Resolving links and `..` gives one key for a folder reached by different paths. If the path
// cannot be resolved, for instance because it does not exist, the root as given becomes the key.
std::string project_key(const fs::path& root) {
  std::error_code error;
  auto canonical = fs::canonical(root, error);
  return error ? root.string() : canonical.string();
}

std::map<std::string, Answer> read_approvals(std::string_view project,
                                             const std::optional<fs::path>& home) {
  if (!home) return {};
  auto text = read_text(*home / file_name);
  if (!text) return {};
  return answers_from_text(*text, project);
}

std::map<std::string, Answer> answers_from_text(std::string_view text, std::string_view project) {
  auto kept = parse_kept(text);
  if (!kept || kept->project != project) return {};
  return std::move(kept->servers);
}

// Writes what parse_kept reads, so the member names here must match answer_fields and kept_fields.
std::string approvals_text(std::string_view project, const std::map<std::string, Answer>& answers) {
  json::Value servers = json::Value::object();
  for (const auto& [name, answer] : answers) {
    json::Value kept = json::Value::object();
    kept["approved"] = answer.approved;
    kept["server"] = answer.server;
    servers[name] = std::move(kept);
  }
  json::Value record = json::Value::object();
  record["project"] = std::string(project);
  record["servers"] = std::move(servers);
  return json::write(record, {.pretty = true});
}

Approvals load_approvals(const fs::path& home, const fs::path& root) {
  Approvals approvals;
  approvals.project = project_key(root);
  // This is the same lock path that the places in files.cpp carry.
  approvals.lock = home / "mcp.lock";
  approvals.home = home;
  approvals.answers = read_approvals(approvals.project, approvals.home);
  return approvals;
}

std::expected<void, std::string> save_approvals(Approvals& approvals, std::string_view name,
                                                Answer answer) {
  // With no home folder the answer lives in memory for this run, and nothing is written.
  if (!approvals.home) {
    approvals.answers.insert_or_assign(std::string(name), std::move(answer));
    return {};
  }
  (void)corvella_system::make_private_folders(approvals.lock.parent_path());
  // The lock stays in scope to the end of the function, so it covers the reread and the
  // replacement together.
  auto lock = corvella_system::lock_file(approvals.lock);
  if (!lock) {
    return std::unexpected(
        fmt::format("could not lock {}: {}", approvals.lock.string(), lock.error().message()));
  }
  // Memory may be older than the file. With {a} in memory, {a, b} on disk and c to save, both end
  // as {a, b, c}; writing from memory alone would lose b.
  approvals.answers = read_approvals(approvals.project, approvals.home);
  approvals.answers.insert_or_assign(std::string(name), std::move(answer));

  const auto path = *approvals.home / file_name;
  const std::error_code folder = corvella_system::make_private_folders(path.parent_path());
  if (folder)
    return std::unexpected(fmt::format("could not keep the approval: {}", folder.message()));
  auto written = detail::replace_file(path, approvals_text(approvals.project, approvals.answers));
  if (!written) {
    return std::unexpected(
        fmt::format("could not keep the approval: {}", written.error().message()));
  }
  return {};
}

}  // namespace gantry_mcp_client::approval
