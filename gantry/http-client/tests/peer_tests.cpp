// The TLS client against real servers on loopback.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "gantry/http/log.h"
#include "gantry/http/runtime.h"
#include "gantry/http_client/tls_client.h"
#include "json/json.h"
#include "peer.h"

namespace gantry_http_client {
namespace {

using gantry_http::Bytes;
using gantry_http::HttpClient;
using gantry_http::HttpError;
using gantry_http::HttpReply;
using gantry_http::Result;
using testing::certificates;
using testing::get;
using testing::Peer;
using testing::run;

// For tests that speak https to `tls_server` and expect it to be trusted.
TlsClientSettings trusting_test_ca() {
  TlsClientSettings settings;
  settings.extra_root_pem = certificates().ca_pem;
  settings.proxies = {};
  return settings;
}

// Does not know the test authority, so https to `tls_server` fails with it; some tests below count
// on that.
HttpClient plain_client() {
  TlsClientSettings settings;
  settings.proxies = {};
  return build_http_client(settings);
}

Peer plain_server() {
  return Peer::node("server.mjs");
}
Peer tls_server() {
  return Peer::node("server.mjs", {"--tls", certificates().cert_file(), certificates().key_file()});
}

// Moves the body out of the reply, so it can be read once for each reply. The reply must hold a
// value; a failed read comes back as text, to show up in the comparison.
std::string body_text(Result<HttpReply>& reply) {
  auto body = run(std::move(reply->body));
  return body ? body->to_string() : "(error) " + body.error().text();
}

// Sends the request to a URL that ends at /echo and returns the server's JSON account of what it
// received. A failed request throws, which fails the test with the error's text.
json::Value echo(const HttpClient& client, gantry_http::HttpRequest request) {
  auto reply = run(client.send(std::move(request)));
  if (!reply) throw std::runtime_error(reply.error().text());
  return *json::parse(body_text(reply));
}

// A list and not a map, so that repeated headers and their order stay visible.
std::vector<std::pair<std::string, std::string>> echoed_headers(const json::Value& echo) {
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& pair : echo["headers"])
    headers.emplace_back(pair[0], pair[1]);
  return headers;
}

// Gives the first value under exactly this name, and the tests ask in lower case. A header sent
// empty gives "", one not sent gives nullopt.
std::optional<std::string> echoed(const json::Value& echo, const std::string& name) {
  for (const auto& [n, v] : echoed_headers(echo)) {
    if (n == name) return v;
  }
  return std::nullopt;
}

// Outcomes other than a failing status come back in parentheses, so a mismatch prints what
// happened instead.
std::string status_message(Result<HttpReply>& reply) {
  if (reply) return "(success)";
  auto* status = reply.error().get<HttpError::StatusWithMessage>();
  return status ? status->message : "(" + reply.error().text() + ")";
}

TEST(TlsClient, sends_headers_as_given_with_only_accept_added) {
  auto server = plain_server();
  auto client = plain_client();
  auto request = *gantry_http::make_request("POST", server.url("/echo"), Bytes::copy("{\"q\":1}"));
  (void)gantry_http::add_header(request, "Content-Type", "application/json");
  (void)gantry_http::add_header(request, "X-Twice", "first");
  (void)gantry_http::add_header(request, "X-Twice", "second");
  (void)gantry_http::add_header(request, "X-Empty", "");
  auto seen = echo(client, std::move(request));
  EXPECT_EQ(seen["method"], "POST");
  EXPECT_EQ(seen["version"], "1.1");
  EXPECT_EQ(seen["body"], "{\"q\":1}");
  EXPECT_EQ(echoed(seen, "accept"), "*/*");
  // These three are headers an HTTP library might add by itself; the client must send none of
  // them.
  EXPECT_EQ(echoed(seen, "user-agent"), std::nullopt);
  EXPECT_EQ(echoed(seen, "accept-encoding"), std::nullopt);
  EXPECT_EQ(echoed(seen, "expect"), std::nullopt);
  // In libcurl's header lists a name with a colon and no value removes the header, so one that is
  // meant to be empty takes care to send.
  EXPECT_EQ(echoed(seen, "x-empty"), "");
  std::vector<std::string> twice;
  for (const auto& [name, value] : echoed_headers(seen)) {
    if (name == "x-twice") twice.push_back(value);
  }
  // Both values arrive apart and in the order they were added, neither joined nor replaced.
  EXPECT_EQ(twice, (std::vector<std::string>{"first", "second"}));

  // An Accept of the caller's own takes the place of the default.
  auto own_accept = get(server.url("/echo"));
  (void)gantry_http::add_header(own_accept, "Accept", "text/event-stream");
  EXPECT_EQ(echoed(echo(client, std::move(own_accept)), "accept"), "text/event-stream");
  auto bare = echo(client, *gantry_http::make_request("POST", server.url("/echo")));
  EXPECT_EQ(echoed(bare, "content-type"), std::nullopt) << "no form type is made up";
}

TEST(TlsClient, reuses_one_connection_for_requests_in_a_row) {
  auto server = plain_server();
  auto client = plain_client();
  // The server echoes who is calling. Equal values from two clients with different settings mean
  // that the second request went over the first one's connection.
  auto first = echo(client, get(server.url("/echo")));
  auto second = echo(build_http_client(trusting_test_ca()), get(server.url("/echo")));
  EXPECT_EQ(first["peer"], second["peer"]) << "both clients share the runtime's pool";
}

TEST(TlsClient, speaks_http2_when_the_server_offers_it) {
  auto server = tls_server();
  auto client = build_http_client(trusting_test_ca());
  auto seen = echo(client, get(server.url("/echo", true)));
  EXPECT_EQ(seen["version"], "2.0");
  EXPECT_EQ(echoed(seen, "accept"), "*/*");

  auto whole = run(client.send(get(server.url("/echo", true))));
  ASSERT_TRUE(whole);
  // The server saw 2.0 for the same URL above, so the version on a whole reply does not tell what
  // was spoken; the streamed reply below does.
  EXPECT_EQ(whole->version, gantry_http::Version::http11) << "a whole reply reports HTTP/1.1";
  auto streamed = run(client.send_streaming(get(server.url("/sse", true))));
  ASSERT_TRUE(streamed);
  EXPECT_EQ(streamed->version, gantry_http::Version::http2);
}

TEST(TlsClient, many_requests_at_once_share_the_pool) {
  auto server = tls_server();
  auto client = build_http_client(trusting_test_ca());
  // All 24 requests are started before the first is waited for, so they can overlap.
  std::vector<async::Task<Result<HttpReply>>> tasks;
  for (int i = 0; i < 24; ++i)
    tasks.push_back(gantry_http::start(client.send(get(server.url("/sse?events=5", true)))));
  for (auto& task : tasks) {
    auto reply = task.wait();
    // The outer result is the task's, the inner one the request's.
    ASSERT_TRUE(reply && *reply);
    EXPECT_EQ((*reply)->status, 200);
  }
}

TEST(TlsClient, verifies_servers_against_the_system_store_first) {
  auto server = tls_server();
  std::vector<std::string> warnings;
  std::mutex mutex;
  // The sink refers to this test's locals, so it is taken out again at the end, before they go.
  // The lock is there because a log call may come from another thread.
  gantry_http::set_log_sink(
      [&](gantry_http::LogLevel level, std::string_view target, std::string_view text) {
        std::lock_guard lock(mutex);
        if (level == gantry_http::LogLevel::warn)
          warnings.push_back(std::string(target) + ": " + std::string(text));
      });

  // A system store that holds the test authority: trusted, no warning.
  TlsClientSettings system;
  // Stands in for the system's store, with no extra root set, so trust can only come from this
  // file.
  system.system_roots_file = certificates().ca_file();
  system.proxies = {};
  auto trusted = run(build_http_client(system).send(get(server.url("/echo", true))));
  EXPECT_TRUE(trusted) << (trusted ? "" : trusted.error().text());
  EXPECT_TRUE(warnings.empty());

  // The default store does not know it.
  auto refused = run(plain_client().send(get(server.url("/echo", true))));
  ASSERT_FALSE(refused);
  // A certificate that does not verify is a client error, not a status, as no reply was received.
  EXPECT_TRUE(refused.error().is<HttpError::Client>()) << refused.error().text();

  // No readable system store: the built-in roots, which do not know it either, and one warning.
  TlsClientSettings missing;
  missing.system_roots_file = "/nonexistent/ca-bundle.crt";
  missing.proxies = {};
  auto fallback = build_http_client(missing);
  // Counted before any request is sent: the warning comes from building the client.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "gantry_http_client: the system's CA certificates could not be loaded (the system's "
            "certificate store could not be read: /nonexistent/ca-bundle.crt: No such file or "
            "directory), so gantry trusts its bundled Mozilla roots; install the system's CA "
            "certificates, or set SSL_CERT_FILE or SSL_CERT_DIR, to trust those instead");
  // Two requests, so that a warning repeated for each would show in the count below.
  EXPECT_FALSE(run(fallback.send(get(server.url("/echo", true)))));
  EXPECT_FALSE(run(fallback.send(get(server.url("/echo", true)))));
  EXPECT_EQ(warnings.size(), 1u) << "decided once per client";
  gantry_http::set_log_sink(nullptr);
}

