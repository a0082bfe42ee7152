#include "agent/account/microsoft/onedrive/graph_search.h"

#include <curl/curl.h>

#include <memory>

#include <asio/experimental/awaitable_operators.hpp>

#include "agent/account/microsoft/endpoints.h"
#include "async/timer.h"
#include "json/utf8.h"

namespace corvella::agent::microsoft {

namespace {

constexpr std::string_view drive_select =
    "id,name,size,lastModifiedDateTime,parentReference,webUrl,file,folder,remoteItem";

const json::Value& member(const json::Value& object, std::string_view key) {
  static const json::Value null;
  if (!object.is_object()) return null;
  const auto it = object.find(key);
  return it == object.end() ? null : *it;
}

std::string text_of(const json::Value& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

// The WHATWG path-segment set, with "/" and "%" besides: a "/" in a search text is part of the
// segment, never a separator.
bool segment_keeps(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"':
    case '#':
    case '<':
    case '>':
    case '?':
    case '`':
    case '{':
    case '}':
    case '/':
    case '%':
      return false;
    default:
      return true;
  }
}

void append_escaped(std::string& out, unsigned char c) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[c >> 4];
  out += digits[c & 15];
}

std::string path_segment(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (segment_keeps(byte)) {
      out += c;
    } else {
      append_escaped(out, byte);
    }
  }
  return out;
}

// application/x-www-form-urlencoded, as a query pair is written.
std::string form_component(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= '0' && byte <= '9') || c == '*' || c == '-' || c == '.' || c == '_';
    if (keep) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      append_escaped(out, byte);
    }
  }
  return out;
}

// Both forms' filter: no folder, no shared folder, and a text `id` and `name`.
bool taken(const json::Value& item) {
  if (!item.is_object()) return false;
  if (!member(item, "folder").is_null()) return false;
  if (!member(member(item, "remoteItem"), "folder").is_null()) return false;
  return member(item, "id").is_string() && member(item, "name").is_string();
}

DriveItem item_of(const json::Value& item, const LocalNow& now) {
  const auto& remote = member(item, "remoteItem");
  const std::string web_url = text_of(member(item, "webUrl"));
  std::string location;
  const json::Value* identity = &item;
  if (remote.is_null()) {
    const auto& path = member(member(item, "parentReference"), "path");
    location = drive_item_location(
        web_url, path.is_string()
                     ? std::optional<std::string_view>(path.get_ref<const std::string&>())
                     : std::nullopt);
  } else {
    location = "Shared with you";
    identity = &remote;
  }
  const auto& size = member(item, "size");
  const std::uint64_t bytes = size.is_number_unsigned() ? size.get<std::uint64_t>() : 0;
  return new_drive_item(text_of(member(member(*identity, "parentReference"), "driveId")),
                        text_of(member(*identity, "id")), text_of(member(item, "name")), bytes,
                        text_of(member(item, "lastModifiedDateTime")), web_url, std::move(location),
                        now);
}

std::optional<std::string> url_parse_error(const std::string& address) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return std::string("out of memory");
  const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0);
  if (code != CURLUE_OK) return std::string(curl_url_strerror(code));
  return std::nullopt;
}

std::string reached_failure(const gantry_http::HttpError& error) {
  return "Microsoft 365 couldn't be reached: " + error.text();
}

GraphPageAnswer timed_out() {
  return GraphFailed{"Microsoft 365 couldn't be reached: the request timed out after 120 seconds"};
}

// A reply that is no success: Graph's refusal, its status text, or why nothing arrived.
GraphPageAnswer failure_of(const gantry_http::HttpError& error) {
  const auto* status = error.get<gantry_http::HttpError::StatusWithMessage>();
  if (!status) return GraphFailed{reached_failure(error)};
  GraphCheck check = graph_error_message(status->status, status->message);
  if (std::holds_alternative<GraphRefused>(check)) return GraphRefused{};
  if (auto* failed = std::get_if<GraphFailed>(&check)) return std::move(*failed);
  // A 3xx that was not followed: its status says what happened.
  return GraphFailed{"Microsoft 365 answered " + std::to_string(status->status) + "."};
}

GraphPageAnswer page_of(const gantry_http::Result<gantry_http::Bytes>& body) {
  if (!body) return GraphFailed{"Microsoft 365's answer couldn't be read: " + body.error().text()};
  auto parsed = json::parse(body->view());
  if (!parsed)
    return GraphFailed{"Microsoft 365's answer couldn't be read: " + parsed.error().text()};
  return GraphPage{std::move(*parsed)};
}

// The answer in a record of its own: raced against a timer, a variant would be merged into the
// race's own variant by asio's operators.
struct ReadPage {
  GraphPageAnswer answer;
};

asio::awaitable<ReadPage> read_page(gantry_http::HttpRequest request) {
  auto sending = microsoft_http_client().send(std::move(request));
  auto reply = co_await std::move(sending);
  if (!reply) {
    ReadPage failure{failure_of(reply.error())};
    co_return failure;
  }
  auto body_wait = std::move(reply->body);
  auto body = co_await std::move(body_wait);
  ReadPage page{page_of(body)};
  co_return page;
}

