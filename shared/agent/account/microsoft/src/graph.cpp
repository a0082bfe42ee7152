// Microsoft Graph: the check of its answers, the authenticated GET of one page and file names.
#include "agent/account/microsoft/graph.h"

#include <fmt/format.h>

#include "agent/account/microsoft/endpoints.h"
#include "gantry/http/headers.h"
#include "gantry/http/text.h"
#include "json/utf8.h"
#include "microsoft_internal.h"

namespace corvella::agent::microsoft {
namespace {

constexpr std::string_view graph_unreachable = "Microsoft 365 couldn't be reached: ";
constexpr std::string_view graph_unreadable = "Microsoft 365's answer couldn't be read: ";

std::string graph_message(std::string_view body) {
  auto value = json::parse(body);
  if (!value || !value->is_object()) return {};
  auto error = value->find("error");
  if (error == value->end() || !error->is_object()) return {};
  auto message = error->find("message");
  if (message == error->end() || !message->is_string()) return {};
  return message->get<std::string>();
}

// A Location value Graph may continue at: visible ASCII and tabs only.
std::optional<std::string> usable_location(const gantry_http::HeaderMap& headers) {
  const auto* location = headers.find("location");
  if (!location) return std::nullopt;
  for (const char ch : location->bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 32 || c > 126)) return std::nullopt;
  }
  return location->bytes;
}

bool forbidden_in_names(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == U'\\' || c == U'/' || c == U':' ||
         c == U'*' || c == U'?' || c == U'"' || c == U'<' || c == U'>' || c == U'|';
}

asio::awaitable<GraphAnswer> get_page(std::string token, std::string address) {
  auto request = gantry_http::make_request("GET", address);
  if (!request)
    co_return GraphFailed{std::string(graph_unreachable) +
                          detail::http_error_text(request.error(), address)};
  request->follow_redirects = false;
  if (auto header = gantry_http::add_header(*request, "Authorization", "Bearer " + token, true);
      !header)
    co_return GraphFailed{std::string(graph_unreachable) +
                          detail::http_error_text(header.error(), address)};

  auto client = microsoft_http_client();
  auto sent = client.send(std::move(*request));
  auto reply = co_await std::move(sent);
  if (!reply) {
    auto* status = reply.error().get<gantry_http::HttpError::StatusWithMessage>();
    if (!status)
      co_return GraphFailed{std::string(graph_unreachable) +
                            detail::http_error_text(reply.error(), address)};
    if (status->status == 410) co_return GraphExpired{usable_location(status->headers)};
    auto check = graph_error_message(status->status, detail::status_body(*status));
    if (std::holds_alternative<GraphRefused>(check)) co_return GraphRefused{};
    if (auto* failed = std::get_if<GraphFailed>(&check)) co_return std::move(*failed);
    co_return GraphFailed{"Microsoft 365 answered " + std::to_string(status->status) + "."};
  }
  auto read = std::move(reply->body);
  auto bytes = co_await std::move(read);
  if (!bytes)
    co_return GraphFailed{std::string(graph_unreadable) +
                          detail::http_error_text(bytes.error(), address)};
  auto value = json::parse(gantry_http::utf8_lossy(bytes->view()));
  if (!value)
    co_return GraphFailed{std::string(graph_unreadable) +
                          detail::http_error_text("error decoding response body", address)};
  co_return GraphPage{std::move(*value)};
}

}  // namespace

GraphCheck graph_error_message(std::uint16_t status, std::string_view body) {
  if (status >= 200 && status <= 299) return std::monostate{};
  if (status == 401) return GraphRefused{};
  const std::string message = graph_message(body);
  if (status == 403)
    return GraphFailed{
        "Microsoft 365 didn't allow corvella to read this; your organization may need to approve "
        "it. (" +
        message + ")"};
  if (status == 404) return GraphFailed{"That file isn't there any more."};
  if (!message.empty()) return GraphFailed{"Microsoft 365 said: " + message};
  return GraphFailed{"Microsoft 365 answered " + std::to_string(status) + "."};
}

bool in_graph_base(std::string_view address) {
  auto base = graph_base();
  if (!base) return false;
  return address.size() > base->size() && address.starts_with(*base) &&
         address[base->size()] == '/';
}

asio::awaitable<GraphAnswer> graph_get(std::string token, std::string address) {
  auto base = graph_base();
  if (!base) co_return GraphFailed{base.error()};
  // Nothing is sent off the Graph base, so the token never goes to another host.
  if (!in_graph_base(address)) co_return GraphExpired{};
  auto page = get_page(std::move(token), address);
  auto answer = co_await detail::within_request_time(std::move(page));
  if (!answer)
    co_return GraphFailed{std::string(graph_unreachable) +
                          detail::http_error_text("error sending request", address)};
  co_return std::move(*answer);
}

std::string too_large_message(std::string_view name, std::uint64_t size) {
  const double mebibytes = static_cast<double>(size) / 1'048'576.0;
  const double limit = static_cast<double>(download_limit) / 1'048'576.0;
  return fmt::format("{} is {:.1f} MB; files can be at most {:.1f} MB.", name, mebibytes, limit);
}

std::string clean_file_name(std::string_view name) {
  std::string cleaned;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t start = at;
    const char32_t c = json::utf8::next_code_point(name, at);
    if (forbidden_in_names(c)) {
      cleaned += '_';
    } else if (c == 0xFFFD && name.substr(start, at - start) != json::utf8::replacement) {
      cleaned += json::utf8::replacement;  // bytes that are no UTF-8 stay no path of their own
    } else {
      cleaned.append(name.substr(start, at - start));
    }
  }
  while (!cleaned.empty() && (cleaned.back() == '.' || cleaned.back() == ' '))
    cleaned.pop_back();
  if (cleaned.empty()) return "file";
  return cleaned;
}

}  // namespace corvella::agent::microsoft