TEST(TlsClient, without_any_roots_every_request_reports_the_client_unavailable) {
  TlsClientSettings none;
  // With the store unreadable and the built-in roots ruled out, no source of trust is left.
  // Building still returns a client, and the reason comes with each request.
  none.system_roots_file = "/nonexistent/ca-bundle.crt";
  none.builtin_roots_allowed = false;
  auto client = build_http_client(none);
  // The second round shows that the failure stays and is told in full again. The text names the
  // store and not a refused connection, so the request never got as far as connecting.
  for (int i = 0; i < 2; ++i) {
    auto reply = run(client.send(get("https://127.0.0.1:9/")));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().text(),
              "Http client unavailable: the process's built-in HTTP transport could not be built: "
              "the system's certificate store could not be read: /nonexistent/ca-bundle.crt: No "
              "such file or directory");
  }
}

TEST(TlsClient, follows_at_most_ten_redirects) {
  auto server = plain_server();
  auto client = plain_client();
  // The limit is inclusive: ten hops still end at /echo, while the eleventh below turns the whole
  // request into a client error.
  auto seen = echo(client, get(server.url("/redirect/10")));
  EXPECT_EQ(seen["url"], "/echo");
  auto too_many = run(client.send(get(server.url("/redirect/11"))));
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().text(), "Http client error: Maximum (10) redirects followed");
}

