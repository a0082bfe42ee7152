// The Microsoft 365 sign-in: the authorization code flow with PKCE (S256) in the user's browser,
// as a public client, redirected to a loopback listener on this computer.
//
// `start_microsoft_sign_in` runs on PowerPoint's UI thread inside the pane's command: it binds
// the listener, shows "Finish signing in in your browser…", opens the authorization request and
// starts the thread "corvella-microsoft-sign-in". That worker waits for the redirect, redeems the
// code, reads who signed in from the ID token, saves the account and stores the outcome in
// `MicrosoftState`, unless a newer sign-in or a sign-out has taken over meanwhile.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "agent/account/loopback.h"
#include "agent/account/microsoft/microsoft_state.h"

namespace corvella::agent::microsoft {

// Opens an address in the user's default browser (the pane's `open_link` with its window).
using OpenLink = std::function<void(std::string_view address)>;

void start_microsoft_sign_in(const OpenLink& open_link);

// What the start hands its worker, which owns it; dropping it closes the listener's sockets.
struct PendingMicrosoftSignIn {
  std::string authorize_url;  // the request opened in the browser
  std::string client_id;      // read once at the start
  std::string redirect_uri;   // "http://localhost:<port>"
  std::unique_ptr<account::LoopbackListener> listener;
  std::uint64_t attempt = 0;  // `MicrosoftState::attempt` right after the start raised it
  account::ListenLimits limits;
};

// The start's first half: logs, binds the listener, builds the request and records the sign-in
// in `MicrosoftState` (or why it could not start), then wakes the pane.
std::optional<PendingMicrosoftSignIn> begin_microsoft_sign_in();

// The worker: waits for the redirect, redeems the code, saves the account and stores the outcome
// unless `attempt` has moved on.
asio::awaitable<void> microsoft_sign_in(PendingMicrosoftSignIn pending);

// The authorization request's query, its pairs in their fixed order.
std::string authorize_query(std::string_view client_id, std::string_view redirect_uri,
                            std::string_view state, std::string_view challenge);

// The account an ID token's payload names, with the refresh token of the answer; nothing when
// the token has no payload or it does not read as JSON.
std::optional<Account> account_from_id_token(std::string_view id_token, std::string refresh);

}  // namespace corvella::agent::microsoft
