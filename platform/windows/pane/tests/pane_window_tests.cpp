// The pane window built by activating the pane control in the simulated program's task pane:
// its first messages, its bindings, the recent colours it reads, its drop target and waker.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include <fmt/format.h>

#include <desktop/desktop.h>
#include <desktop/shell.h>
#include <desktop/win32.h>

#include "addin/com_server.h"
#include "corvella_addin/ids.h"
#include "hostsim/task_pane.h"
#include "pane/file_drop.h"
#include "pane/pane_commands.h"
#include "pane/pane_window.h"
#include "pane_ui/attachments.hpp"
#include "pane_ui/global_types.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;
using namespace pane_ui::command;
using pane_ui::PaneCommand;

class PaneWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("corvella-pane-window-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "roaming" / "Corvella");
    ::setenv("LOCALAPPDATA", (root_ / "local").c_str(), 1);
    ::setenv("APPDATA", (root_ / "roaming").c_str(), 1);
    desktop::install(&desktop_);
    ASSERT_EQ(dll_get_class_object(addin_ids::CLSID_CorvellaPane, IID_IClassFactory,
                                   factory_.put_void()),
              S_OK);
  }
  void TearDown() override {
    pane_.reset();
    desktop_.pump();
    desktop::install(nullptr);
    ::unsetenv("LOCALAPPDATA");
    ::unsetenv("APPDATA");
    fs::remove_all(root_);
  }
  void open() {
    auto opened = hostsim::TaskPaneContainer::open(factory_.get(), 400, 800);
    ASSERT_TRUE(opened.has_value()) << oleauto::hresult_hex(opened.error());
    pane_ = std::move(*opened);
    ASSERT_NE(pane_->pane_window(), nullptr);
  }
  pane_ui::PaneState& state() {
    return *reinterpret_cast<pane_ui::PaneState*>(
        GetWindowLongPtrW(pane_->pane_window(), GWLP_USERDATA));
  }
  pane_ui::SharedGlobals& globals() { return state().surface.window->globals(); }
  std::vector<PaneCommand> take_queue() {
    std::vector<PaneCommand> commands;
    while (auto command = state().queue->pop()) commands.push_back(std::move(*command));
    return commands;
  }
  std::string log_text() const {
    std::ifstream in(root_ / "local" / "Corvella" / "addin.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
  desktop::SimDesktop desktop_;
  oleauto::ComPtr<IClassFactory> factory_;
  std::unique_ptr<hostsim::TaskPaneContainer> pane_;
};

TEST_F(PaneWindowTest, the_first_messages_are_the_pump_then_the_refresh) {
  open();
  HWND window = pane_->pane_window();
  std::vector<UINT> first;
  MSG msg;
  while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
    if (msg.message >= WM_APP) first.push_back(msg.message);
    DispatchMessageW(&msg);
  }
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0], 0x8002u);
  EXPECT_EQ(first[1], 0x8001u);
  wchar_t class_name[32]{};
  GetClassNameW(window, reinterpret_cast<LPWSTR>(class_name), 32);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(class_name)), u"CorvellaPane");
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & 0x54010000u, 0x54010000u);
  EXPECT_EQ(GetParent(window), pane_->container_window());
  EXPECT_TRUE(desktop::drop_target_of(window));
}

TEST_F(PaneWindowTest, the_bindings_queue_their_commands) {
  open();
  desktop_.pump();
  take_queue();
  pane_ui::ColorTools* colors = globals().color_tools();
  colors->pick(-1, colors->choice(0, QColor(), 0, 0));
  colors->pick(5, colors->choice(1, QColor(), 2, 7));
  colors->pick(1, colors->choice(2, QColor(1, 2, 3), 0, 0));
  globals().template_check()->show_finding(-3);
  globals().tool_dialog_state()->preview_arrangement(QString());
  globals().tool_dialog_state()->fit_circle_radius(QStringLiteral("cvCircle?r=10"));
  qobject_cast<pane_ui::TaskPaneRoot*>(state().surface.window->root())
      ->run_tool_command(QStringLiteral("cvStackV"));
  EXPECT_EQ(take_queue(),
            (std::vector<PaneCommand>{
                RunTool{"cvNoColor?target=fill"},
                RunTool{"cvColor?target=text&theme=7&shade=2"},
                SaveRecentColors{{{1, 2, 3}}},
                RunTool{"cvColor?target=line&rgb=010203"},
                RunCheckAction{pane_ui::check_action::Show{0}},
                PreviewCircle{std::nullopt},
                FitCircle{"cvCircle?r=10"},
                RunTool{"cvStackV"},
            }));
  ASSERT_EQ(state().recent_colors->colors().size(), 1u);
  EXPECT_EQ(state().recent_colors->colors()[0], QColor(1, 2, 3));
}

TEST_F(PaneWindowTest, recent_colors_come_from_the_file) {
  {
    std::ofstream out(root_ / "roaming" / "Corvella" / "recent-colors.txt", std::ios::binary);
    out << "FF0000\r\nnonsense\n#00FF00\n";
    for (int i = 0; i < 9; ++i) out << fmt::format("0000{:02X}\n", i);
  }
  open();
  const auto& colors = state().recent_colors->colors();
  ASSERT_EQ(colors.size(), 10u);
  EXPECT_EQ(colors[0], QColor(255, 0, 0));
  EXPECT_EQ(colors[1], QColor(0, 255, 0));
  EXPECT_EQ(colors[9], QColor(0, 0, 7));
  EXPECT_EQ(globals().color_tools()->recent_colors(), state().recent_colors.get());
}