TEST(TlsClient, a_request_that_follows_no_redirect_gets_the_redirect_itself) {
  auto server = plain_server();
  auto client = plain_client();
  auto request = get(server.url("/redirect/1"));
  request.follow_redirects = false;
  request.keep_connection = false;
  auto reply = run(client.send(std::move(request)));
  // A redirect that is not followed is judged like other statuses outside 200 to 299, so the 302
  // arrives as an error with its body as the message.
  ASSERT_FALSE(reply);
  const auto* status = reply.error().get<HttpError::StatusWithMessage>();
  ASSERT_NE(status, nullptr) << reply.error().text();
  EXPECT_EQ(status->status, 302);
  EXPECT_EQ(status->message, "moved");
}

TEST(TlsClient, judges_statuses_and_keeps_the_failing_replys_headers) {
  auto server = plain_server();
  auto client = plain_client();
  // 299 is the upper edge of success and 204 has no body; both count as success.
  for (int status : {200, 204, 299}) {
    auto reply = run(client.send(get(server.url("/status/" + std::to_string(status)))));
    EXPECT_TRUE(reply) << status;
  }
  // 300 lies just outside the range, and without a Location to follow it is judged as a failure.
  for (int status : {300, 404, 500}) {
    auto reply =
        run(client.send(get(server.url("/status/" + std::to_string(status) + "?body=no"))));
    ASSERT_FALSE(reply) << status;
    EXPECT_EQ(reply.error().get<HttpError::StatusWithMessage>()->status, status);
  }
  auto limited = run(client.send(get(server.url("/status/429?body=slow%20down&retry-after=20"))));
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().text(),
            "Invalid status code 429 Too Many Requests with message: slow down");
  // Callers that wait before a retry read the header from the error, as there is no reply to take
  // it from.
  EXPECT_EQ(limited.error().get<HttpError::StatusWithMessage>()->headers.get("retry-after"), "20");
}

