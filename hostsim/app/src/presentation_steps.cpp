/*
 * Turns the presentation options of the command line into closes, add-in reconnects, real-time
 * waits and host rules. Parsing either queues a step through queue_screen_step, carried out later
 * by run_presentation_step, or stores a setting in a function-local static. arm_presentation_steps
 * reads those settings, so it must come after parsing, and hands them to the host or starts the
 * timer thread. That thread leaves the host alone: it posts a message to a window made on the
 * arming thread, where close_window_proc does the close. finish_presentation_steps stops the
 * thread and lets go of the add-in.
 */
#include "presentation_steps.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "desktop/desktop.h"
#include "oleauto/hresult.h"

namespace hostsim_app {
namespace {

constexpr UINT close_due_message = WM_APP + 0x51;

// CLI11 writes into this while parsing and arm_presentation_steps reads it afterwards, so it needs
// storage that outlives the registering function.
std::vector<std::string>& close_at_members() {
  static std::vector<std::string> members;
  return members;
}

std::vector<std::string>& failing_members() {
  static std::vector<std::string> members;
  return members;
}

std::string& kept_inserted_folder() {
  static std::string folder;
  return folder;
}

// Negative means that no timed close was asked for; 0 is a valid request, due at once.
int& close_after_ms() {
  static int ms = -1;
  return ms;
}

// Not owned. Null before arming, when there is no add-in, and again after
// finish_presentation_steps; a reconnect step then refuses.
hostsim::LoadedAddin*& step_addin() {
  static hostsim::LoadedAddin* addin = nullptr;
  return addin;
}

// Not owned. The window procedure is a plain function with no captured state, so it finds the host
// here.
hostsim::Host*& step_host() {
  static hostsim::Host* host = nullptr;
  return host;
}

// The real-time close: a thread that waits out the time (or its stop) and posts the close to
// the program's thread, which carries it out when its queue is next pumped.
struct CloseTimer {
  std::mutex mutex;
  std::condition_variable_any woken;
  // Declared last so that it is destroyed first: the jthread's destructor asks for a stop and
  // joins while the mutex and condition variable it waits on still exist.
  std::jthread thread;
};
CloseTimer& close_timer() {
  static CloseTimer timer;
  return timer;
}

LRESULT CALLBACK close_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The message arrives when the program's thread dispatches its queue, so the close can happen
  // inside whatever call is pumping at that moment.
  if (msg == close_due_message && step_host() != nullptr) {
    const std::string said = close_active_presentation(*step_host());
    std::printf("hostsim: %s ms later: %s\n", std::to_string(close_after_ms()).c_str(),
                said.empty() ? "no presentation is open" : said.c_str());
    std::fflush(stdout);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Takes a decimal number that fills the whole text, from 0 to 600000. "250" gives 250; "250ms"
// leaves characters over, "-5" is below the range and an empty text holds no number, so these give
// nullopt.
std::optional<int> milliseconds(std::string_view value) {
  int ms = -1;
  const char* const end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, ms);
  if (value.empty() || error != std::errc{} || stop != end || ms < 0 || ms > 600000)
    return std::nullopt;
  return ms;
}

}  // namespace

// Goes through the automation object, name lookup first and then Invoke. An empty result means
// that nothing was open; a failed lookup or call still gives a line, with its HRESULT in brackets.
std::string close_active_presentation(hostsim::Host& host) {
  hostsim::Presentation* p = host.active_presentation();
  if (p == nullptr) return {};
  // Copied first, because the close may take the presentation, and p with it, away before the line
  // is put together.
  const std::string name = p->name;
  oleauto::ComPtr<IDispatch> object = host.dispatch_for(*p);
  // LPOLESTR points to writable characters, hence a string that is not const.
  std::u16string member = u"Close";
  LPOLESTR names[1] = {member.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (SUCCEEDED(hr)) {
    DISPPARAMS none{};
    hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr,
                        nullptr);
  }
  return fmt::format("closed {} ({})", name, oleauto::hresult_hex(hr));
}

// The handlers hold references to pane_steps and refusal and run during parsing, so both must
// outlive it. trigger_on_parse makes CLI11 call a handler as its option is met, not after the
// whole line, so queue_screen_step can note how many pane steps came before it.
void add_presentation_step_options(CLI::App& cli, const PaneSteps& pane_steps,
                                   std::string& refusal) {
  const std::string order =
      " (in command-line order with the screen steps, the pane's steps and --advance)";
  cli.add_flag_function(
         "--close-presentation",
         [&pane_steps](std::int64_t count) {
           for (std::int64_t i = 0; i < count; ++i)
             queue_screen_step(ScreenStep{.kind = ScreenStep::Kind::close_presentation},
                               pane_steps);
         },
         "close the active presentation as its window's close does" + order)
      ->trigger_on_parse();
  cli.add_flag_function(
         "--reconnect",
         [&pane_steps](std::int64_t count) {
           for (std::int64_t i = 0; i < count; ++i)
             queue_screen_step(ScreenStep{.kind = ScreenStep::Kind::reconnect}, pane_steps);
         },
         "disconnect the add-in as the user does in the list of COM add-ins, then connect a new "
         "add-in object (its hooks attach again)" +
             order)
      ->trigger_on_parse();
  // allow_extra_args(false) holds one occurrence to one value, so a word after the number is not
  // swallowed as a second one.
  cli.add_option_function<std::vector<std::string>>(
         "--wait",
         [&pane_steps, &refusal](const std::vector<std::string>& values) {
           for (const std::string& value : values) {
             if (auto ms = milliseconds(value)) {
               queue_screen_step(ScreenStep{.kind = ScreenStep::Kind::wait, .ms = *ms}, pane_steps);
             } else if (refusal.empty()) {
               // The first refusal is kept; later bad values leave it as it is.
               refusal = "--wait: 0 to 600000 ms";
             }
           }
         },
         "MS: let MS ms of real time pass, the program's queue pumped and its clock kept with "
         "it, so that a background worker's answer comes in" +
             order)
      ->trigger_on_parse()
      ->allow_extra_args(false);
  cli.add_option_function<std::vector<std::string>>(
         "--wait-file",
         [&pane_steps](const std::vector<std::string>& values) {
           for (const std::string& value : values) {
             // Here ms is the limit, not the length: the wait ends as soon as the file is seen.
             queue_screen_step(
                 ScreenStep{.kind = ScreenStep::Kind::wait_file, .ms = 60000, .text = value},
                 pane_steps);
           }
         },
         "PATH: let real time pass, the program's queue pumped and its clock kept with it, until "
         "the file PATH exists (at most 60 s): another program's step a test waits for" +
             order)
      ->trigger_on_parse()
      ->allow_extra_args(false);
  cli.add_option_function<std::vector<std::string>>(
         "--wait-log",
         [&pane_steps](const std::vector<std::string>& values) {
           for (const std::string& value : values) {
             queue_screen_step(
                 ScreenStep{.kind = ScreenStep::Kind::wait_log, .ms = 60000, .text = value},
                 pane_steps);
           }
         },
         "TEXT: let real time pass as --wait-file does until the add-in's log (addin.log under "
         "LOCALAPPDATA/Corvella) holds TEXT (at most 60 s)" +
             order)
      ->trigger_on_parse()
      ->allow_extra_args(false);
  cli.add_option("--keep-inserted", kept_inserted_folder(),
                 "DIR: keep a copy of each file Slides.InsertFromFile reads (the library's and "
                 "the slide tools' built slides) as DIR/inserted-N.pptx");
  cli.add_option("--fail-member", failing_members(),
                 "NAME: every call of the member NAME fails (E_FAIL, \"The simulated call "
                 "failed.\"), e.g. ExecuteMso (repeatable)");
  cli.add_option("--close-presentation-at", close_at_members(),
                 "NAME: close the presentation inside the add-in's first call of the member "
                 "NAME (e.g. InsertFromFile, SaveCopyAs), before the member's work, which then "
                 "finds the presentation gone (repeatable)");
  cli.add_option_function<std::string>(
      "--close-presentation-after",
      [&refusal](const std::string& value) {
        if (auto ms = milliseconds(value)) {
          close_after_ms() = *ms;
        } else if (refusal.empty()) {
          refusal = "--close-presentation-after: 0 to 600000 ms";
        }
      },
      "MS: close the presentation MS ms of real time after the add-in connected, when the "
      "program's queue is next pumped (during a chat turn, a library insert, a python run)");
}

// Call it on the thread that pumps the queue, since the timer's window belongs to the thread that
// makes it. The host and the add-in are kept as plain pointers and must live as long as steps,
// hooks or the timer can use them.
void arm_presentation_steps(hostsim::Host& host, hostsim::LoadedAddin* addin) {
  step_host() = &host;
  step_addin() = addin;
  if (!kept_inserted_folder().empty()) host.keep_inserted_files(kept_inserted_folder());
  for (const std::string& member : failing_members())
    host.add_fault(hostsim::FaultRule{.member = member});
  for (const std::string& member : close_at_members()) {
    hostsim::ReentryHook hook;
    hook.member = member;
    hook.once = true;
    // The hook outlives this round of the loop, so it has its own copy of the member name; the
    // host is held by reference.
    hook.run = [&host, member] {
      const std::string said = close_active_presentation(host);
      std::printf("hostsim: in %s: %s\n", member.c_str(),
                  said.empty() ? "no presentation is open" : said.c_str());
      std::fflush(stdout);
    };
    host.add_reentry_hook(std::move(hook));
  }
  if (close_after_ms() < 0) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = close_window_proc;
  wc.lpszClassName = u"HostsimCloseTimer";
  RegisterClassExW(&wc);
  // A message-only window: it is not shown and serves as an address on this thread for the posted
  // message.
  HWND window = CreateWindowExW(0, u"HostsimCloseTimer", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                nullptr, nullptr);
  if (window == nullptr) return;
  CloseTimer& timer = close_timer();
  // Fixed before the thread starts, so the time its start takes is not added to the wait.
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(close_after_ms());
  timer.thread = std::jthread([window, due, &timer](std::stop_token stop) {
    std::unique_lock lock(timer.mutex);
    // The predicate is constantly false, so a spurious wake goes back to waiting, and wait_until
    // returns false both at the due time and on a stop. The stop token tells the two apart: a stop
    // posts nothing.
    if (!timer.woken.wait_until(lock, stop, due, [] { return false; }) && !stop.stop_requested())
      PostMessageW(window, close_due_message, 0, 0);
  });
}

void finish_presentation_steps() {
  CloseTimer& timer = close_timer();
  // Not joinable when no timed close was armed. The stop request wakes the wait through its token,
  // so the join need not last until the due time.
  if (timer.thread.joinable()) {
    timer.thread.request_stop();
    timer.thread.join();
  }
  step_addin() = nullptr;
}

namespace {

// Whether the add-in's log (under LOCALAPPDATA) holds `text`.
bool addin_log_holds(const std::string& text) {
  const char* local = std::getenv("LOCALAPPDATA");
  if (local == nullptr) return false;
  // Opened afresh on each poll, so lines added since the last one are seen. A missing file yields
  // no lines and so gives false.
  std::ifstream log(std::filesystem::path(local) / "Corvella" / "addin.log");
  std::string line;
  // Compared line by line: a text with a line break in it can't match, and lines written before
  // the wait began count too.
  while (std::getline(log, line)) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// The caller prints `said` on success only, so the cases that fail here with a reason write it to
// stderr themselves. The HRESULTs of a close or a reconnect go into `said` and don't make the step
// fail.
bool run_presentation_step(hostsim::Host& host, const ScreenStep& step, std::string& said) {
  desktop::SimDesktop& desk = desktop::sim();
  switch (step.kind) {
    case ScreenStep::Kind::close_presentation:
      said = close_active_presentation(host);
      if (said.empty()) {
        std::fprintf(stderr, "hostsim: --close-presentation: no presentation is open\n");
        return false;
      }
      desk.pump();
      return true;
    case ScreenStep::Kind::reconnect: {
      hostsim::LoadedAddin* addin = step_addin();
      if (addin == nullptr || !addin->connected()) {
        std::fprintf(stderr, "hostsim: --reconnect needs the connected add-in\n");
        return false;
      }
      const HRESULT gone = addin->disconnect(ext_dm_UserClosed);
      // What the disconnect left in the queue is delivered before a new object connects.
      desk.pump();
      const HRESULT back = addin->reconnect();
      desk.pump();
      said = fmt::format("add-in disconnected ({}) and connected again ({})",
                         oleauto::hresult_hex(gone), oleauto::hresult_hex(back));
      return true;
    }
    case ScreenStep::Kind::wait:
    case ScreenStep::Kind::wait_file:
    case ScreenStep::Kind::wait_log: {
      // Real time, the queue pumped every 10 ms and the desktop's clock moved by what passed.
      const bool for_file = step.kind != ScreenStep::Kind::wait;
      const auto start = std::chrono::steady_clock::now();
      const auto end = start + std::chrono::milliseconds(step.ms);
      // The real time up to which the desktop's clock has been moved; it trails the present by
      // less than a millisecond after each round.
      auto clock_at = start;
      bool found = false;
      // The condition is tested before the pump and the time limit, so a file already there ends
      // the wait at once, and one that appears during the last sleep is still found. A wait of 0
      // ms pumps once.
      while (true) {
        if (step.kind == ScreenStep::Kind::wait_file) {
          // The overload with an error code reports trouble without throwing; an error counts as
          // not there yet.
          std::error_code ignored;
          if (std::filesystem::exists(step.text, ignored)) {
            found = true;
            break;
          }
        } else if (step.kind == ScreenStep::Kind::wait_log && addin_log_holds(step.text)) {
          found = true;
          break;
        }
        desk.pump();
        const auto now = std::chrono::steady_clock::now();
        const auto passed =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - clock_at).count();
        if (passed > 0) {
          desk.advance(static_cast<std::uint64_t>(passed));
          // Moved by the whole milliseconds handed on, not set to now, so fractions carry over.
          // Three rounds of 10.6 ms advance the desktop by 10, 11 and 10, 31 in all, where
          // dropping the fractions would give 30.
          clock_at += std::chrono::milliseconds(passed);
        }
        if (now >= end) break;
        // Cut to what is left: with 4 ms to go it sleeps 4, not 10.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(10), end - now));
      }
      if (for_file) {
        const std::string what = step.kind == ScreenStep::Kind::wait_file
                                     ? step.text
                                     : fmt::format("the log's \"{}\"", step.text);
        said = found ? fmt::format("{} is there", what)
                     : fmt::format("{} didn't come within {} ms", what, step.ms);
        if (!found) std::fprintf(stderr, "hostsim: %s\n", said.c_str());
        return found;
      }
      said = fmt::format("waited {} ms", step.ms);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace hostsim_app
