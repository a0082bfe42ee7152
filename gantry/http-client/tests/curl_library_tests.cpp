// How the process opens libcurl and what comes with it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <thread>

#include "gantry/http_client/library_order.h"
#include "gantry/http_client/tls_client.h"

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
