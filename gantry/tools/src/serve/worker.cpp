/*
 * Runs a tool's work on a detached thread with a stack size of its own. The caller learns only
 * whether the thread started; what the work throws later goes to the trace log, so a result has to
 * be handed over by the body itself.
 */
#include "gantry/tools/serve/worker.h"

#include <fmt/format.h>
#include <pthread.h>

#include <cstring>
#include <exception>
#include <memory>
#include <system_error>

#include "gantry/tools/serve/serve.h"
#include "trace/subscriber.h"

namespace gantry_tools::serve {

namespace {

void* run_tool_thread(void* raw) {
  // Takes ownership at once, so the body is freed whether it returns or throws.
  std::unique_ptr<ToolThreadBody> body(static_cast<ToolThreadBody*>(raw));
  // Named from inside, before the work runs, so that the work and its logs see the name.
  pthread_setname_np(pthread_self(), std::string(tool_thread_name).c_str());
  // An exception that left the thread's start function would end the whole process.
  try {
    (*body)();
  } catch (const std::exception& fault) {
    trace::event(trace::Level::error, "gantry_tools::serve", "the tool's work failed",
                 {{"error", std::string(fault.what())}});
  } catch (...) {
    trace::event(trace::Level::error, "gantry_tools::serve", "the tool's work failed");
  }
  return nullptr;
}

}  // namespace

std::expected<void, std::string> start_tool_thread(ToolThreadBody body) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) {
    return std::unexpected(std::generic_category().message(error));
  }
  pthread_attr_setstacksize(&attributes, tool_thread_stack_bytes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  auto owned = std::make_unique<ToolThreadBody>(std::move(body));
  pthread_t thread;
  // The pthread calls return their error code and don't set `errno`.
  const int error = pthread_create(&thread, &attributes, &run_tool_thread, owned.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) return std::unexpected(std::generic_category().message(error));
  // Released only after success, so a failed start still frees the body. The thread may already
  // have deleted it, but `release` doesn't touch the object.
  owned.release();  // the thread owns it now
  return {};
}

ToolExecutionError tool_start_error(std::string_view error) {
  return file_tool_error(ToolErrorKind::other, fmt::format("could not start the tool: {}", error),
                         std::nullopt);
}

ToolExecutionError tool_crashed_error() {
  return file_tool_error(ToolErrorKind::other, std::string(tool_crashed_message), std::nullopt);
}

}  // namespace gantry_tools::serve
