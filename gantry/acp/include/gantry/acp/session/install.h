// Setting up the `acp-session` process: the child the router starts for one session.
//
// `install` runs once, on the application before its first frame. It starts the connection to
// the router, waits (at most 60 seconds, probing the request queue every 5 ms) for the forwarded
// "initialize" and the opening request, builds the `Session` resource from them and adds every
// system and observer of the session process. A process that cannot serve a session refuses the
// run (no runtime, no session id) or ends it at its start-up (nothing arrived in time, the router
// went away, an interrupt, the launcher gone), and adds nothing else.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ecs/ecs.h"
#include "gantry/acp/session/session.h"

namespace gantry_acp::session {

inline constexpr std::string_view no_session_refusal =
    "the command `acp-session` runs the session GANTRY_SESSION names; the command `acp` starts "
    "it";
inline constexpr std::string_view no_runtime_refusal =
    "gantry acp-session needs the framework's async runtime and its frame-loop wake-up";
inline constexpr std::chrono::seconds opening_wait{60};
inline constexpr std::chrono::milliseconds opening_probe{5};
// How long a run that cannot open its session waits for the refusal of the opening request to
// reach the router before it ends.
inline constexpr std::chrono::seconds refused_answer_wait{5};

// What the wait before the first frame collected.
struct Opening {
  request::Initialized initialize;
  std::variant<request::NewSession, request::LoadSession, request::ResumeSession> opening;
  std::deque<SessionRequest> held;  // every other request, in arrival order
};

// Takes requests from the queue until both an "initialize" and an opening request arrived (a
// later one of a kind replaces the earlier), the deadline passed, `stop` said so, the connection
// ended or the queue closed. None unless both arrived. Between two looks at an empty queue it
// calls `pause` with the time of the next look (at most `opening_probe` ahead, so that `stop` is
// asked that often); `pause` may return early when a request arrives. Without one it sleeps
// until then.
using OpeningPause = std::function<void(std::chrono::steady_clock::time_point)>;
std::optional<Opening> wait_for_opening(RequestReceiver& queue,
                                        std::chrono::steady_clock::time_point deadline,
                                        const std::function<bool()>& stop,
                                        const OpeningPause& pause = {});

void install(ecs::App& app);

// The refusal of the command line's `--model` when this process's catalog lists no such model
// ("--model: the catalog lists no model `x/y`", with its suggestions); none when it is listed,
// none was given, or there is no catalog to look in (no key: the opening says what is missing).
// `install` refuses the run with it, so that the opening request is answered with it.
std::optional<std::string> unknown_model_refusal(ecs::World& world);

// Start-up: ends a run that has no session to serve.
void session_install_closure_system(ecs::Commands commands);

}  // namespace gantry_acp::session
