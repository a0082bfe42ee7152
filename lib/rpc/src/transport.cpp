// Transports over file descriptors and in memory.
#include "rpc/transport.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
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

class FdTransport final : public Transport {
 public:
  FdTransport(const asio::any_io_executor& executor, int read_fd, int write_fd)
      : read_(executor), write_(executor) {
    ignore_broken_pipes();
    // One socket for both directions: give each stream a descriptor of its own, so that closing
    // one does not pull the other from under a pending operation.
    if (read_fd == write_fd) write_fd = ::fcntl(read_fd, F_DUPFD_CLOEXEC, 0);
    read_.assign(read_fd);
    if (write_fd >= 0) write_.assign(write_fd);
    asio::error_code ignored;
    read_.non_blocking(true, ignored);
    if (write_.is_open()) write_.non_blocking(true, ignored);
  }

  asio::awaitable<std::size_t> read_some(std::span<char> buffer) override {
    asio::error_code ec;
    auto op = read_.async_read_some(asio::buffer(buffer.data(), buffer.size()),
                                    asio::redirect_error(asio::use_awaitable, ec));
    const std::size_t n = co_await std::move(op);
    if (ec == asio::error::eof) co_return 0;
    if (ec) throw std::system_error(ec);
    co_return n;
  }

  asio::awaitable<void> write(std::string_view bytes) override {
    if (!write_.is_open()) throw std::system_error(asio::error::bad_descriptor);
    auto op =
        asio::async_write(write_, asio::buffer(bytes.data(), bytes.size()), asio::use_awaitable);
    co_await std::move(op);
  }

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
  async::Completion<asio::error_code, std::size_t> waiter;
  std::span<char> into;

  // Call with the lock held; hands what is there to a waiting read.
  async::Completion<asio::error_code, std::size_t> ready(std::size_t& n) {
    const std::size_t available = data.size() - head;
    if (!waiter || (available == 0 && !ended)) return {};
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
    if (done) done({}, n);
  }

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
  ~MemoryTransport() override { close(); }

  asio::awaitable<std::size_t> read_some(std::span<char> buffer) override {
    auto op = async::initiate<asio::error_code, std::size_t>(
        asio::use_awaitable,
        [in = in_, buffer](async::Completion<asio::error_code, std::size_t> done,
                           asio::cancellation_slot) mutable {
          std::size_t n = 0;
          std::unique_lock lock(in->mutex);
          in->waiter = std::move(done);
          in->into = buffer;
          auto now = in->ready(n);
          lock.unlock();
          if (now) now({}, n);
        });
    co_return co_await std::move(op);
  }

  asio::awaitable<void> write(std::string_view bytes) override {
    out_->push(bytes);
    co_return;
  }

  void close() override {
    out_->end();
    in_->end();
  }

 private:
  std::shared_ptr<Pipe> in_;
  std::shared_ptr<Pipe> out_;
};

}  // namespace

std::unique_ptr<Transport> fd_transport(const asio::any_io_executor& executor, int read_fd,
                                        int write_fd) {
  return std::make_unique<FdTransport>(executor, read_fd, write_fd);
}

std::pair<std::unique_ptr<Transport>, std::unique_ptr<Transport>> memory_pair() {
  auto a_to_b = std::make_shared<Pipe>();
  auto b_to_a = std::make_shared<Pipe>();
  return {std::make_unique<MemoryTransport>(b_to_a, a_to_b),
          std::make_unique<MemoryTransport>(a_to_b, b_to_a)};
}

}  // namespace rpc
