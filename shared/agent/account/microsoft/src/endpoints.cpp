// The Microsoft side's settings and its HTTP client.
#include "agent/account/microsoft/endpoints.h"

#include <cstdlib>

#include <fmt/format.h>

#include "gantry/http_client/tls_client.h"
#include "microsoft_internal.h"

namespace corvella::agent::microsoft {
namespace {

std::string setting(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::string(fallback);
  return value;
}

std::string without_trailing_slashes(std::string address) {
  while (!address.empty() && address.back() == '/')
    address.pop_back();
  return address;
}

bool starts_with_ascii_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The host of an http address: the authority up to its port, brackets kept for IPv6.
std::string_view http_host(std::string_view address) {
  std::string_view rest = address.substr(std::string_view("http://").size());
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.find('@') != std::string_view::npos) return {};  // no user information
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    return close == std::string_view::npos ? std::string_view() : rest.substr(0, close + 1);
  }
  return rest.substr(0, rest.find(':'));
}

std::expected<std::string, std::string> checked(const char* name, std::string address) {
  if (secure_address(address)) return without_trailing_slashes(std::move(address));
  return std::unexpected("Microsoft 365 is reached only over https, so " + std::string(name) +
                         " can't be " + address + ".");
}

}  // namespace

std::string microsoft_client_id() {
  return setting("CORVELLA_MS_CLIENT_ID", builtin_client_id);
}

std::expected<std::string, std::string> microsoft_authority() {
  return checked("CORVELLA_MS_AUTHORITY", setting("CORVELLA_MS_AUTHORITY", default_authority));
}

std::expected<std::string, std::string> graph_base() {
  auto origin = checked("CORVELLA_GRAPH_URL", setting("CORVELLA_GRAPH_URL", default_graph_origin));
  if (!origin) return origin;
  return *origin + "/v1.0";
}

bool secure_address(std::string_view address) {
  if (starts_with_ascii_case(address, "https://"))
    return address.size() > std::string_view("https://").size();
  if (!starts_with_ascii_case(address, "http://")) return false;
  const std::string_view host = http_host(address);
  return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

gantry_http::HttpClient microsoft_http_client() {
  // One client for the process; its pool is the process's TLS client.
  static const gantry_http::HttpClient client = gantry_http_client::default_http_client();
  return client;
}

}  // namespace corvella::agent::microsoft

namespace corvella::agent::microsoft::detail {
namespace {

std::string_view error_kind(const gantry_http::HttpError& error) {
  using E = gantry_http::HttpError;
  if (error.is<E::Protocol>() || error.is<E::InvalidHeaderValue>()) return "builder error";
  if (auto* status = error.get<E::StatusWithMessage>())
    return status->status >= 500 ? "HTTP status server error" : "HTTP status client error";
  if (error.is<E::InvalidContentType>()) return "error decoding response body";
  if (error.is<E::StreamEnded>()) return "request or response body error";
  return "error sending request";
}

}  // namespace

std::string_view without_query(std::string_view url) {
  return url.substr(0, url.find_first_of("?#"));
}

std::string http_error_text(std::string_view kind, std::string_view url) {
  return fmt::format("{} for url ({})", kind, without_query(url));
}

std::string http_error_text(const gantry_http::HttpError& error, std::string_view url) {
  if (auto* status = error.get<gantry_http::HttpError::StatusWithMessage>())
    return fmt::format("{} ({}) for url ({})", error_kind(error),
                       gantry_http::status_text(status->status), without_query(url));
  return http_error_text(error_kind(error), url);
}

std::string status_body(const gantry_http::HttpError::StatusWithMessage& status) {
  std::string_view body = status.message;
  if (body.ends_with(gantry_http_client::truncation_note))
    body.remove_suffix(gantry_http_client::truncation_note.size());
  return std::string(body);
}

}  // namespace corvella::agent::microsoft::detail
