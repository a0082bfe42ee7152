// The steps that sign in through the pane as a user does (--pane-press, --pane-browse,
// --pane-wait): a click on a control found by its name or text, the user's browser on the address
// the add-in opened through the shell, and a wait in real time for the account line the pane
// shows.
//
//   hostsim_app --pane --pane-press account_button --pane-press "Sign in"
//               --pane-browse forged --pane-wait "Ada"
//   hostsim: browser opened http://127.0.0.1:40123/desktop/sign-in
//   hostsim: browser sent a forged redirect: 404
//   hostsim: browser page (200): You're signed in to corvella. You can close this tab and ...
//   hostsim: pane account: Ada (ada@example.com); Microsoft 365: signed out
//
// The browser only goes to this computer (127.0.0.1 and localhost): the stand-ins of the
// maker's service and of the identity platform, and the add-in's listener.
#pragma once

#include <string>

#include "desktop/win32.h"
#include "pane_steps.h"

namespace hostsim_app {

// The pane's account line: the Corvella account as the account panel shows it (the name and
// its detail, the sign-in notice, whether a sign-in is under way) and the Microsoft 365
// connection as the composer's "@" menu shows it.
std::string pane_account_line(HWND window);

// Carries out a press, pick, browse or wait step on the pane window; false (printed) when it could
// not: no such item shown, no new address opened within 10 s, a browser that did not reach the
// page, a wait that ran out.
bool run_account_step(HWND window, double scale, const PaneStep& step);

}  // namespace hostsim_app
