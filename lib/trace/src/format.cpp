// The plain-text formatting layer.
#include "trace/format.h"

#include <unistd.h>
#include <cerrno>
#include <ctime>

#include <fmt/format.h>

namespace trace {

SharedFile::~SharedFile() {
  if (fd >= 0) ::close(fd);
}

void SharedFile::write(std::string_view text) {
  // Held over the whole loop, so a text that needs several writes is not mixed with another
  // thread's text.
  std::lock_guard lock(mutex);
  if (fd < 0) return;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      // A signal before any byte went out: the same text is tried again. Any other error drops
      // what is left of it, and the caller is not told.
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Takes no lock itself, so the caller must already hold `mutex`. The object owns `open_fd` from
// here on and closes it.
void SharedFile::replace_locked(int open_fd) {
  if (fd >= 0) ::close(fd);
  fd = open_fd;
}

std::string format_line(const Event& event, std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since_epoch = when.time_since_epoch();
  const auto secs = duration_cast<seconds>(since_epoch);
  // The part below a second: 1.001234 s gives 1 in `secs` and 1234 here, printed as 001234.
  const auto micros = duration_cast<microseconds>(since_epoch - secs).count();
  const std::time_t whole = static_cast<std::time_t>(secs.count());
  std::tm utc{};
  gmtime_r(&whole, &utc);
  std::string line =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {:>5} {}:", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, micros,
                  level_text(event.level), event.target);
  if (const FieldValue* message = event.field("message")) {
    line += ' ';
    line += render(*message);
  }
  // Only the first "message" is left out, the one `Event::field` found above; a second prints as
  // message=...
  bool message_seen = false;
  for (const auto& field : event.fields) {
    if (field.name == "message" && !message_seen) {
      message_seen = true;
      continue;
    }
    line += ' ';
    line += field.name;
    line += '=';
    line += render(field.value);
  }
  line += '\n';
  return line;
}

void FormatLayer::on_event(const Event& event) {
  file_->write(format_line(event, std::chrono::system_clock::now()));
}

}  // namespace trace
