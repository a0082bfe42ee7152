// Resolving the hooked functions in the fixture image: remembered finds, scans, the facts read
// from their code, the search's log lines and its message.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hook_targets/resolve.h"
#include "loaded_library.h"
#include "scoped_env.h"
#include "scratch_folder.h"
#include "system/file_read.h"

namespace {

using namespace corvella::hooks;
using corvella::hooks::testing::Bytes;
using corvella::hooks::testing::hook_fixture_image;
using corvella::hooks::testing::PeBuilder;
using hook_tests::LoadedLibrary;

class HookResolution : public ::testing::Test {
 protected:
  std::string log_text() const {
    return corvella_system::read_file(root_ / "Corvella" / "addin.log").value_or("");
  }

  std::filesystem::path root_ =
      test_support::scratch_folder(std::string("hook-resolution-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  test_support::ScopedEnv env_{"LOCALAPPDATA", root_.string()};
};

TEST_F(HookResolution, ScansOnceThenConfirmsTheRememberedBytes) {
  // Registered as it stands, so its code can be changed below.
  LoadedLibrary oart(u"oart.dll", hook_fixture_image(), LoadedLibrary::as_it_stands);
  std::string key = oart.image().key;
  auto scanned = scan_hook_targets("oart.dll", "GetValue", read_remembered_hooks());
  ASSERT_TRUE(scanned) << scanned.error();
  EXPECT_EQ(scanned->how.rfind(fmt::format("oart.dll {} by signature (ms: .pdata ", key), 0), 0u)
      << scanned->how;
  EXPECT_TRUE(scanned->how.ends_with(" ms")) << scanned->how;

  auto remembered = read_remembered_hooks();
  auto entry = json::parse(remembered).value()["oart.dll"][key]["GetValue"];
  std::uint32_t rva = entry["rva"].get<std::uint32_t>();
  EXPECT_EQ(oart.base() + rva, scanned->address);
  EXPECT_EQ(entry["bytes"],
            "81fa010000407408"
            "81fa020001404881");

  auto again = scan_hook_targets("oart.dll", "GetValue", remembered);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->address, scanned->address);
  EXPECT_EQ(again->how, fmt::format("oart.dll {} remembered", key));

  // One byte changed (a wildcard of the table's pattern): the scan runs and the entry is renewed.
  reinterpret_cast<std::uint8_t*>(scanned->address)[2] = 0x05;
  auto rescanned = scan_hook_targets("oart.dll", "GetValue", remembered);
  ASSERT_TRUE(rescanned);
  EXPECT_NE(rescanned->how.find("by signature"), std::string::npos);
  EXPECT_EQ(json::parse(read_remembered_hooks()).value()["oart.dll"][key]["GetValue"]["bytes"],
            "81fa050000407408"
            "81fa020001404881");
}

TEST_F(HookResolution, NotesOfTheRememberedFile) {
  LoadedLibrary oart(u"oart.dll", hook_fixture_image());
  std::string key = oart.image().key;
  std::uint32_t code = 0x2000;  // the first function: 4889 5c24 08...
  auto entry = [&](std::string find) {
    return fmt::format(R"({{"oart.dll": {{"{}": {{"Nothing": {}}}}}}})", key, find);
  };
  struct Case {
    std::string remembered;
    std::string expected;
  };
  const Case cases[] = {
      {"", "none remembered"},
      {"[1]", "none remembered"},
      {R"({"oart.dll": {"00000000": {}}})",
       fmt::format("Nothing of oart.dll {} isn't remembered", key)},
      {entry(R"({"rva": -1, "bytes": "48"})"), "Nothing: no rva"},
      {entry(R"({"rva": 1.5, "bytes": "48"})"), "Nothing: no rva"},
      {entry(fmt::format(R"({{"rva": {}, "bytes": 48}})", code)), "Nothing: no bytes"},
      // Too short to compare a byte: confirming nothing, it confirms no address either.
      {entry(fmt::format(R"({{"rva": {}, "bytes": ""}})", code)), "Nothing: no bytes"},
      {entry(fmt::format(R"({{"rva": {}, "bytes": "4"}})", code)), "Nothing: no bytes"},
      {entry(fmt::format(R"({{"rva": {}, "bytes": "488a"}})", code)),
       fmt::format("Nothing at +0x2000 isn't what was remembered for oart.dll {} (4889, not 488a)",
                   key)},
      {entry(fmt::format(R"({{"rva": {}, "bytes": "4889"}})", code)), ""},
      {entry(R"({"rva": 4104, "bytes": "0000"})"),
       fmt::format("Nothing at +0x1008 isn't what was remembered for oart.dll {} (, not 0000)",
                   key)},
  };
  for (const auto& c : cases) {
    auto found = scan_hook_targets("oart.dll", "Nothing", c.remembered);
    if (c.expected.empty()) {
      ASSERT_TRUE(found) << c.remembered;
      EXPECT_EQ(found->address, oart.base() + code);
      EXPECT_EQ(found->how, fmt::format("oart.dll {} remembered", key));
    } else {
      ASSERT_FALSE(found) << c.remembered;
      EXPECT_EQ(found.error(), c.expected + "; no signature for Nothing") << c.remembered;
    }
  }
  // Upper-case bytes never match: the scan runs and writes them anew in lower case.
  auto scanned = scan_hook_targets("oart.dll", "FApplyFontFace", "");
  ASSERT_TRUE(scanned);
  std::string upper = read_remembered_hooks();
  auto document = json::parse(upper).value();
  auto& bytes = document["oart.dll"][key]["FApplyFontFace"]["bytes"];
  std::string text = bytes.get<std::string>();
  for (auto& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  bytes = text;
  auto rescanned = scan_hook_targets("oart.dll", "FApplyFontFace", json::write(document));
  ASSERT_TRUE(rescanned);
  EXPECT_NE(rescanned->how.find("by signature"), std::string::npos);
}

TEST_F(HookResolution, ALibraryNotLoadedIsNamed) {
  auto found = scan_hook_targets("ppcore.dll", "FContextualTabSetActive", "");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "no ppcore.dll: The specified module could not be found. (0x0000007E)");
}

TEST_F(HookResolution, ResolvesEveryRowReadsTheFactsAndPosts) {
  LoadedLibrary oart(u"oart.dll", hook_fixture_image());
  LoadedLibrary mso(u"Mso98Win32Client.dll", hook_fixture_image());
  LoadedLibrary ppcore(u"ppcore.dll", hook_fixture_image());
  take_found_hook_targets();
  resolve_hook_targets(nullptr, hook_targets_found_message);

  MSG message{};
  EXPECT_TRUE(PeekMessageW(&message, nullptr, hook_targets_found_message,
                           hook_targets_found_message, PM_REMOVE));
  auto finds = take_found_hook_targets();
  ASSERT_EQ(finds.size(), 5u) << log_text();
  EXPECT_TRUE(take_found_hook_targets().empty());
  for (std::size_t i = 0; i < finds.size(); ++i)
    EXPECT_EQ(finds[i].index, i);
  EXPECT_TRUE(finds[3].how.ends_with(
      " (Enabled 0x40000001, proxy at +0x118, its FEnabled at vtable +0x40)"))
      << finds[3].how;
  EXPECT_TRUE(finds[4].how.ends_with(" (its control at +0x30)")) << finds[4].how;
  EXPECT_NE(finds[0].how.find("by signature"), std::string::npos);
  EXPECT_NE(finds[4].how.find("by ordinal 24538"), std::string::npos);

  auto facts = ribbon_enabled_facts();
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->enabled_property, 0x40000001u);
  EXPECT_EQ(facts->proxy_offset, 0x118u);
  EXPECT_EQ(facts->fenabled_offset, 0x40u);
  // The setter is the fixture's function the relocated import slot names.
  EXPECT_GT(facts->setter, oart.base());
  EXPECT_LT(facts->setter, oart.base() + oart.image().image_size);
  EXPECT_EQ(adapter_control_offset(), 0x30u);
  // Once set, the facts keep their first values.
  EXPECT_FALSE(set_ribbon_enabled_facts({1, 2, 3, 4}));
  EXPECT_FALSE(set_adapter_control_offset(8));
  EXPECT_EQ(ribbon_enabled_facts(), facts);
  EXPECT_EQ(log_text(), "");

