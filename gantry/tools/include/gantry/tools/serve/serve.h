// Serving a file-tool call: the adapter through which the add-in answers an agent's call to one
// of the seven workspace file tools, and the steps every tool shares.
//
//   FileToolSet tools = file_tool_set(workspace_folder, backend);
//   ToolContext context;                                 // the caller's, answer map in `second`
//   FileToolResult result = drive_to_completion(
//       serve_file_tool_call("read", {{"path", "notes.md"}}, tools, context));
//
// A call is dispatched by its exact name, works on its own copy of the context
// (`ToolContext::call_copy`), reads its argument record from the arguments written out as
// compact JSON (null reads as {}), runs the tool's steps (which resolve their paths with
// `resolve_tool_path` and do their blocking work on a "gantry-tool" thread, worker.h) and, however
// it ends, hands the copy's answer map back as the caller's. A failure is a `ToolExecutionError`
// whose model output is one text part equal to its message.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "gantry/core/completion/message.h"
#include "gantry/core/completion/tool_error.h"
#include "gantry/core/serve/tool_context.h"
#include "gantry/tools/serve/worker.h"
#include "gantry/tools/workspace/workspace_fs.h"
#include "json/json.h"

namespace gantry_tools::serve {

using gantry_core::completion::message::ToolErrorKind;
using gantry_core::completion::message::ToolResultContent;
using gantry_core::serve::ToolContext;
using workspace::io_error_from_errno;
using workspace::IoError;
using workspace::IoErrorKind;
using workspace::WorkspaceFs;

// The model's content for a successful call, or the call's failure.
using FileToolResult = std::expected<std::vector<ToolResultContent>, ToolExecutionError>;

// The seven tools in the order of their dispatch table.
enum class FileToolName : std::uint8_t { read, write, edit, list, search, move, remove };
inline constexpr std::array<std::string_view, 7> file_tool_names = {
    "read", "write", "edit", "list", "search", "move", "delete"};
inline std::string_view name(FileToolName tool) {
  return file_tool_names[std::size_t(tool)];
}
// The tool a name selects, compared byte for byte.
std::optional<FileToolName> file_tool_named(std::string_view name);

struct FileToolSet;

// A tool as its steps see it: its configuration, the set it belongs to and the call's own
// context, whose answer map (`second`) the tool's answer values go into.
struct FileToolCall {
  FileToolName tool;
  const FileToolSet& tools;
  ToolContext& context;
};

// The tool's own steps once its arguments have been read.
using FileToolRun = std::move_only_function<asio::awaitable<FileToolResult>(FileToolCall call)>;
// Reads the tool's argument record from the arguments' JSON text and gives the steps that run it.
using FileToolSteps = std::function<json::Result<FileToolRun>(std::string_view arguments_text)>;

// One tool's configuration.
struct FileToolConfig {
  // The workspace folder relative paths are taken from; none for a tool without one.
  std::optional<std::filesystem::path> folder;
  // Every path the tool is given must lie inside its folder.
  bool confined = true;
  std::shared_ptr<WorkspaceFs> fs;
  FileToolSteps steps;
};

// The seven file tools of one workspace, kept by the caller across calls.
struct FileToolSet {
  std::array<FileToolConfig, 7> tools;
  // Whether the agent is offered a shell tool, so that a refusal may point to it.
  bool offers_shell = false;
  // How the tools start their worker threads (tests give one that fails).
  ToolThreadStart start_thread = start_tool_thread;

  const FileToolConfig& operator[](FileToolName tool) const { return tools[std::size_t(tool)]; }
  FileToolConfig& operator[](FileToolName tool) { return tools[std::size_t(tool)]; }
};

// The steps of a tool that is not built yet: its arguments must be an object, and it answers
// "{name} isn't available yet" (kind other).
FileToolSteps unavailable_tool_steps(FileToolName tool);

// A set whose seven tools share `folder` (confined) and `fs`, each with `unavailable_tool_steps`
// until the tools fill their own.
FileToolSet file_tool_set(std::optional<std::filesystem::path> folder,
                          std::shared_ptr<WorkspaceFs> fs);

// Serves one call. `tools` and `context` must outlive the call; `context`'s answer map is replaced
// by the call's when it ends (unless the name is no file tool's: then it is left as it was).
asio::awaitable<FileToolResult> serve_file_tool_call(std::string name, json::Value arguments,
                                                     const FileToolSet& tools,
                                                     ToolContext& context);

// Runs `call` to its end on the calling thread, which sleeps while the call waits for its worker.
FileToolResult drive_to_completion(asio::awaitable<FileToolResult> call);

// The canonical absolute form of `path` as the agent gave it, taken from the tool's folder; for a
// confined tool only when it lies inside the workspace root ("{path} is outside {root}, the only
// directory this tool works in", permission denied). A confined tool without a folder refuses
// every path: "this tool has no workspace".
std::expected<std::filesystem::path, ToolExecutionError> resolve_tool_path(
    const FileToolConfig& tool, std::string_view path);

inline constexpr std::string_view no_workspace_message = "this tool has no workspace";

// Why a path given to a tool can name nothing, before anything is done with it: "the path is
// {n} bytes long; a path may have at most 4096" or "a name in the path is {n} bytes long; a name
// may have at most 255" (resolve_tool_path refuses it, invalid arguments); none when it can.
std::optional<std::string> overlong_path(std::string_view path);

// A failed text read as a refusal. `offers_shell` allows the hint that a shell's `file` tells
// what a file that is not UTF-8 holds; anything the read mapping does not name goes to
// `map_io_error`.
ToolExecutionError map_read_error(std::string_view path, const IoError& error, bool offers_shell);
// Any other failed file operation: "{path}: {error}", not found and permission denied with
// retryable no, anything else kind other with retryable unset.
ToolExecutionError map_io_error(std::string_view path, const IoError& error);

// The path quoted for a shell command line: a path beginning with "/" between single quotes, each
// single quote inside written as '\''; none for any other path.
std::optional<std::string> shell_quote(std::string_view path);

// A failure whose model output is one text part equal to its message.
ToolExecutionError file_tool_error(ToolErrorKind kind, std::string message,
                                   std::optional<bool> retryable);

}  // namespace gantry_tools::serve
