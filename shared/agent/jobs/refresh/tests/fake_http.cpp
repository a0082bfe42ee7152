/*
 * Points the refresh jobs' HTTP client at a shared fake while the guard lives, and clears the
 * override afterwards.
 */
#include "fake_http.h"

#include "agent/jobs/gateway.h"

namespace corvella::agent::jobs::testing {

FakeHttpInstalled::FakeHttpInstalled() {
  set_refresh_client_for_tests([http = http] { return gantry_http::HttpClient({}, http); });
}

FakeHttpInstalled::~FakeHttpInstalled() {
  set_refresh_client_for_tests({});
}

}  // namespace corvella::agent::jobs::testing
