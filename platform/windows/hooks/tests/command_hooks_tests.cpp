// The command hooks over the function-hook stand-in: the detours get fake originals, the
// search is a fake finder, and the log is read back.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <bridge/application.h>
#include <bridge/dispatch.h>
#include <desktop/desktop.h>
#include <desktop/hooks.h>
#include <hostsim/host.h>
#include <patch/detours.h>

#include "../../clipboard/tests/log_capture.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/shape_commands.h"
#include "hooks/command_hooks.h"
#include "hooks/detour.h"
#include "hooks/slide_hooks.h"
#include "hooks/toolbar_window.h"
#include "slide_tools/neighbours.h"

namespace corvella::windows {
namespace {

// ---- fake originals of the program's functions ----

DETOUR_API std::int32_t fake_fenabled(void*) {
  return 0;
}
std::int32_t command_id = 21;
DETOUR_API std::int32_t fake_get_tcid(void*) {
  return command_id;
}
DETOUR_API std::uint8_t fake_contextual_tab(void*, std::int32_t, std::uint8_t*, void*) {
  return 0;
}
DETOUR_API std::int32_t fake_adapter_get_value(void*, std::int32_t, void*, void*) {
  return 0x100;
}
std::vector<std::int32_t> setter_calls;
DETOUR_API void fake_setter(std::int32_t truth, void*) {
  setter_calls.push_back(truth);
}

std::string find_failure;
std::expected<FoundAddress, std::string> fake_finder(std::string_view, std::string_view function) {
  if (!find_failure.empty() && function == "GetTcid") return std::unexpected(find_failure);
  if (function == "FEnabled")
    return FoundAddress{reinterpret_cast<std::uintptr_t>(&fake_fenabled), "Mso 1234 remembered"};
  return FoundAddress{reinterpret_cast<std::uintptr_t>(&fake_get_tcid), "Mso 1234 remembered"};
}

std::atomic<int> searches{0};

// A checked view that knows only the ranges a test names.
std::vector<std::pair<std::uintptr_t, std::size_t>> allowed;
bool read_allowed(std::uintptr_t address, void* out, std::size_t size) {
  for (const auto& [begin, length] : allowed) {
    if (address >= begin && size <= length && address - begin <= length - size) {
      std::memcpy(out, reinterpret_cast<const void*>(address), size);
      return true;
    }
  }
  return false;
}
void allow_checked_reads(const void* begin, std::size_t size) {
  allowed.emplace_back(reinterpret_cast<std::uintptr_t>(begin), size);
}
void counting_resolver(HWND, UINT) {
  ++searches;
}

class CommandHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::install(&desk_);
    patch::reset();
    set_hook_target_finder(fake_finder);
    set_hook_target_resolver(counting_resolver);
    find_failure.clear();
    searches = 0;
    setter_calls.clear();
    command_id = 21;
    toolbar_stand_in().events.clear();
    deck_ = &host_.new_presentation("Deck.pptx");
    host_.add_slide(*deck_);
    app_ = host_.application();
  }
  void TearDown() override {
    disconnect();
    set_ui_application(nullptr);
    set_checked_read(nullptr);
    set_hook_target_finder(nullptr);
    set_hook_target_resolver(nullptr);
    patch::reset();
    desktop::install(nullptr);
  }
  void connect() { set_ui_application(app_.get()); }
  // What OnDisconnection does with the hooks, then the toolbar window goes.
  void disconnect() {
    unhook_chart_keys();
    take_out_command_hooks();
    unhook_slide_input();
    if (HWND window = command_hook_state().toolbar_window) DestroyWindow(window);
    set_ui_application(nullptr);
  }
  bool logged(std::string_view line) const {
    for (const std::string& each : log_.lines()) {
      if (each == line) return true;
    }
    return false;
  }

  desktop::SimDesktop desk_;
  testing::LogFolder log_;
  hostsim::Host host_;
  hostsim::Presentation* deck_ = nullptr;
  ComPtr<IDispatch> app_;
};

