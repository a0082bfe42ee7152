// Transports over file descriptors and in memory.
#include "rpc/transport.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "async/completion.h"

namespace rpc {
namespace {

// A write to a pipe whose reader is gone raises SIGPIPE, which ends the process by default; a
// peer that exits must be a failed write instead. Only the default disposition is replaced, so a
// program that chose its own keeps it. Children get the default back when they are started.
void ignore_broken_pipes() {
  // The first transport built runs the check; later ones skip it, so a disposition the program
  // sets afterwards is left alone.
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) != 0) return;
    if (current.sa_handler != SIG_DFL) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
  });
}

// Each stream owns its descriptor and closes it when the transport is destroyed or closed, so a
// caller must not close the ones it handed in.
class FdTransport final : public Transport {
 public:
  FdTransport(const asio::any_io_executor& executor, int read_fd, int write_fd)
      : read_(executor), write_(executor) {
    ignore_broken_pipes();
    // One socket for both directions: give each stream a descriptor of its own, so that closing
    // one does not pull the other from under a pending operation.
    if (read_fd == write_fd) write_fd = ::fcntl(read_fd, F_DUPFD_CLOEXEC, 0);
    read_.assign(read_fd);
    // A negative `write_fd` leaves `write_` closed, which `write` reports as `bad_descriptor`;
    // reading works regardless.
    if (write_fd >= 0) write_.assign(write_fd);
    asio::error_code ignored;
    // `O_NONBLOCK` belongs to the open file description, so every descriptor duplicated from this
    // one sees the change, also in another process.
    read_.non_blocking(true, ignored);
    if (write_.is_open()) write_.non_blocking(true, ignored);
  }

  asio::awaitable<std::size_t> read_some(std::span<char> buffer) override {
    asio::error_code ec;
    // The error goes into `ec` instead of being thrown, because the end of the stream has to
    // become a plain 0 below.
    auto op = read_.async_read_some(asio::buffer(buffer.data(), buffer.size()),
                                    asio::redirect_error(asio::use_awaitable, ec));
    const std::size_t n = co_await std::move(op);
    if (ec == asio::error::eof) co_return 0;
    if (ec) throw std::system_error(ec);
    co_return n;
  }

  asio::awaitable<void> write(std::string_view bytes) override {
    if (!write_.is_open()) throw std::system_error(asio::error::bad_descriptor);
    // `async_write` goes on until all bytes are out or one write fails, and a failure is thrown
    // from the `co_await`. The bytes are not copied, so the caller keeps them alive until then.
    auto op =
        asio::async_write(write_, asio::buffer(bytes.data(), bytes.size()), asio::use_awaitable);
    co_await std::move(op);
  }

  // Operations still pending complete with `operation_aborted`, so a waiting `read_some` throws
  // here rather than returning 0.
  void close() override {
    asio::error_code ignored;
    write_.close(ignored);
    read_.close(ignored);
  }

 private:
  asio::posix::stream_descriptor read_;
  asio::posix::stream_descriptor write_;
};

// One direction of the in-memory pair.
struct Pipe {
  std::mutex mutex;
  std::string data;
  std::size_t head = 0;  // what was read already; dropped once all is read
  bool ended = false;
  // The one read that waits for data; there is room for a single one, so reads on a pipe must not
  // overlap.
  async::Completion<asio::error_code, std::size_t> waiter;
  // Where the waiting read wants its bytes; meaningful only while `waiter` is set.
  std::span<char> into;

  // Call with the lock held; hands what is there to a waiting read.
  async::Completion<asio::error_code, std::size_t> ready(std::size_t& n) {
    const std::size_t available = data.size() - head;
    // An ended pipe completes a read even with nothing left, which gives n = 0, the end of the
    // stream. Bytes pushed before the end are still handed out first.
    if (!waiter || (available == 0 && !ended)) return {};
    // With 10 bytes available and room for 4, n is 4 and `head` moves on by 4; the other 6 wait
    // for the next read.
    n = std::min(into.size(), available);
    std::copy_n(data.data() + head, n, into.data());
    head += n;
    if (head == data.size()) {
      data.clear();
      head = 0;
    }
    return std::move(waiter);
  }

