/*
 * Copies one named file out of a job's folder into a private temporary folder and hands it over as
 * a JobFileCopy, which owns that copy and deletes it when it goes. The source is opened first and
 * then checked through its descriptor for type, link count and size. Its bytes are then streamed
 * to the copy under the caller's limit. Failures come back as a ReadBackError, whose kind
 * separates what the code left behind from plain I/O trouble.
 */
#include "sandbox/read_back.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

#include "system/process_temp.h"

namespace corvella::sandbox {
namespace {

namespace stdfs = std::filesystem;
using corvella_system::UniqueFd;

std::string error_message(int error) {
  return std::error_code(error, std::generic_category()).message();
}

ReadBackError fault(ReadBackFault kind, std::string text) {
  return ReadBackError{kind, std::move(text)};
}

ReadBackError reading_fault(std::string_view name, int error) {
  return fault(ReadBackFault::io, "reading " + std::string(name) + ": " + error_message(error));
}

// Whole mebibytes, rounded down: 1572864 bytes (1.5 MiB) gives "1 MiB".
std::string mebibytes(std::uint64_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

// The file in the folder, opened without following a link at the name or at the folder; a pipe
// is opened without waiting for a writer and then refused.
std::expected<UniqueFd, ReadBackError> open_job_file(const stdfs::path& folder,
                                                     std::string_view name) {
  const std::string shown(name);
  // The name must be a single path component, so that openat below cannot be led out of the
  // folder.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    return std::unexpected(reading_fault(name, EINVAL));
  // Holding the folder by descriptor ties the lookup to this very folder, even if its path is
  // renamed or replaced between the two opens.
  UniqueFd directory(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory) return std::unexpected(reading_fault(name, errno));
  UniqueFd file(::openat(directory.get(), shown.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file) return file;
  // Saved at once, since building the message strings below may change errno.
  const int error = errno;
  if (error == ENOENT)
    return std::unexpected(fault(ReadBackFault::missing, "the code left no " + shown));
  // With O_NOFOLLOW, a symbolic link as the last component makes the open fail with ELOOP.
  if (error == ELOOP)
    return std::unexpected(fault(ReadBackFault::link, shown + " is a symbolic link"));
  return std::unexpected(reading_fault(name, error));
}

// Writes all bytes, going on after short writes and signals; the error is an errno value.
std::expected<void, int> write_whole(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return std::unexpected(errno);
    // A write that makes no progress is turned into an error, or the loop could spin forever.
    if (put == 0) return std::unexpected(EIO);
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return {};
}

}  // namespace

// The path must lie in a folder made for this copy alone, because the destructor also removes the
// parent folder.
JobFileCopy::JobFileCopy(stdfs::path path, UniqueFd file, std::uint64_t size, bool cut)
    : path_(std::move(path)), file_(std::move(file)), size_(size), cut_(cut) {}

// Emptying the other's path passes on the duty to delete; otherwise both destructors would remove
// the same copy.
JobFileCopy::JobFileCopy(JobFileCopy&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      file_(std::move(other.file_)),
      size_(other.size_),
      cut_(other.cut_) {}

JobFileCopy& JobFileCopy::operator=(JobFileCopy&& other) noexcept {
  if (this != &other) {
    // Takes over the copy held so far, and its destructor closes and deletes it at the end of this
    // block.
    JobFileCopy dropped(std::move(*this));
    path_ = std::exchange(other.path_, {});
    file_ = std::move(other.file_);
    size_ = other.size_;
    cut_ = other.cut_;
  }
  return *this;
}

JobFileCopy::~JobFileCopy() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  ::rmdir(path_.parent_path().c_str());
}

// Reads by absolute offset with pread, so the descriptor's position, left at the end by the
// copying, doesn't matter and repeated calls start from the first byte.
std::expected<std::string, std::string> JobFileCopy::bytes() const {
  std::string bytes(static_cast<std::size_t>(size_), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::pread(file_.get(), bytes.data() + filled, bytes.size() - filled,
                                static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(error_message(errno));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // If the file has become shorter than its recorded size, the zero padding is dropped.
  bytes.resize(filled);
  return bytes;
}

std::expected<JobFileCopy, ReadBackError> read_back_job_file(const stdfs::path& folder,
                                                             std::string_view name,
                                                             ReadBackLimit limit) {
  const std::string shown(name);
  auto source = open_job_file(folder, name);
  if (!source) return std::unexpected(std::move(source.error()));
  struct stat entry {};
  // Asked of the open descriptor, so the checks hold for the very file that is read, whatever its
  // name points to by now.
  if (::fstat(source->get(), &entry) != 0) return std::unexpected(reading_fault(name, errno));
  if (!S_ISREG(entry.st_mode))
    return std::unexpected(fault(ReadBackFault::not_regular, shown + " is not a regular file"));
  // A second name may be a file of the user's that the code could see: its bytes are not the
  // code's to hand back.
  if (entry.st_nlink != 1)
    return std::unexpected(
        fault(ReadBackFault::more_names, shown + " has another name (a hard link)"));
  const auto claimed = static_cast<std::uint64_t>(entry.st_size);
  if (claimed > limit.bytes && !limit.keep_start)
    return std::unexpected(
        fault(ReadBackFault::too_large, shown + " is larger than " + mebibytes(limit.bytes)));
  // Reading back blocks from here on: the descriptor is a regular file.
  const int flags = ::fcntl(source->get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(source->get(), F_SETFL, flags & ~O_NONBLOCK);

  // A folder of its own in the process's temporary folder, so that the copy keeps its name.
  auto temp = corvella_system::process_temp_folder();
  if (!temp) return std::unexpected(reading_fault(name, temp.error().value()));
  std::string pattern = (*temp / "copy-XXXXXX").string();
  // Replaces the X's in `pattern` in place, so the string afterwards holds the real folder name.
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(reading_fault(name, errno));
  const stdfs::path folder_made(pattern);
  const stdfs::path made = folder_made / shown;
  // The copy becomes a record only once it is whole; until then a failure removes its folder.
  auto discard = [&] {
    ::unlink(made.c_str());
    ::rmdir(folder_made.c_str());
  };
  // Opened for reading too, since JobFileCopy::bytes reads through this same descriptor.
  UniqueFd target(::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!target) {
    // Kept before discard, whose unlink and rmdir can overwrite errno.
    const int error = errno;
    discard();
    return std::unexpected(reading_fault(name, error));
  }
  auto fail = [&](int error) -> std::expected<JobFileCopy, ReadBackError> {
    discard();
    return std::unexpected(reading_fault(name, error));
  };
  constexpr std::size_t chunk = 256 * 1024;
  const auto buffer = std::make_unique<char[]>(chunk);
  std::uint64_t copied = 0;
  bool cut = false;
  for (;;) {
    // One byte past the limit tells a file that grew beyond it.
    const std::uint64_t room = limit.bytes + 1 - copied;
    if (room == 0) break;
    const ssize_t got = ::read(source->get(), buffer.get(),
                               static_cast<std::size_t>(std::min<std::uint64_t>(chunk, room)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(errno);
    if (got == 0) break;
    std::size_t take = static_cast<std::size_t>(got);
    // With a limit of 10 and a 15-byte file, room is 11; if the read returns 11 bytes, keep_start
    // trims them to 10 and marks the copy cut, while without it the copy is discarded as too
    // large.
    if (copied + take > limit.bytes) {
      if (!limit.keep_start) {
        discard();
        return std::unexpected(
            fault(ReadBackFault::too_large, shown + " is larger than " + mebibytes(limit.bytes)));
      }
      take = static_cast<std::size_t>(limit.bytes - copied);
      cut = true;
    }
    if (auto written = write_whole(target.get(), buffer.get(), take); !written)
      return fail(written.error());
    copied += take;
    if (cut) break;
  }
  // A file already over the limit at fstat counts as cut even if it shrank before it was read.
  return JobFileCopy(made, std::move(target), copied, cut || claimed > limit.bytes);
}

}  // namespace corvella::sandbox
