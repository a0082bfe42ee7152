// What the pump tests over the loopback server share: fixtures, query escaping, a wire that
// posts an empty body to a fixed URL and reads the reply with a given reader, and waiting on a
// poll until it is ready.
#pragma once

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "gantry/core/driver/operation.h"

namespace gantry_core::driver::testing {

// A fixture of tests/fixtures, whole.
inline std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(RESPONSES_FIXTURES_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `text` as a query value: letters, digits and "-_." kept, every other byte as %XX.
inline std::string query_escaped(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
      continue;
    }
    constexpr char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

using ReaderFactory = std::function<std::unique_ptr<ReplyReader>()>;

// What a fixed wire names itself.
struct FixedWireNames {
  std::string_view wire = "openai.chat";
  std::string_view model = "m-1";
  std::string_view call_id_pointer = "/id";
};

// A wire that sends an empty body to a fixed URL and reads the reply with the given reader.
class FixedWire final : public WireDriver {
 public:
  FixedWire(std::string url, ReaderFactory reader, FixedWireNames names = {})
      : url_(std::move(url)), reader_(std::move(reader)), names_(names) {}

  bool debug_text(std::string& out) const override {
    out += "Fixed";
    return true;
  }
  std::string_view wire_name() const override { return names_.wire; }
  std::string_view provider_id() const override { return "openai"; }
  std::string_view model_id() const override { return names_.model; }
  ModelTraits model_traits(std::string_view) const override { return {1, 0, 1, 1, 0}; }
  completion::Mapping map_option(completion::OptionKind,
                                 const completion::CompletionRequest&) const override {
    return completion::Mapping::nothing();
  }
  const catalog::ModelFacts& facts() const override { return facts_; }
  bool accepts_part(const completion::message::UserContent&) const override { return true; }
  std::string_view call_id_pointer() const override { return names_.call_id_pointer; }

  std::expected<WrittenRequest, completion::CompletionError> write_request(
      const completion::CompletionRequest&, bool stream) const override {
    auto request = gantry_http::make_request("POST", url_, gantry_http::Bytes::copy("{}"));
    if (!request) return std::unexpected(completion::CompletionError::from_http(request.error()));
    WrittenRequest written(std::move(*request));
    written.framing = stream ? 0 : 2;
    return written;
  }
  std::unique_ptr<ReplyReader> open_reader(bool) const override { return reader_(); }

 private:
  std::string url_;
  ReaderFactory reader_;
  FixedWireNames names_;
  catalog::ModelFacts facts_;
};

// Polls with a waker until the poll gives a value; throws after five seconds without one. The
// waker owns what it sets: a pump may still call it after the poll that took it has returned.
template <class Poll>
auto poll_until_ready(Poll poll) {
  struct Woken {
    std::mutex mutex;
    std::condition_variable changed;
    bool wake = false;
  };
  auto woken = std::make_shared<Woken>();
  serve::Waker waker = [woken] {
    std::lock_guard lock(woken->mutex);
    woken->wake = true;
    woken->changed.notify_all();
  };
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    if (auto ready = poll(waker)) return std::move(*ready);
    std::unique_lock lock(woken->mutex);
    if (!woken->changed.wait_until(lock, limit, [&] { return woken->wake; })) {
      throw std::runtime_error("nothing came within five seconds");
    }
    woken->wake = false;
  }
}

}  // namespace gantry_core::driver::testing