  void push(std::string_view bytes) {
    std::size_t n = 0;
    async::Completion<asio::error_code, std::size_t> done;
    {
      std::lock_guard lock(mutex);
      if (ended) throw std::system_error(asio::error::broken_pipe);
      data.append(bytes);
      done = ready(n);
    }
    // Run only after the lock is released: the resumed reader may read again at once, and that
    // locks the same mutex.
    if (done) done({}, n);
  }

  // May be called repeatedly. Later pushes throw `broken_pipe`, while data already in the pipe
  // stays readable.
  void end() {
    std::size_t n = 0;
    async::Completion<asio::error_code, std::size_t> done;
    {
      std::lock_guard lock(mutex);
      ended = true;
      done = ready(n);
    }
    if (done) done({}, n);
  }
};

class MemoryTransport final : public Transport {
 public:
  MemoryTransport(std::shared_ptr<Pipe> in, std::shared_ptr<Pipe> out)
      : in_(std::move(in)), out_(std::move(out)) {}
  // Destroying one end looks like closing it, so the other end's reads finish instead of waiting
  // forever.
  ~MemoryTransport() override { close(); }

  asio::awaitable<std::size_t> read_some(std::span<char> buffer) override {
    auto op = async::initiate<asio::error_code, std::size_t>(
        asio::use_awaitable,
        [in = in_, buffer](async::Completion<asio::error_code, std::size_t> done,
                           asio::cancellation_slot) mutable {
          std::size_t n = 0;
          std::unique_lock lock(in->mutex);
          // The waiter is stored and the data checked under one lock, so a push from another
          // thread either is seen by `ready` here or finds the waiter itself.
          in->waiter = std::move(done);
          in->into = buffer;
          auto now = in->ready(n);
          lock.unlock();
          if (now) now({}, n);
        });
    co_return co_await std::move(op);
  }

  asio::awaitable<void> write(std::string_view bytes) override {
    // The pipe has no size limit, so a write never waits for the reader.
    out_->push(bytes);
    co_return;
  }

  // Ends both directions: the peer reads what is left and then 0, its writes fail, and a read
  // waiting on this side completes with 0.
  void close() override {
    out_->end();
    in_->end();
  }

 private:
  std::shared_ptr<Pipe> in_;
  std::shared_ptr<Pipe> out_;
};

// "Content-Length" framing over another transport (transport.h).
class ContentLengthTransport final : public Transport {
 public:
  ContentLengthTransport(std::unique_ptr<Transport> inner, std::size_t max_body)
      : inner_(std::move(inner)), max_body_(max_body) {}

  asio::awaitable<std::size_t> read_some(std::span<char> buffer) override {
    while (ready_.empty()) {
      // Frames already buffered are used up before more is read, since one chunk can hold several.
      // Even an empty body adds a newline to `ready_`, so a taken frame ends the loop.
      if (take_frame()) continue;
      std::array<char, 16384> chunk{};
      const std::size_t n = co_await inner_->read_some(chunk);
      // The inner stream ended; a frame still incomplete in `incoming_` is not delivered.
      if (n == 0) co_return 0;
      incoming_.append(chunk.data(), n);
    }
    const std::size_t n = std::min(buffer.size(), ready_.size());
    std::copy_n(ready_.data(), n, buffer.data());
    ready_.erase(0, n);
    co_return n;
  }

  // Turns each finished line into one frame. Writing "ab\ncd" sends "Content-Length: 2", a blank
  // line and "ab", while "cd" stays in `outgoing_` until its newline comes.
  asio::awaitable<void> write(std::string_view bytes) override {
    outgoing_.append(bytes);
    std::string frames;
    std::size_t begin = 0;
    for (std::size_t end = outgoing_.find('\n'); end != std::string::npos;
         end = outgoing_.find('\n', begin)) {
      std::string_view body(outgoing_.data() + begin, end - begin);
      if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
      // Blank lines carry no message and get no frame.
      if (!body.empty()) {
        frames += "Content-Length: ";
        frames += std::to_string(body.size());
        frames += "\r\n\r\n";
        frames.append(body);
      }
      begin = end + 1;
    }
    // `body` points into `outgoing_`, so nothing is erased until the loop is done. Erasing before
    // the `co_await` leaves only the unfinished line there while the write is pending.
    outgoing_.erase(0, begin);
    if (!frames.empty()) co_await inner_->write(frames);
  }

