// The add-in's tool server stand-in for peer tests: an SDK server from npm behind a local socket
// that checks the token line, in a private folder, running until the object goes. Needs
// CORVELLA_PEERS_DIR and CORVELLA_RELAY_TESTS_DIR.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "relay_run.h"

namespace relay_test {

class TokenServer {
 public:
  explicit TokenServer(const std::string& token, const std::string& socket_name)
      : folder_(make_temp_folder()) {
    socket_ = folder_ / socket_name;
    auto in = corvella_system::make_pipe();
    auto out = corvella_system::make_pipe();
    if (!in || !out) throw std::runtime_error("pipe failed");
    const auto fixture =
        std::filesystem::path(CORVELLA_RELAY_TESTS_DIR) / "fixtures/token_server.mjs";
    corvella_system::SpawnRequest request;
    request.program = "node";
    request.args = {fixture.string(), CORVELLA_PEERS_DIR, socket_.string()};
    request.env = relay_environment(token);
    request.streams = {in->read.get(), out->write.get(), std::nullopt};
    auto pid = corvella_system::spawn_process(request);
    if (!pid) throw std::system_error(pid.error());
    pid_ = *pid;
    input_ = std::move(in->write);
    out->write.reset();
    ready_ = read_exactly(out->read.get(), 10, 10s) == "listening\n";
  }
  ~TokenServer() {
    input_.reset();
    corvella_system::kill_group(pid_);
    (void)corvella_system::wait_child(pid_);
    std::filesystem::remove_all(folder_);
  }
  TokenServer(const TokenServer&) = delete;
  TokenServer& operator=(const TokenServer&) = delete;

  bool ready() const { return ready_; }
  const std::filesystem::path& socket() const { return socket_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path socket_;
  pid_t pid_ = 0;
  corvella_system::UniqueFd input_;
  bool ready_ = false;
};

}  // namespace relay_test
