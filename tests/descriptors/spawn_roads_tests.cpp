// Every road that starts a child gives it its standard streams and the descriptors its start
// names, nothing else, whatever this process holds at that moment: here a TCP connection's two
// ends, a socket asio accepted, a unix socket pair, a plain file and a memfd, none of them
// close-on-exec (as a library's own descriptors are made, or one made on another thread an
// instant before it was marked). Each child lists /proc/self/fd; a helper shell that a start
// leaves running is listed from outside, and may hold only what its start gave it.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>

#include "agent/harness/transport/cli/child.h"
#include "async/runtime.h"
#include "async/task.h"
#include "mcp/stdio.h"
#include "sandbox/sandbox.h"
#include "system/process.h"

namespace {

namespace fs = std::filesystem;
namespace sys = corvella_system;
using namespace std::chrono_literals;

// Descriptor number -> what it refers to ("socket:[123]", "/memfd:held (deleted)", a path).
using Descriptors = std::map<int, std::string>;

Descriptors parse_listing(const std::string& text) {
  Descriptors found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    found[std::stoi(line.substr(0, tab))] = line.substr(tab + 1);
  }
  return found;
}

// The descriptors of a live process, read from outside.
Descriptors descriptors_of(pid_t pid) {
  Descriptors found;
  const fs::path folder = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const auto target = fs::read_symlink(entry.path(), error);
    if (error) continue;
    found[std::stoi(entry.path().filename().string())] = target.string();
  }
  return found;
}

std::set<int> numbers(const Descriptors& descriptors) {
  std::set<int> out;
  for (const auto& [fd, target] : descriptors)
    out.insert(fd);
  return out;
}

std::string describe(const Descriptors& descriptors) {
  std::string text;
  for (const auto& [fd, target] : descriptors)
    text += std::to_string(fd) + " -> " + target + "\n";
  return text;
}