TEST_F(CommandHooksTest, transaction_failures_answer_their_texts) {
  struct Case {
    bool attach_fails;
    LONG code;
    std::string text;
  };
  const Case cases[] = {{true, 8, "DetourAttach failed (8)"},
                        {false, 5, "DetourTransactionCommit failed (5)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.attach_fails)
      patch::fail_next_attach(c.code);
    else
      patch::fail_next_commit(c.code);
    void* slot = nullptr;
    auto in = detour_transaction(&slot, reinterpret_cast<void*>(fake_fenabled),
                                 reinterpret_cast<void*>(command_enabled_hook));
    ASSERT_FALSE(in);
    EXPECT_EQ(in.error(), c.text);
    DetourTransactionAbort();  // a failed commit leaves the transaction open
    EXPECT_EQ(patch::attached_count(), 0u);
  }
}

TEST_F(CommandHooksTest, without_a_connection_no_window_is_made) {
  const std::size_t windows = desk_.window_count();
  EXPECT_EQ(install_command_hooks(), nullptr);
  EXPECT_EQ(desk_.window_count(), windows);
}

TEST_F(CommandHooksTest, the_toolbar_window_is_hidden_and_the_command_hook_keeps_our_commands_on) {
  connect();
  HWND window = install_command_hooks();
  ASSERT_NE(window, nullptr);
  char16_t name[64]{};
  GetClassNameW(window, name, 64);
  EXPECT_EQ(std::u16string(name), u"CorvellaChartToolbar");
  EXPECT_FALSE(IsWindowVisible(window));
  RECT box{};
  GetWindowRect(window, &box);
  EXPECT_EQ(box.right - box.left, 0);
  EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_NOACTIVATE, 0);
  EXPECT_NE(command_hook_state().keyboard_hook, nullptr);
  EXPECT_TRUE(logged("hooks: commands in, Mso 1234 remembered"));
  EXPECT_EQ(toolbar_stand_in().events, std::vector<ToolbarEvent>{ToolbarEvent{toolbar_opened}});
  // The search runs on a thread of its own, which a loaded machine can keep off for seconds.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (searches == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(searches, 1);

  // The detour: the real answer while no chart is selected, "enabled" for a kept command.
  const void* target = reinterpret_cast<const void*>(&fake_fenabled);
  EXPECT_EQ((patch::call_hooked<std::int32_t, void*>(target, nullptr)), 0);
  chart_selected().store(true);
  EXPECT_EQ((patch::call_hooked<std::int32_t, void*>(target, nullptr)), 1);
  command_id = 20;
  EXPECT_EQ((patch::call_hooked<std::int32_t, void*>(target, nullptr)), 0);
}

