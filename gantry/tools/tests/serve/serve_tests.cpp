// Serving a call: dispatch, arguments, the worker thread and the answer map handed back.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "gantry/tools/serve/answers.h"
#include "gantry/tools/serve/serve.h"
#include "gantry/tools/workspace/local.h"

namespace gantry_tools::serve {
namespace {

using workspace::Local;

namespace msg = gantry_core::completion::message;

// Runs serve_file_tool_call to its end in each test and checks the result and, in most, the
// ToolContext left behind. A test may first put its own steps into the tool set; worker_steps
// builds them so that they read PathArguments, set the files_read answer and hand the test's
// lambda to run_tool_work. The context goes in by reference, so what the call did to its second
// map can be seen after serve returns. That map stays as it was for an unknown name and is
// replaced by the call's own for a known one.
ToolContext context_holding(std::string key) {
  ToolContext context;
  context.first["kept"] = 1;
  context.second[std::move(key)] = json::Value::array({1, 2});
  return context;
}

// Drives the awaitable to its end before returning, so the caller's `tools` and `context` outlive
// the call that uses them.
FileToolResult serve(const FileToolSet& tools, std::string name, json::Value arguments,
                     ToolContext& context) {
  return drive_to_completion(
      serve_file_tool_call(std::move(name), std::move(arguments), tools, context));
}

// A record with one required key, `path`, as a tool's argument record would have.
struct PathArguments {
  std::string path;
};

json::Result<PathArguments> read_path_arguments(std::string_view text) {
  static constexpr std::string_view fields[] = {"path"};
  json::Reader reader(text);
  PathArguments arguments;
  // The callback ignores the field index because the list holds a single name.
  auto done = json::read_record(reader, {"PathArguments", fields, 1}, [&](std::size_t) {
    auto path = reader.read_string();
    if (!path) return json::Result<void>(std::unexpected(path.error()));
    arguments.path = *path;
    return json::Result<void>();
  });
  if (!done) return std::unexpected(done.error());
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return arguments;
}

// Steps that read PathArguments and run `work` on the worker, setting `files_read` first.
template <class Work>
FileToolSteps worker_steps(Work work) {
  // Works in two stages. This lambda reads the arguments and can fail before anything has run; the
  // FileToolRun it returns starts the work later, once it is given the FileToolCall.
  return [work](std::string_view text) -> json::Result<FileToolRun> {
    auto arguments = read_path_arguments(text);
    if (!arguments) return std::unexpected(arguments.error());
    return FileToolRun([work, path = arguments->path](FileToolCall call) {
      // The coroutine is a lambda without captures that takes its values as parameters. Parameters
      // are copied into the coroutine frame, whereas captures would stay in the lambda object, a
      // temporary that is gone after this statement while the coroutine may still be suspended.
      return [](FileToolCall call, Work work, std::string path) -> asio::awaitable<FileToolResult> {
        (void)set_answer(call.context, files_read,
                         std::vector<FileRead>{{path, std::string(64, 'a')}});
        // The answer is set before this await, so it is in the context even when the thread does
        // not start or the work throws. Two tests below rely on that order.
        auto outcome = co_await run_tool_work<std::string>(call.tools.start_thread, work);
        if (!outcome) co_return std::unexpected(outcome.error());
        co_return std::vector<ToolResultContent>{msg::Text{*outcome, std::nullopt, std::nullopt}};
      }(call, work, path);
    });
  };
}

TEST(ServeFileToolCall, names_that_are_no_file_tool_leave_the_context_as_it_was) {
  const FileToolSet tools = file_tool_set("/ws", std::make_shared<Local>());
  // Names match exactly: another case, a trailing space and the empty name are all refused. The
  // name is judged before the arguments, since the string passed here would otherwise give a parse
  // error.
  for (const char* name : {"Read", "read ", "", "shell"}) {
    SCOPED_TRACE(name);
    ToolContext context = context_holding("earlier");
    auto result = serve(tools, name, json::Value("not even an object"), context);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, std::string(name) + " isn't a file tool");
    EXPECT_EQ(result.error().kind, ToolErrorKind::other);
    EXPECT_EQ(result.error().retryable, std::nullopt);
    EXPECT_FALSE(result.error().cause);
    EXPECT_EQ(context.second.size(), 1u);
    EXPECT_TRUE(context.second.contains("earlier"));
  }
}

// Uses the set just as file_tool_set builds it, with no steps replaced. Unlike an unknown name, a
// known one discards `earlier` even though the call fails.
TEST(ServeFileToolCall, tools_not_built_yet_answer_that_they_are_not_available) {
  const FileToolSet tools = file_tool_set("/ws", std::make_shared<Local>());
  for (std::string_view name : file_tool_names) {
    SCOPED_TRACE(name);
    ToolContext context = context_holding("earlier");
    // Arguments that are null read as {}.
    auto result = serve(tools, std::string(name), nullptr, context);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, std::string(name) + " isn't available yet");
    EXPECT_TRUE(context.second.empty()) << "the call's own answer map replaces the caller's";
  }
}

