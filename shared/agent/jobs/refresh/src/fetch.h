// One GET of a refresh job: a time limit on the whole exchange and a cap on the body it reads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "gantry/http/http.h"
#include "json/json.h"

namespace corvella::agent::jobs::detail {

// What came back: the status, and the body when the status is 200 to 299.
struct Answer {
  std::uint16_t status = 0;
  std::string body;
  bool succeeded() const { return status >= 200 && status <= 299; }
};

enum class FetchFault : std::uint8_t {
  unsent,  // not sent, or no answer (within the time limit)
  unread,  // the body could not be read whole, or it was longer than the cap
};
struct FetchFailure {
  FetchFault fault = FetchFault::unsent;
  std::string text;
};

struct CappedGet {
  std::string url;
  std::optional<std::string> bearer;  // sent as "Authorization: Bearer ...", marked sensitive
  std::chrono::seconds limit{20};
  std::size_t body_limit = 0;
  // Whether the request carries a login: then it follows no redirect and keeps no connection.
  bool login = false;
};
asio::awaitable<std::expected<Answer, FetchFailure>> capped_get(gantry_http::HttpClient client,
                                                                CappedGet get);

// The member `name` of an object, or null (also when `object` is no object).
inline const json::Value* member(const json::Value& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// "503 Service Unavailable" parts: the standard reason phrase, or "<unknown status code>".
std::string reason_phrase(std::uint16_t status);

// The HTTP client a job builds for itself (`set_refresh_client_for_tests`).
gantry_http::HttpClient make_job_client();

}  // namespace corvella::agent::jobs::detail
