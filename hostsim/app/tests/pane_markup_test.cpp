// The task pane over a received deck whose shape's name is markup: an image on a loopback web
// server, an image in a named pipe (opening it for reading would be seen, and would block) and
// bold text. The program shows the name as it is, asks nothing of the server and opens no file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listener.h"
#include "peer_run.h"
#include "scratch_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the program with `args`, its output into `log`; the exit status, or -1 after a minute.
int run_app(const std::vector<std::string>& args, const fs::path& log) {
  std::vector<char*> argv;
  std::string program = HOSTSIM_APP;
  argv.push_back(program.data());
  std::vector<std::string> kept = args;
  for (std::string& arg : kept)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The rightmost column of the picture's band [top, bottom) that holds dark ink.
int rightmost_ink(const QImage& picture, int top, int bottom) {
  int rightmost = -1;
  for (int y = top; y < bottom && y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (qGray(picture.pixel(x, y)) < 128) rightmost = std::max(rightmost, x);
    }
  }
  return rightmost;
}

TEST(PaneMarkup, a_name_holding_markup_shows_as_written_and_fetches_nothing) {
  test_support::LoopbackListener server;
  const fs::path dir = test_support::scratch_folder("pane-markup");
  fs::create_directories(dir);
  const fs::path pipe = dir / "picture.png";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string name =
      "<img src='" + server.url("/p.png") + "'><img src='file://" + pipe.string() + "'><b>BOLD</b>";
  std::ofstream(dir / "deck.json") << R"({
  "name": "Received.pptx", "full_name": "C:\\Users\\Corvella\\Downloads\\Received.pptx",
  "slide_width": 960, "slide_height": 540,
  "slides": [{"shapes": [
    {"kind": "rectangle", "name": ")" + name +
                                          R"(", "box": [48, 140, 270, 160], "text": "x"}]}],
  "current_slide": 1
})";

  // Anyone opening the pipe for reading is seen (and let go on at once).
  std::atomic<bool> running{true};
  std::atomic<int> pipe_opened{0};
  std::thread watcher([&] {
    while (running.load()) {
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        ++pipe_opened;
        ::close(fd);
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  const fs::path log = dir / "out.txt";
  const int status =
      run_app({(dir / "deck.json").string(), "--select", name, "--pane", "--pane-size", "400x800",
               "--pane-tool", "cvSavePosition", "--pane-shot", (dir / "pane.png").string(),
               "--profile", (dir / "profile").string()},
              log);
  running = false;
  watcher.join();
  const std::string output = test_support::slurp(log);

  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(server.connections(), 0) << server.request_lines();
  EXPECT_EQ(pipe_opened.load(), 0) << "the named pipe was opened for reading";
  EXPECT_NE(output.find("pane status: " + name + " selected"), std::string::npos) << output;
  EXPECT_NE(output.find("pane notice: Saved " + name + ": 270 x 160 pt"), std::string::npos)
      << output;
  // As written, the name fills the status line and is cut at its end; as markup it would be one
  // short bold word.
  const QImage picture((dir / "pane.png").c_str());
  ASSERT_EQ(picture.size(), QSize(400, 800));
  EXPECT_GT(rightmost_ink(picture, 772, 800), 340);
}

}  // namespace
