// Graph's two searches for the user's files, one per kind of account: a personal account's drive
// search (`/me/drive/search(q='…')`, 50 items asked for) and the Microsoft Search API
// (`/search/query`, 15 drive items) for work and school accounts. Only the first page of an
// answer is read; folders and shared folders are left out.
//
//   auto found = co_await graph_list_drive(token, "Q3 budget", /*personal=*/true);
//   if (auto* items = std::get_if<std::vector<DriveItem>>(&found)) show(*items);
//
// The token is not renewed here: after `GraphRefused` the caller renews it and asks again.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "agent/account/microsoft/graph.h"
#include "agent/account/microsoft/onedrive/drive_items.h"
#include "gantry/http/http.h"
#include "json/json.h"

namespace corvella::agent::microsoft {

using DriveListing = std::variant<std::vector<DriveItem>, GraphRefused, GraphFailed>;
using GraphPageAnswer = std::variant<GraphPage, GraphRefused, GraphFailed>;

// `text` without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// The drive search's address for a trimmed, non-empty text, or why it cannot be made.
std::expected<std::string, std::string> drive_search_address(std::string_view base,
                                                             std::string_view text);
// The Search API's request body for a trimmed text.
std::string search_query_body(std::string_view text);

// The files of a drive search answer (its `value` array) and of a Search API answer (the
// resources of every hit of every container), in the answer's order.
std::vector<DriveItem> drive_search_items(const json::Value& answer, const LocalNow& now);
std::vector<DriveItem> search_api_items(const json::Value& answer, const LocalNow& now);

// Sends a prepared Graph request and reads its answer as JSON.
asio::awaitable<GraphPageAnswer> graph_page_request(gantry_http::HttpRequest request);

asio::awaitable<DriveListing> graph_list_drive(std::string token, std::string text, bool personal);

}  // namespace corvella::agent::microsoft
