// What the library's sources share and nobody else sees.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "agent/account/microsoft/endpoints.h"
#include "gantry/http/deadline.h"
#include "gantry/http/error.h"
#include "gantry/http/http.h"

namespace corvella::agent::microsoft::detail {

// Calls the hook the OneDrive index installed, if any.
void forget_drive_index();

// The HTTP client's failure as the Microsoft texts name it: its kind, then " for url (" and the
// address without its query, which may carry a signed download grant.
std::string http_error_text(const gantry_http::HttpError& error, std::string_view url);
std::string http_error_text(std::string_view kind, std::string_view url);

// The address with its query and fragment cut off.
std::string_view without_query(std::string_view url);

// An error status's body as the client kept it: its text, less the truncation note.
std::string status_body(const gantry_http::HttpError::StatusWithMessage& status);

// Runs the operation within `microsoft_request_timeout`, or answers nothing after it.
template <class T>
asio::awaitable<std::optional<T>> within_request_time(asio::awaitable<T> operation) {
  auto raced = gantry_http::select_with_timeout<T>(microsoft_request_timeout, std::move(operation));
  auto result = co_await std::move(raced);
  if (!result) co_return std::nullopt;
  co_return std::move(*result);
}

}  // namespace corvella::agent::microsoft::detail