TEST(TlsClient, decodes_error_bodies_in_their_charset) {
  auto server = plain_server();
  auto client = plain_client();
  struct Case {
    std::string query;
    std::string message;
  };
  // The expected messages are UTF-8 whatever charset the reply had. An unknown charset name and a
  // missing Content-Type both fall back to UTF-8, under which the bytes of the latin1 sample that
  // are not valid become replacement characters.
  const std::vector<Case> cases = {
      {"sample=latin1&type=text/plain;%20charset=iso-8859-1", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"sample=sjis&type=text/plain;%20charset=Shift_JIS", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"sample=utf16&type=text/plain;%20charset=iso-8859-1", "hi \xE2\x9C\x93"},  // BOM wins
      {"sample=latin1&type=text/plain;%20charset=klingon", "caf\xEF\xBF\xBD \xEF\xBF\xBD"},
      {"sample=latin1", "caf\xEF\xBF\xBD \xEF\xBF\xBD"},  // no Content-Type: UTF-8
      {"sample=utf8&type=text/plain", "plain \xE2\x9C\x93"},
  };
  for (const auto& c : cases) {
    auto reply = run(client.send(get(server.url("/charset?" + c.query))));
    EXPECT_EQ(status_message(reply), c.message) << c.query;
  }
}

TEST(TlsClient, caps_error_bodies_at_64_kib) {
  auto server = plain_server();
  auto client = plain_client();
  const std::string note = "\n[Response body truncated after 64 KiB]";
  // A body of exactly 65536 bytes fits whole and gets no note; one byte more is cut and marked.
  auto exact = run(client.send(get(server.url("/sized?bytes=65536"))));
  EXPECT_EQ(status_message(exact), std::string(65536, 'e'));
  auto over = run(client.send(get(server.url("/sized?bytes=65537"))));
  EXPECT_EQ(status_message(over), std::string(65536, 'e') + note);
  // Ten MiB give the same message as one byte too many, so the size of the body does not show in
  // it.
  auto huge = run(client.send(get(server.url("/sized?bytes=10485760"))));
  EXPECT_EQ(status_message(huge), std::string(65536, 'e') + note);
  // The cut counts bytes, not characters. After 65535 bytes of "a" only the first byte of a longer
  // character fits, and decoding turns that remnant into one replacement character ahead of the
  // note.
  auto straddle = run(client.send(get(server.url("/sized?straddle=1"))));
  EXPECT_EQ(status_message(straddle), std::string(65535, 'a') + "\xEF\xBF\xBD" + note);
  auto empty = run(client.send(get(server.url("/status/500"))));
  EXPECT_EQ(status_message(empty), "");
}

TEST(TlsClient, a_broken_error_body_is_reported_in_its_message) {
  auto server = plain_server();
  auto client = plain_client();
  // With no byte of the body received, the message tells why the read failed; the status is kept
  // either way.
  auto nothing = run(client.send(get(server.url("/reset?status=502"))));
  EXPECT_TRUE(
      status_message(nothing).starts_with("failed to read error response body: transfer closed"))
      << status_message(nothing);
  // Once some of the body has arrived, that text is the message and the read failure is left out.
  auto some = run(client.send(get(server.url("/reset?status=502&partial=half%20a%20reason"))));
  EXPECT_EQ(status_message(some), "half a reason");
}