TEST_F(PaneWindowTest, without_the_file_the_list_is_empty) {
  open();
  EXPECT_TRUE(state().recent_colors->colors().empty());
}

TEST_F(PaneWindowTest, a_refused_drop_registration_leaves_a_working_pane) {
  desktop::fail_next_drop_registration(E_OUTOFMEMORY);
  open();
  EXPECT_FALSE(desktop::drop_target_of(pane_->pane_window()));
  EXPECT_NE(log_text().find("dropping files on the pane is off: "), std::string::npos);
  desktop_.pump();
}

TEST_F(PaneWindowTest, reactivation_builds_a_new_state_and_queue) {
  open();
  HWND first = pane_->pane_window();
  std::weak_ptr<pane_ui::PaneCommandQueue> old_queue = state().queue;
  state().queue->push(NewChat{});
  pane_->close();
  desktop_.pump();
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(old_queue.expired());  // the waiting command was dropped with it
  EXPECT_FALSE(desktop::drop_target_of(first));
  ASSERT_EQ(pane_->activate(), S_OK);
  EXPECT_NE(pane_->pane_window(), nullptr);
  EXPECT_TRUE(state().queue->empty());
}

TEST_F(PaneWindowTest, the_waker_posts_one_pump_from_eight_threads) {
  open();
  desktop_.pump();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([] {
      for (int j = 0; j < 50; ++j) pane_ui::wake_pane();
    });
  }
  for (auto& thread : threads) thread.join();
  int pumps = 0;
  MSG msg;
  while (PeekMessageW(&msg, pane_->pane_window(), 0x8002, 0x8002, PM_REMOVE)) ++pumps;
  EXPECT_EQ(pumps, 1);
}

TEST_F(PaneWindowTest, files_dropped_on_the_pane_become_attachments) {
  open();
  desktop_.pump();
  fs::create_directories(root_ / "files" / "folder");
  std::vector<fs::path> paths;
  for (const char* name : {"a.txt", "b.csv", "c.md"}) {
    paths.push_back(root_ / "files" / name);
    std::ofstream(paths.back()) << name;
  }
  paths.push_back(root_ / "files" / "folder");
  RECT rect{};
  GetWindowRect(pane_->pane_window(), &rect);
  const POINT inside{rect.left + 50, rect.top + 50};

  hostsim::DragResult only_text = hostsim::drag_text(inside, u"hello");
  EXPECT_TRUE(only_text.target_found);
  EXPECT_EQ(only_text.enter_effect, DROPEFFECT_NONE);

  auto* root = qobject_cast<pane_ui::TaskPaneRoot*>(state().surface.window->root());
  const int page = root->current_page();
  hostsim::DragResult folder_only = hostsim::drag_files(inside, {root_ / "files" / "folder"});
  EXPECT_EQ(folder_only.drop_effect, DROPEFFECT_COPY);
  EXPECT_EQ(root->current_page(), page);
  EXPECT_TRUE(state().attachments->list().empty());

  hostsim::DragResult dropped = hostsim::drag_files(inside, paths);
  EXPECT_EQ(dropped.enter_effect, DROPEFFECT_COPY);
  EXPECT_EQ(dropped.drop_effect, DROPEFFECT_COPY);
  EXPECT_NE(log_text().find("pane: 4 files dropped"), std::string::npos);
  ASSERT_EQ(state().attachments->list().size(), 3u);
  EXPECT_EQ(state().attachments->list()[0].path, paths[0]);
  EXPECT_EQ(root->current_page(), 1);
  EXPECT_FALSE(root->file_drag_over());
}

// A data object whose file list cannot be read.
class BrokenData final : public oleauto::ComObject<BrokenData, IDataObject> {
 public:
  STDMETHODIMP GetData(FORMATETC*, STGMEDIUM*) override { return E_FAIL; }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC*) override { return S_OK; }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP DUnadvise(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

TEST(FileDropTarget, sends_entered_left_and_dropped) {
  std::vector<std::string> events;
  auto target = FileDropTarget::create([&](DropEvent event) {
    if (std::holds_alternative<drop_event::Entered>(event)) events.push_back("entered");
    else if (std::holds_alternative<drop_event::Left>(event)) events.push_back("left");
    else events.push_back("dropped");
  });
  auto broken = BrokenData::create();
  DWORD effect = DROPEFFECT_COPY;
  target->DragEnter(broken.get(), 0, {}, &effect);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  target->DragLeave();
  target->DragLeave();  // not accepting any more: nothing
  target->DragEnter(broken.get(), 0, {}, &effect);
  target->Drop(broken.get(), 0, {}, &effect);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  target->Drop(broken.get(), 0, {}, &effect);  // no drag: nothing
  EXPECT_EQ(events, (std::vector<std::string>{"entered", "left", "entered", "left"}));
  target->DragOver(0, {}, &effect);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
}

TEST(FileDropTarget, a_drop_after_the_window_is_gone_is_ignored) {
  desktop::SimDesktop desk;
  desktop::install(&desk);
  on_files_dropped(reinterpret_cast<HWND>(0x1234), drop_event::Dropped{{"/tmp/x"}});
  desktop::install(nullptr);
}

}  // namespace
}  // namespace corvella::windows