  void close() override { inner_->close(); }

 private:
  static constexpr std::size_t max_header = 8192;

  // Moves one whole frame from what was read into the lines the connection reads; false when no
  // whole frame is there yet. Throws for a frame that cannot be read.
  bool take_frame() {
    const std::size_t header_end = incoming_.find("\r\n\r\n");
    if (header_end == std::string::npos) {
      // Bounds what is buffered when the blank line that ends the headers never comes.
      if (incoming_.size() > max_header) throw std::system_error(asio::error::message_size);
      return false;
    }
    // One chunk can bring up to 16384 bytes, so too long a header may arrive complete and pass the
    // check above.
    if (header_end > max_header) throw std::system_error(asio::error::message_size);
    std::optional<std::size_t> length;
    std::string_view headers(incoming_.data(), header_end);
    while (!headers.empty()) {
      const std::size_t line_end = headers.find("\r\n");
      std::string_view line = headers.substr(0, line_end);
      headers =
          line_end == std::string_view::npos ? std::string_view() : headers.substr(line_end + 2);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string name(line.substr(0, colon));
      // `std::tolower` is undefined for negative values, hence the `unsigned char`. Header names
      // match in any case.
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (name != "content-length") continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
      std::size_t parsed = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
      // `from_chars` stops at the first character that is no digit, so "12x" parses as 12 and only
      // the comparison with the end refuses it. Signs and values too large for `size_t` come back
      // as errors.
      if (error != std::errc() || end != value.data() + value.size() || value.empty()) {
        throw std::system_error(asio::error::invalid_argument);
      }
      length = parsed;
    }
    if (!length) throw std::system_error(asio::error::invalid_argument);
    // Checked before the body has arrived, so an oversized frame is refused by its header alone.
    if (*length > max_body_) throw std::system_error(asio::error::message_size);
    const std::size_t body_begin = header_end + 4;
    // The terminator was found, so `body_begin` is at most the size and the subtraction cannot
    // wrap. For "Content-Length: 2" `header_end` is 17 and `body_begin` 21, so 23 bytes are
    // needed. Until then nothing is consumed, and the headers are parsed again on the next call.
    if (incoming_.size() - body_begin < *length) return false;
    std::string body = incoming_.substr(body_begin, *length);
    incoming_.erase(0, body_begin + *length);
    // The reader splits at newlines, so a body spread over several lines must become one. In valid
    // JSON raw line breaks stand only between tokens, where a space means the same.
    std::replace(body.begin(), body.end(), '\n', ' ');
    std::replace(body.begin(), body.end(), '\r', ' ');
    ready_ += body;
    ready_ += '\n';
    return true;
  }

  std::unique_ptr<Transport> inner_;
  std::size_t max_body_;
  std::string incoming_;  // bytes read and not yet framed
  std::string ready_;     // framed lines not yet handed to the connection
  std::string outgoing_;  // the part of a line the connection has not finished writing
};

}  // namespace

std::unique_ptr<Transport> content_length_transport(std::unique_ptr<Transport> inner,
                                                    std::size_t max_body) {
  return std::make_unique<ContentLengthTransport>(std::move(inner), max_body);
}

// Takes over both descriptors, which may be the same one, as with a socket.
std::unique_ptr<Transport> fd_transport(const asio::any_io_executor& executor, int read_fd,
                                        int write_fd) {
  return std::make_unique<FdTransport>(executor, read_fd, write_fd);
}

std::pair<std::unique_ptr<Transport>, std::unique_ptr<Transport>> memory_pair() {
  auto a_to_b = std::make_shared<Pipe>();
  auto b_to_a = std::make_shared<Pipe>();
  // The pipes are crossed: what one end writes is what the other reads. Both ends share them, so a
  // pipe outlives whichever end goes first.
  return {std::make_unique<MemoryTransport>(b_to_a, a_to_b),
          std::make_unique<MemoryTransport>(a_to_b, b_to_a)};
}

}  // namespace rpc
