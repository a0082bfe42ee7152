// How the process opens libcurl and what comes with it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/pemerr.h>
#include <sched.h>

#include <chrono>
#include <string>
#include <thread>

#include "gantry/http_client/library_order.h"
#include "gantry/http_client/tls_client.h"
#include "transfer.h"

extern "C" int _gnutls_global_init_skip();

namespace {

// gnutls, which libcurl brings along, asks the process's global scope whether to skip its
// set-up at load: the loader must find the program's answer there, and that answer must be yes.
TEST(CurlLibrary, gnutls_loaded_under_libcurl_finds_the_program_telling_it_to_skip_its_set_up) {
  void* found = ::dlsym(RTLD_DEFAULT, "_gnutls_global_init_skip");
  ASSERT_NE(found, nullptr) << "the program does not export _gnutls_global_init_skip";
  EXPECT_EQ(found, reinterpret_cast<void*>(&_gnutls_global_init_skip));
  EXPECT_EQ(_gnutls_global_init_skip(), 1);
}

// libcurl's set-up leaves the crypto library's error texts out; the first transfer that may
// speak TLS loads them, so that its failures read in words.
TEST(CurlLibrary, the_crypto_librarys_error_texts_come_with_the_first_tls_transfer) {
  gantry_http_client::detail::init_curl();
  const std::string crypto = "libcrypto.so." + std::to_string(OPENSSL_VERSION_MAJOR);
  void* library = ::dlopen(crypto.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << "libcurl's set-up did not bring " << crypto;
  auto reason =
      reinterpret_cast<const char* (*)(unsigned long)>(::dlsym(library, "ERR_reason_error_string"));
  ASSERT_NE(reason, nullptr);
  const unsigned long no_start_line = ERR_PACK(ERR_LIB_PEM, 0, PEM_R_NO_START_LINE);
  EXPECT_EQ(reason(no_start_line), nullptr) << "loaded by the set-up";
  gantry_http_client::detail::prepare_tls();
  ASSERT_NE(reason(no_start_line), nullptr);
  EXPECT_STREQ(reason(no_start_line), "no start line");
  ::dlclose(library);
}

// The crypto library's error texts are loaded for the transfers that may open a TLS connection,
// and only for them: a wrong answer leaves the texts out where a failure needs them, or loads
// them in a process that speaks only plain HTTP.
TEST(CurlLibrary, a_transfer_may_use_tls_unless_its_url_and_its_proxy_are_plain_http) {
  struct Case {
    const char* url;
    const char* proxy;
    bool tls;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/v1/", "", false},
      {"HTTP://example.com/", "", false},
      {"https://example.com/", "", true},
      {"HTTPS://example.com/", "", true},
      {"http://example.com/", "http://proxy:3128", false},
      {"http://example.com/", "proxy:3128", false},
      {"http://example.com/", "https://proxy:3128", true},
      {"http://example.com/", "socks5h://proxy:1080", true},
      {"https://example.com/", "http://proxy:3128", true},
      {"http:", "", true},
  };
  for (const Case& c : cases) {
    gantry_http_client::detail::TransferSpec spec;
    spec.url = c.url;
    spec.proxy = c.proxy;
    EXPECT_EQ(gantry_http_client::detail::may_use_tls(spec), c.tls) << c.url << " via " << c.proxy;
  }
}

// The load on its own thread: the caller keeps the processors it may run on, and libcurl comes
// with every library it names (opened before it, one at a time).
TEST(CurlLibrary, the_background_load_brings_libcurl_and_what_it_names_and_leaves_the_caller_be) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  gantry_http_client::load_http_library_in_background();
  cpu_set_t after;
  ASSERT_EQ(::sched_getaffinity(0, sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&before, &after));

  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  void* curl = nullptr;
  while (!(curl = ::dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD)) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(curl, nullptr) << "libcurl was not loaded";
  const auto file = gantry_http_client::find_library("libcurl.so.4",
                                                     gantry_http_client::loaded_library_folders());
  ASSERT_TRUE(file.has_value());
  const auto names = gantry_http_client::read_needs(*file).names;
  EXPECT_FALSE(names.empty());
  for (const std::string& name : names) {
    void* needed = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(needed, nullptr) << name;
    if (needed) ::dlclose(needed);
  }
  ::dlclose(curl);
}

}  // namespace
