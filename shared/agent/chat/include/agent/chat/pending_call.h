// A tool call running on a worker thread as the UI thread holds it: what the call asked of its
// run (`PythonRequest`), what the thread sends back (`PythonOutcome`: the whole answer, a
// failure, or a slide to put in), and the pending call itself with the receiving end of its
// channel. `chat_tool_call_step` (agent/chat/tool_call_step.h) makes them and
// `apply_python_result` (agent/chat/python_result.h) finishes them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "agent/records/content.h"
#include "agent/records/tool_call.h"
#include "agent/tools/slide_code/slide_code_worker.h"
#include "async/oneshot.h"
#include "deck_host/deck_host.h"

namespace corvella::agent {

// What a call asked of its run, fixed before the run starts.
struct PythonRequest {
  static constexpr std::uint32_t new_slide = 0;
  static constexpr std::uint32_t existing_slide = 1;
  static constexpr std::uint32_t read = 2;

  std::uint32_t kind = read;
  // New slide: the position after which it goes (0: first). Existing slide: its id.
  std::int32_t target = 0;
  // Existing slide: its position when the call was made.
  std::int32_t number = 0;
  bool operator==(const PythonRequest&) const = default;
};

// What a worker thread gives back, one message: the call's failure (`Failed`), its whole answer
// (`ReadAnswer`: a read, a file tool, plain python), or a slide to put in (`SlideDone`, whose job
// folder goes when it is dropped).
using PythonOutcome = SlideCodeMessage;

// The outcome of a finished tool run as one value: its content, or its failure.
PythonOutcome outcome_of(ToolReply reply);

// Ends the python run of a call that is dropped unfinished (the answer stopped, the chat reset
// or closed), so that nothing of it happens afterwards: the run's flag is set as this goes.
class RunStop {
 public:
  RunStop() = default;
  explicit RunStop(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  RunStop(RunStop&&) noexcept = default;
  RunStop& operator=(RunStop&& other) noexcept {
    if (this != &other) {
      end();
      flag_ = std::move(other.flag_);
    }
    return *this;
  }
  RunStop(const RunStop&) = delete;
  RunStop& operator=(const RunStop&) = delete;
  ~RunStop() { end(); }

 private:
  void end() {
    if (flag_) flag_->store(true);
  }
  std::shared_ptr<std::atomic<bool>> flag_;
};

// A tool call running on its own thread.
struct PendingToolCall {
  async::OneshotReceiver<PythonOutcome> outcome;
  // Line id 0, the tool name, a copy of the arguments and no slide number.
  ChatToolCall call;
  // The presentation a slide-code job ran on; none for the file tools and plain python.
  std::optional<windows::DeckIdentity> deck;
  PythonRequest request;
  // None for the file tools.
  RunStop stop;
};

}  // namespace corvella::agent