  // Every find was remembered: the second run reads them back.
  resolve_hook_targets(nullptr, hook_targets_found_message);
  for (const auto& find : take_found_hook_targets()) {
    EXPECT_NE(find.how.find(" remembered"), std::string::npos) << find.how;
  }
}

TEST_F(HookResolution, EachRowFailsAloneWithItsLogLine) {
  // Only Mso98Win32Client.dll is there, and oart.dll's GetValue has no bound import.
  LoadedLibrary mso(u"Mso98Win32Client.dll", hook_fixture_image());
  take_found_hook_targets();
  resolve_hook_targets(nullptr, hook_targets_found_message);
  auto finds = take_found_hook_targets();
  ASSERT_EQ(finds.size(), 1u);
  EXPECT_EQ(finds[0].index, adapter_get_value_row);
  std::string log = log_text();
  const std::string missing = "The specified module could not be found. (0x0000007E)";
  for (auto line :
       {"hooks: none for Shape Format: no ppcore.dll: ",
        "hooks: none for the font box: no oart.dll: ",
        "hooks: none for the size box: no oart.dll: ",
        "hooks: none for the ribbon's look where it reads Enabled itself: no oart.dll: "}) {
    EXPECT_NE(log.find(line + missing + "\n"), std::string::npos) << line << "\n" << log;
  }

  LoadedLibrary oart(u"oart.dll", hook_fixture_image(false));
  auto get_value = scan_hook_targets("oart.dll", "GetValue", "");
  ASSERT_TRUE(get_value);
  EXPECT_EQ(read_ribbon_enabled_facts(get_value->address).error(),
            "its setter's import isn't bound");
  resolve_hook_targets(nullptr, hook_targets_found_message);
  EXPECT_NE(log_text().find("hooks: none for the ribbon's look where it reads Enabled itself: "
                            "its code: its setter's import isn't bound\n"),
            std::string::npos);
  for (const auto& find : take_found_hook_targets())
    EXPECT_NE(find.index, ribbon_get_value_row);
}

// AdapterGetValue whose control is read behind a jump (found) or behind a call (not followed).
Bytes adapter_with_tail(bool through_call) {
  PeBuilder builder;
  std::uint32_t at = builder.next_code_rva();
  Bytes code = {0x48,
                0x8b,
                0x49,
                0x28,  // mov rcx, [rcx+0x28]
                0x81,
                0xe1,
                0x00,
                0x00,
                0x00,
                0xf0,  // and ecx, 0xf0000000
                0x81,
                0xf9,
                0x00,
                0x00,
                0x00,
                0xc0,  // cmp ecx, 0xc0000000
                0x48,
                0x8b,
                0xfa,                                       // mov rdi, rdx
                std::uint8_t(through_call ? 0xe8 : 0xe9)};  // call/jmp rel32
  std::uint32_t tail = at + 0x40;
  std::int64_t rel = std::int64_t(tail) - (std::int64_t(at) + std::int64_t(code.size()) + 4);
  for (int i = 0; i < 4; ++i)
    code.push_back(static_cast<std::uint8_t>(rel >> (8 * i)));
  code.push_back(0xc3);
  std::uint32_t function = builder.add_function(code);
  builder.add_export(24538, function);
  builder.pad_code(tail - builder.next_code_rva() + 0);
  builder.add_loose_code({0x48, 0x8b, 0x8f, 0x80, 0x00, 0x00, 0x00,  // mov rcx, [rdi+0x80]
                          0x48, 0x85, 0xc9,                          // test rcx, rcx
                          0x0f, 0x84, 0x10, 0x00, 0x00, 0x00,        // jz near
                          0x48, 0x8b, 0x01,                          // mov rax, [rcx]
                          0x8b, 0xd6,                                // mov edx, esi
                          0x48, 0x8b, 0x40, 0x28,                    // mov rax, [rax+0x28]
                          0xff, 0xe0});                              // jmp rax
  return builder.build();
}

TEST_F(HookResolution, TheControlOffsetBehindAJumpButNotBehindACall) {
  for (bool through_call : {false, true}) {
    LoadedLibrary mso(u"Mso98Win32Client.dll", adapter_with_tail(through_call));
    auto found = scan_hook_targets("Mso98Win32Client.dll", "AdapterGetValue", "");
    ASSERT_TRUE(found) << found.error();
    auto offset = read_adapter_control_offset(found->address);
    if (through_call) {
      EXPECT_EQ(offset.error(),
                "no property passed on to its control (mov rcx, [this+disp]; test rcx, rcx; jcc; "
                "mov rax, [rcx]; .. mov rax, [rax+0x28])");
    } else {
      EXPECT_EQ(offset, 0x80u);
    }
  }
}

TEST_F(HookResolution, CodeFactsNeedAFunctionThatBeginsThere) {
  LoadedLibrary oart(u"oart.dll", hook_fixture_image());
  auto found = scan_hook_targets("oart.dll", "GetValue", "");
  ASSERT_TRUE(found);
  EXPECT_EQ(read_ribbon_enabled_facts(found->address + 1).error(), "no .pdata end");
  auto opened = open_image_at("oart.dll", oart.base() + 0x1008);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->rva, 0x1008u);
}

