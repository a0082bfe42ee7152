// libcurl, loaded when the process first calls it. The functions of libcurl this library calls are
// defined here, each passing its call on to the same function of libcurl.so.4, which the first of
// them opens; so is the one function of the crypto library it calls (OPENSSL_init_crypto, before
// libcurl's set-up), from libcrypto.so.<major>. What the first transfer that may speak TLS sets
// up (prepare_tls: the crypto library's configuration, its and the TLS library's error texts) is
// looked up in the libraries libcurl brought. The program itself then names neither: a process
// that makes no HTTP request (the ACP router, which only relays to its session processes) never
// loads them and the score of libraries under libcurl (TLS, Kerberos, LDAP, SSH, IDN,
// compression), nor runs their set-up, which would keep a few MiB of their pages resident in
// every such process.
//
// libcurl's variadic setters take exactly one value after the option, of the type the option's
// number says (curl.h: CURLOPTTYPE_*), and its getter one pointer; each is passed on as read.
#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/opensslv.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "gantry/http_client/library_order.h"
#include "transfer.h"

namespace {

// The name libcurl's ABI has had since 7.16; the loader finds it as it found the program's
// libraries.
constexpr const char* curl_soname = "libcurl.so.4";
// The crypto library's name changes with its major version, which its headers give.
#define GANTRY_HTTP_CLIENT_TEXT(value) #value
#define GANTRY_HTTP_CLIENT_NUMBER(value) GANTRY_HTTP_CLIENT_TEXT(value)
constexpr const char* crypto_soname =
    "libcrypto.so." GANTRY_HTTP_CLIENT_NUMBER(OPENSSL_VERSION_MAJOR);
constexpr const char* ssl_soname = "libssl.so." GANTRY_HTTP_CLIENT_NUMBER(OPENSSL_VERSION_MAJOR);
#undef GANTRY_HTTP_CLIENT_NUMBER
#undef GANTRY_HTTP_CLIENT_TEXT

struct CurlFunctions {
  CURLcode (*global_init)(long);
  curl_version_info_data* (*version_info)(CURLversion);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_pause)(CURL*, int);
  const char* (*easy_strerror)(CURLcode);
  CURLM* (*multi_init)();
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_socket_action)(CURLM*, curl_socket_t, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

[[noreturn]] void cannot_load(const char* what, const char* library) {
  const char* reason = ::dlerror();
  std::fprintf(stderr, "corvella_gantry: cannot load %s from %s: %s\n", what, library,
               reason ? reason : "not found");
  std::abort();
}

template <class F>
void bind_function(void* library, F& function, const char* name) {
  void* found = ::dlsym(library, name);
  if (!found) cannot_load(name, curl_soname);
  function = reinterpret_cast<F>(found);
}

// libcurl brings some 25 libraries, which one dlopen maps, relocates and sets up while it holds
// the loader's locks, about 10 ms; any other thread that needs them meanwhile waits for all of
// it: one that starts (its thread-local storage is set up under them), one that makes its first
// thread-local object with a destructor, a dlsym. So what libcurl needs is opened first, one of
// the libraries it names at a time (each with what it brings), and each hold is that part's. A
// library not found, or not opened, here is left to libcurl's own open, which reports what fails.
void open_what_libcurl_needs() {
  const std::optional<std::filesystem::path> file =
      gantry_http_client::find_library(curl_soname, gantry_http_client::loaded_library_folders());
  if (!file) return;
  const gantry_http_client::LibraryNeeds needs = gantry_http_client::read_needs(*file);
  // Its names are then found as its own folders say, which only its open knows.
  if (needs.own_search_path) return;
  for (const std::string& name : needs.names) {
    // Kept for the life of the process, as libcurl is.
    (void)::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
}

CurlFunctions load_curl() {
  open_what_libcurl_needs();
  // Kept for the life of the process: libcurl is never unloaded.
  void* library = ::dlopen(curl_soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) cannot_load("libcurl", curl_soname);
  CurlFunctions f{};
  bind_function(library, f.global_init, "curl_global_init");
  bind_function(library, f.version_info, "curl_version_info");
  bind_function(library, f.easy_init, "curl_easy_init");
  bind_function(library, f.easy_cleanup, "curl_easy_cleanup");
  bind_function(library, f.easy_setopt, "curl_easy_setopt");
  bind_function(library, f.easy_getinfo, "curl_easy_getinfo");
  bind_function(library, f.easy_pause, "curl_easy_pause");
  bind_function(library, f.easy_strerror, "curl_easy_strerror");
  bind_function(library, f.multi_init, "curl_multi_init");
  bind_function(library, f.multi_cleanup, "curl_multi_cleanup");
  bind_function(library, f.multi_setopt, "curl_multi_setopt");
  bind_function(library, f.multi_add_handle, "curl_multi_add_handle");
  bind_function(library, f.multi_remove_handle, "curl_multi_remove_handle");
  bind_function(library, f.multi_socket_action, "curl_multi_socket_action");
  bind_function(library, f.multi_info_read, "curl_multi_info_read");
  bind_function(library, f.slist_append, "curl_slist_append");
  bind_function(library, f.slist_free_all, "curl_slist_free_all");
  return f;
}

const CurlFunctions& curl() {
  static const CurlFunctions functions = load_curl();
  return functions;
}

using InitCrypto = int (*)(std::uint64_t, const OPENSSL_INIT_SETTINGS*);

InitCrypto load_init_crypto() {
  void* library = ::dlopen(crypto_soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) cannot_load("the crypto library", crypto_soname);
  void* found = ::dlsym(library, "OPENSSL_init_crypto");
  if (!found) cannot_load("OPENSSL_init_crypto", crypto_soname);
  return reinterpret_cast<InitCrypto>(found);
}

// Passes on the one value after `option`, read as the type its number gives (the options of
// the easy and the multi interface number their types alike).
template <class Handle, class Option, class Result>
Result set_option(Result (*set)(Handle, Option, ...), Handle handle, Option option,
                  std::va_list values) {
  switch (static_cast<long>(option) / 10000 * 10000) {
    case CURLOPTTYPE_LONG:
      return set(handle, option, va_arg(values, long));
    case CURLOPTTYPE_FUNCTIONPOINT:
      return set(handle, option, va_arg(values, void (*)()));
    case CURLOPTTYPE_OFF_T:
      return set(handle, option, va_arg(values, curl_off_t));
    default:  // objects, strings, lists and blobs: a pointer
      return set(handle, option, va_arg(values, void*));
  }
}

}  // namespace

// The names are in parentheses: curl.h may define each setter as a macro that checks its types.
extern "C" {

// gnutls comes into the process only under libcurl's RTMP support (librtmp), which no transfer
// here uses: they are HTTP and HTTPS over OpenSSL. Its constructor would set it up at load all
// the same, reading its configuration and starting p11-kit's modules, which kept about a MiB of
// their pages resident in every session process and took 2-3 ms of the load. gnutls asks this
// function first (gnutls.h, GNUTLS_SKIP_GLOBAL_INIT: the program's definition interposes the
// library's own, which answers 0); its users still set it up with gnutls_global_init, as librtmp
// does. The program exports it (see CMakeLists.txt), for gnutls is opened after the program; it
// is kept though nothing in the program calls it.
[[gnu::used, gnu::retain, gnu::visibility("default")]] int _gnutls_global_init_skip() {
  return 1;
}

int(OPENSSL_init_crypto)(std::uint64_t options, const OPENSSL_INIT_SETTINGS* settings) {
  static const InitCrypto init = load_init_crypto();
  return init(options, settings);
}

CURLcode(curl_global_init)(long flags) {
  return curl().global_init(flags);
}

curl_version_info_data*(curl_version_info)(CURLversion version) {
  return curl().version_info(version);
}

CURL*(curl_easy_init)() {
  return curl().easy_init();
}

void(curl_easy_cleanup)(CURL* handle) {
  curl().easy_cleanup(handle);
}

CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
  std::va_list values;
  va_start(values, option);
  const CURLcode result = set_option(curl().easy_setopt, handle, option, values);
  va_end(values);
  return result;
}

CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO info, ...) {
  std::va_list values;
  va_start(values, info);
  void* into = va_arg(values, void*);
  va_end(values);
  return curl().easy_getinfo(handle, info, into);
}