TEST(TlsClient, reports_connection_failures_as_client_errors) {
  auto client = plain_client();
  // Relies on nothing listening on this loopback port.
  auto refused = run(client.send(get("http://127.0.0.1:9/")));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("Http client error: ")) << refused.error().text();
  // `get` accepts this URL and the file URL below, since it dereferences the made request; they
  // fail only when sent.
  auto no_host = run(client.send(get("http:///nothing")));
  ASSERT_FALSE(no_host);
  EXPECT_TRUE(no_host.error().is<HttpError::Client>());
  // libcurl can read local files by such URLs, so the refusal keeps a request from turning into a
  // file read.
  auto other_scheme = run(client.send(get("file:///etc/passwd")));
  ASSERT_FALSE(other_scheme);
  EXPECT_TRUE(other_scheme.error().is<HttpError::Client>());
}

// A TLS failure is told in the TLS library's words, not by its error's number alone: here an
// https URL on a server that answers in plain HTTP.
TEST(TlsClient, a_tls_failure_names_its_reason) {
  auto server = plain_server();
  auto reply = run(plain_client().send(get(server.url("/echo", true))));
  ASSERT_FALSE(reply);
  // Searches for the reason within the text, as the words around it are not fixed here.
  EXPECT_NE(reply.error().text().find("SSL routines::wrong version number"), std::string::npos)
      << reply.error().text();
}

// Configuration files for the crypto library in a private folder, gone with the object: each
// declares an object by the short name `declared`, whose being known shows the file was read;
// `strict` also holds the system's TLS policy to TLS 1.3 and above. (libcurl sets each
// connection's highest version itself, over the policy's; the lowest it leaves be.)
struct CryptoConfigurations {
  static constexpr const char* declared = "corvellaConfigurationRead";
  std::filesystem::path dir;
  CryptoConfigurations() {
    char pattern[] = "/tmp/corvella-crypto-conf-XXXXXX";
    // Fills in the pattern in place, which is why it is a writable array.
    if (!::mkdtemp(pattern))
      throw std::runtime_error("cannot make a folder for the configurations");
    dir = pattern;
    // Goes last in both files: the keys after a section's heading belong to that section, so
    // `openssl_conf` has to stand before the first heading.
    const std::string oids = std::string("[oids]\n") + declared + " = 1.3.6.1.4.1.55555.7\n";
    std::ofstream(open()) << "openssl_conf = init\n[init]\noid_section = oids\n" << oids;
    // The policy is reached by a chain of names: `init` points to `ssl`, whose `system_default`
    // points to `policy`, which sets the lowest version.
    std::ofstream(strict()) << "openssl_conf = init\n[init]\noid_section = oids\n"
                               "ssl_conf = ssl\n[ssl]\nsystem_default = policy\n"
                               "[policy]\nMinProtocol = TLSv1.3\n"
                            << oids;
  }
  ~CryptoConfigurations() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  // Gives only the path; the constructor has already written the file.
  std::string open() const { return (dir / "open.cnf").string(); }
  std::string strict() const { return (dir / "strict.cnf").string(); }
};

// GETs of `urls` in turn by a new process whose crypto library reads `configuration`: a line
// for each, "<status or failure> <whether the configuration's object is known by then>".
std::vector<std::string> requests_in_a_new_process(const std::string& configuration,
                                                   const std::vector<std::string>& urls,
                                                   bool crypto_first = false) {
  // The variable is set in the shell command, so this process's own environment stays as it is.
  // The single quotes keep characters such as "?" and "&" in a URL from the shell; no argument may
  // hold a single quote itself.
  std::string command = "OPENSSL_CONF='" + configuration +
                        "' '" GANTRY_HTTP_CLIENT_REQUEST_TOOL "' " +
                        (crypto_first ? "--crypto-first '" : "'") + certificates().ca_file() +
                        "' " + CryptoConfigurations::declared;
  for (const std::string& url : urls)
    command += " '" + url + "'";
  // Error output is folded in, so a crash or complaint shows up as lines the callers do not
  // expect.
  std::FILE* out = ::popen((command + " 2>&1").c_str(), "r");
  if (!out) throw std::runtime_error("cannot start " + command);
  std::string text;
  char chunk[4096];
  // Reads to the end of the output, which comes when the tool exits.
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, out))
    text.append(chunk, n);
  ::pclose(out);
  std::vector<std::string> lines;
  std::istringstream split(text);
  for (std::string line; std::getline(split, line);)
    lines.push_back(line);
  return lines;
}

