/*
 * Checks how proxy settings are read from environment variables and how a URL's scheme and host
 * then decide which proxy it gets. Two tests build the settings from a map that answers the
 * variable lookups; the last matches hosts against a no-proxy list directly.
 */
#include <gtest/gtest.h>

#include <map>

#include "gantry/http_client/tls_client.h"

namespace gantry_http_client {
namespace {

// A name missing from the map gives nullopt, while one mapped to "" is passed on as set but empty,
// so tests can tell the two apart.
ProxySettings from(std::map<std::string, std::string> env) {
  return ProxySettings::from_environment([env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

TEST(ProxySettings, reads_the_environment_with_upper_case_first) {
  auto all = from({{"ALL_PROXY", "socks5h://10.0.0.1:1080"}, {"all_proxy", "http://ignored:1"}});
  EXPECT_EQ(all.http, "socks5h://10.0.0.1:1080");
  EXPECT_EQ(all.https, "socks5h://10.0.0.1:1080");

  // The all-schemes value is only a fallback: each scheme's own variable wins over it, in either
  // case.
  auto specific = from({{"all_proxy", "http://all:1"},
                        {"http_proxy", "proxy:3128"},
                        {"HTTPS_PROXY", "http://secure:8443"}});
  EXPECT_EQ(specific.http, "http://proxy:3128") << "a bare host:port is an http proxy";
  EXPECT_EQ(specific.https, "http://secure:8443");

  // CGI servers pass a request's Proxy header on as HTTP_PROXY, so with REQUEST_METHOD set the
  // variable may come from the client.
  auto cgi = from({{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://from-a-header:1"}});
  EXPECT_EQ(cgi.http, std::nullopt) << "HTTP_PROXY is not trusted under CGI";

  // An empty upper-case value does not hide the lower-case one, and a proxy URL with an ftp scheme
  // is dropped.
  auto unusable =
      from({{"HTTP_PROXY", ""}, {"http_proxy", "http://lower:2"}, {"HTTPS_PROXY", "ftp://x"}});
  EXPECT_EQ(unusable.http, "http://lower:2");
  EXPECT_EQ(unusable.https, std::nullopt);

  EXPECT_EQ(from({{"no_proxy", "a,b"}}).no_proxy, "a,b");
}

TEST(ProxySettings, choose_by_scheme_and_no_proxy) {
  auto settings = from({{"HTTP_PROXY", "http://p:1"},
                        {"HTTPS_PROXY", "http://s:2"},
                        {"NO_PROXY", "internal.test, .corp.test,10.0.0.0/8,::1"}});
  EXPECT_EQ(settings.proxy_for("http://example.test/x"), "http://p:1");
  EXPECT_EQ(settings.proxy_for("https://user:pw@example.test:8443/x"), "http://s:2");
  EXPECT_EQ(settings.proxy_for("https://internal.test/"), "");
  EXPECT_EQ(settings.proxy_for("https://api.internal.test/"), "");
  // A suffix counts only after a dot, so "notinternal.test" still goes through the proxy.
  EXPECT_EQ(settings.proxy_for("https://notinternal.test/"), "http://s:2");
  EXPECT_EQ(settings.proxy_for("http://deep.corp.test/"), "");
  EXPECT_EQ(settings.proxy_for("http://10.1.2.3:80/"), "");
  EXPECT_EQ(settings.proxy_for("http://11.1.2.3/"), "http://p:1");
  // The URL's brackets and port must be removed before the host can equal "::1".
  EXPECT_EQ(settings.proxy_for("http://[::1]:8080/"), "");
  // No entry lists this host; the result is empty because the scheme is neither http nor https.
  EXPECT_EQ(settings.proxy_for("ftp://example.test/"), "");
}

TEST(NoProxy, matches_hosts_domains_networks_and_star) {
  EXPECT_TRUE(no_proxy_matches("*", "anything.test"));
  EXPECT_TRUE(no_proxy_matches("localhost,127.0.0.1", "127.0.0.1"));
  EXPECT_TRUE(no_proxy_matches("Example.TEST", "example.test"));
  EXPECT_TRUE(no_proxy_matches("192.168.0.0/16", "192.168.40.2"));
  // A /16 covers the first two octets, and 169 differs from 168 in the second.
  EXPECT_FALSE(no_proxy_matches("192.168.0.0/16", "192.169.0.1"));
  EXPECT_FALSE(no_proxy_matches("", "example.test"));
  EXPECT_FALSE(no_proxy_matches("example.test", "badexample.test"));
}

}  // namespace
}  // namespace gantry_http_client