TEST_F(HookResolution, AnImportSlotOutsideTheImageIsNotRead) {
  // GetValue's shape, its call after xor ecx, ecx going through memory far past the image.
  PeBuilder builder;
  builder.add_function({0x81, 0xfa, 0x01, 0x00, 0x00, 0x40,        // cmp edx, 0x40000001
                        0x48, 0x81, 0xc1, 0x18, 0x01, 0x00, 0x00,  // add rcx, 0x118
                        0x48, 0x8b, 0x40, 0x40,                    // mov rax, [rax+0x40]
                        0x33, 0xc9,                                // xor ecx, ecx
                        0xff, 0x15, 0x00, 0x00, 0x00, 0x70,        // call [rip+0x70000000]
                        0xc3});
  LoadedLibrary oart(u"oart.dll", builder.build());
  EXPECT_EQ(read_ribbon_enabled_facts(oart.base() + 0x2000).error(),
            "its setter's import isn't bound");
}

TEST_F(HookResolution, TheFirstMissingFactOfGetValueIsNamed) {
  const Bytes cmp = {0x81, 0xfa, 0x01, 0x00, 0x00, 0x40};
  const Bytes add = {0x48, 0x81, 0xc1, 0x18, 0x01, 0x00, 0x00};
  const Bytes load = {0x48, 0x8b, 0x40, 0x40};
  const Bytes call_before_xor = {0xff, 0x15, 0x00, 0x00, 0x00, 0x00, 0x33, 0xc9, 0xc3};
  auto joined = [](std::initializer_list<Bytes> runs) {
    Bytes code;
    for (const auto& run : runs)
      code.insert(code.end(), run.begin(), run.end());
    return code;
  };
  struct Case {
    Bytes code;
    const char* reason;
  };
  const Case cases[] = {
      {joined({add, load, call_before_xor}), "no cmp edx, imm32 (the Enabled property)"},
      // cmp ecx (not edx) and a 32-bit add: neither counts.
      {joined({{0x81, 0xf9, 0x01, 0x00, 0x00, 0x40},
               cmp,
               {0x81, 0xc1, 0x18, 0x01, 0x00, 0x00},
               load,
               call_before_xor}),
       "no add rcx, imm32 (the proxy's offset)"},
      {joined({cmp, add, {0x48, 0x8b, 0x41, 0x40}, call_before_xor}),
       "no vtable call (the proxy's FEnabled)"},
      {joined({cmp, add, load, call_before_xor}),
       "no import called after xor ecx, ecx (the false set)"},
  };
  for (const auto& c : cases) {
    PeBuilder builder;
    std::uint32_t at = builder.add_function(c.code);
    LoadedLibrary oart(u"oart.dll", builder.build());
    EXPECT_EQ(read_ribbon_enabled_facts(oart.base() + at).error(), c.reason);
  }
}