// The crypto library's configuration file holds the system's TLS policy, which every TLS
// connection keeps to: one made by an https URL, and one to which a plain http URL is
// redirected (the first TLS in its process either way). The policy here refuses the TLS 1.2
// the server keeps to; without it the same requests succeed.
TEST(TlsConfiguration, the_systems_tls_policy_holds_for_https_urls_and_redirects_to_them) {
  const CryptoConfigurations configurations;
  auto tls12 = Peer::node("server.mjs", {"--tls", certificates().cert_file(),
                                         certificates().key_file(), "--tls12-only"});
  auto plain = plain_server();
  const std::string direct = tls12.url("/echo", true);
  // Starts in plain http, so TLS is first needed in the middle of a request, after the redirect.
  const std::string redirected = plain.url("/redirect-to?url=" + direct);
  struct Case {
    std::string configuration;
    std::string url;
    bool refused;
  };
  // The open file runs through the same two routes as a control: a refusal under the strict one
  // then comes from the policy and not from the redirect or the certificate.
  const Case cases[] = {
      {configurations.open(), direct, false},
      {configurations.strict(), direct, true},
      {configurations.open(), redirected, false},
      {configurations.strict(), redirected, true},
  };
  for (const Case& c : cases) {
    // A process for each case, since the library's settings last as long as the process that read
    // them.
    const auto lines = requests_in_a_new_process(c.configuration, {c.url});
    ASSERT_EQ(lines.size(), 1u) << c.url;
    if (c.refused) {
      // The reason is checked as well, so that a failure of another kind does not pass for the
      // policy's refusal.
      EXPECT_TRUE(lines[0].starts_with("failed: ") &&
                  lines[0].find("protocol version") != std::string::npos)
          << c.configuration << " " << c.url << ": " << lines[0];
    } else {
      EXPECT_TRUE(lines[0].starts_with("200 "))
          << c.configuration << " " << c.url << ": " << lines[0];
    }
  }
}

// libcurl's set-up leaves the configuration file unread; the first transfer that may speak TLS
// reads it, so a process whose requests are all plain http never does. A process that had the
// crypto library before the client's set-up keeps the library's own set-up, which reads it.
TEST(TlsConfiguration, the_configuration_waits_for_tls_unless_the_process_had_the_library_before) {
  const CryptoConfigurations configurations;
  auto plain = plain_server();
  auto tls = tls_server();
  struct Case {
    bool crypto_first;
    std::vector<std::string> urls;
    std::vector<std::string> lines;
  };
  // In the first case the second plain request shows that it is TLS, and not merely a further
  // transfer, that turns "unknown" into "known". In the other case the object is known from the
  // first plain request on.
  const Case cases[] = {
      {false,
       {plain.url("/echo"), plain.url("/echo"), tls.url("/echo", true)},
       {"200 unknown", "200 unknown", "200 known"}},
      {true, {plain.url("/echo"), tls.url("/echo", true)}, {"200 known", "200 known"}},
  };
  for (const Case& c : cases) {
    // Compares whole lists, so a missing or extra line fails too.
    EXPECT_EQ(requests_in_a_new_process(configurations.open(), c.urls, c.crypto_first), c.lines)
        << (c.crypto_first ? "the crypto library first" : "the client first");
  }
}

