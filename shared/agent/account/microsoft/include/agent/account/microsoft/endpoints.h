// Where the Microsoft side sends its requests, and the one HTTP client it sends them with.
//
// Three settings, read afresh at every use: `CORVELLA_MS_CLIENT_ID` (the application id; empty or
// unset gives the built-in one), `CORVELLA_MS_AUTHORITY` (the identity platform's v2.0 endpoints
// for the tenant "common") and `CORVELLA_GRAPH_URL` (Microsoft Graph's origin; the Graph base is
// it followed by "/v1.0"). Sign-ins and tokens travel only over TLS: the authority and the Graph
// origin must be https addresses, or http to this computer (127.0.0.1, ::1, localhost) for the
// stand-in servers of the tests; any other address is refused before anything is sent.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "gantry/http/client.h"

namespace corvella::agent::microsoft {

inline constexpr std::string_view builtin_client_id = "5f1c3e0a-8d2b-4c7e-9a61-2b4d8e7f3c10";
inline constexpr std::string_view default_authority =
    "https://login.microsoftonline.com/common/oauth2/v2.0";
inline constexpr std::string_view default_graph_origin = "https://graph.microsoft.com";

// The five scopes in their order, one text.
inline constexpr std::string_view microsoft_scope =
    "Files.Read.All offline_access openid profile User.Read";
// The tenant the identity platform gives personal Microsoft accounts.
inline constexpr std::string_view personal_tenant = "9188040d-6c67-4c5b-b112-36a304b66dad";

std::string microsoft_client_id();

// The authority without a trailing slash, or why it may not be used (a sentence for the user).
std::expected<std::string, std::string> microsoft_authority();
// The Graph base ("<origin>/v1.0"), or why it may not be used.
std::expected<std::string, std::string> graph_base();

// Whether an address may carry a sign-in or a token: https, or http to a loopback host.
bool secure_address(std::string_view address);

// The client of every request to the identity platform and to Graph, shared by all threads. Each
// request sets `follow_redirects` false (a login never follows a redirect on its own) and is
// bounded to `microsoft_request_timeout` as a whole, body included.
gantry_http::HttpClient microsoft_http_client();

inline constexpr auto microsoft_request_timeout = std::chrono::seconds(120);

}  // namespace corvella::agent::microsoft
