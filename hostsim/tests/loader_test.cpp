#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "call.h"
#include "hostsim/addin_loader.h"
#include "hostsim/deck.h"

namespace hostsim {
namespace {

namespace fs = std::filesystem;

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loading sets TMP and TEMP to the profile's folder, which the previous test removed.
    static const fs::path base = fs::temp_directory_path();
    profile = base / ("hostsim-loader-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(profile);
    Presentation& p = host.new_presentation("Loaded.pptx");
    Slide& s = host.add_slide(p);
    box = &host.add_shape(s);
    options.library = HOSTSIM_TEST_ADDIN;
    options.profile_dir = profile;
  }
  void TearDown() override { fs::remove_all(profile); }

  std::string log() {
    std::ifstream in(profile / "AppData" / "Local" / "test-addin.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  Host host;
  Shape* box = nullptr;
  fs::path profile;
  AddinOptions options;
};

TEST_F(Loader, connects_the_addin_as_the_program_does) {
  auto addin = LoadedAddin::load(host, options);
  ASSERT_TRUE(addin) << addin.error().message;
  EXPECT_EQ(std::getenv("LOCALAPPDATA"), (profile / "AppData" / "Local").string());
  EXPECT_EQ(std::getenv("APPDATA"), (profile / "AppData" / "Roaming").string());
  EXPECT_EQ(std::getenv("WINDIR"), (profile / "Windows").string());
  EXPECT_EQ(fs::read_symlink(profile / "Windows" / "Fonts" / "Carlito-Regular.ttf"),
            "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf");
  EXPECT_EQ((*addin)->can_unload_now(), S_FALSE);
  ASSERT_EQ((*addin)->connect(), S_OK);
  EXPECT_TRUE((*addin)->com_addin().connect);
  EXPECT_TRUE((*addin)->com_addin().object);  // COMAddIn.Object was set by the add-in
  EXPECT_EQ(host.advised_sink_count(), 1u);

  // Events reach the add-in's sink: through Select, and raised directly.
  auto shape = host.dispatch_for(*box);
  ASSERT_EQ(testing::call(shape.get(), u"Select").hr, S_OK);
  host.raise_event(2033, {});

  ASSERT_EQ((*addin)->shutdown(), S_OK);
  EXPECT_FALSE((*addin)->extensibility());
  EXPECT_EQ(host.advised_sink_count(), 0u);
  EXPECT_FALSE((*addin)->com_addin().object);
  EXPECT_EQ(log(),
            "connect mode=0 app=true\n"
            "presentation Loaded.pptx\n"
            "advised cookie=1\n"
            "object set hr=0x00000000\n"
            "event 2001 arg VT_DISPATCH\n"
            "event 2033\n"
            "begin shutdown\n"
            "disconnect mode=0\n");
}

TEST_F(Loader, startup_mode_adds_startup_complete) {
  options.connect_mode = ext_cm_Startup;
  auto addin = LoadedAddin::load(host, options);
  ASSERT_TRUE(addin) << addin.error().message;
  (*addin)->connect();
  (*addin)->disconnect(ext_dm_UserClosed);
  EXPECT_EQ(log(),
            "connect mode=1 app=true\n"
            "presentation Loaded.pptx\n"
            "advised cookie=1\n"
            "object set hr=0x00000000\n"
            "startup complete\n"
            "disconnect mode=1\n");
}

// Unticked and ticked again in the list of COM add-ins: a new add-in object is connected after
// startup, and COMAddIn.Object is set anew.
TEST_F(Loader, a_disconnected_addin_connects_again_as_a_new_object) {
  auto addin = LoadedAddin::load(host, options);
  ASSERT_TRUE(addin) << addin.error().message;
  EXPECT_EQ((*addin)->reconnect(), E_UNEXPECTED);  // not yet disconnected: nothing to do
  ASSERT_EQ((*addin)->connect(), S_OK);
  EXPECT_EQ((*addin)->reconnect(), E_UNEXPECTED);
  ASSERT_EQ((*addin)->disconnect(ext_dm_UserClosed), S_OK);
  EXPECT_FALSE((*addin)->com_addin().object);
  ASSERT_EQ((*addin)->reconnect(), S_OK);
  EXPECT_TRUE((*addin)->connected());
  EXPECT_TRUE((*addin)->com_addin().connect);
  EXPECT_TRUE((*addin)->com_addin().object);
  EXPECT_EQ(host.advised_sink_count(), 1u);
  ASSERT_EQ((*addin)->shutdown(), S_OK);
  EXPECT_EQ(log(),
            "connect mode=0 app=true\n"
            "presentation Loaded.pptx\n"
            "advised cookie=1\n"
            "object set hr=0x00000000\n"
            "disconnect mode=1\n"
            "connect mode=0 app=true\n"
            "presentation Loaded.pptx\n"
            "advised cookie=2\n"
            "object set hr=0x00000000\n"
            "begin shutdown\n"
            "disconnect mode=0\n");
}

TEST_F(Loader, reports_what_went_wrong) {
  options.clsid = oleauto::guid("00000000-1111-2222-3333-444444444444");
  auto wrong_class = LoadedAddin::load(host, options);
  ASSERT_FALSE(wrong_class);
  EXPECT_EQ(wrong_class.error().code, CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_NE(wrong_class.error().message.find("ClassFactory cannot supply requested class"),
            std::string::npos);

  options.library = profile / "missing.so";
  auto missing = LoadedAddin::load(host, options);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("cannot load"), std::string::npos);
}

}  // namespace
}  // namespace hostsim
