#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "fs/operations.h"
#include "fs/paths.h"
#include "json/utf8.h"

namespace fs {
namespace {

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool blank_line(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size()) {
    if (!json::utf8::is_white_space(json::utf8::next_code_point(line, at))) return false;
  }
  return true;
}

// Reads lines from a descriptor through a buffer; a line longer than the limit is reported as
// such and skipped to its line feed.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  enum class Got { line, too_long, end, failed };

  Got next(std::string& line) {
    line.clear();
    bool too_long = false;
    while (true) {
      const std::size_t feed = buffer_.find('\n', start_);
      const std::size_t end = feed == std::string::npos ? buffer_.size() : feed + 1;
      if (!too_long) line.append(buffer_, start_, end - start_);
      start_ = end;
      if (line.size() > max_line_bytes + 2) {
        too_long = true;
        line.clear();
      }
      if (feed != std::string::npos) return too_long ? Got::too_long : Got::line;
      buffer_.clear();
      start_ = 0;
      buffer_.resize(65536);
      ssize_t got;
      do
        got = ::read(fd_, buffer_.data(), buffer_.size());
      while (got < 0 && errno == EINTR);
      // A standard input that was never opened reads as the end of input.
      if (got < 0 && errno == EBADF) got = 0;
      if (got < 0) {
        buffer_.clear();
        return Got::failed;
      }
      buffer_.resize(static_cast<std::size_t>(got));
      if (got == 0) {
        if (too_long) return Got::too_long;
        return line.empty() ? Got::end : Got::line;
      }
    }
  }

 private:
  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;
};

// Holds a descriptor that was never opened with one read-only on /dev/null, which reads as the
// end of input and refuses writes with EBADF as the closed one did: else the clean-up walk's
// folders would be opened on its number, and read or written as the helper's own streams.
void hold_if_closed(int fd) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  const int held = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (held < 0 || held == fd) return;
  (void)dup3(held, fd, O_CLOEXEC);
  close(held);
}

std::string errno_text(int error) {
  return os_failure(error).message;
}

}  // namespace

int fs_server_main(int argc, const char* const* argv, int in, int out, int err) {
  if (argc < 2) {
    write_all(err, "usage: corvella_fs <workspace>\n");
    return 2;
  }
  // A closed reader must fail the write, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string root = normalize_path(argv[1]);
  for (const int fd : {in, out, err})
    hold_if_closed(fd);
  // The clean-up walk of a large workspace takes a while: it starts once the first reply is out
  // (or the input ended first) and runs beside the later requests; the helper ends only once it
  // has. It cannot take a running write's file: that file is locked, and marked only once locked.
  std::optional<std::jthread> cleaner;
  bool cleaned = false;
  const auto start_cleaner = [&cleaner, &cleaned, &root] {
    if (std::exchange(cleaned, true)) return;
    const auto walk = [&root] {
      try {
        remove_left_temporaries(root);
      } catch (...) {
        // Out of memory for the walk's folders: the leftovers wait for the next helper.
      }
    };
    try {
      cleaner.emplace(walk);
    } catch (...) {
      walk();  // no thread to be had: the walk runs here instead
    }
  };
  LineReader reader(in);
  std::string line;
  std::string reply;
  while (true) {
    const LineReader::Got got = reader.next(line);
    if (got == LineReader::Got::end) {
      start_cleaner();
      return 0;
    }
    if (got == LineReader::Got::failed) {
      write_all(err, fmt::format("corvella_fs: {}\n", errno_text(errno)));
      return 1;
    }
    Outcome outcome;
    if (got == LineReader::Got::too_long) {
      outcome = std::unexpected(
          Failure{Kind::invalid_input, "not a request: the line is longer than 64 MiB"});
    } else {
      if (!json::utf8::is_valid(line)) {
        write_all(err, "corvella_fs: stream did not contain valid UTF-8\n");
        return 1;
      }
      if (line.ends_with('\n')) {
        line.pop_back();
        if (line.ends_with('\r')) line.pop_back();
      }
      if (blank_line(line)) continue;
      auto request = decode_request(line);
      if (request)
        outcome = handle_request(root, *request);
      else
        outcome =
            std::unexpected(Failure{Kind::invalid_input, "not a request: " + request.error()});
    }
    reply = reply_line(outcome);
    reply += '\n';
    if (!write_all(out, reply)) {
      write_all(err, fmt::format("corvella_fs: {}\n", errno_text(errno)));
      return 1;
    }
    start_cleaner();
  }
}

}  // namespace fs
