#include "system/local_endpoint.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "last_error.h"
#include "system/random.h"

namespace corvella_system {

namespace {

using detail::last_error;

std::expected<sockaddr_un, std::error_code> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The address needs its terminating zero; a zero inside would name another socket.
  if (text.empty() || text.size() >= sizeof(address.sun_path) ||
      text.find('\0') != std::string::npos) {
    return std::unexpected(std::make_error_code(std::errc::filename_too_long));
  }
  std::memcpy(address.sun_path, text.data(), text.size());
  return address;
}

std::expected<std::string, std::error_code> random_suffix() {
  std::array<std::uint8_t, 8> bytes{};
  if (auto drawn = random_bytes(bytes); !drawn) return std::unexpected(drawn.error());
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 0x0F];
  }
  return text;
}

std::filesystem::path default_folder_base() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return runtime;
  std::error_code ignored;
  return std::filesystem::temp_directory_path(ignored);
}

// mkdtemp makes the folder with mode 0700 whatever the umask.
std::expected<std::filesystem::path, std::error_code> make_private_folder(
    const std::filesystem::path& base, const std::string& prefix) {
  std::string pattern = (base / (prefix + "-XXXXXX")).native();
  if (mkdtemp(pattern.data()) == nullptr) return std::unexpected(last_error());
  return std::filesystem::path(pattern);
}

}  // namespace

std::expected<UniqueFd, std::error_code> connect_local_endpoint(const std::filesystem::path& path) {
  auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  UniqueFd socket_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket_fd) return std::unexpected(last_error());
  // A Unix stream connect completes at once or fails: there is no connect in progress.
  int rc;
  do {
    rc = ::connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return std::unexpected(last_error());
  return socket_fd;
}

std::expected<uid_t, std::error_code> peer_user(int socket_fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return std::unexpected(last_error());
  }
  return credentials.uid;
}

bool peer_is_own_user(int socket_fd) {
  auto user = peer_user(socket_fd);
  return user && *user == ::geteuid();
}

std::expected<LocalListener, std::error_code> LocalListener::open(const ListenOptions& options) {
  const std::filesystem::path base =
      options.folder_base.empty() ? default_folder_base() : options.folder_base;
  auto suffix = options.suffix.empty()
                    ? random_suffix()
                    : std::expected<std::string, std::error_code>(options.suffix);
  if (!suffix) return std::unexpected(suffix.error());
  auto folder = make_private_folder(base, options.prefix);
  if (!folder) return std::unexpected(folder.error());

  LocalListener listener;
  listener.folder_ = *folder;
  listener.path_ =
      *folder / (options.prefix + "-" + std::to_string(::getpid()) + "-" + *suffix + ".sock");
  auto address = socket_address(listener.path_);
  if (!address) return std::unexpected(address.error());
  listener.socket_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.socket_) return std::unexpected(last_error());
  if (::bind(listener.socket_.get(), reinterpret_cast<const sockaddr*>(&*address),
             sizeof(*address)) < 0) {
    return std::unexpected(last_error());
  }
  // The socket file is made under the process's umask (0777 under umask 0); it is narrowed to
  // its user before anyone can connect, which needs the listen below. On Linux a socket's own
  // descriptor does not carry the mode of its file (fchmod on it changes the socket, not the
  // path connect checks), so the file is changed by its path, in the folder only we may enter.
  if (::chmod(listener.path_.c_str(), socket_mode) != 0) return std::unexpected(last_error());
  if (::listen(listener.socket_.get(), options.backlog) < 0) return std::unexpected(last_error());
  return listener;
}

LocalListener::LocalListener(LocalListener&& other) noexcept
    : socket_(std::move(other.socket_)),
      folder_(std::exchange(other.folder_, {})),
      path_(std::exchange(other.path_, {})) {}

LocalListener& LocalListener::operator=(LocalListener&& other) noexcept {
  if (this != &other) {
    remove();
    socket_ = std::move(other.socket_);
    folder_ = std::exchange(other.folder_, {});
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

LocalListener::~LocalListener() {
  remove();
}

void LocalListener::remove() {
  socket_.reset();
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove(path_, ignored);
  if (!folder_.empty()) std::filesystem::remove(folder_, ignored);
  path_.clear();
  folder_.clear();
}

std::expected<UniqueFd, std::error_code> LocalListener::accept() {
  for (;;) {
    const int fd = ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return UniqueFd(fd);
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return std::unexpected(last_error());
  }
}

}  // namespace corvella_system