CURLcode(curl_easy_pause)(CURL* handle, int bitmask) {
  return curl().easy_pause(handle, bitmask);
}

const char*(curl_easy_strerror)(CURLcode code) {
  return curl().easy_strerror(code);
}

CURLM*(curl_multi_init)() {
  return curl().multi_init();
}

CURLMcode(curl_multi_cleanup)(CURLM* multi) {
  return curl().multi_cleanup(multi);
}

CURLMcode(curl_multi_setopt)(CURLM* multi, CURLMoption option, ...) {
  std::va_list values;
  va_start(values, option);
  const CURLMcode result = set_option(curl().multi_setopt, multi, option, values);
  va_end(values);
  return result;
}

CURLMcode(curl_multi_add_handle)(CURLM* multi, CURL* handle) {
  return curl().multi_add_handle(multi, handle);
}

CURLMcode(curl_multi_remove_handle)(CURLM* multi, CURL* handle) {
  return curl().multi_remove_handle(multi, handle);
}

CURLMcode(curl_multi_socket_action)(CURLM* multi, curl_socket_t socket, int mask, int* running) {
  return curl().multi_socket_action(multi, socket, mask, running);
}

CURLMsg*(curl_multi_info_read)(CURLM* multi, int* left) {
  return curl().multi_info_read(multi, left);
}

