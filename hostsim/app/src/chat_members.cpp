/*
 * Keeps what the command line asked of the chat in one static record, which the option parser
 * fills and the run reads later. Each request then becomes a call to a member of the add-in by
 * name, printed with its result code. Sending and stopping are followed by a wait that alternates
 * desktop work with short real sleeps and reads the chat log on each pass. That wait returns the
 * last log it read without saying why it ended, so its callers look at the text again to tell idle
 * from timed out.
 */
#include "chat_members.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <oleauto/oleauto.h>

#include "desktop/desktop.h"
#include "desktop/win32.h"

namespace hostsim_app {
namespace {

// The optional texts keep "not asked" apart from "asked with an empty text": an empty chat id is a
// real request, for the newest chat.
struct ChatMemberRequests {
  std::optional<std::string> chat;
  double wait_seconds = 60;
  std::optional<std::string> until;
  double linger_seconds = 0;
  bool log = false;
  bool log_after_frame = false;
  bool stop = false;
  std::vector<std::string> attach;
  std::optional<std::string> open;
  std::optional<std::string> history;
};

// The option parser keeps references to these fields from the time the options are added until it
// parses, so the record has to be static rather than a local of the caller.
ChatMemberRequests& member_requests() {
  static ChatMemberRequests given;
  return given;
}

using MemberAnswer = hostsim::LoadedAddin::MemberAnswer;

// Returns whether the call succeeded, so that a caller can print and set its exit code in one
// step.
bool print_answer(const char* member, const MemberAnswer& answer) {
  std::printf("hostsim: %s -> %s\n", member, oleauto::hresult_hex(answer.hr).c_str());
  if (!answer.text.empty()) std::printf("%s\n", answer.text.c_str());
  return SUCCEEDED(answer.hr);
}

// The lines of a chat log that read exactly "Stopped.".
std::size_t stopped_lines(std::string_view log) {
  std::size_t count = 0;
  // The bound is "<=" and a last line without a line feed ends at the log's size, which puts `at`
  // one past it and ends the loop. "idle\nStopped.\n" is read as "idle", "Stopped." and an empty
  // line, and counts 1.
  for (std::size_t at = 0; at <= log.size();) {
    std::size_t end = log.find('\n', at);
    if (end == std::string_view::npos) end = log.size();
    if (log.substr(at, end - at) == "Stopped.") ++count;
    at = end + 1;
  }
  return count;
}

// A stop's press, and when the log first showed a "Stopped." line more than it held then.
struct StopWatch {
  std::chrono::steady_clock::time_point pressed;
  // The log may still show lines of earlier stops, so only a count above this one is the new
  // stop's.
  std::size_t stopped_before = 0;
  std::optional<std::chrono::milliseconds> shown_after;
};

// With neither `until` nor `whole_time`, the wait ends at the first idle log.
struct WaitRules {
  std::optional<std::string> until;
  // Runs the whole time, idle or not.
  bool whole_time = false;
  // Not owned; the wait writes `shown_after` through it, so the watch must outlive the call.
  StopWatch* stop = nullptr;
};

// Runs the desktop's loop (and lets real time pass, for the agent's threads) until the chat log
// reads "idle" (or holds `rules.until`, when given) or the wait is over; the last log read.
MemberAnswer wait_until_idle(hostsim::LoadedAddin& addin, double seconds, WaitRules rules = {}) {
  desktop::SimDesktop& desk = desktop::sim();
  // Fractions of a second are kept to the millisecond: 0.5 gives 500 ms. With 0 the loop still
  // makes one pass, as the deadline is checked only after the log has been read.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
  MemberAnswer log;
  for (;;) {
    desk.pump();
    desk.advance(10);
    desk.pump();
    log = addin.call_member(u"ChatLog", {});
    const auto now = std::chrono::steady_clock::now();
    // This comes before the returns below, so a log that turns idle and shows the new "Stopped."
    // in the same pass is still timed. Once set, the time stays, which makes it the first
    // sighting.
    if (rules.stop && !rules.stop->shown_after && SUCCEEDED(log.hr) &&
        stopped_lines(log.text) > rules.stop->stopped_before) {
      rules.stop->shown_after =
          std::chrono::duration_cast<std::chrono::milliseconds>(now - rules.stop->pressed);
    }
    if (FAILED(log.hr)) return log;
    if (!rules.whole_time && log.text.starts_with("idle")) return log;
    if (rules.until && log.text.find(*rules.until) != std::string::npos) return log;
    // A timeout returns a log whose result code is a success; only its text shows that the chat
    // was still busy.
    if (now >= deadline) return log;
    // Leaves the agent's threads time to work, and bounds how finely a stop can be timed: to about
    // one pass of the loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

void add_chat_member_options(CLI::App& cli) {
  ChatMemberRequests& given = member_requests();
  cli.add_option("--chat", given.chat,
                 "TEXT: send a message through the add-in's Chat member, run until the chat log "
                 "reads \"idle\" (at most --chat-wait) and print the log");
  cli.add_option("--chat-wait", given.wait_seconds,
                 "seconds --chat and --stop-chat wait for the chat to be idle (default 60)");
  cli.add_option("--chat-until", given.until,
                 "TEXT: --chat waits only until the chat log holds TEXT (or reads \"idle\"), so "
                 "that --stop-chat stops the answer while it runs");
  cli.add_flag("--chat-log", given.log, "print the pane's chat log (the ChatLog member)");
  cli.add_flag("--chat-frame", given.log_after_frame,
               "--chat-log prints the log after the desktop's next frame, which takes what the "
               "chat has for the pane (the notice of a chat just opened)");
  cli.add_flag("--stop-chat", given.stop,
               "stop the running answer (the StopChat member), wait until the chat is idle and "
               "print how long after the press the log showed \"Stopped.\"");
  cli.add_option("--chat-linger", given.linger_seconds,
                 "SECONDS: after --stop-chat, keep the desktop's loop running that long, real "
                 "time passing, and print the log again (what came late)")
      ->check(CLI::Range(0.0, 600.0));
  cli.add_option("--attach", given.attach,
                 "PATH: add a file to the pane's composer (the Attach member; repeatable)");
  cli.add_option("--open-chat", given.open,
                 "ID: open a saved chat in the pane (the OpenChat member; an empty id opens the "
                 "newest)");
  cli.add_option("--chat-history", given.history,
                 "[TEXT]: list the saved chats of every deck matching TEXT (the ChatHistory "
                 "member)")
      ->expected(0, 1)
      ->default_str("");
}

// The wait, until, linger and frame options don't count here: they only shape another request and
// do nothing alone.
bool chat_members_requested() {
  const ChatMemberRequests& given = member_requests();
  return given.chat || given.log || given.stop || !given.attach.empty() || given.open ||
         given.history;
}

// The text is tested again because a wait that timed out also returns a successful log.
bool wait_for_chat_idle(hostsim::LoadedAddin& addin, double seconds) {
  const MemberAnswer log = wait_until_idle(addin, seconds);
  return SUCCEEDED(log.hr) && log.text.starts_with("idle");
}

// Idle doesn't end this wait, since the text may come later from a chat that is idle now. An empty
// text is found on the first pass.
bool wait_for_chat_text(hostsim::LoadedAddin& addin, const std::string& text) {
  const MemberAnswer log =
      wait_until_idle(addin, chat_text_wait_seconds, WaitRules{.until = text, .whole_time = true});
  return SUCCEEDED(log.hr) && log.text.find(text) != std::string::npos;
}

// Compares raw arguments, since the empty value can no longer be told from a missing one after
// parsing. Only the bare form is refused, "--open-chat=abc" passes, and the search ends at "--",
// after which nothing is an option.
std::optional<std::string> refused_chat_option(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view given = argv[i];
    if (given == "--") break;
    if (given == "--open-chat=") {
      return std::string(
          "--open-chat= needs a chat id; give --open-chat \"\" to open the newest chat");
    }
  }
  return std::nullopt;
}

// A failed member sets the code to 1 but doesn't keep the later ones from running, so one run can
// report several failures.
int run_requested_chat_members(hostsim::LoadedAddin& addin) {
  const ChatMemberRequests& given = member_requests();
  int code = 0;
  for (const std::string& path : given.attach) {
    if (!print_answer("Attach", addin.call_member(u"Attach", {path}))) code = 1;
  }
  if (given.open) {
    if (!print_answer("OpenChat", addin.call_member(u"OpenChat", {*given.open}))) code = 1;
  }
  if (given.chat) {
    const MemberAnswer sent = addin.call_member(u"Chat", {*given.chat});
    if (!print_answer("Chat", sent)) {
      code = 1;
    } else {
      const MemberAnswer log = wait_until_idle(addin, given.wait_seconds, {.until = given.until});
      if (!print_answer("ChatLog", log)) code = 1;
      // Running out of time is reported but isn't a failure: the code stays as it was. A log
      // holding the `--chat-until` text counts as a wait that ended well, though the chat is busy.
      if (SUCCEEDED(log.hr) && !log.text.starts_with("idle") &&
          !(given.until && log.text.find(*given.until) != std::string::npos)) {
        std::printf("hostsim: chat still busy after %g s (--chat-wait)\n", given.wait_seconds);
      }
    }
  }
  if (given.stop) {
    StopWatch watch;
    // Counted before the press: with one "Stopped." already in the log, the watch waits for a
    // second. If this read fails, the count stays 0.
    if (const MemberAnswer before = addin.call_member(u"ChatLog", {}); SUCCEEDED(before.hr))
      watch.stopped_before = stopped_lines(before.text);
    // Taken before the call, so the time StopChat itself needs is part of the figure printed.
    watch.pressed = std::chrono::steady_clock::now();
    if (!print_answer("StopChat", addin.call_member(u"StopChat", {}))) {
      code = 1;
    } else {
      const MemberAnswer log = wait_until_idle(addin, given.wait_seconds, {.stop = &watch});
      if (!print_answer("ChatLog", log)) code = 1;
      if (SUCCEEDED(log.hr) && !log.text.starts_with("idle")) {
        std::printf("hostsim: chat still busy %g s after the stop (--chat-wait)\n",
                    given.wait_seconds);
      }
    }
    if (watch.shown_after) {
      std::printf("hostsim: \"Stopped.\" shown %lld ms after the stop\n",
                  static_cast<long long>(watch.shown_after->count()));
    } else {
      std::printf("hostsim: \"Stopped.\" not shown after the stop\n");
    }
    // Runs for the full time even if the chat is idle, as the wait above has usually ended on just
    // that; text arriving afterwards would otherwise go unseen.
    if (given.linger_seconds > 0) {
      const MemberAnswer late = wait_until_idle(addin, given.linger_seconds, {.whole_time = true});
      std::printf("hostsim: %g s later\n", given.linger_seconds);
      if (!print_answer("ChatLog", late)) code = 1;
    }
  }
  if (given.log) {
    if (given.log_after_frame) {
      // The log as the pane shows it after the desktop's next frame, which takes what the chat
      // has for it (a notice of the chat just opened).
      desktop::SimDesktop& desk = desktop::sim();
      desk.pump();
      desk.advance(10);
      desk.pump();
    }
    if (!print_answer("ChatLog", addin.call_member(u"ChatLog", {}))) code = 1;
  }
  if (given.history) {
    if (!print_answer("ChatHistory", addin.call_member(u"ChatHistory", {*given.history}))) code = 1;
  }
  return code;
}

}  // namespace hostsim_app