TEST(TlsClient, sends_multipart_forms) {
  auto server = plain_server();
  auto client = plain_client();
  gantry_http::MultipartForm form;
  // A text part carries neither file name nor type: the expected body below has only its name, so
  // even the malformed type given here does no harm.
  form.parts.push_back({"purpose", std::string("assistants"), std::string("ignored.txt"),
                        std::string("not/a type")});
  // The quotes in the file name would end the quoted value early; they are sent as %22.
  form.parts.push_back(
      {"file", Bytes::copy("line 1\n"), std::string("notes \"a\".txt"), std::string("text/plain")});
  form.parts.push_back({"file", Bytes::copy("second"), std::nullopt, std::nullopt});
  form.parts.push_back({"note", std::string_view("static"), std::nullopt, std::nullopt});
  auto seen =
      echo(client, *gantry_http::make_request("POST", server.url("/echo"), std::move(form)));
  const std::string type = *echoed(seen, "content-type");
  ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
  // The header has its first "=" right before the boundary, so all that follows is the boundary.
  const std::string boundary = type.substr(type.find('=') + 1);
  ASSERT_EQ(boundary.size(), 67u);
  // The announced length must match the body as the server received it.
  EXPECT_EQ(echoed(seen, "content-length"), std::to_string(seen["body"].get<std::string>().size()));
  // Parts stand in the order they were added, two of them under the same name. Each ends with CRLF
  // before the next delimiter, and the last delimiter closes with two more dashes.
  const std::string expected =
      "--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"purpose\"\r\n\r\nassistants\r\n"
      "--" +
      boundary +
      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"notes %22a%22.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\nline 1\n\r\n"
      "--" +
      boundary +
      "\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nsecond\r\n"
      "--" +
      boundary +
      "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nstatic\r\n"
      "--" +
      boundary + "--\r\n";
  EXPECT_EQ(seen["body"], expected);
}

TEST(TlsClient, refuses_a_shared_part_with_an_unusable_content_type_before_sending) {
  auto client = plain_client();
  gantry_http::MultipartForm form;
  // A usable type first, so the error has to single out the second part.
  form.parts.push_back({"a", Bytes::copy("x"), std::nullopt, std::string("text/plain")});
  form.parts.push_back({"b", Bytes::copy("y"), std::nullopt, std::string("textplain")});
  auto reply =
      run(client.send(*gantry_http::make_request("POST", "http://127.0.0.1:9/", std::move(form))));
  // Nothing is expected to listen at the URL, and the error speaks of the part, not of a
  // connection: the form is checked first.
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text(),
            "Http client error: multipart part b has an unusable content type textplain: invalid "
            "MIME type");
  // The client error wraps a cause of its own, whose debug form keeps the part's name and its type
  // as separate fields.
  const auto* inner = reply.error().get<HttpError::Client>()->error.get();
  EXPECT_EQ(inner->debug(),
            "InvalidPartContentType { part: \"b\", content_type: \"textplain\", source: invalid "
            "MIME type }");
}

TEST(TlsClient, goes_through_proxies_unless_no_proxy_says_otherwise) {
  auto server = plain_server();
  auto tls = tls_server();
  auto proxy = Peer::node("proxy.mjs");
  TlsClientSettings settings = trusting_test_ca();
  // The settings are read through a lookup function, so the test can name a proxy without touching
  // the process's environment. Other variables count as unset.
  settings.proxies =
      ProxySettings::from_environment([&](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "HTTP_PROXY" || std::string(name) == "HTTPS_PROXY") {
          return "127.0.0.1:" + std::to_string(proxy.port());
        }
        return std::nullopt;
      });
  auto client = build_http_client(settings);
  auto via = run(client.send(get(server.url("/echo"))));
  ASSERT_TRUE(via);
  EXPECT_EQ(via->headers.get("via"), "corvella-test-proxy");
  // The proxy prints a line for each request, read here in the order sent. For plain http it is
  // asked for the whole URL.
  EXPECT_EQ(proxy.read_line(), "GET " + server.url("/echo"));

  auto tunnelled = run(client.send(get(tls.url("/echo", true))));
  ASSERT_TRUE(tunnelled) << tunnelled.error().text();
  // For https the proxy only learns host and port; the TLS session runs through the tunnel to the
  // server, whose certificate still has to verify.
  EXPECT_EQ(proxy.read_line(), "CONNECT 127.0.0.1:" + std::to_string(tls.port()));

  // The address range covers the server's 127.0.0.1. A new client is built because the change is
  // made to the settings, not to the client above.
  settings.proxies.no_proxy = "localhost, 127.0.0.0/8";
  auto direct = run(build_http_client(settings).send(get(server.url("/echo"))));
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->headers.get("via"), std::nullopt);
}

