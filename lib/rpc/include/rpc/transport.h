// The byte streams a JSON-RPC connection runs over: one to read, one to write.
//
// A transport is used from one strand at a time (the connection's). Pipes and sockets are file
// descriptors (`fd_transport`); tests use an in-memory pair whose two ends talk to each other.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace rpc {

class Transport {
 public:
  virtual ~Transport() = default;

  // Reads what is there, at least one byte; 0 at the end of the stream. Throws
  // std::system_error when reading fails.
  virtual asio::awaitable<std::size_t> read_some(std::span<char> buffer) = 0;
  // Writes all of `bytes` (which stay valid until it returns). Throws std::system_error.
  virtual asio::awaitable<void> write(std::string_view bytes) = 0;
  // Ends both streams: the peer sees the end of its input, a pending read ends.
  virtual void close() = 0;
};

// Reads from `read_fd` and writes to `write_fd`, taking ownership of both (they may be the same
// socket). The descriptors are made non-blocking.
std::unique_ptr<Transport> fd_transport(const asio::any_io_executor& executor, int read_fd,
                                        int write_fd);

// The same connection over "Content-Length: N\r\n\r\n"-framed messages (the framing of the
// language server protocol), both ways, on top of `inner`: each frame read becomes one line for
// the connection (a raw line break in its body, which JSON allows only as white space, becomes a
// space), and each line the connection writes goes out as one frame. Header names are read in any
// letter case and headers other than Content-Length are passed over. A frame without
// Content-Length, a header block past 8 KiB or a body past `max_body` ends the stream with an
// error (nothing after it can be framed).
std::unique_ptr<Transport> content_length_transport(std::unique_ptr<Transport> inner,
                                                    std::size_t max_body = std::size_t{32} << 20);

// Two transports connected to each other in memory: what one writes the other reads.
std::pair<std::unique_ptr<Transport>, std::unique_ptr<Transport>> memory_pair();

}  // namespace rpc