TEST(FindControlOffset, TheFiveInstructionShape) {
  struct Case {
    const char* name;
    Bytes code;
    std::optional<std::uint32_t> expected;
  };
  const Bytes tail = {0x48, 0x85, 0xc9, 0x74, 0x05, 0x48, 0x8b, 0x01, 0x48, 0x8b, 0x40, 0x28};
  auto with = [&](Bytes head, Bytes more = {}) {
    head.insert(head.end(), tail.begin(), tail.end());
    head.insert(head.end(), more.begin(), more.end());
    return head;
  };
  const Case cases[] = {
      {"based on rbx", with({0x48, 0x8b, 0x4b, 0x18}), 0x18},
      {"based on rcx itself", with({0x48, 0x8b, 0x49, 0x18}), std::nullopt},
      {"based on rsp", with({0x48, 0x8b, 0x4c, 0x24, 0x18}), std::nullopt},
      {"no displacement", with({0x48, 0x8b, 0x0b}), std::nullopt},
      {"displacement 4096", with({0x48, 0x8b, 0x8b, 0x00, 0x10, 0x00, 0x00}), std::nullopt},
      {"a 32-bit load", with({0x8b, 0x4b, 0x18}), std::nullopt},
      {"stopped by int3", {0x48, 0x8b, 0x4b, 0x18, 0xcc, 0x48, 0x85, 0xc9}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_control_offset(c.code, 0x10000), c.expected) << c.name;
  }
}

TEST_F(HookResolution, TheSearchThreadPostsToTheWindow) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.lpszClassName = u"HookSearchTest";
  RegisterClassExW(&window_class);
  HWND window = CreateWindowExW(0, u"HookSearchTest", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  take_found_hook_targets();
  ASSERT_TRUE(start_hooks_search(window, hook_targets_found_message));
  MSG message{};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool posted = false;
  while (!posted && std::chrono::steady_clock::now() < deadline) {
    posted = PeekMessageW(&message, window, hook_targets_found_message, hook_targets_found_message,
                          PM_REMOVE);
    if (!posted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(posted);
  EXPECT_EQ(message.wParam, 0u);
  EXPECT_EQ(message.lParam, 0);
  finish_hooks_search();
  DestroyWindow(window);
  UnregisterClassW(u"HookSearchTest", nullptr);
}

}  // namespace