TEST_F(CommandHooksTest, a_failed_find_or_attach_leaves_the_commands_greyed_and_still_searches) {
  struct Case {
    std::string find_failure;
    LONG commit_failure;
    std::string line;
  };
  const Case cases[] = {
      {"no Mso98Win32Client.dll: not loaded", 0,
       "hooks: none for commands, so PowerPoint's stay greyed on our charts: no "
       "Mso98Win32Client.dll: not loaded"},
      {"", 5,
       "hooks: none for commands, so PowerPoint's stay greyed on our charts: "
       "DetourTransactionCommit failed (5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    connect();
    find_failure = c.find_failure;
    if (c.commit_failure != 0) patch::fail_next_commit(c.commit_failure);
    ASSERT_NE(install_command_hooks(), nullptr);
    DetourTransactionAbort();
    EXPECT_TRUE(logged(c.line));
    EXPECT_EQ(get_tcid_address().load(), nullptr);
    disconnect();
  }
}

TEST_F(CommandHooksTest, a_second_connection_attaches_the_hooks_again) {
  for (int connection = 1; connection <= 2; ++connection) {
    SCOPED_TRACE(connection);
    connect();
    ASSERT_NE(install_command_hooks(), nullptr);
    EXPECT_EQ(patch::attached_count(), 1u);
    EXPECT_NE(get_tcid_address().load(), nullptr);
    chart_selected().store(true);
    disconnect();
    // Taken out in order: the selection flag first, then the hook; the keyboard hook is gone.
    EXPECT_FALSE(chart_selected().load());
    EXPECT_EQ(patch::attached_count(), 0u);
    EXPECT_EQ(get_tcid_address().load(), nullptr);
    EXPECT_EQ(command_hook_state().keyboard_hook, nullptr);
    EXPECT_EQ(desktop::thread_hook_count(), 0u);
    EXPECT_EQ(toolbar_stand_in().events.back(), ToolbarEvent{toolbar_closed});
  }
}

TEST_F(CommandHooksTest, found_rows_attach_with_their_log_lines_and_row_four_waits_for_its_facts) {
  connect();
  ASSERT_NE(install_command_hooks(), nullptr);
  hooks::append_found_hook_target(
      {0, reinterpret_cast<std::uintptr_t>(&fake_contextual_tab), "ppcore scanned"});
  hooks::append_found_hook_target(
      {4, reinterpret_cast<std::uintptr_t>(&fake_adapter_get_value), "mso scanned"});
  SendMessageW(command_hook_state().toolbar_window, WM_HOOK_TARGETS_FOUND, 0, 0);
  EXPECT_TRUE(logged("hooks: Shape Format in, ppcore scanned"));
  EXPECT_TRUE(
      logged("hooks: none for the ribbon's look of Cut and Copy where it reads Enabled "
             "itself: it needs the hooks of OART's GetValue and of commands"));
  EXPECT_TRUE(hooked_functions()[0].attached.load());
  EXPECT_FALSE(hooked_functions()[4].attached.load());

  // The Shape Format tab stays active only for tab 13261 with a flag while a chart is selected.
  const void* tab = reinterpret_cast<const void*>(&fake_contextual_tab);
  std::uint8_t flag = 0;
  auto call = [&](std::int32_t id, std::uint8_t* where) {
    return patch::call_hooked<std::uint8_t, void*, std::int32_t, std::uint8_t*, void*>(
        tab, nullptr, id, where, nullptr);
  };
  EXPECT_EQ(call(13261, &flag), 0);
  chart_selected().store(true);
  EXPECT_EQ(call(13260, &flag), 0);
  EXPECT_EQ(call(13261, nullptr), 0);
  EXPECT_EQ(call(13261, &flag), 1);
  EXPECT_EQ(flag, 1);
}

TEST_F(CommandHooksTest, the_cut_and_copy_detour_reads_only_what_the_checked_view_allows) {
  connect();
  ASSERT_NE(install_command_hooks(), nullptr);
  hooks::set_ribbon_enabled_facts(
      {reinterpret_cast<std::uintptr_t>(&fake_setter), 0x10, 0x40, 0x1234});
  hooks::set_adapter_control_offset(8);
  hooks::append_found_hook_target(
      {4, reinterpret_cast<std::uintptr_t>(&fake_adapter_get_value), "mso"});
  attach_found_hooks();
  ASSERT_TRUE(hooked_functions()[4].attached.load());
  chart_selected().store(true);

  // adapter -> control at +8 -> vtable whose entry 3 is GetTcid.
  std::array<std::uintptr_t, 48> vtable{};
  vtable[3] = reinterpret_cast<std::uintptr_t>(&fake_get_tcid);
  std::uintptr_t control[1] = {reinterpret_cast<std::uintptr_t>(vtable.data())};
  std::uintptr_t adapter[2] = {0, reinterpret_cast<std::uintptr_t>(control)};
  const void* target = reinterpret_cast<const void*>(&fake_adapter_get_value);
  std::int32_t value = 0;
  auto call = [&](std::int32_t property) {
    return patch::call_hooked<std::int32_t, void*, std::int32_t, void*, void*>(
        target, adapter, property, &value, nullptr);
  };
  // Nothing readable yet: the real answer, no setter.
  allowed.clear();
  set_checked_read(read_allowed);
  EXPECT_EQ(call(0x1234), 0x100);
  EXPECT_TRUE(setter_calls.empty());
  allow_checked_reads(adapter, sizeof adapter);
  allow_checked_reads(control, sizeof control);
  allow_checked_reads(vtable.data(), sizeof vtable);
  EXPECT_EQ(call(0x999), 0x100);  // another property
  EXPECT_EQ(call(0x1234), 0x101);
  EXPECT_EQ(setter_calls, std::vector<std::int32_t>{1});

  // Through the system's memory query: a control pointer into a page that cannot be read is
  // refused and the real answer stands, instead of an access violation inside the program.
  set_checked_read(nullptr);
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  std::uintptr_t broken[2] = {0, reinterpret_cast<std::uintptr_t>(page)};
  EXPECT_EQ((patch::call_hooked<std::int32_t, void*, std::int32_t, void*, void*>(
                target, broken, 0x1234, &value, nullptr)),
            0x100);
  munmap(page, 4096);
  EXPECT_EQ(setter_calls.size(), 1u);
}

TEST_F(CommandHooksTest, slide_hooks_are_installed_once_each) {
  hook_slide_mouse();
  hook_slide_mouse();
  EXPECT_EQ(desktop::thread_hook_count(), 2u);
  EXPECT_NE(slide_hook_state().move_hook, nullptr);
  unhook_slide_input();
  EXPECT_EQ(desktop::thread_hook_count(), 0u);
}

TEST_F(CommandHooksTest, the_toolbar_procedure_defers_its_messages_while_busy_and_contains_faults) {
  connect();
  HWND window = install_command_hooks();
  ASSERT_NE(window, nullptr);
  desk_.pump();
  toolbar_window_state().busy = true;
  EXPECT_EQ(SendMessageW(window, WM_APP + 6, 0, 0), 0);
  EXPECT_EQ(SendMessageW(window, WM_APP + 2, 0, 0), 0);
  EXPECT_EQ(toolbar_window_state().pending_mask, (1u << 2) | (1u << 6));
  toolbar_window_state().busy = false;
  post_deferred_messages(window);
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_APP + 2);
  ASSERT_TRUE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_APP + 6);

  set_routed_commands_drain([] { throw std::runtime_error("boom"); });
  SendMessageW(window, WM_APP + 7, 0, 0);
  set_routed_commands_drain(nullptr);
  EXPECT_TRUE(logged("chart toolbar: message 0x8007 panicked"));
  EXPECT_FALSE(toolbar_window_state().busy);
  EXPECT_FALSE(toolbar_timings()["toolbar: shape command"].empty());
}

