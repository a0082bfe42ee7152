// The add-in object's `Run` member as an outside program reaches it: through the host's
// COMAddIn.Object, by name, with the command text as its one argument.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <hostsim/addin_loader.h>
#include <hostsim/host.h>

namespace {

namespace fs = std::filesystem;

class RunMemberTest : public ::testing::Test {
 protected:
  RunMemberTest() {
    // Loading the add-in points TMP into the profile, which each test removes: take the
    // system's temporary folder once, before any load.
    static const fs::path temp = fs::temp_directory_path();
    profile_ = temp / ("corvella-run-" + std::to_string(::getpid()));
    fs::remove_all(profile_);
    hostsim::Presentation& deck = host_.new_presentation("Deck.pptx");
    slide_ = &host_.add_slide(deck);
    hostsim::AddinOptions options;
    options.library = CORVELLA_ADDIN_LIBRARY;
    options.profile_dir = profile_;
    auto loaded = hostsim::LoadedAddin::load(host_, options);
    if (!loaded) ADD_FAILURE() << loaded.error().message;
    if (loaded) addin_ = std::move(*loaded);
  }
  ~RunMemberTest() override {
    if (addin_ && addin_->connected()) addin_->shutdown();
    addin_.reset();
    fs::remove_all(profile_);
  }

  // Run(text) through COMAddIn.Object; no text: no argument at all.
  HRESULT run(std::optional<std::u16string> text) {
    IDispatch* object = addin_->com_addin().object.get();
    std::u16string name = u"Run";
    LPOLESTR names[1] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    if (HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        FAILED(hr)) {
      return hr;
    }
    oleauto::Variant argument = oleauto::Variant::text(text.value_or(u""));
    DISPPARAMS params{};
    if (text) {
      params.rgvarg = argument.get();
      params.cArgs = 1;
    }
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                          nullptr, nullptr);
  }

  std::string log() const {
    std::ifstream in(profile_ / "AppData" / "Local" / "Corvella" / "addin.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  hostsim::Host host_;
  hostsim::Slide* slide_ = nullptr;
  std::unique_ptr<hostsim::LoadedAddin> addin_;
  fs::path profile_;
};

TEST_F(RunMemberTest, runs_a_tool_command_on_the_selection) {
  ASSERT_TRUE(addin_);
  hostsim::ShapeSpec spec;
  spec.left = 300;
  hostsim::Shape& a = host_.add_shape(*slide_, spec);
  spec.left = 120;
  hostsim::Shape& b = host_.add_shape(*slide_, spec);
  host_.select_shapes({&a, &b});
  ASSERT_EQ(addin_->connect(), S_OK);

  EXPECT_EQ(run(u"cvAlignLeft"), S_OK);
  EXPECT_EQ(a.left, 120);
  EXPECT_EQ(host_.undo_entry_count(), 1u);
  EXPECT_EQ(run(u"cvDistributeH"), S_OK) << "a refusal is success; its notice is dropped";
  EXPECT_EQ(host_.undo_entry_count(), 1u);

  const std::string text = log();
  EXPECT_NE(text.find("] Run cvAlignLeft\n"), std::string::npos) << text;
  EXPECT_NE(text.find("] notice: Select three or more shapes to distribute.\n"), std::string::npos);
  EXPECT_EQ(text.find("panic"), std::string::npos) << text;
}

TEST_F(RunMemberTest, failures_answer_their_hresult_and_are_logged) {
  ASSERT_TRUE(addin_);
  host_.add_shape(*slide_);
  ASSERT_EQ(addin_->connect(), S_OK);
  EXPECT_EQ(run(std::nullopt), E_POINTER);

  host_.add_fault({.member = "Selection",
                   .code = static_cast<HRESULT>(0x80048010u),
                   .description = "The window is busy."});
  EXPECT_EQ(run(u"cvAlignLeft"), static_cast<HRESULT>(0x80048010u));
  const std::string text = log();
  EXPECT_NE(text.find("] Run failed: "), std::string::npos) << text;
  EXPECT_NE(text.find("] Run failed: The window is busy. (0x80048010)\n"), std::string::npos)
      << text;
}

}  // namespace
