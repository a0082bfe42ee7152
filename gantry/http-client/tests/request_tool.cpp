// Requests made by a process of their own, for the tests that need the crypto library as it is
// when a process first sets it up: the file OPENSSL_CONF names is read at most once in a process,
// and a test process has long since made other requests.
//
//   gantry_http_client_request_tool [--crypto-first] CA_FILE NAME URL...
//
// With --crypto-first the crypto library is opened before the client, as a process that links
// it has it.
// Sends a GET to each URL in turn, trusting the authority in CA_FILE too, and prints one line for
// each: the reply's status or "failed: " and the error, then " known" or " unknown": whether the
// crypto library knows an object by the short name NAME once the request is done (a test's
// configuration file declares one, so that its reading can be seen without TLS).
#include <dlfcn.h>
#include <openssl/opensslv.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "gantry/http_client/tls_client.h"
#include "peer.h"

namespace {

bool crypto_knows(const char* name) {
  const std::string crypto = "libcrypto.so." + std::to_string(OPENSSL_VERSION_MAJOR);
  void* library = ::dlopen(crypto.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!library) return false;
  auto short_name_to_id = reinterpret_cast<int (*)(const char*)>(::dlsym(library, "OBJ_sn2nid"));
  const bool known = short_name_to_id && short_name_to_id(name) != 0;
  ::dlclose(library);
  return known;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argv[0];
  if (argc > 1 && std::string_view(argv[1]) == "--crypto-first") {
    const std::string crypto = "libcrypto.so." + std::to_string(OPENSSL_VERSION_MAJOR);
    if (!::dlopen(crypto.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
      std::fprintf(stderr, "%s: cannot open %s\n", program, crypto.c_str());
      return 2;
    }
    --argc;
    ++argv;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s [--crypto-first] CA_FILE NAME URL...\n", program);
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream ca;
  ca << in.rdbuf();
  gantry_http_client::TlsClientSettings settings;
  settings.extra_root_pem = ca.str();
  settings.proxies = {};
  const gantry_http::HttpClient client = gantry_http_client::build_http_client(settings);
  for (int i = 3; i < argc; ++i) {
    auto reply =
        gantry_http_client::testing::run(client.send(gantry_http_client::testing::get(argv[i])));
    const std::string outcome =
        reply ? std::to_string(reply->status) : "failed: " + reply.error().text();
    std::printf("%s %s\n", outcome.c_str(), crypto_knows(argv[2]) ? "known" : "unknown");
  }
  std::fflush(stdout);
  return 0;
}