curl_slist*(curl_slist_append)(curl_slist* list, const char* text) {
  return curl().slist_append(list, text);
}

void(curl_slist_free_all)(curl_slist* list) {
  curl().slist_free_all(list);
}

}  // extern "C"

namespace gantry_http_client::detail {

namespace {

// Set by init_curl's one call of defer_crypto_configuration, read by prepare_tls after it.
bool configuration_deferred = false;

// The crypto library's configuration (openssl.cnf, or the file OPENSSL_CONF names: providers,
// the system's TLS policy in "ssl_conf"), loaded as the library's own set-up loads it when not
// told to pass it over (as init_curl may tell it): the file's configuration modules, then the file
// with that set-up's flags, so that a missing file or a failing module leaves the library as it
// was. The library adds its built-in engines itself when it first reads a configuration. A
// library that lacks either function is left unconfigured.
void load_crypto_configuration(void* library) {
  auto add_modules = reinterpret_cast<void (*)()>(::dlsym(library, "OPENSSL_load_builtin_modules"));
  auto load_file = reinterpret_cast<int (*)(const char*, const char*, unsigned long)>(
      ::dlsym(library, "CONF_modules_load_file"));
  if (!add_modules || !load_file) return;
  add_modules();
  (void)load_file(nullptr, nullptr,
                  CONF_MFLAGS_DEFAULT_SECTION | CONF_MFLAGS_IGNORE_MISSING_FILE |
                      CONF_MFLAGS_IGNORE_RETURN_CODES);
}

}  // namespace

bool defer_crypto_configuration() {
  if (void* loaded = ::dlopen(crypto_soname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
    ::dlclose(loaded);
    return false;
  }
  configuration_deferred = true;
  return true;
}

// Before the first TLS connection: the crypto library's configuration if init_curl left it out
// (each TLS context libcurl makes takes on its system policy), then the error texts. The loaders
// each library of the crypto library exports for its error texts (its own set-up's list, less the
// few it keeps to itself), then the TLS library's. Each adds its texts once, however often it is
// called. A loader the installed library lacks is passed over: its errors keep their numbers.
void prepare_tls() {
  static std::once_flag once;
  std::call_once(once, [] {
    static constexpr const char* crypto_loaders[] = {
        "ERR_load_ERR_strings",    "ERR_load_ASN1_strings",       "ERR_load_ASYNC_strings",
        "ERR_load_BIO_strings",    "ERR_load_BN_strings",         "ERR_load_BUF_strings",
        "ERR_load_CMS_strings",    "ERR_load_COMP_strings",       "ERR_load_CONF_strings",
        "ERR_load_CRYPTO_strings", "ERR_load_CT_strings",         "ERR_load_DH_strings",
        "ERR_load_DSA_strings",    "ERR_load_EC_strings",         "ERR_load_ENGINE_strings",
        "ERR_load_EVP_strings",    "ERR_load_KDF_strings",        "ERR_load_OBJ_strings",
        "ERR_load_OCSP_strings",   "ERR_load_OSSL_STORE_strings", "ERR_load_PEM_strings",
        "ERR_load_PKCS12_strings", "ERR_load_PKCS7_strings",      "ERR_load_RAND_strings",
        "ERR_load_RSA_strings",    "ERR_load_TS_strings",         "ERR_load_UI_strings",
        "ERR_load_X509V3_strings", "ERR_load_X509_strings"};
    auto run_loaders = [](void* library, auto& names) {
      for (const char* name : names) {
        if (void* found = ::dlsym(library, name)) reinterpret_cast<int (*)()>(found)();
      }
    };
    init_curl();
    // libcurl's set-up has loaded both libraries; this only finds them.
    if (void* crypto = ::dlopen(crypto_soname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
      if (configuration_deferred) load_crypto_configuration(crypto);
      run_loaders(crypto, crypto_loaders);
      ::dlclose(crypto);
    }
    static constexpr const char* ssl_loaders[] = {"ERR_load_SSL_strings"};
    if (void* ssl = ::dlopen(ssl_soname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
      run_loaders(ssl, ssl_loaders);
      ::dlclose(ssl);
    }
  });
}

}  // namespace gantry_http_client::detail
