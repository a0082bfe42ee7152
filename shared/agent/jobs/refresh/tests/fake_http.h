// A scripted HTTP client for the refresh jobs: answers by address, in chunks, and remembers
// what was asked (address and Authorization header).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gantry/http/http.h"

namespace corvella::agent::jobs::testing {

struct Scripted {
  std::uint16_t status = 200;
  std::string body;
  bool unreachable = false;  // fails as a transport error
  bool throws = false;       // the send throws (a defect deep in the client)
};

struct Asked {
  std::string url;
  std::optional<std::string> authorization;
};

class FakeHttp final : public gantry_http::HttpClientImpl {
 public:
  void answer(std::string url, Scripted scripted) {
    std::lock_guard guard(lock_);
    script_.emplace_back(std::move(url), std::move(scripted));
  }
  std::vector<Asked> asked() const {
    std::lock_guard guard(lock_);
    return asked_;
  }

  asio::awaitable<gantry_http::Result<gantry_http::HttpReply>> send(
      gantry_http::HttpRequest) const override {
    co_return std::unexpected(gantry_http::HttpError::client_message("whole replies unused"));
  }
  asio::awaitable<gantry_http::Result<gantry_http::HttpReply>> send_multipart(
      gantry_http::HttpRequest) const override {
    co_return std::unexpected(gantry_http::HttpError::client_message("multipart unused"));
  }
  asio::awaitable<gantry_http::Result<gantry_http::HttpStreamedReply>> send_streaming(
      gantry_http::HttpRequest request) const override {
    Scripted scripted{404, {}, false, false};
    {
      std::lock_guard guard(lock_);
      auto header = request.headers.get("authorization");
      asked_.push_back({request.url, header ? std::optional<std::string>(*header) : std::nullopt});
      for (const auto& [url, answer] : script_) {
        if (url == request.url) scripted = answer;
      }
    }
    if (scripted.throws) throw std::runtime_error("the client broke");
    if (scripted.unreachable) {
      co_return std::unexpected(gantry_http::HttpError::client_message("connection refused"));
    }
    if (scripted.status < 200 || scripted.status > 299) {
      co_return std::unexpected(
          gantry_http::HttpError::StatusWithMessage{{}, scripted.body, scripted.status});
    }
    gantry_http::HttpStreamedReply reply;
    reply.status = scripted.status;
    reply.body = std::make_unique<Chunks>(std::move(scripted.body));
    co_return reply;
  }

 private:
  // The body in pieces of at most 1 MiB, as a network would hand it on.
  class Chunks final : public gantry_http::BodyStream {
   public:
    explicit Chunks(std::string body) : body_(std::move(body)) {}
    asio::awaitable<std::optional<gantry_http::Result<gantry_http::Bytes>>> next() override {
      if (at_ >= body_.size()) co_return std::nullopt;
      const std::size_t take = std::min<std::size_t>(body_.size() - at_, std::size_t{1} << 20);
      auto chunk = gantry_http::Bytes::copy(std::string_view(body_).substr(at_, take));
      at_ += take;
      co_return gantry_http::Result<gantry_http::Bytes>(std::move(chunk));
    }

   private:
    std::string body_;
    std::size_t at_ = 0;
  };

  mutable std::mutex lock_;
  std::vector<std::pair<std::string, Scripted>> script_;
  mutable std::vector<Asked> asked_;
};

// Installs a fresh fake as every refresh job's client; gone again with the guard.
struct FakeHttpInstalled {
  FakeHttpInstalled();
  ~FakeHttpInstalled();
  std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
};

}  // namespace corvella::agent::jobs::testing