TEST(ServeFileToolCall, arguments_that_do_not_read_fail_with_the_readers_text) {
  FileToolSet tools = file_tool_set("/ws", std::make_shared<Local>());
  // Steps are replaced for `read` alone; the `write` row runs the ones the set came with, which
  // refuse an array themselves.
  tools[FileToolName::read].steps = worker_steps([] { return ToolOutcome<std::string>("read"); });
  struct Case {
    const char* tool;
    json::Value arguments;
    std::string message;
  };
  // Columns count in the compact JSON text of the arguments. Null becomes `{}`, so the missing
  // field shows at the closing brace, column 2. In `{"path":3}` the 3 is character 9. A string
  // that holds JSON is not unpacked: its 12 characters, 4 escapes and 2 outer quotes end at column
  // 18.
  const Case cases[] = {
      {"read", nullptr, "failed to parse tool arguments: missing field `path` at line 1 column 2"},
      {"read", json::Value("{\"path\":\"a\"}"),
       "failed to parse tool arguments: invalid type: string \"{\\\"path\\\":\\\"a\\\"}\", "
       "expected struct PathArguments at line 1 column 18"},
      {"read", json::Value{{"path", 3}},
       "failed to parse tool arguments: invalid type: integer `3`, expected a string at line 1 "
       "column 9"},
      {"write", json::Value::array(),
       "failed to parse tool arguments: invalid type: sequence, expected a map at line 1 column "
       "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ToolContext context = context_holding("earlier");
    auto result = serve(tools, c.tool, c.arguments, context);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().kind, ToolErrorKind::invalid_args);
    EXPECT_EQ(result.error().retryable, false);
    // The reader's error is kept as the cause; the refusal of an unknown name has none.
    EXPECT_TRUE(result.error().cause);
    EXPECT_TRUE(context.second.empty());
  }
}

TEST(ToolWorker, the_work_runs_on_a_thread_of_its_own) {
  FileToolSet tools = file_tool_set("/ws", std::make_shared<Local>());
  const auto serving = std::this_thread::get_id();
  // This lambda runs on the worker, so the thread's name, stack size and id have to be read here
  // and carried back as text for the serving thread to check.
  tools[FileToolName::read].steps = worker_steps([serving] {
    // Linux limits a thread name to 16 bytes with its closing zero; `gantry-tool` takes 12.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    std::size_t stack = 0;
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    const bool elsewhere = std::this_thread::get_id() != serving;
    return ToolOutcome<std::string>(std::string(name) + " " + std::to_string(stack) + " " +
                                    (elsewhere ? "elsewhere" : "here"));
  });
  ToolContext context = context_holding("earlier");
  auto result = serve(tools, "read", json::Value{{"path", "a.txt"}}, context);
  ASSERT_TRUE(result) << result.error().message;
  // The stack is 2 x 1024 x 1024 = 2097152 bytes.
  EXPECT_EQ(msg::tool_result_text(*result), "gantry-tool 2097152 elsewhere");
  ASSERT_TRUE(context.second.contains("files_read"));
  EXPECT_EQ(context.second.size(), 1u);
}

TEST(ToolWorker, a_work_that_throws_gives_the_crash_and_the_next_call_still_runs) {
  FileToolSet tools = file_tool_set("/ws", std::make_shared<Local>());
  std::atomic<int> calls = 0;
  // Both calls share these steps, so the counter tells them apart: the first sees 0 and throws,
  // the second sees 1 and answers. The return type is spelled out because `return "second"` alone
  // would make the lambda return a const char*.
  tools[FileToolName::edit].steps = worker_steps([&calls]() -> ToolOutcome<std::string> {
    if (calls++ == 0) throw std::runtime_error("disk on fire");
    return "second";
  });
  ToolContext context;
  auto first = serve(tools, "edit", json::Value{{"path", "a.txt"}}, context);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message, "the tool crashed before it answered");
  EXPECT_EQ(first.error().kind, ToolErrorKind::other);
  EXPECT_EQ(first.error().retryable, std::nullopt);
  // The answer values set before the failure still go back to the caller.
  auto read = read_answer(context, files_read);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->at(0).path, "a.txt");

  auto second = serve(tools, "edit", json::Value{{"path", "b.txt"}}, context);
  ASSERT_TRUE(second);
  EXPECT_EQ(msg::tool_result_text(*second), "second");
}

TEST(ToolWorker, a_thread_that_cannot_start_fails_the_call_without_the_work) {
  FileToolSet tools = file_tool_set("/ws", std::make_shared<Local>());
  std::atomic<bool> ran = false;
  tools[FileToolName::list].steps = worker_steps([&ran] {
    ran = true;
    return ToolOutcome<std::string>("ran");
  });
  // Fails in place of starting a thread and drops the body without calling it. `ran` must stay
  // false, so the work may not fall back to the serving thread.
  tools.start_thread = [](ToolThreadBody) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Resource temporarily unavailable"));
  };
  ToolContext context;
  auto result = serve(tools, "list", json::Value{{"path", "."}}, context);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "could not start the tool: Resource temporarily unavailable");
  EXPECT_EQ(result.error().kind, ToolErrorKind::other);
  EXPECT_EQ(result.error().retryable, std::nullopt);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(context.second.contains("files_read"));
}

TEST(ToolWorker, a_tool_error_from_the_work_is_the_calls_failure) {
  FileToolSet tools = file_tool_set("/ws", std::make_shared<Local>());
  tools[FileToolName::remove].steps = worker_steps([] {
    // The failure is wrapped in a ToolOutcome so that the lambda returns the type run_tool_work
    // expects.
    return ToolOutcome<std::string>(
        std::unexpected(map_io_error("/ws/a", io_error_from_errno(ENOENT))));
  });
  ToolContext context;
  // The tool is filed under FileToolName::remove but called by the name `delete`.
  auto result = serve(tools, "delete", json::Value{{"path", "a"}}, context);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "/ws/a: No such file or directory");
  // An error returned by the work keeps its own kind, where a thrown exception would become
  // `other`.
  EXPECT_EQ(result.error().kind, ToolErrorKind::not_found);
}

}  // namespace
}  // namespace gantry_tools::serve