TEST(TlsClient, a_whole_reply_body_can_be_read_later_from_another_thread) {
  auto server = plain_server();
  auto client = plain_client();
  // A result cannot be empty, so it starts as an error that the thread overwrites.
  Result<HttpReply> reply = std::unexpected(HttpError(HttpError::StreamEnded{}));
  std::thread([&] {
    // The thread that sent the request is gone before the body is asked for, so the body must not
    // depend on it.
    reply = *gantry_http::start(client.send(get(server.url("/sse?events=2")))).wait();
  }).join();
  ASSERT_TRUE(reply);
  Result<Bytes> body = std::unexpected(HttpError(HttpError::StreamEnded{}));
  std::thread([&] { body = *gantry_http::start(std::move(reply->body)).wait(); }).join();
  ASSERT_TRUE(body);
  EXPECT_EQ(body->view(), "data: {\"n\":0}\n\ndata: {\"n\":1}\n\n");
}

TEST(TlsClient, a_streamed_reply_with_trailers_yields_data_then_the_end) {
  for (bool tls : {false, true}) {
    auto server = tls ? tls_server() : plain_server();
    auto client = build_http_client(trusting_test_ca());
    auto reply = run(client.send_streaming(get(server.url("/trailers", tls))));
    ASSERT_TRUE(reply);
    std::string body;
    for (;;) {
      auto chunk = run(reply->body->next());
      // An empty item is the regular end; a failure would come as an item holding an error, which
      // the next check catches.
      if (!chunk) break;
      ASSERT_TRUE(*chunk);
      body += (*chunk)->view();
    }
    EXPECT_EQ(body, "data: one\n\ndata: two\n\n");
    // The trailer arrives after the body and is not added to the headers, which were complete when
    // the reply opened.
    EXPECT_EQ(reply->headers.get("x-checksum"), std::nullopt);
  }
}

// The sockets of this process above 2, each with whether it is close-on-exec.
std::map<int, bool> own_sockets() {
  std::map<int, bool> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    if (fd <= 2) continue;
    // On Linux the link of a socket reads "socket:[number]". A link that can't be read gives an
    // empty path and is passed over, as are files, pipes and the folder being listed.
    if (!std::filesystem::read_symlink(entry.path(), error).string().starts_with("socket:"))
      continue;
    const int flags = ::fcntl(fd, F_GETFD);
    // A descriptor closed since the listing fails the query and is left out.
    if (flags >= 0) found[fd] = (flags & FD_CLOEXEC) != 0;
  }
  return found;
}
// What the process was started with (its starter's, not the client's), taken before main.
const std::map<int, bool> started_with = own_sockets();

// Every socket the client holds while a reply streams (its connections, libcurl's wake-up pair)
// is close-on-exec, so that a child started on another thread meanwhile never holds one.
TEST(TlsClient, the_sockets_it_holds_while_a_reply_streams_are_close_on_exec) {
  auto server = plain_server();
  auto client = plain_client();
  auto reply = run(client.send_streaming(get(server.url("/sse?events=3"))));
  ASSERT_TRUE(reply);
  std::size_t made = 0;
  for (const auto& [fd, close_on_exec] : own_sockets()) {
    // Sockets inherited from the starter may lack the flag through no doing of the client.
    if (started_with.contains(fd)) continue;
    ++made;
    EXPECT_TRUE(close_on_exec) << "socket " << fd << " is not close-on-exec";
  }
  // Without this the loop above would pass with nothing checked.
  EXPECT_GE(made, 1u) << "the streaming reply holds no socket";
  // Reads the reply to its end before the server is stopped.
  while (auto chunk = run(reply->body->next()))
    ASSERT_TRUE(*chunk);
}

}  // namespace
}  // namespace gantry_http_client
