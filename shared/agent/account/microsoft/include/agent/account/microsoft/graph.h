// Microsoft Graph with the user's access token: the authenticated GET of one page (the OneDrive
// delta feed, the searches), the check of every Graph answer, and the fetch of one file.
//
//   auto answer = co_await graph_get(token, *graph_base() + "/me/drive/root/delta");
//   if (auto* page = std::get_if<GraphPage>(&answer)) read(page->value);
//
// A bearer request goes only to addresses under the Graph base and follows no redirect. A file's
// content is answered by a redirect to its download host: that one is followed only to https
// (or http to this computer, for the tests), and without the Authorization header once it leaves
// the Graph origin. A file is read up to 52,428,800 bytes and no further, into a temporary file
// beside its target that is renamed into place, so a failure never leaves half a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <asio/awaitable.hpp>

#include "agent/account/microsoft/drive_item.h"
#include "json/json.h"

namespace corvella::agent::microsoft {

// The largest file fetched: 50 MiB, exactly that much allowed.
inline constexpr std::uint64_t download_limit = 52'428'800;

// The parsed body of a successful answer.
struct GraphPage {
  json::Value value;
};
// Graph answered 401: the access token was not accepted.
struct GraphRefused {
  bool operator==(const GraphRefused&) const = default;
};
// Graph answered 410 (the delta link is no longer valid), with where to continue when Graph gave
// a usable address; also, without one, for an address outside the Graph base.
struct GraphExpired {
  std::optional<std::string> address;
  bool operator==(const GraphExpired&) const = default;
};
// Anything else, as a sentence for the user.
struct GraphFailed {
  std::string message;
  bool operator==(const GraphFailed&) const = default;
};

using GraphAnswer = std::variant<GraphPage, GraphRefused, GraphExpired, GraphFailed>;

// The check of a Graph answer's status: nothing for 2xx, refused for 401 (the body unread), and
// otherwise the failure text made from Graph's error body.
using GraphCheck = std::variant<std::monostate, GraphRefused, GraphFailed>;
GraphCheck graph_error_message(std::uint16_t status, std::string_view body);

// Whether an address lies under the Graph base (the base followed by "/").
bool in_graph_base(std::string_view address);

asio::awaitable<GraphAnswer> graph_get(std::string token, std::string address);

struct DownloadSaved {
  std::filesystem::path path;
  bool operator==(const DownloadSaved&) const = default;
};
using DownloadAnswer = std::variant<DownloadSaved, GraphRefused, GraphFailed>;

// The size text of a file over the limit: "Budget.xlsx is 70.0 MB; files can be at most 50.0 MB."
std::string too_large_message(std::string_view name, std::uint64_t size);

// Fetches the item's content into folder/<clean id>/<clean name>.
asio::awaitable<DownloadAnswer> download_drive_item(std::string token, DriveItem item,
                                                    std::filesystem::path folder);

// The name made safe as one Windows path component: control characters and \/:*?"<>| become
// "_", trailing full stops and spaces go, and nothing left gives "file".
std::string clean_file_name(std::string_view name);

// Fetches the file with a valid token (renewed once after a 401) and hands the outcome to the
// pane as a `FileFetched` notice.
asio::awaitable<void> fetch_drive_file(DriveItem item, std::filesystem::path folder);

// Runs `fetch_drive_file` on a thread "corvella-microsoft-fetch" of its own; does not wait.
void start_drive_file_fetch(DriveItem item, std::filesystem::path folder);

}  // namespace corvella::agent::microsoft
