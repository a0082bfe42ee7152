// Fuzz entry for the line reader and message dispatch: any bytes, split anywhere, frame into the
// same lines, and a connection fed them answers or drops each one without failing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>

#include "rpc/rpc.h"

namespace {

std::vector<std::string> frame(std::string_view bytes, std::size_t step, bool& fits,
                               rpc::LineReader::TooLong too_long = rpc::LineReader::TooLong::stop) {
  rpc::LineReader reader(256, too_long);
  std::vector<std::string> lines;
  auto add = [&](std::string_view line) { lines.emplace_back(line); };
  auto skipped = [&](std::string_view) { lines.emplace_back("<skipped>"); };
  fits = true;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    fits = reader.feed(bytes.substr(at, step), add, skipped) && fits;
  }
  reader.finish(add);
  return lines;
}

asio::awaitable<void> feed(rpc::Transport* peer, std::string bytes) {
  co_await peer->write(bytes);
  peer->close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool fits_whole = true;
  const auto whole = frame(bytes, bytes.size() + 1, fits_whole);
  for (std::size_t step : {1, 3, 7}) {
    bool fits = true;
    if (frame(bytes, step, fits) != whole || fits != fits_whole) std::abort();
  }
  for (const auto& line : whole) {
    if (line.empty() || line.find('\n') != std::string::npos) std::abort();
  }
  // Skipping long lines: the same lines in any split, none past the cap, and never stopped.
  bool fits_skipping = false;
  const auto skipping =
      frame(bytes, bytes.size() + 1, fits_skipping, rpc::LineReader::TooLong::skip);
  for (std::size_t step : {1, 5}) {
    bool fits = false;
    if (frame(bytes, step, fits, rpc::LineReader::TooLong::skip) != skipping || !fits) std::abort();
  }
  for (const auto& line : skipping) {
    if (line.size() > 256 || line.find('\n') != std::string::npos) std::abort();
  }

  // The same bytes through a connection, answered by a handler that echoes.
  asio::io_context context;
  auto [ours, theirs] = rpc::memory_pair();
  rpc::Handlers handlers;
  handlers.on_request = [](const std::string&, json::Value params, rpc::Responder responder) {
    responder.respond(std::move(params));
  };
  auto executor = asio::any_io_executor(context.get_executor());
  auto connection = rpc::Connection::start(executor, std::move(ours), handlers, {256});
  asio::co_spawn(context, feed(theirs.get(), std::string(bytes)), asio::detached);
  context.run();
  if (!connection->ended()) std::abort();

  // And through a connection that skips long lines.
  asio::io_context skipping_context;
  auto [mine, peer] = rpc::memory_pair();
  rpc::Options options{256};
  options.too_long = rpc::LineReader::TooLong::skip;
  auto skipper = rpc::Connection::start(asio::any_io_executor(skipping_context.get_executor()),
                                        std::move(mine), handlers, options);
  asio::co_spawn(skipping_context, feed(peer.get(), std::string(bytes)), asio::detached);
  skipping_context.run();
  if (!skipper->ended()) std::abort();
  return 0;
}
