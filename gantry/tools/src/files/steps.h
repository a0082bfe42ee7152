// What the seven tools' steps share: turning a tool's record reader and its run into the
// serving's steps, the text content of an answer and setting an answer value.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gantry/tools/files/tools.h"
#include "gantry/tools/serve/answers.h"

namespace gantry_tools::files::steps {

using serve::FileToolCall;
using serve::FileToolResult;
using serve::FileToolRun;
using serve::FileToolSteps;

// The steps of a tool whose record `read` reads and whose `run(call, args, known)` serves it.
template <class Read, class Run>
FileToolSteps tool_steps(Read read, Run run, std::shared_ptr<KnownFiles> known) {
  return [read, run, known](std::string_view text) -> json::Result<FileToolRun> {
    auto args = read(text);
    if (!args) return std::unexpected(args.error());
    return FileToolRun([run, known, args = std::move(*args)](FileToolCall call) mutable {
      return run(call, std::move(args), known);
    });
  };
}

inline std::vector<serve::ToolResultContent> text_content(std::string text) {
  return {gantry_core::completion::message::Text{std::move(text), std::nullopt, std::nullopt}};
}

// Sets the value, or gives the call's failure for a value that cannot be written.
template <class T>
std::optional<ToolExecutionError> set_value(serve::ToolContext& context, serve::AnswerKey<T> key,
                                            const T& value) {
  auto set = serve::set_answer(context, key, value);
  if (!set) return serve::tool_context_failure(set.error());
  return std::nullopt;
}

asio::awaitable<FileToolResult> run_read(FileToolCall call, ReadArgs args,
                                         std::shared_ptr<KnownFiles> known);
asio::awaitable<FileToolResult> run_write(FileToolCall call, WriteArgs args,
                                          std::shared_ptr<KnownFiles> known);
asio::awaitable<FileToolResult> run_edit_call(FileToolCall call, EditArgs args,
                                              std::shared_ptr<KnownFiles> known);
asio::awaitable<FileToolResult> run_list(FileToolCall call, ListArgs args,
                                         std::shared_ptr<KnownFiles> known);
asio::awaitable<FileToolResult> run_search_call(FileToolCall call, SearchArgs args,
                                                std::shared_ptr<KnownFiles> known);
asio::awaitable<FileToolResult> run_move(FileToolCall call, MoveArgs args,
                                         std::shared_ptr<KnownFiles> known);
asio::awaitable<FileToolResult> run_delete(FileToolCall call, DeleteArgs args,
                                           std::shared_ptr<KnownFiles> known);

}  // namespace gantry_tools::files::steps
