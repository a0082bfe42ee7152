// Local endpoints: the stand-in for the add-in's named pipe, a Unix stream socket at a path.
//
// The server side makes a private folder (mode 0700, so only its user can reach the socket in
// it) and listens on "<prefix>-<pid>-<random>.sock" inside it, the socket file itself mode 0600
// whatever the umask; a client connects by path. A
// connection carries bytes both ways, like a pipe in byte mode. A listener whose queue of
// unaccepted connections is full turns a client away with EAGAIN, the case a named-pipe client
// sees as "all instances busy" and waits out.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "system/process.h"

namespace corvella_system {

// The mode of a listener's socket file.
inline constexpr unsigned socket_mode = 0600;

// One connect attempt to the socket at `path`, never waiting: the connected descriptor
// (non-blocking, close-on-exec), or the system's error: ENOENT when nothing is there,
// ECONNREFUSED when nobody listens, EAGAIN when the listener's queue is full, ENAMETOOLONG when
// the path does not fit a socket address.
std::expected<UniqueFd, std::error_code> connect_local_endpoint(const std::filesystem::path& path);

struct ListenOptions {
  // Where the private folder is made; empty: $XDG_RUNTIME_DIR, else the temporary folder.
  std::filesystem::path folder_base;
  std::string prefix = "corvella-mcp";
  // What follows "<prefix>-<pid>-" in the socket's name; empty: 16 random hexadecimal digits.
  std::string suffix;
  // Connections the system queues before accept; one more is turned away as busy.
  int backlog = 16;
};

// The user id of the process at the other end of a connected local socket (SO_PEERCRED), the
// stand-in for asking who opened a pipe instance.
std::expected<uid_t, std::error_code> peer_user(int socket_fd);
// Whether that process runs as this process's (effective) user; false when it cannot be told.
bool peer_is_own_user(int socket_fd);

class LocalListener {
 public:
  static std::expected<LocalListener, std::error_code> open(const ListenOptions& options = {});

  LocalListener(LocalListener&& other) noexcept;
  LocalListener& operator=(LocalListener&& other) noexcept;
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;
  // Stops listening and removes the socket and its folder.
  ~LocalListener();

  const std::filesystem::path& path() const { return path_; }
  // The listening descriptor (close-on-exec, blocking), for callers that wait in poll.
  int descriptor() const { return socket_.get(); }
  // Waits for the next client; its descriptor is close-on-exec and blocking.
  std::expected<UniqueFd, std::error_code> accept();

 private:
  LocalListener() = default;
  void remove();

  UniqueFd socket_;
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

}  // namespace corvella_system
