/*
 * Turns file operations into one-line JSON requests for a sandboxed helper process and turns its
 * one-line replies back into typed results. A public call checks that its path is UTF-8, builds
 * the line and passes it to `helper_call`, which starts the helper when none is running, writes
 * the line, reads one reply and unwraps its "ok" or "error". The helper, its read buffer and a
 * remembered failed start live in the `HelperConnection`, and its lock is held for the whole round
 * trip, so requests and replies stay paired. The recorded program path and the run counter are
 * shared by the whole process instead.
 */
#include "fs/client.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <system_error>

#include "fs/protocol.h"
#include "json/base64.h"
#include "json/utf8.h"

namespace corvella::fs_client {

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view invalid_path_text = "path contains invalid UTF-8 characters";

// Expects an errno value; a code not tested here keeps the kind `other` but still carries the
// system's message.
FsError errno_error(int error) {
  // The kinds a pipe's failures come to; the message is the system's.
  FsErrorKind kind = FsErrorKind::other;
  if (error == EPIPE) kind = FsErrorKind::broken_pipe;
  if (error == EACCES || error == EPERM) kind = FsErrorKind::permission_denied;
  if (error == ENOENT) kind = FsErrorKind::not_found;
  return {kind, std::error_code(error, std::generic_category()).message()};
}

// The lock and the path sit in function-local statics, so each is built at its first use, whatever
// order the program's files are initialised in. Code that touches `recorded_program` holds this
// lock.
std::mutex& program_lock() {
  static std::mutex lock;
  return lock;
}
std::optional<stdfs::path>& recorded_program() {
  static std::optional<stdfs::path> path;
  return path;
}

std::atomic<std::uint32_t> helper_runs{0};

// Writes the whole line with SIGPIPE held back on this thread: a helper that is gone makes the
// write fail with EPIPE instead of ending the add-in.
std::expected<void, int> write_all(int fd, std::string_view bytes) {
  // `before` keeps the thread's own mask. It decides below whether a pending SIGPIPE may be taken,
  // and it is put back on success and failure alike.
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  int failure = 0;
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    // A pipe may accept only part of the bytes, so the loop drops what was written and goes on
    // with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  // If the caller already had SIGPIPE blocked, a pending one may be its own, so it is left alone.
  // Otherwise restoring the mask with the signal still pending would deliver it and, by default,
  // end the process.
  if (failure == EPIPE && !sigismember(&before, SIGPIPE)) {
    // The signal this write raised is taken before the mask is restored.
    const timespec none{0, 0};
    // The zero timeout makes this a poll: it takes what is pending and returns at once when
    // nothing is.
    while (sigtimedwait(&pipe_signal, nullptr, &none) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (failure != 0) return std::unexpected(failure);
  return {};
}

enum class LineEnd : std::uint8_t { line, end_of_output, too_long, timed_out, failed };

// The default value means a line was read; `error` holds an errno value only when `end` is
// `failed`.
struct ReadLine {
  LineEnd end = LineEnd::line;
  int error = 0;
};

// One reply line into `line` (its line feed included), refilling the helper's buffer from its
// output up to 8192 bytes at a time until a line feed, the end of output, the size bound or the
// deadline.
ReadLine read_reply(FileHelper& helper, std::string& line, Clock::time_point deadline) {
  for (;;) {
    const std::size_t feed = helper.buffer.find('\n');
    // Takes up to and including the line feed, or the whole buffer when there is none. With
    // "ab\ncd" buffered, `feed` is 2 and `take` is 3, so "cd" stays in the buffer for the next
    // call.
    const std::size_t take = feed == std::string::npos ? helper.buffer.size() : feed + 1;
    line.append(helper.buffer, 0, take);
    helper.buffer.erase(0, take);
    if (feed != std::string::npos) return {};
    // Checked on each round without a line feed, so a helper that never ends its line can't make
    // `line` grow without bound.
    if (line.size() > max_reply_bytes) return {LineEnd::too_long};
    // The deadline is a fixed point in time, so interrupted calls and small chunks don't extend
    // the wait. Rounding up matters in the last millisecond: 0.3 ms left becomes 1, where rounding
    // down would give 0 and report a timeout early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return {LineEnd::timed_out};
    pollfd ready{helper.child.output(), POLLIN, 0};
    // `poll` takes an int, so a very long wait is capped at 2^30 ms, about 12 days, before the
    // cast.
    const int got = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (got == 0) return {LineEnd::timed_out};
    if (got < 0) {
      if (errno == EINTR) continue;
      return {LineEnd::failed, errno};
    }
    char chunk[reader_buffer_bytes];
    const ssize_t read = ::read(helper.child.output(), chunk, sizeof chunk);
    if (read < 0) {
      if (errno == EINTR) continue;
      return {LineEnd::failed, errno};
    }
    // Output that ends after some bytes still counts as a line, and parsing decides whether it is
    // a whole reply. Only an end with nothing read is reported as `end_of_output`.
    if (read == 0) return {line.empty() ? LineEnd::end_of_output : LineEnd::line};
    helper.buffer.append(chunk, static_cast<std::size_t>(read));
  }
}

// Called with `connection.lock` held and no helper in place. `connection.helper` is set only once
// the spawn has succeeded, so a failure leaves the connection without one.
FsResult<void> start_helper(HelperConnection& connection) {
  auto program = helper_program_path();
  if (!program)
    return std::unexpected(
        FsError{FsErrorKind::other, "Corvella's file helper is missing; reinstall Corvella."});
  // The process id and run number together give each start its own folder name: process 1234 uses
  // "fs-1234-0", then "fs-1234-1".
  const std::uint32_t run = next_helper_run();
  auto folder =
      sandbox::sandbox_folder("fs-" + std::to_string(::getpid()) + "-" + std::to_string(run));
  if (!folder) return std::unexpected(FsError{FsErrorKind::other, folder.error()});
  sandbox::SandboxJob job;
  job.program = *program;
  job.args = {connection.root.string()};
  job.work_dir = *folder;
  job.exec_paths = {*program};
  job.write_paths = {connection.root};
  job.readonly_paths = connection.owned_paths;
  job.stdout_file = *folder / "output.txt";
  job.stderr_file = *folder / "errors.txt";
  auto child = sandbox::sandbox_spawn(job);
  if (!child) {
    // Until the spawn succeeds no `OwnedFolder` holds the folder, so it is removed by hand here.
    // An error in removing it is dropped so that the spawn's own error is the one told.
    std::error_code ignored;
    stdfs::remove_all(*folder, ignored);
    return std::unexpected(FsError{FsErrorKind::other, child.error()});
  }
  connection.helper.emplace(FileHelper{sandbox::OwnedFolder(*folder), std::move(*child), {}});
  connection.helper->buffer.reserve(reader_buffer_bytes);
  return {};
}

// JSON text must be UTF-8 while a file name here may be any bytes, so callers test a path before
// putting it in a request.
bool path_is_text(const stdfs::path& path) {
  return json::utf8::is_valid(path.native());
}

// {"op":"<op>","<key>":<value>,...} with the values already written as JSON.
std::string request(std::string_view op,
                    std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  std::string line = "{\"op\":";
  json::write_string(line, op);
  for (const auto& [key, value] : fields) {
    line += ',';
    json::write_string(line, key);
    line += ':';
    line += value;
  }
  line += '}';
  return line;
}

// Quotes and escapes the text. The escaping also keeps the protocol intact: a raw line feed in a
// file name would otherwise end the request line early.
std::string json_text(std::string_view text) {
  std::string out;
  json::write_string(out, text);
  return out;
}

// A non-negative number is accepted whether the parser holds it as signed or unsigned. A missing
// key, a negative number, a fraction, null or text gives nullopt.
std::optional<std::uint64_t> unsigned_member(const json::Value& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  return std::nullopt;
}

// For operations whose only field is "path"; a path that isn't UTF-8 is refused before the helper
// is started or written to.
FsResult<json::Value> path_call(HelperConnection& connection, std::string_view op,
                                const stdfs::path& path) {
  if (!path_is_text(path))
    return std::unexpected(FsError{FsErrorKind::other, std::string(invalid_path_text)});
  return fs_client_call(connection, request(op, {{"path", json_text(path.native())}}));
}

}  // namespace

// Maps a kind's name to its number in the helper's enum and casts that number to the client's, so
// the two enums must keep the same order up to `other`. The assertion pins only `storage_full`; a
// kind added or moved in one enum has to be changed in the other too.
FsErrorKind reply_error_kind(std::string_view name) {
  // The helper's kinds come first in the client's, in the helper's order; "other" and every name
  // the helper doesn't have give other.
  static_assert(static_cast<int>(FsErrorKind::storage_full) ==
                static_cast<int>(fs::Kind::storage_full));
  for (int at = 0; at < static_cast<int>(fs::Kind::other); ++at) {
    if (fs::kind_name(static_cast<fs::Kind>(at)) == name) return static_cast<FsErrorKind>(at);
  }
  return FsErrorKind::other;
}

// These words are the protocol's: the helper compares them with "all" and "hidden" and takes
// anything else as visible.
std::string_view listing_name(Listing listing) {
  switch (listing) {
    case Listing::hidden:
      return "hidden";
    case Listing::all:
      return "all";
    default:
      return "visible";
  }
}

void record_helper_program_path(std::optional<stdfs::path> path) {
  std::lock_guard lock(program_lock());
  recorded_program() = std::move(path);
}

// The lock covers only the copy, so the disk is looked at without holding it. The file is checked
// on each call, so a program removed after it was recorded gives nullopt.
std::optional<stdfs::path> helper_program_path() {
  std::optional<stdfs::path> path;
  {
    std::lock_guard lock(program_lock());
    path = recorded_program();
  }
  if (!path) return std::nullopt;
  std::error_code error;
  if (!stdfs::is_regular_file(*path, error) || error) return std::nullopt;
  return path;
}

// Returns the count before the increment, so the first run is 0; being atomic, it gives no two
// threads the same number.
std::uint32_t next_helper_run() {
  return helper_runs.fetch_add(1);
}

namespace {

// One request's round trip; `tells_failure`: whether the caller answers a failure (else a failed
// start is kept for the next call, `HelperConnection::unstarted`).
FsResult<json::Value> helper_call(HelperConnection& connection, std::string_view line,
                                  bool tells_failure) {
  std::string bytes(line);
  bytes += '\n';
  // Held until the reply is read. Replies carry no request id, so a second request sent meanwhile
  // could take this one's answer.
  std::lock_guard lock(connection.lock);
  const bool in_tool_call = connection.tool_call != 0;
  bool retry = true;
  for (;;) {
    if (!connection.helper) {
      // A failed start counts only for the tool call it happened in. If it failed in tool call 3,
      // later requests of call 3 get the same error without a new attempt; in call 4 the numbers
      // differ and the start is tried again.
      if (connection.unstarted && connection.unstarted->tool_call == connection.tool_call) {
        // Within one tool call the failed start stands; outside tool calls, until it is told.
        if (in_tool_call || !tells_failure) return std::unexpected(connection.unstarted->error);
        // The exchange returns the kept error and clears it, so the next request tries to start
        // the helper again.
        return std::unexpected(std::exchange(connection.unstarted, std::nullopt)->error);
      }
      if (auto started = start_helper(connection); !started) {
        if (in_tool_call || !tells_failure)
          connection.unstarted = HelperConnection::Unstarted{started.error(), connection.tool_call};
        return std::unexpected(started.error());
      }
      connection.unstarted.reset();
    }
    if (auto wrote = write_all(connection.helper->child.input(), bytes); !wrote) {
      connection.helper.reset();
      // A helper that ended since the last request shows up as a failed write, so a fresh one is
      // started and the line sent once more. Only the write is retried: once the whole line is
      // sent, the helper may have carried it out, and repeating a rename or remove could give a
      // different result.
      if (retry) {
        retry = false;
        continue;
      }
      return std::unexpected(errno_error(wrote.error()));
    }
    break;
  }

  std::string reply;
  const ReadLine read =
      read_reply(*connection.helper, reply, Clock::now() + connection.reply_limit);
  switch (read.end) {
    case LineEnd::failed:
      // This and the other read failures below drop the helper. A late or half-read answer left in
      // its pipe would otherwise be taken as the reply to the next request.
      connection.helper.reset();
      return std::unexpected(errno_error(read.error));
    case LineEnd::end_of_output:
      connection.helper.reset();
      return std::unexpected(FsError{FsErrorKind::broken_pipe, "the file helper stopped"});
    case LineEnd::too_long:
      connection.helper.reset();
      return std::unexpected(
          FsError{FsErrorKind::invalid_data, "the file helper's answer is longer than 64 MiB"});
    case LineEnd::timed_out:
      connection.helper.reset();
      return std::unexpected(
          FsError{FsErrorKind::other, "the file helper didn't answer within 30 seconds"});
    case LineEnd::line:
      break;
  }
  if (!json::utf8::is_valid(reply)) {
    connection.helper.reset();
    return std::unexpected(
        FsError{FsErrorKind::invalid_data, "stream did not contain valid UTF-8"});
  }
  return reply_value(reply);
}

}  // namespace

// Moves the count on, which lets a start that failed in an earlier tool call be tried again. The
// count is 0 until the first call of this, and `helper_call` takes 0 as being outside any tool
// call.
void fs_begin_tool_call(HelperConnection& connection) {
  std::lock_guard lock(connection.lock);
  ++connection.tool_call;
}

FsResult<json::Value> fs_client_call(HelperConnection& connection, std::string_view line) {
  return helper_call(connection, line, true);
}

// An "error" member wins over "ok". A reply with neither gives a default value, which callers that
// need no answer accept as success.
FsResult<json::Value> reply_value(std::string_view line) {
  auto parsed = json::parse(line);
  if (!parsed)
    return std::unexpected(
        FsError{FsErrorKind::invalid_data, "the file helper's answer: " + parsed.error().text()});
  if (!parsed->is_object())
    return std::unexpected(
        FsError{FsErrorKind::invalid_data, "the file helper said " + json::write(*parsed)});
  if (auto error = parsed->find("error"); error != parsed->end()) {
    // These defaults stand when the error isn't an object or lacks a text "kind" or "message", so
    // a malformed error is still reported as a failure.
    FsError failure{FsErrorKind::other, "the file helper failed"};
    if (error->is_object()) {
      if (auto kind = error->find("kind"); kind != error->end() && kind->is_string())
        failure.kind = reply_error_kind(kind->get_ref<const std::string&>());
      if (auto message = error->find("message"); message != error->end() && message->is_string())
        failure.message = message->get<std::string>();
    }
    return std::unexpected(std::move(failure));
  }
  if (auto ok = parsed->find("ok"); ok != parsed->end()) return std::move(*ok);
  return json::Value();
}

// Builds the same line `fs_stat` sends, without sending it; `stat_answer` reads the reply's value.
// A path that isn't UTF-8 gives nullopt.
std::optional<std::string> stat_line(const stdfs::path& path) {
  if (!path_is_text(path)) return std::nullopt;
  return request("stat", {{"path", json_text(path.native())}});
}

// An unknown word or an object without "file" is an error, but missing details inside "file" are
// tolerated: the size becomes 0 and the other fields keep their defaults.
FsResult<FsStat> stat_answer(const json::Value& answer) {
  if (answer.is_string()) {
    const auto& text = answer.get_ref<const std::string&>();
    if (text == "dir") return FsDir{};
    if (text == "other") return FsOther{};
    if (text == "missing") return FsMissing{};
  } else if (answer.is_object()) {
    if (auto file = answer.find("file"); file != answer.end()) {
      FsFile result;
      if (file->is_object()) {
        result.size = unsigned_member(*file, "size").value_or(0);
        if (auto read_only = file->find("read_only");
            read_only != file->end() && read_only->is_boolean())
          result.read_only = read_only->get<bool>();
        // The helper sends nanoseconds since the epoch, or null for a time before it; null leaves
        // `modified` unset.
        if (auto modified = unsigned_member(*file, "modified")) {
          // Kept at 100 ns, as the system's file times are.
          const std::uint64_t ticks = *modified / 100;
          result.modified = std::chrono::system_clock::time_point(
              std::chrono::duration_cast<std::chrono::system_clock::duration>(
                  std::chrono::duration<std::uint64_t, std::ratio<1, 10'000'000>>(ticks)));
        }
      }
      return result;
    }
  }
  return std::unexpected(
      FsError{FsErrorKind::invalid_data, "the file helper said " + json::write(answer)});
}

FsResult<FsStat> fs_stat(HelperConnection& connection, const stdfs::path& path) {
  auto answer = path_call(connection, "stat", path);
  if (!answer) return std::unexpected(answer.error());
  return stat_answer(*answer);
}

// The helper sends at most `limit` bytes, but `size` is the file's full size when it was opened. A
// 10-byte file read with limit 4 gives 4 bytes and size 10, which is how a caller can tell the
// content was cut.
FsResult<FsBytes> fs_read(HelperConnection& connection, const stdfs::path& path,
                          std::uint64_t limit) {
  if (!path_is_text(path))
    return std::unexpected(FsError{FsErrorKind::other, std::string(invalid_path_text)});
  auto answer = fs_client_call(connection, request("read", {{"path", json_text(path.native())},
                                                            {"limit", std::to_string(limit)}}));
  if (!answer) return std::unexpected(answer.error());
  FsBytes result;
  if (!answer->is_object()) return result;
  if (auto bytes = answer->find("bytes"); bytes != answer->end() && bytes->is_string()) {
    auto decoded = json::decode_base64_checked(bytes->get_ref<const std::string&>());
    if (!decoded) return std::unexpected(FsError{FsErrorKind::invalid_data, decoded.error()});
    result.bytes = std::move(*decoded);
  }
  result.size = unsigned_member(*answer, "size");
  return result;
}

// The contents travel as base64 because they may be any bytes, which a JSON string can't hold. A
// successful answer carries nothing, so only failure is looked at.
FsResult<void> fs_write(HelperConnection& connection, const stdfs::path& path,
                        std::string_view contents) {
  if (!path_is_text(path))
    return std::unexpected(FsError{FsErrorKind::other, std::string(invalid_path_text)});
  auto answer = fs_client_call(
      connection, request("write", {{"path", json_text(path.native())},
                                    {"bytes", json_text(json::encode_base64(contents))}}));
  if (!answer) return std::unexpected(answer.error());
  return {};
}

FsResult<void> fs_remove(HelperConnection& connection, const stdfs::path& path) {
  auto answer = path_call(connection, "remove", path);
  if (!answer) return std::unexpected(answer.error());
  return {};
}

FsResult<void> fs_rename(HelperConnection& connection, const stdfs::path& from,
                         const stdfs::path& to) {
  // Both paths are checked before anything is sent, so a bad target never leaves a rename half
  // requested.
  if (!path_is_text(from) || !path_is_text(to))
    return std::unexpected(FsError{FsErrorKind::other, std::string(invalid_path_text)});
  auto answer = fs_client_call(connection, request("rename", {{"from", json_text(from.native())},
                                                              {"to", json_text(to.native())}}));
  if (!answer) return std::unexpected(answer.error());
  return {};
}

// Passing false to `helper_call` keeps a failed start for a later request that can tell it, since
// this function has no way to report one. A path that isn't UTF-8, a failed call and an answer
// that isn't text all end in `folded_path`.
stdfs::path fs_canonical(HelperConnection& connection, const stdfs::path& path) {
  // A failure here is never told: the path is folded instead.
  std::optional<FsResult<json::Value>> answer;
  if (path_is_text(path))
    answer =
        helper_call(connection, request("canonical", {{"path", json_text(path.native())}}), false);
  if (answer && *answer && (*answer)->is_string())
    return stdfs::path((*answer)->get<std::string>());
  return folded_path(path);
}

FsResult<std::vector<stdfs::path>> fs_files(HelperConnection& connection, const stdfs::path& root,
                                            const std::optional<std::string>& glob,
                                            Listing listing) {
  if (!path_is_text(root))
    return std::unexpected(FsError{FsErrorKind::other, std::string(invalid_path_text)});
  auto answer = fs_client_call(
      connection, request("files", {{"root", json_text(root.native())},
                                    {"glob", glob ? json_text(*glob) : std::string("null")},
                                    {"listing", json_text(listing_name(listing))}}));
  if (!answer) return std::unexpected(answer.error());
  std::vector<stdfs::path> paths;
  // An answer that isn't an array gives an empty list, and entries that aren't text are skipped,
  // rather than failing the call.
  if (!answer->is_array()) return paths;
  for (const json::Value& entry : *answer)
    if (entry.is_string()) paths.emplace_back(entry.get<std::string>());
  return paths;
}

// Works on the path's text alone, so links are not followed and the path need not exist:
// "/a/./b/../c" becomes "/a/c". An empty path is returned as it is, since making it absolute has
// no name to work on.
stdfs::path folded_path(const stdfs::path& path) {
  if (path.empty()) return path;
  std::error_code error;
  stdfs::path absolute = stdfs::absolute(path, error);
  if (error) absolute = path;
  stdfs::path folded = absolute.root_path();
  std::vector<stdfs::path> parts;
  for (const stdfs::path& part : absolute.relative_path()) {
    // A trailing slash shows up as an empty last part; skipping it makes "/a/b/" and "/a/b" fold
    // to the same path.
    if (part == "." || part.empty()) continue;
    if (part == "..") {
      // With nothing left to drop, ".." is ignored, so "/../x" becomes "/x" and never climbs above
      // the root.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  for (const stdfs::path& part : parts)
    folded /= part;
  return folded;
}

}  // namespace corvella::fs_client
