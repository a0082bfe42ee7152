// Console signals: SIGINT, SIGTERM and SIGHUP handed to a callback on a thread of their own.
//
// A program that runs in a terminal (or as the child of another program) ends on Ctrl+C, on a
// kill from its parent, or when its terminal goes away. These three signals are caught by one
// async-signal-safe handler that only writes a byte into a close-on-exec pipe; a dedicated
// thread ("gantry-signals") reads the pipe and runs the callback once per delivered signal, so
// the callback may lock, allocate and log. The signals are not told apart.
//
// The handler is installed at most once per process and is never removed: the callback and its
// thread live until the process ends. Children started with exec get the default handling back.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace corvella_system {

// Installs the handler of SIGINT, SIGTERM and SIGHUP with `callback`. Fails with a text when a
// handler was installed before in this process (the first one stays) or when the system
// refuses (no pipe, no thread, sigaction failed); the signals then keep their previous handling.
std::expected<void, std::string> install_console_signal_handler(std::function<void()> callback);

// Ends the process at once with `code`: flushes standard output and standard error (each only
// when no other thread holds it), then _exit(2): no atexit handler, no destructor, no other
// thread gets to run further.
[[noreturn]] void end_process_now(int code);

}  // namespace corvella_system
