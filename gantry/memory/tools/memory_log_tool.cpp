// A small tool over a session folder.
//
//   memory_log_tool repair <session>        opens and replays the session's logs, sets aside every line cut
//                                          short and prints each repair, one a line
//   memory_log_tool append <session> <seed> reopens the session, then appends records to the log
//                                          "agent" until killed, printing the `seq` of each
//                                          record once its append has returned
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "gantry/memory/replay.h"

using namespace gantry_memory;

namespace {

int repair(const char* folder) {
  LocalStore store(folder);
  std::map<std::string, Replayed, std::less<>> replayed;
  auto opened = open_session_logs(store, session_replayer(store, replayed));
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().text().c_str());
    return 1;
  }
  for (const auto& log : opened->logs)
    std::printf("log %s: %llu lines, %zu messages\n", log.name.c_str(),
                static_cast<unsigned long long>(log.lines),
                replayed.at(log.name).conversation.messages.size());
  for (const auto& repair : opened->repairs)
    std::printf("%s\n", repair.text().c_str());
  return 0;
}

void say(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::write(1, rest.data(), rest.size());
    if (n <= 0) std::_Exit(3);
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

int append(const char* folder, unsigned seed) {
  auto store = std::make_shared<LocalStore>(folder);
  WriterState state;
  auto opened = open_session_logs(*store, {}, &state);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().text().c_str());
    return 1;
  }
  LogWriter& agent = state.logs["agent"];
  std::mt19937 random(seed);
  for (;;) {
    // Records from a few bytes to a few hundred kilobytes, so that a kill can land inside one.
    std::size_t pad = random() % 8 == 0 ? random() % 300000 : random() % 200;
    std::string line =
        "{\"seq\":" + std::to_string(agent.lines) + ",\"pad\":\"" + std::string(pad, 'x') + "\"}\n";
    agent.pending = std::move(line);
    agent.due = true;
    if (auto done = run_store_call(state, *store); !done) {
      std::fprintf(stderr, "%s\n", done.error().text().c_str());
      return 2;
    }
    say(std::to_string(agent.lines) + "\n");
    ++agent.lines;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "repair" && argc == 3) return repair(argv[2]);
  if (command == "append" && argc == 4)
    return append(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
  std::fprintf(stderr, "usage: memory_log_tool repair <session> | append <session> <seed>\n");
  return 64;
}