std::string target_of(int fd) {
  std::error_code error;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

bool close_on_exec(int fd) {
  return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

// Everything to the end of `fd`.
std::string read_to_end(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

// The held descriptors, each made as the libraries make theirs: without close-on-exec.
class HeldDescriptors : public ::testing::Test {
 protected:
  void SetUp() override {
    // A TCP connection on the loopback, both ends.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    ::close(listener);
    held_ = {client, accepted};

    // A socket accepted through asio, and its peer asio connected.
    asio::ip::tcp::acceptor acceptor(io_, {asio::ip::address_v4::loopback(), 0});
    asio_client_.connect(acceptor.local_endpoint());
    acceptor.accept(asio_accepted_);
    held_.push_back(asio_client_.native_handle());
    held_.push_back(asio_accepted_.native_handle());

    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    held_.insert(held_.end(), {pair[0], pair[1]});

    const fs::path file = fs::temp_directory_path() / ("held-" + std::to_string(::getpid()));
    std::ofstream(file) << "held";
    const int plain = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(plain, 0);
    fs::remove(file);
    held_.push_back(plain);

    const int memory = ::memfd_create("held", 0);
    ASSERT_GE(memory, 0);
    held_.push_back(memory);

    for (const int fd : held_) {
      ASSERT_FALSE(close_on_exec(fd)) << "descriptor " << fd << " (" << target_of(fd) << ")";
      held_targets_.insert(target_of(fd));
    }
  }

  void TearDown() override {
    for (const int fd : held_)
      if (fd != asio_client_.native_handle() && fd != asio_accepted_.native_handle()) ::close(fd);
  }

  // Exactly 0-2 and `named` of what the child was given; none of the held ones.
  void expect_only(const Descriptors& seen, std::set<int> named, const std::string& road) {
    named.insert({0, 1, 2});
    EXPECT_EQ(numbers(seen), named) << road << " gave:\n" << describe(seen);
    for (const auto& [fd, target] : seen) {
      EXPECT_FALSE(held_targets_.contains(target))
          << road << ": descriptor " << fd << " is the held " << target;
    }
  }

  // A helper shell left running: it holds only what its start gave it (a shell may copy a
  // given descriptor to another number while it redirects), and none of the held ones.
  void expect_given_only(const Descriptors& seen, const std::set<std::string>& given,
                         const std::string& road) {
    ASSERT_FALSE(seen.empty()) << road << ": the helper was not found";
    for (const auto& [fd, target] : seen) {
      EXPECT_TRUE(given.contains(target))
          << road << ": descriptor " << fd << " (" << target << ") was not given; it holds:\n"
          << describe(seen);
    }
  }

  asio::io_context io_;
  asio::ip::tcp::socket asio_client_{io_};
  asio::ip::tcp::socket asio_accepted_{io_};
  std::vector<int> held_;
  std::set<std::string> held_targets_;
};

// A child of spawn_process, its output through a pipe: what it listed.
Descriptors listed_by_spawned(sys::SpawnRequest request) {
  auto output = sys::make_pipe();
  EXPECT_TRUE(output);
  if (!output) return {};
  request.program = DESCRIPTOR_LIST_PROGRAM;
  request.streams.output = output->write.get();
  auto pid = sys::spawn_process(request);
  EXPECT_TRUE(pid) << pid.error().message();
  if (!pid) return {};
  output->write.reset();
  const std::string text = read_to_end(output->read.get());
  (void)sys::wait_child(*pid);
  return parse_listing(text);
}

TEST_F(HeldDescriptors, spawn_process_gives_the_streams_and_the_named_descriptors_only) {
  expect_only(listed_by_spawned({}), {}, "spawn_process");

  auto three = sys::make_pipe();
  auto four = sys::make_pipe();
  ASSERT_TRUE(three && four);
  sys::SpawnRequest both;
  both.streams.fd3 = three->read.get();
  both.streams.fd4 = four->read.get();
  expect_only(listed_by_spawned(both), {3, 4}, "spawn_process with 3 and 4");

  // A 4 named without a 3: the 3 is not whatever this process holds there.
  sys::SpawnRequest four_alone;
  four_alone.streams.fd4 = four->read.get();
  expect_only(listed_by_spawned(four_alone), {4}, "spawn_process with 4 alone");
}

// The watcher that ends a child's group with the host: a shell in the child's group.
TEST_F(HeldDescriptors, the_group_watcher_holds_only_its_pipe_and_the_null_device) {
  auto input = sys::make_pipe();
  ASSERT_TRUE(input);
  sys::SpawnRequest request;
  request.program = "/bin/cat";  // reads until its input ends
  request.streams.input = input->read.get();
  request.own_group = true;
  request.end_with_host = true;
  auto pid = sys::spawn_process(request);
  ASSERT_TRUE(pid) << pid.error().message();
  input->read.reset();
  Descriptors watcher;
  std::set<std::string> given = {"/dev/null"};
  for (const pid_t member : sys::processes_in_group(*pid)) {
    if (member == *pid) continue;
    watcher = descriptors_of(member);
    if (watcher.contains(3)) given.insert(watcher[3]);  // its pipe
  }
  expect_given_only(watcher, given, "the group watcher");
  // The watcher's pipe is a pipe; nothing else besides the null device.
  for (const auto& target : given) {
    if (target != "/dev/null") {
      EXPECT_TRUE(target.starts_with("pipe:")) << target;
    }
  }
  input->write.reset();
  (void)sys::wait_child(*pid);
}

// The remover of a folder that goes with the host: a shell in a session of its own.
TEST_F(HeldDescriptors, the_folder_remover_holds_only_its_socket_and_the_null_device) {
  const fs::path folder =
      fs::temp_directory_path() / ("remover-road-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  sys::UniqueFd removal = sys::remove_folder_with_host(folder);
  ASSERT_TRUE(removal);
  Descriptors remover;
  std::set<std::string> given = {"/dev/null"};
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process of the machine's that ends meanwhile fails the read ("No such process"): it is
    // not the remover, which waits for this test's word.
    std::string command;
    try {
      std::ifstream in(entry.path() / "cmdline", std::ios::binary);
      command.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure&) {
      continue;
    }
    if (command.find(folder.string()) == std::string::npos) continue;
    remover = descriptors_of(std::stoi(name));
    if (remover.contains(3)) given.insert(remover[3]);
  }
  expect_given_only(remover, given, "the folder remover");
  for (const auto& target : given) {
    if (target != "/dev/null") {
      EXPECT_TRUE(target.starts_with("socket:")) << target;
    }
  }
  sys::keep_folder_removed(std::move(removal));
  fs::remove_all(folder);
}

// An stdio MCP server, started and then started again after the first is closed (a restart).
TEST_F(HeldDescriptors, an_stdio_server_gets_its_three_streams_at_each_start) {
  for (const std::string start : {"first start", "restart"}) {
    auto server = mcp::start_stdio(io_.get_executor(), {DESCRIPTOR_LIST_PROGRAM, {}, {}, {}});
    ASSERT_TRUE(server) << server.error();
    std::string text;
    asio::co_spawn(
        io_,
        [&]() -> asio::awaitable<void> {
          char chunk[4096];
          for (;;) {
            const std::size_t got = co_await server->transport->read_some(chunk);
            if (got == 0) break;
            text.append(chunk, got);
          }
        },
        [](std::exception_ptr) {});
    io_.run();
    io_.restart();
    server->transport->close();
    expect_only(parse_listing(text), {}, "start_stdio, " + start);
  }
}

// An agent program, as the add-in runs one to its end (its version, a check).
TEST_F(HeldDescriptors, an_agent_program_gets_its_three_streams) {
  namespace cli = corvella::agent::harness::transport::cli;
  auto text = cli::spawn_cli(DESCRIPTOR_LIST_PROGRAM, {}, "the lister stopped");
  ASSERT_TRUE(text) << text.error();
  expect_only(parse_listing(*text + "\n"), {}, "an agent program");
}

// What a live agent child started in `folder` writes until its output ends.
asio::awaitable<std::string> agent_child_output(fs::path folder) {
  namespace cli = corvella::agent::harness::transport::cli;
  auto child = cli::spawn_agent_process(DESCRIPTOR_LIST_PROGRAM, {}, folder, {}, "Lister", {},
                                        "The lister stopped.");
  if (!child) co_return "failed: " + child.error();
  std::string text;
  char chunk[4096];
  while (const std::size_t got = co_await child->output->read_some(chunk))
    text.append(chunk, got);
  co_return text;
}

// An agent program as a chat runs it: live, its streams on pipes read on the async runtime.
TEST_F(HeldDescriptors, a_live_agent_program_gets_its_three_streams) {
  auto runtime = async::Runtime::start({"descriptor-roads", 1});
  ASSERT_TRUE(runtime) << runtime.error();
  const fs::path folder = fs::temp_directory_path() / ("agent-road-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  auto listed = async::spawn(*runtime, agent_child_output(folder)).wait();
  fs::remove_all(folder);
  ASSERT_TRUE(listed) << listed.error().what;
  ASSERT_FALSE(listed->starts_with("failed: ")) << *listed;
  expect_only(parse_listing(*listed), {}, "a live agent program");
}

namespace sandbox = corvella::sandbox;

// Python in the sandbox, run to its end with its output in a file (the python tool's road).
TEST_F(HeldDescriptors, python_in_the_sandbox_gets_its_three_streams) {
  auto folder = sandbox::sandbox_folder("descriptor-roads-python");
  ASSERT_TRUE(folder) << folder.error();
  sandbox::OwnedFolder owned(*folder);
  sandbox::SandboxJob job;
  job.program = "/usr/bin/python3";
  job.args = {"-I", "-c",
              "import os\n"
              "for n in sorted(int(x) for x in os.listdir('/proc/self/fd')):\n"
              "    try: print(n, os.readlink('/proc/self/fd/%d' % n), sep='\\t')\n"
              "    except OSError: pass\n"};
  job.work_dir = *folder;
  job.stdout_file = *folder / "output.txt";
  job.stderr_file = *folder / "errors.txt";
  job.timeout = 30s;
  auto outcome = sandbox::sandbox_run(job);
  ASSERT_TRUE(outcome) << outcome.error();
  std::ifstream in(job.stdout_file);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const Descriptors seen = parse_listing(text);
  expect_only(seen, {}, "python in the sandbox");
}

// A program started live in the sandbox with pipes (the file helper's road).
TEST_F(HeldDescriptors, a_live_sandboxed_program_gets_its_three_streams) {
  auto folder = sandbox::sandbox_folder("descriptor-roads-live");
  ASSERT_TRUE(folder) << folder.error();
  sandbox::OwnedFolder owned(*folder);
  sandbox::SandboxJob job;
  job.program = DESCRIPTOR_LIST_PROGRAM;
  job.work_dir = *folder;
  job.exec_paths = {DESCRIPTOR_LIST_PROGRAM};
  job.stdout_file = *folder / "output.txt";
  job.stderr_file = *folder / "errors.txt";
  auto child = sandbox::sandbox_spawn(job);
  ASSERT_TRUE(child) << child.error();
  const std::string text = read_to_end(child->output());
  expect_only(parse_listing(text), {}, "a live sandboxed program");
}

}  // namespace
