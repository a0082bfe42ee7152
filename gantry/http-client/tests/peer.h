// Loopback peers for the client's tests: Node servers from tests/peers/http, a throwaway
// certificate authority made with the openssl command, and a way to run coroutines to their end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/task.h"
#include "gantry/http/http.h"

// POSIX leaves this declaration to the program. `Peer::start` hands it on, so a child gets this
// process's environment.
extern char** environ;

namespace gantry_http_client::testing {

inline std::string peers_dir() {
  return CORVELLA_PEERS_DIR;
}

// A child process with its stdin and stdout on pipes; stopped (stdin closed, then killed if it
// lingers) when the object goes.
class Peer {
 public:
  // The program started must print its port number as its first line; the call blocks for up to
  // ten seconds until it does.
  static Peer start(std::vector<std::string> argv) {
    int in[2], out[2];
    // Close-on-exec keeps the pipe ends out of other children. A stray copy of the write end would
    // keep this peer from seeing its stdin close. The duplicates made on 0 and 1 below do not
    // inherit the flag.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    // The pointers lead into the strings of `argv`, which must stay unchanged until the spawn; the
    // list ends with a null pointer.
    for (auto& a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here, or a read would never see the end of its output once it
    // exits.
    close(in[0]);
    close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    // The object takes over the process before the port is read, so a throw from there still stops
    // the child.
    Peer peer;
    peer.pid_ = pid;
    peer.stdin_ = in[1];
    peer.stdout_ = out[0];
    peer.port_ = std::stoi(peer.read_line(std::chrono::seconds(10)));
    return peer;
  }

  static Peer node(const std::string& script, std::vector<std::string> args = {}) {
    std::vector<std::string> argv = {"node", peers_dir() + "/http/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    return start(std::move(argv));
  }

  Peer() = default;
  // The new object starts with the default members and swaps, which leaves the source with pid -1
  // and nothing to stop.
  Peer(Peer&& other) noexcept { *this = std::move(other); }
  Peer& operator=(Peer&& other) noexcept {
    std::swap(pid_, other.pid_);
    std::swap(stdin_, other.stdin_);
    std::swap(stdout_, other.stdout_);
    std::swap(port_, other.port_);
    std::swap(buffer_, other.buffer_);
    return *this;
  }
  ~Peer() { stop(); }

  int port() const { return port_; }
  std::string url(const std::string& path, bool tls = false) const {
    return std::string(tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) +
           path;
  }

  // The next line the peer prints; throws after `limit`.
  std::string read_line(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // Fixed once for the whole line, so output that comes in bits does not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // One read may bring several lines. With "a\nb\n" buffered, this call returns "a" and the
      // next returns "b" without reading.
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) throw std::runtime_error("the peer printed nothing in time");
      pollfd p{stdout_, POLLIN, 0};
      // A time-out or an interrupted poll goes round again, where the deadline decides.
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const auto n = read(stdout_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the peer ended");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Reads lines until one equals `line`; false if none came in time.
  bool wait_for_line(const std::string& line,
                     std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    try {
      for (;;) {
        // Lines that do not match are consumed, and the limit starts anew with each line read.
        if (read_line(limit) == line) return true;
      }
    } catch (const std::exception&) {
      return false;
    }
  }

  void stop() {
    if (pid_ <= 0) return;
    close(stdin_);
    int status = 0;
    // Waits up to about a second, 100 times 10 ms, for the child to leave by itself.
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
      usleep(10'000);
    // Zero means still running. A child already reaped by the loop gives -1 here, so its pid is
    // not signalled.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    close(stdout_);
    // Makes a second call, such as the destructor's, do nothing.
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int port_ = 0;
  std::string buffer_;
};

inline int run_command(const std::string& command) {
  return std::system(command.c_str());
}

// A certificate authority and a server certificate for 127.0.0.1 and localhost, made once per
// test process in a temporary folder.
struct Certificates {
  std::filesystem::path dir;
  std::string ca_pem;
  std::string ca_file() const { return (dir / "ca.crt").string(); }
  std::string cert_file() const { return (dir / "server.crt").string(); }
  std::string key_file() const { return (dir / "server.key").string(); }
};

// The folder goes when the process ends.
struct CertificateFolder {
  Certificates certificates;
  ~CertificateFolder() {
    // The overload with an error code keeps the destructor from throwing.
    std::error_code ignored;
    if (!certificates.dir.empty()) std::filesystem::remove_all(certificates.dir, ignored);
  }
};

inline const Certificates& certificates() {
  // Initialised on the first call, once even if threads race; a throw leaves it unmade, so the
  // next call tries again.
  static const CertificateFolder made{[] {
    Certificates c;
    char pattern[] = "/tmp/corvella-certs-XXXXXX";
    c.dir = mkdtemp(pattern);
    const std::string d = c.dir.string();
    std::ofstream(c.dir / "server.ext")
        << "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n"
           "basicConstraints=CA:FALSE\n";
    const std::string quiet = " >/dev/null 2>&1";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // Each command uses files of the one before: the authority, then the server's key and request,
    // then the signature. The first failure skips the rest.
    if (run_command("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d +
                    "/ca.crt -days 2 -subj /CN=Corvella-Test-CA -addext "
                    "basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign" +
                    quiet) != 0 ||
        run_command("openssl req" + ec + " -keyout " + d + "/server.key -out " + d +
                    "/server.csr -subj /CN=localhost" + quiet) != 0 ||
        run_command("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.crt -CAkey " + d +
                    "/ca.key -CAcreateserial -out " + d + "/server.crt -days 2 -extfile " + d +
                    "/server.ext" + quiet) != 0) {
      throw std::runtime_error("openssl could not make the test certificates");
    }
    std::ifstream in(c.dir / "ca.crt");
    std::stringstream text;
    text << in.rdbuf();
    c.ca_pem = text.str();
    return c;
  }()};
  return made.certificates;
}

template <class T>
T run(asio::awaitable<T> operation) {
  // A static in a template exists once for each `T`, so operations with the same result type share
  // a runtime.
  static auto runtime = *async::Runtime::start({"test-peers", 1});
  auto result = async::spawn(runtime, std::move(operation)).wait();
  // Only a failure of the task itself throws; an error the operation returns as its result is
  // handed to the caller.
  if (!result) throw std::runtime_error(result.error().what);
  return std::move(*result);
}

inline gantry_http::HttpRequest get(const std::string& url) {
  return *gantry_http::make_request("GET", url);
}

}  // namespace gantry_http_client::testing