TEST(FEnabledCheck, the_first_same_register_load_decides_whether_get_tcid_is_asked_first) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> code;
    std::uint32_t fenabled_offset;
    std::optional<std::uint32_t> answer;
  };
  const std::vector<Case> cases = {
      // mov rax, [rcx] (no displacement, skipped); mov rax, [rax+0x30]; call rax
      {"asks", {0x48, 0x8b, 0x01, 0x48, 0x8b, 0x40, 0x30, 0xff, 0xd0}, 0x40, 0x30},
      {"another entry", {0x48, 0x8b, 0x01, 0x48, 0x8b, 0x40, 0x30, 0xff, 0xd0}, 0x48, {}},
      // mov rdx, [rax+0x30] (destination not the base, skipped); ret
      {"other destination", {0x48, 0x8b, 0x50, 0x30, 0xc3}, 0x40, {}},
      // int3 ends the walk before the load
      {"int3", {0xcc, 0x48, 0x8b, 0x40, 0x30}, 0x40, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> code = c.code;
    code.resize(64, 0xcc);
    EXPECT_EQ(fenabled_asks_get_tcid_first(reinterpret_cast<std::uintptr_t>(code.data()),
                                           c.fenabled_offset),
              c.answer);
  }
}

DETOUR_API std::int32_t fake_font_face(void*, const char16_t* const*, void*, void*) {
  return 0;
}
DETOUR_API std::int32_t fake_font_size(void*, double, void*, void*) {
  return 0;
}

TEST(FontBoxHooks, a_face_or_a_size_goes_to_the_toolbar_while_our_chart_is_selected) {
  hooked_functions()[1].slot = reinterpret_cast<void*>(fake_font_face);
  hooked_functions()[2].slot = reinterpret_cast<void*>(fake_font_size);
  const std::u16string face = u"Georgia";
  const char16_t* face_text = face.c_str();
  const std::u16string too_long(128, u'A');
  const char16_t* long_text = too_long.c_str();

  chart_selected().store(false);  // nothing of ours selected: the program's answers stand
  EXPECT_EQ(font_face_hook(nullptr, &face_text, nullptr, nullptr), 0);
  EXPECT_EQ(font_size_hook(nullptr, 12.0, nullptr, nullptr), 0);
  EXPECT_TRUE(font_commands().empty());

  chart_selected().store(true);
  charts_selected() = true;
  EXPECT_EQ(font_face_hook(nullptr, &face_text, nullptr, nullptr), 1);
  EXPECT_EQ(font_size_hook(nullptr, 18.5, nullptr, nullptr), 1);
  EXPECT_EQ(font_face_hook(nullptr, &long_text, nullptr, nullptr), 0) << "no zero in 128 units";
  EXPECT_EQ(font_size_hook(nullptr, std::numeric_limits<double>::infinity(), nullptr, nullptr), 0);
  ASSERT_EQ(font_commands().size(), 2u);
  EXPECT_EQ(font_commands()[0], FontEntry{std::string("Georgia")});
  EXPECT_EQ(font_commands()[1], FontEntry{18.5F});

  font_commands().clear();
  charts_selected() = false;
  chart_selected().store(false);
  hooked_functions()[1].slot = nullptr;
  hooked_functions()[2].slot = nullptr;
}

}  // namespace
}  // namespace corvella::windows
