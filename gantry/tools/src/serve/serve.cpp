#include "gantry/tools/serve/serve.h"

#include <sys/stat.h>

#include <climits>

#include <fmt/format.h>

#include <exception>
#include <typeinfo>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "gantry/core/serve/tool_errors.h"
#include "gantry/tools/workspace/local.h"

namespace gantry_tools::serve {

namespace fs = std::filesystem;
namespace msg = gantry_core::completion::message;

ToolExecutionError file_tool_error(ToolErrorKind kind, std::string message,
                                   std::optional<bool> retryable) {
  ToolExecutionError error;
  error.kind = kind;
  error.model_output = {msg::Text{message, std::nullopt, std::nullopt}};
  error.message = std::move(message);
  error.retryable = retryable;
  return error;
}

std::optional<FileToolName> file_tool_named(std::string_view name) {
  for (std::size_t i = 0; i < file_tool_names.size(); ++i) {
    if (file_tool_names[i] == name) return FileToolName(i);
  }
  return std::nullopt;
}

namespace {

asio::awaitable<FileToolResult> answer_unavailable(FileToolName tool) {
  co_return std::unexpected(file_tool_error(
      ToolErrorKind::other, fmt::format("{} isn't available yet", name(tool)), std::nullopt));
}

// Any JSON object, as the argument record of a tool whose own record is not there yet.
json::Result<void> read_any_object(std::string_view text) {
  json::Reader reader(text);
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  if (*token != json::Token::object) return std::unexpected(reader.invalid_type("a map"));
  if (auto skipped = reader.skip_value(); !skipped) return skipped;
  return reader.finish();
}

// Reads the arguments as the tool's record; arguments that are null are read as {} instead.
json::Result<FileToolRun> read_arguments(const FileToolSteps& steps, std::string_view text) {
  auto run = steps(text);
  if (!run && gantry_core::serve::is_null_text(text)) run = steps("{}");
  return run;
}

asio::awaitable<FileToolResult> serve_known_tool(FileToolName tool, const json::Value& arguments,
                                                 const FileToolSet& tools, ToolContext& copy) {
  const FileToolSteps& steps = tools[tool].steps ? tools[tool].steps : unavailable_tool_steps(tool);
  auto run = read_arguments(steps, json::write(arguments));
  if (!run) co_return std::unexpected(gantry_core::serve::argument_error(run.error()));
  FileToolRun steps_to_run = std::move(*run);
  co_return co_await steps_to_run(FileToolCall{tool, tools, copy});
}

}  // namespace

FileToolSteps unavailable_tool_steps(FileToolName tool) {
  return [tool](std::string_view text) -> json::Result<FileToolRun> {
    if (auto read = read_any_object(text); !read) return std::unexpected(read.error());
    return FileToolRun([tool](FileToolCall) { return answer_unavailable(tool); });
  };
}

namespace {

// The local backend of tools confined to a folder: confined itself to the folder's real path, so
// that each operation resolves its path beneath the workspace and a folder swapped for a link
// while it works cannot lead it out.
std::shared_ptr<WorkspaceFs> confined_backend(const std::optional<fs::path>& folder,
                                              std::shared_ptr<WorkspaceFs> backend) {
  // Only the plain backend: one derived from it keeps behaviour of its own.
  if (!backend || typeid(*backend) != typeid(workspace::Local)) return backend;
  const auto& local = static_cast<const workspace::Local&>(*backend);
  if (local.root() || !folder || folder->empty()) return backend;
  std::error_code error;
  fs::path root = fs::weakly_canonical(fs::absolute(*folder, error), error);
  if (error) return backend;
  return std::make_shared<workspace::Local>(std::move(root));
}

}  // namespace

FileToolSet file_tool_set(std::optional<fs::path> folder, std::shared_ptr<WorkspaceFs> backend) {
  backend = confined_backend(folder, std::move(backend));
  FileToolSet set;
  for (std::size_t i = 0; i < set.tools.size(); ++i) {
    set.tools[i] = FileToolConfig{folder, true, backend, unavailable_tool_steps(FileToolName(i))};
  }
  return set;
}

asio::awaitable<FileToolResult> serve_file_tool_call(std::string name, json::Value arguments,
                                                     const FileToolSet& tools,
                                                     ToolContext& context) {
  const auto tool = file_tool_named(name);
  if (!tool) {
    co_return std::unexpected(file_tool_error(
        ToolErrorKind::other, fmt::format("{} isn't a file tool", name), std::nullopt));
  }
  ToolContext copy = context.call_copy();
  FileToolResult result = co_await serve_known_tool(*tool, arguments, tools, copy);
  // Whatever the outcome, the call's answer values are the caller's now, and only they.
  context.second = std::move(copy.second);
  co_return result;
}

FileToolResult drive_to_completion(asio::awaitable<FileToolResult> call) {
  asio::io_context io;
  std::optional<FileToolResult> result;
  std::exception_ptr thrown;
  asio::co_spawn(io, std::move(call), [&](std::exception_ptr error, FileToolResult answer) {
    if (error) {
      thrown = error;
    } else {
      result = std::move(answer);
    }
  });
  io.run();
  if (thrown) std::rethrow_exception(thrown);
  return std::move(*result);
}

namespace {

bool lies_within(const fs::path& path, const fs::path& root) {
  auto at = path.begin();
  for (const auto& part : root) {
    if (at == path.end() || *at != part) return false;
    ++at;
  }
  return true;
}

const WorkspaceFs& backend_of(const FileToolConfig& tool) {
  static const workspace::Local local;
  if (tool.fs) return *tool.fs;
  return local;
}

// Whether a component of `resolved` below `root` is a link. The canonical form resolves every
// link it can; one it cannot (a dangling link) keeps its own name and would pass the bounds
// check, while a write follows it wherever it points, outside the workspace included. The
// components are read from the local disk, so only the local backend is asked: the sandboxed
// file helper makes the same check on its side.
bool crosses_link_below(const WorkspaceFs& backend, const fs::path& resolved,
                        const fs::path& root) {
  if (dynamic_cast<const workspace::Local*>(&backend) == nullptr) return false;
  auto part = resolved.begin();
  for (auto r = root.begin(); r != root.end() && part != resolved.end(); ++r, ++part) {
  }
  fs::path at = root;
  for (; part != resolved.end(); ++part) {
    if (part->empty()) continue;
    at /= *part;
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0) return false;  // nothing further exists to lead out
    if (S_ISLNK(info.st_mode)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> overlong_path(std::string_view path) {
  if (path.size() > PATH_MAX)
    return fmt::format("the path is {} bytes long; a path may have at most {}", path.size(),
                       PATH_MAX);
  std::size_t name_start = 0;
  for (std::size_t at = 0; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    if (at - name_start > NAME_MAX)
      return fmt::format("a name in the path is {} bytes long; a name may have at most {}",
                         at - name_start, NAME_MAX);
    name_start = at + 1;
  }
  return std::nullopt;
}

std::expected<fs::path, ToolExecutionError> resolve_tool_path(const FileToolConfig& tool,
                                                              std::string_view path) {
  const bool has_folder = tool.folder && !tool.folder->empty();
  // Without a folder the process's current folder would stand in as the workspace: whatever
  // folder the host application happens to run in.
  if (tool.confined && !has_folder) {
    return std::unexpected(file_tool_error(ToolErrorKind::permission_denied,
                                           std::string(no_workspace_message), false));
  }
  // A path no system could open is refused before any folding: its cost would grow with it.
  if (auto refusal = overlong_path(path)) {
    return std::unexpected(
        file_tool_error(ToolErrorKind::invalid_args, std::move(*refusal), false));
  }
  const WorkspaceFs& backend = backend_of(tool);
  const fs::path root = has_folder ? *tool.folder : fs::path();
  fs::path resolved = backend.canonical(backend.resolve(root, fs::path(std::string(path))));
  if (!tool.confined) return resolved;
  const fs::path workspace_root = backend.canonical(backend.resolve(root, "."));
  if (lies_within(resolved, workspace_root) &&
      !crosses_link_below(backend, resolved, workspace_root))
    return resolved;
  return std::unexpected(
      file_tool_error(ToolErrorKind::permission_denied,
                      fmt::format("{} is outside {}, the only directory this tool works in", path,
                                  workspace_root.string()),
                      false));
}

ToolExecutionError map_read_error(std::string_view path, const IoError& error, bool offers_shell) {
  switch (error.kind) {
    case IoErrorKind::not_found:
      return file_tool_error(ToolErrorKind::not_found, fmt::format("{}: no such file", path),
                             false);
    case IoErrorKind::is_a_directory:
    case IoErrorKind::invalid_input:
      return file_tool_error(ToolErrorKind::invalid_args,
                             fmt::format("{} is not a regular file", path), false);
    case IoErrorKind::invalid_data: {
      std::string message = fmt::format("{} is not a text file (not UTF-8)", path);
      // The hint names the shell's `file`: only for an agent that has the shell tool.
      if (auto quoted = shell_quote(path); quoted && offers_shell) {
        message += fmt::format("; `file {}` in `shell` shows what it is", *quoted);
      }
      return file_tool_error(ToolErrorKind::invalid_args, std::move(message), false);
    }
    case IoErrorKind::file_too_large:
      return file_tool_error(ToolErrorKind::invalid_args, fmt::format("{} is {}", path, error.text),
                             false);
    default:
      return map_io_error(path, error);
  }
}

ToolExecutionError map_io_error(std::string_view path, const IoError& error) {
  std::string message = fmt::format("{}: {}", path, error.text);
  switch (error.kind) {
    case IoErrorKind::not_found:
      return file_tool_error(ToolErrorKind::not_found, std::move(message), false);
    case IoErrorKind::permission_denied:
      return file_tool_error(ToolErrorKind::permission_denied, std::move(message), false);
    default:
      return file_tool_error(ToolErrorKind::other, std::move(message), std::nullopt);
  }
}

std::optional<std::string> shell_quote(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string quoted = "'";
  for (char c : path) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

}  // namespace gantry_tools::serve
