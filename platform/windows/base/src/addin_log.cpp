// The add-in log writer. Each call stands alone (no handle, buffer or lock is kept) so that
// writers on any thread, and other programs holding the file open, can append at the same time.
#include "base/addin_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "system/private_files.h"

namespace corvella::windows {
namespace {

long long seconds_since_1970(std::chrono::system_clock::time_point now) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<long long>(seconds);
}

// One write for the whole record keeps concurrent records whole as far as O_APPEND guarantees.
void append_all(int fd, const std::string& record) {
  std::size_t written = 0;
  while (written < record.size()) {
    ssize_t n = ::write(fd, record.data() + written, record.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace

void write_addin_log_at(std::string_view text, std::chrono::system_clock::time_point now) noexcept {
  try {
    // Windows has no empty environment variables: setting one to "" removes it.
    const char* local_app_data = std::getenv("LOCALAPPDATA");
    if (local_app_data == nullptr || *local_app_data == '\0') return;
    // A relative folder would put the log beside whatever the working folder is.
    const std::filesystem::path local(local_app_data);
    if (!local.is_absolute()) return;

    // The log is the user's alone: its folder 0700 and the file 0600 when they are made.
    std::filesystem::path folder = local / "Corvella";
    if (corvella_system::make_private_folders(folder)) return;

    std::filesystem::path file = folder / "addin.log";
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                    corvella_system::private_file_mode);
    if (fd < 0) return;

    // A line is kept to 8 KiB, cut at a character's start, with how much was left out.
    std::string_view kept = text;
    std::string note;
    if (text.size() > addin_log_line_bytes) {
      std::size_t at = addin_log_line_bytes;
      while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
      kept = text.substr(0, at);
      note = " [cut: " + std::to_string(text.size() - at) + " more bytes]";
    }
    std::string record;
    record.reserve(kept.size() + note.size() + 24);
    record += '[';
    record += std::to_string(seconds_since_1970(now));
    record += "] ";
    record += kept;
    record += note;
    record += '\n';
    append_all(fd, record);
    ::close(fd);
  } catch (...) {
    // Logging runs on failure paths; an allocation failure here must not start another one.
  }
}

void write_addin_log(std::string_view text) noexcept {
  write_addin_log_at(text, std::chrono::system_clock::now());
}

}  // namespace corvella::windows
