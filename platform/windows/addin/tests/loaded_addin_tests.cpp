// The built library as the presentation program loads it: dlopen, the two exports, connection
// over a deck and shut-down.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <hostsim/addin_loader.h>
#include <hostsim/host.h>

#include "addin/ids.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;

TEST(LoadedAddin, connects_over_a_deck_and_shuts_down) {
  fs::path profile = fs::temp_directory_path() / ("corvella-loaded-" + std::to_string(::getpid()));
  fs::remove_all(profile);

  hostsim::Host host;
  hostsim::Presentation& deck = host.new_presentation("Deck.pptx");
  host.add_shape(host.add_slide(deck));

  hostsim::AddinOptions options{.library = CORVELLA_ADDIN_LIBRARY, .profile_dir = profile};
  ASSERT_EQ(options.clsid, addin_ids::CLSID_CorvellaAddin);
  auto loaded = hostsim::LoadedAddin::load(host, options);
  ASSERT_TRUE(loaded) << loaded.error().message;
  hostsim::LoadedAddin& addin = **loaded;

  ASSERT_EQ(addin.connect(), S_OK);
  EXPECT_EQ(host.advised_sink_count(), 1u);
  EXPECT_TRUE(addin.com_addin().object);
  EXPECT_EQ(addin.can_unload_now(), S_FALSE);

  ASSERT_EQ(addin.shutdown(), S_OK);
  EXPECT_EQ(host.advised_sink_count(), 0u);
  EXPECT_EQ(addin.can_unload_now(), S_FALSE);

  std::ifstream in(profile / "AppData" / "Local" / "Corvella" / "addin.log");
  std::stringstream text;
  text << in.rdbuf();
  std::string log = text.str();
  EXPECT_NE(log.find("] OnConnection mode=0 app=true\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] OnBeginShutdown\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] OnDisconnection mode=0\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("panic"), std::string::npos) << log;
  fs::remove_all(profile);
}

}  // namespace
}  // namespace corvella::windows
