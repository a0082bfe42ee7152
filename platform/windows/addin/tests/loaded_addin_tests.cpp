// The built library as the presentation program loads it: dlopen, the two exports, connection
// over a deck and shut-down.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hostsim/addin_loader.h>
#include <hostsim/host.h>

#include "addin/ids.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;

// Follows one add-in through load, connection and shut-down, and only then reads the log, so that
// the lines written while disconnecting are in it. The log sits in the profile folder, which is
// why that folder is deleted last.
TEST(LoadedAddin, connects_over_a_deck_and_shuts_down) {
  // The process id keeps test processes that run side by side out of each other's profile. The
  // folder is removed first because an earlier run with the same id may have left a log behind,
  // and its lines would satisfy the searches below.
  fs::path profile = fs::temp_directory_path() / ("corvella-loaded-" + std::to_string(::getpid()));
  fs::remove_all(profile);

  hostsim::Host host;
  hostsim::Presentation& deck = host.new_presentation("Deck.pptx");
  host.add_shape(host.add_slide(deck));

  hostsim::AddinOptions options{.library = CORVELLA_ADDIN_LIBRARY, .profile_dir = profile};
  // Nothing above sets the class id, so this compares the loader's default with the id the add-in
  // itself declares.
  ASSERT_EQ(options.clsid, addin_ids::CLSID_CorvellaAddin);
  auto loaded = hostsim::LoadedAddin::load(host, options);
  ASSERT_TRUE(loaded) << loaded.error().message;
  hostsim::LoadedAddin& addin = **loaded;

  ASSERT_EQ(addin.connect(), S_OK);
  // Connecting subscribes to the application's events exactly once, and shut-down has to bring the
  // count back to 0.
  EXPECT_EQ(host.advised_sink_count(), 1u);
  EXPECT_TRUE(addin.com_addin().object);
  EXPECT_EQ(addin.can_unload_now(), S_FALSE);

  ASSERT_EQ(addin.shutdown(), S_OK);
  EXPECT_EQ(host.advised_sink_count(), 0u);
  // The answer stays S_FALSE after shut-down too: having disconnected doesn't make the library
  // offer itself for unloading.
  EXPECT_EQ(addin.can_unload_now(), S_FALSE);

  std::ifstream in(profile / "AppData" / "Local" / "Corvella" / "addin.log");
  std::stringstream text;
  text << in.rdbuf();
  std::string log = text.str();
  // The "] " ends the varying prefix of a log line and the newline ends the message, so the whole
  // message is matched and not just its beginning.
  EXPECT_NE(log.find("] OnConnection mode=0 app=true\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] OnBeginShutdown\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] OnDisconnection mode=0\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("panic"), std::string::npos) << log;
  fs::remove_all(profile);
}

// The temporary folder as the process started with it: a connected add-in points the process's
// temporary folder into its profile.
const fs::path temp_root = fs::temp_directory_path();

// Calls the add-in object's `Tool` member with the arguments in source order.
HRESULT call_tool(IDispatch* object, std::vector<oleauto::Variant> arguments, VARIANT* result) {
  std::u16string member = u"Tool";
  LPOLESTR names[1] = {member.data()};
  DISPID id = DISPID_UNKNOWN;
  if (HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
      FAILED(hr)) {
    return hr;
  }
  // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_EQ(id, 103);
  std::vector<VARIANT> raw;
  // Automation takes arguments last first: for ("get_selection", "{}") the first entry of `raw` is
  // "{}". The entries are plain copies that share their strings with `arguments`, which still owns
  // them, so `raw` must not be cleared.
  for (auto at = arguments.rbegin(); at != arguments.rend(); ++at)
    raw.push_back(*at->get());
  DISPPARAMS params{};
  params.rgvarg = raw.empty() ? nullptr : raw.data();
  params.cArgs = static_cast<UINT>(raw.size());
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result,
                        nullptr, nullptr);
}

TEST(LoadedAddin, the_tool_member_answers_text_for_two_arguments_and_fails_with_fewer) {
  // Asking for the temporary folder again here could answer a path inside the profile that the
  // test above has already deleted.
  fs::path profile = temp_root / ("corvella-tool-" + std::to_string(::getpid()));
  fs::remove_all(profile);
  hostsim::Host host;
  hostsim::Presentation& deck = host.new_presentation("Deck.pptx");
  host.add_shape(host.add_slide(deck));
  auto loaded =
      hostsim::LoadedAddin::load(host, {.library = CORVELLA_ADDIN_LIBRARY, .profile_dir = profile});
  ASSERT_TRUE(loaded) << loaded.error().message;
  hostsim::LoadedAddin& addin = **loaded;
  ASSERT_EQ(addin.connect(), S_OK);
  IDispatch* object = addin.com_addin().object.get();
  ASSERT_NE(object, nullptr);

  oleauto::Variant result;
  // Neither no argument nor a single one is enough, and both are answered with E_POINTER, not with
  // an error text.
  EXPECT_EQ(call_tool(object, {}, result.put()), E_POINTER);
  EXPECT_EQ(call_tool(object, {oleauto::Variant::text("get_selection")}, result.put()), E_POINTER);
  // A number converts to its text: the answer names it as the tool.
  ASSERT_EQ(
      call_tool(object, {oleauto::Variant::i4(42), oleauto::Variant::text("{}")}, result.put()),
      S_OK);
  ASSERT_EQ(result.get()->vt, VT_BSTR);
  EXPECT_EQ(oleauto::to_utf8(result.get()->bstrVal), "error: no tool named 42");
  ASSERT_EQ(
      call_tool(object, {oleauto::Variant::text("get_selection"), oleauto::Variant::text("{}")},
                result.put()),
      S_OK);
  EXPECT_EQ(oleauto::to_utf8(result.get()->bstrVal), "[]");
  // "{" is not complete JSON, yet the call still answers S_OK, and the null result pointer must
  // not be written through.
  EXPECT_EQ(call_tool(object, {oleauto::Variant::text("get_slide"), oleauto::Variant::text("{")},
                      nullptr),
            S_OK)
      << "a caller may ask for no result";

  ASSERT_EQ(addin.shutdown(), S_OK);
  std::ifstream in(profile / "AppData" / "Local" / "Corvella" / "addin.log");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("] Tool 42 {}\n"), std::string::npos) << text.str();
  fs::remove_all(profile);
}

}  // namespace
}  // namespace corvella::windows
