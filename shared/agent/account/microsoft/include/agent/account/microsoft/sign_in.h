// The Microsoft 365 sign-in: the authorization code flow with PKCE (S256) in the user's browser,
// as a public client, redirected to a loopback listener on this computer.
//
// `start_microsoft_sign_in` runs on PowerPoint's UI thread inside the pane's command: it binds
// the listener, shows "Finish signing in in your browser…", opens the authorization request and
// starts the thread "corvella-microsoft-sign-in". That worker waits for the redirect, redeems the
// code, reads who signed in from the ID token, saves the account and stores the outcome in
// `MicrosoftState`, unless a newer sign-in or a sign-out has taken over meanwhile.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/account/microsoft/microsoft_state.h"
#include "json/json.h"

namespace corvella::agent::microsoft {

// Opens an address in the user's default browser (the pane's `open_link` with its window).
using OpenLink = std::function<void(std::string_view address)>;

void start_microsoft_sign_in(const OpenLink& open_link);

// The account an ID token's payload names, with the refresh token of the answer; nothing when
// the token has no payload or it does not read as JSON.
std::optional<Account> account_from_id_token(std::string_view id_token, std::string refresh);

}  // namespace corvella::agent::microsoft
