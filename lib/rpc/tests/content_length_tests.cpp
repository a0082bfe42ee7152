/*
 * Sends bytes through the Content-Length transport over an in-memory pair, in both directions:
 * lines written to the framed end must arrive as frames at the raw end, and frames written raw
 * must be read back as lines. Both tests write their input in two pieces, close the writing end
 * and only then read, because read_all returns only at the end of the stream or on an error.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/task.h"
#include "rpc/transport.h"

namespace {

struct Ends {
  async::RuntimeHandle runtime;
  std::unique_ptr<rpc::Transport> framed;
  std::unique_ptr<rpc::Transport> raw;

  Ends() {
    auto started = async::Runtime::start({"test-frames", 1});
    if (!started) throw std::runtime_error(started.error());
    runtime = *started;
    auto [ours, theirs] = rpc::memory_pair();
    framed = rpc::content_length_transport(std::move(ours), 64);
    raw = std::move(theirs);
  }

  void write(rpc::Transport& to, std::string bytes) {
    // The lambda captures nothing and takes its values as parameters: those live in the
    // coroutine's frame, while captures would go with the lambda object, which is gone once this
    // statement ends.
    auto op = [](rpc::Transport* t, std::string bytes) -> asio::awaitable<void> {
      co_await t->write(bytes);
    }(&to, std::move(bytes));
    async::spawn(runtime, std::move(op)).wait();
  }
  // Everything `from` yields until its end; "!" appended when reading failed.
  std::string read_all(rpc::Transport& from) {
    auto op = [](rpc::Transport* t) -> asio::awaitable<std::string> {
      std::string all;
      // Shorter than a header, so reading one frame's text takes several reads.
      std::vector<char> chunk(5);
      try {
        for (;;) {
          const std::size_t n = co_await t->read_some(chunk);
          if (n == 0) break;
          all.append(chunk.data(), n);
        }
      } catch (const std::system_error&) {
        all += "!";
      }
      co_return all;
    }(&from);
    auto result = async::spawn(runtime, std::move(op)).wait();
    if (!result) throw std::runtime_error(result.error().what);
    return *result;
  }
};

TEST(ContentLength, writes_each_line_as_one_frame_in_any_split) {
  const std::string lines = "{\"a\":1}\n{\"b\":\"x\"}\r\n\n";
  for (std::size_t split = 0; split <= lines.size(); ++split) {
    Ends ends;
    ends.write(*ends.framed, lines.substr(0, split));
    ends.write(*ends.framed, lines.substr(split));
    ends.framed->close();
    // The 9 leaves out the "\r" before the newline, and the empty last line gets no frame.
    EXPECT_EQ(ends.read_all(*ends.raw),
              "Content-Length: 7\r\n\r\n{\"a\":1}Content-Length: 9\r\n\r\n{\"b\":\"x\"}")
        << "split at " << split;
  }
}

TEST(ContentLength, reads_frames_as_lines_and_refuses_what_cannot_be_framed) {
  struct Case {
    std::string bytes;
    std::string lines;
  };
  // The second case's body is 5 + 2 + 2 = 9 bytes; its "\r" and "\n" each become one space, so the
  // line keeps that length.
  const std::vector<Case> cases = {
      {"Content-Length: 7\r\n\r\n{\"a\":1}content-length:2\r\n\r\n{}", "{\"a\":1}\n{}\n"},
      // Other headers are passed over; a body's raw line breaks are white space.
      {"Content-Type: application/json\r\nContent-Length:  9 \r\n\r\n{\"a\":\r\n1}",
       "{\"a\":  1}\n"},
      // A frame cut short at the end of the stream is dropped.
      {"Content-Length: 7\r\n\r\n{\"a\"", ""},
      {"Content-Type: x\r\n\r\n{}", "!"},
      {"Content-Length: x\r\n\r\n{}", "!"},
      {"Content-Length: -2\r\n\r\n{}", "!"},
      {"Content-Length: 65\r\n\r\n{}", "!"},  // past the body's cap
      {"Content-Length: 2\r\n\r\n{}" + std::string(9000, ' '), "{}\n!"},
  };
  for (const Case& c : cases) {
    // An empty first piece, a cut inside the first header's name, and a cut halfway.
    for (std::size_t split : {std::size_t{0}, std::size_t{3}, c.bytes.size() / 2}) {
      Ends ends;
      ends.write(*ends.raw, c.bytes.substr(0, split));
      ends.write(*ends.raw, c.bytes.substr(split));
      ends.raw->close();
      EXPECT_EQ(ends.read_all(*ends.framed), c.lines) << c.bytes << " split at " << split;
    }
  }
}

}  // namespace
