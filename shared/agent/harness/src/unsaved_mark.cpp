// The chat folder's mark of an agent session log that stopped being written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "agent/harness/unsaved_mark.h"

namespace corvella::agent::harness {
namespace {

std::filesystem::path mark_path(const std::filesystem::path& chat_folder) {
  return chat_folder / ".corvella" / "unsaved";
}

}  // namespace

bool note_session_saving(const std::filesystem::path& chat_folder, std::string_view title) {
  const std::filesystem::path mark = mark_path(chat_folder);
  if (title.starts_with(unsaved_notice_start)) {
    if (::mkdir(mark.parent_path().c_str(), 0700) != 0 && errno != EEXIST) return true;
    const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
    return true;
  }
  if (title.starts_with(saved_again_notice_start)) {
    (void)::unlink(mark.c_str());
    return true;
  }
  return false;
}

bool take_unsaved_mark(const std::filesystem::path& chat_folder) {
  return ::unlink(mark_path(chat_folder).c_str()) == 0;
}

}  // namespace corvella::agent::harness
