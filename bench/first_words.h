// What the first-words benchmarks share: one "Say hello" turn sent to a started harness session,
// timed to the session's first `Words` event.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

#include "agent/harness/harness.h"

namespace bench_support {

// How a run waits between polls of the session's events until its words come: `yield` keeps
// the poll's delay out of a figure of a few milliseconds, `sleep` leaves the core to the
// programs that answer (the published harnesses run in node).
enum class WordsWait { sleep, yield };

// Sends the turn and answers the milliseconds from `started` to its first words; reads on until
// the turn is done or has failed. Throws when no words come within 60 s, with the turn's failure
// when it failed.
inline double say_hello_first_words_ms(corvella::agent::harness::HarnessSession& session,
                                       std::chrono::steady_clock::time_point started,
                                       WordsWait before_words) {
  namespace harness = corvella::agent::harness;
  using Clock = std::chrono::steady_clock;
  session.requests.send(harness::HarnessRequest{harness::HarnessRequest::Turn{"Say hello", {}}});
  bool words = false, done = false;
  std::string failure = "no words within 60 s";
  double ms = 0;
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (!done && Clock::now() < until) {
    while (auto event = session.events.try_receive()) {
      if (!words && std::holds_alternative<harness::HarnessEvent::Words>(event->value)) {
        words = true;
        ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
      }
      // With BENCH_STEPS set, each log line of the start and the first words, by their time.
      if (std::getenv("BENCH_STEPS") != nullptr) {
        const double at = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        if (const auto* log = std::get_if<harness::HarnessEvent::Log>(&event->value))
          std::fprintf(stderr, "step %8.1f ms  %.120s\n", at, log->text.c_str());
        else if (std::holds_alternative<harness::HarnessEvent::Words>(event->value))
          std::fprintf(stderr, "step %8.1f ms  words\n", at);
      }
      if (const auto* failed = std::get_if<harness::HarnessEvent::Failed>(&event->value))
        failure = "the turn failed: " + failed->text;
      if (std::holds_alternative<harness::HarnessEvent::Done>(event->value) ||
          std::holds_alternative<harness::HarnessEvent::Failed>(event->value))
        done = true;
    }
    if (!words && before_words == WordsWait::yield)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!words) throw std::runtime_error(failure);
  return ms;
}

}  // namespace bench_support