// What an answer gives: its files, or the refusal or failure passed on.
DriveListing listing_of(GraphPageAnswer answer, bool personal, bool no_text, const LocalNow& now) {
  if (std::holds_alternative<GraphRefused>(answer)) return GraphRefused{};
  if (auto* failed = std::get_if<GraphFailed>(&answer)) {
    // Without a search text a work account asks for its recent documents; none is no failure.
    if (!personal && no_text) return std::vector<DriveItem>{};
    return std::move(*failed);
  }
  const auto& page = std::get<GraphPage>(answer).value;
  return personal ? drive_search_items(page, now) : search_api_items(page, now);
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = 0;
  bool seen = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t here = at;
    const char32_t c = json::utf8::next_code_point(text, at);
    if (json::utf8::is_white_space(c)) continue;
    if (!seen) start = here;
    seen = true;
    end = at;
  }
  return seen ? text.substr(start, end - start) : std::string_view();
}

std::expected<std::string, std::string> drive_search_address(std::string_view base,
                                                             std::string_view text) {
  std::string address(base);
  if (auto error = url_parse_error(address)) return std::unexpected(std::move(*error));
  // A base that ends in a query or fragment takes no further path segments.
  if (address.find_first_of("?#") != std::string::npos || address.find("://") == std::string::npos)
    return std::unexpected(std::string("bad Graph address"));
  while (!address.empty() && address.back() == '/')
    address.pop_back();
  std::string query = "search(q='";
  for (const char c : text) {
    query += c;
    if (c == '\'') query += '\'';
  }
  query += "')";
  address += "/me/drive/";
  address += path_segment(query);
  address += "?" + form_component("$top") + "=50&" + form_component("$select") + "=" +
             form_component(drive_select);
  return address;
}

std::string search_query_body(std::string_view text) {
  json::Value query = json::Value::object();
  query["queryString"] =
      text.empty() ? std::string("IsDocument:true") : std::string(text) + " IsDocument:true";
  json::Value request = json::Value::object();
  request["entityTypes"] = json::Value::array({"driveItem"});
  request["query"] = std::move(query);
  request["from"] = 0;
  request["size"] = 15;
  if (text.empty()) {
    json::Value sort = json::Value::object();
    sort["name"] = "lastModifiedDateTime";
    sort["isDescending"] = true;
    request["sortProperties"] = json::Value::array({std::move(sort)});
  }
  json::Value body = json::Value::object();
  body["requests"] = json::Value::array({std::move(request)});
  return body.dump(-1, ' ', false, json::Value::error_handler_t::replace);
}

std::vector<DriveItem> drive_search_items(const json::Value& answer, const LocalNow& now) {
  std::vector<DriveItem> items;
  const auto& value = member(answer, "value");
  if (!value.is_array()) return items;
  for (const auto& item : value)
    if (taken(item)) items.push_back(item_of(item, now));
  return items;
}

std::vector<DriveItem> search_api_items(const json::Value& answer, const LocalNow& now) {
  std::vector<DriveItem> items;
  const auto& value = member(answer, "value");
  if (!value.is_array()) return items;
  for (const auto& response : value) {
    const auto& containers = member(response, "hitsContainers");
    if (!containers.is_array()) continue;
    for (const auto& container : containers) {
      const auto& hits = member(container, "hits");
      if (!hits.is_array()) continue;
      for (const auto& hit : hits) {
        const auto& resource = member(hit, "resource");
        if (taken(resource)) items.push_back(item_of(resource, now));
      }
    }
  }
  return items;
}

asio::awaitable<GraphPageAnswer> graph_page_request(gantry_http::HttpRequest request) {
  using namespace asio::experimental::awaitable_operators;
  // A bearer request goes where it was sent and nowhere else.
  request.follow_redirects = false;
  auto reading = read_page(std::move(request));
  auto timer = async::sleep_for(microsoft_request_timeout);
  auto race = std::move(reading) || std::move(timer);
  auto outcome = co_await std::move(race);
  GraphPageAnswer answer =
      outcome.index() == 0 ? std::move(std::get<0>(outcome).answer) : timed_out();
  co_return answer;
}

asio::awaitable<DriveListing> graph_list_drive(std::string token, std::string text, bool personal) {
  const std::string trimmed(trim_white_space(text));
  const LocalNow now = local_now();
  if (personal && trimmed.empty()) co_return std::vector<DriveItem>{};
  auto base = graph_base();
  if (!base) co_return GraphFailed{std::move(base.error())};

  gantry_http::Result<gantry_http::HttpRequest> request;
  if (personal) {
    auto address = drive_search_address(*base, trimmed);
    if (!address) co_return GraphFailed{std::move(address.error())};
    request = gantry_http::make_request("GET", std::move(*address));
  } else {
    request = gantry_http::make_request("POST", *base + "/search/query",
                                        gantry_http::Bytes(search_query_body(trimmed)));
    if (request) (void)gantry_http::add_header(*request, "Content-Type", "application/json");
  }
  if (!request) co_return GraphFailed{reached_failure(request.error())};
  if (auto added = gantry_http::add_header(*request, "Authorization", "Bearer " + token, true);
      !added)
    co_return GraphFailed{reached_failure(added.error())};

  auto sending = graph_page_request(std::move(*request));
  GraphPageAnswer answer = co_await std::move(sending);
  DriveListing listing = listing_of(std::move(answer), personal, trimmed.empty(), now);
  co_return listing;
}

}  // namespace corvella::agent::microsoft
