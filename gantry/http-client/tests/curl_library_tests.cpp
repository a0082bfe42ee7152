// How the process opens libcurl and what comes with it.
#include <dlfcn.h>
#include <gtest/gtest.h>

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

}  // namespace
