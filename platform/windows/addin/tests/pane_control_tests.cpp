// The task-pane control against a scripted container: its verbs, activation with each failure,
// showing again without the container, and deactivation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <desktop/desktop.h>
#include <desktop/win32.h>
#include <oleauto/oleauto.h>

#include "addin/ids.h"
#include "addin/pane_control.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;
using oleauto::ComPtr;

// The call list of the running test, or null between tests. It is a global so that Frame and Site
// can record without knowing the fixture.
std::vector<std::string>* calls = nullptr;

// Drops the text when no test is listening, which covers calls that arrive after TearDown has
// cleared the pointer.
void record(std::string text) {
  if (calls != nullptr) calls->push_back(std::move(text));
}

// The frame that Site hands out from GetWindowContext. Only SetActiveObject is recorded; the other
// methods give fixed answers and leave no trace in the call list.
class Frame final : public oleauto::ComObject<Frame, IOleInPlaceFrame> {
 public:
  STDMETHODIMP GetWindow(HWND*) override { return E_NOTIMPL; }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return S_OK; }
  STDMETHODIMP GetBorder(RECT*) override { return E_NOTIMPL; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  // Records whether an object or null was passed and then the name, as in "frame SetActiveObject
  // object Corvella", so that setting and clearing the active object can be told apart.
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) override {
    record(std::string("frame SetActiveObject ") + (object != nullptr ? "object " : "null ") +
           oleauto::to_utf8(oleauto::zero_terminated(name)));
    return S_OK;
  }
  STDMETHODIMP InsertMenus(HMENU, OLEMENUGROUPWIDTHS*) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }
};

// The container's site: every answer can be scripted to fail.
class Site final : public oleauto::ComObject<Site, IOleClientSite, IOleInPlaceSite> {
 public:
  // The answers a test can script. They start out as success, so a test changes just the one step
  // it wants to fail.
  HRESULT can_activate = S_OK;
  HRESULT on_activate = S_OK;
  HRESULT get_window = S_OK;
  HRESULT window_context = S_OK;
  bool offers_in_place = true;
  HWND window = nullptr;
  // Left, top, right, bottom: 310 - 10 by 620 - 20 gives the 300x600 that the control logs when it
  // uses this rectangle.
  RECT context_rect{10, 20, 310, 620};

  // Hides only the in-place interface. The site can still be set as client site, so the refusal
  // comes up during activation and not before.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IOleInPlaceSite && !offers_in_place) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(riid, ppv);
  }
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP GetContainer(IOleContainer**) override { return E_NOTIMPL; }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  STDMETHODIMP GetWindow(HWND* phwnd) override {
    // The window is written even when the answer is scripted to be a failure, so the control has
    // to go by the result and not by the handle.
    record("GetWindow");
    *phwnd = window;
    return get_window;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return S_OK; }
  STDMETHODIMP CanInPlaceActivate() override {
    record("CanInPlaceActivate");
    return can_activate;
  }
  STDMETHODIMP OnInPlaceActivate() override {
    record("OnInPlaceActivate");
    return on_activate;
  }
  STDMETHODIMP OnUIActivate() override {
    record("OnUIActivate");
    // Activations that succeed in these tests do so in spite of this answer, and the frame call
    // recorded after it shows that the control carries on.
    return E_FAIL;  // ignored
  }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                LPRECT position, LPRECT, OLEINPLACEFRAMEINFO* info) override {
    // The caller has to fill in `cb` before the call. Recording it shows that the control passed
    // the structure's size, 32 bytes in a 64-bit build.
    record("GetWindowContext cb=" + std::to_string(info->cb));
    *frame = nullptr;
    *document = nullptr;
    // Both out pointers are already null here, so a failing call hands out no frame and leaves the
    // rectangle untouched. On success the caller receives the new frame's reference and has to
    // release it.
    if (FAILED(window_context)) return window_context;
    *frame = Frame::create().detach();
    *position = context_rect;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override {
    record("OnInPlaceDeactivate");
    return S_OK;
  }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return E_NOTIMPL; }
};

// One request for a pane window, with the parent and rectangle the control settled on after
// applying its fallbacks.
struct Built {
  HWND parent;
  RECT rect{};
};
std::vector<Built> built;
// Makes the window factory fail while it holds a failure code. SetUp puts it back to S_OK.
HRESULT window_failure = S_OK;

LRESULT CALLBACK plain_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Stands in for the pane window: a plain child window.
std::expected<HWND, HRESULT> fake_pane_window(HWND parent, const RECT& rect) {
  // Recorded before the failure check, so attempts that fail are counted in `built` as well.
  built.push_back({parent, rect});
  if (FAILED(window_failure)) return std::unexpected(window_failure);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = plain_proc;
  window_class.lpszClassName = u"FakePane";
  // The result is ignored because the class may already be registered by an earlier window;
  // creating the window needs only that it exists.
  RegisterClassExW(&window_class);
  return CreateWindowExW(0, u"FakePane", u"", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                         rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr,
                         nullptr);
}

ComPtr<IOleObject> new_control() {
  ComPtr<IOleObject> control;
  // The interface asked for holds its own reference, so the control lives on when the temporary
  // from `create` is gone.
  PaneControl::create()->QueryInterface(IID_IOleObject, control.put_void());
  return control;
}

// Gives each test its own simulated desktop, log folder, host window, site and control. The
// control starts without a client site, and a test that needs one sets it, so that being unsited
// can be tested too.
class PaneControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep the folders apart. LOCALAPPDATA is pointed at it
    // below, which is where `log_lines` then finds the add-in's log.
    root_ = fs::temp_directory_path() /
            ("corvella-pane-control-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    ::setenv("LOCALAPPDATA", root_.c_str(), 1);
    // Has to come before the window class and the host window, which are made on the installed
    // desktop.
    desktop::install(&desktop_);
    set_pane_window_factory(fake_pane_window);
    built.clear();
    window_failure = S_OK;
    calls = &calls_;
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = plain_proc;
    window_class.lpszClassName = u"TaskPaneHost";
    RegisterClassExW(&window_class);
    host_window_ = CreateWindowExW(0, u"TaskPaneHost", u"", WS_VISIBLE, 0, 0, 400, 800, nullptr,
                                   nullptr, nullptr, nullptr);
    site_ = Site::create();
    site_->window = host_window_;
    control_ = new_control();
  }
  void TearDown() override {
    // The control goes first, while the desktop, the host window and the call list are still in
    // place for whatever its release does.
    control_.reset();
    // `site_` is released only with the fixture, after this, so the global must not go on pointing
    // at `calls_`.
    calls = nullptr;
    set_pane_window_factory(nullptr);
    DestroyWindow(host_window_);
    desktop::install(nullptr);
    ::unsetenv("LOCALAPPDATA");
    fs::remove_all(root_);
  }

  // Answers the messages without the prefix that ends in "] ", so tests can compare whole lines
  // without its varying part. The prefix has to be there: it is found by its first "] ".
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::ifstream in(root_ / "Corvella" / "addin.log");
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.substr(line.find("] ") + 2));
    return lines;
  }
  // The result of GetWindow is ignored; the handle starts as null, so a control without a window
  // reads as null.
  HWND pane_window() {
    HWND window = nullptr;
    control_.as<IOleWindow>()->GetWindow(&window);
    return window;
  }
  // Called without arguments, it leaves the control to find the parent and the rectangle through
  // its site.
  HRESULT activate(HWND parent = nullptr, const RECT* rect = nullptr) {
    return control_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent, rect);
  }

  fs::path root_;
  desktop::SimDesktop desktop_;
  HWND host_window_ = nullptr;
  std::vector<std::string> calls_;
  ComPtr<Site> site_;
  ComPtr<IOleObject> control_;
};

TEST_F(PaneControlTest, answers_the_containers_fixed_questions) {
  // Starting from 7 shows that the zeros are really written and not just left over.
  SIZEL extent{7, 7};
  EXPECT_EQ(control_->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, 0);
  EXPECT_EQ(extent.cy, 0);
  EXPECT_EQ(control_->SetExtent(DVASPECT_CONTENT, nullptr), S_OK);
  SIZEL given{300, 500};
  // Set for the icon aspect and read back for the content aspect: the control keeps one extent
  // whatever the aspect.
  EXPECT_EQ(control_->SetExtent(DVASPECT_ICON, &given), S_OK);
  EXPECT_EQ(control_->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, 300);
  EXPECT_EQ(extent.cy, 500);

  IOleClientSite* site = nullptr;
  EXPECT_EQ(control_->GetClientSite(&site), E_POINTER);
  EXPECT_EQ(control_->SetClientSite(site_.get()), S_OK);
  EXPECT_EQ(control_->GetClientSite(&site), S_OK);
  EXPECT_EQ(site, static_cast<IOleClientSite*>(site_.get()));
  // GetClientSite answers with a reference of the caller's own, which has to be given back.
  site->Release();

  DWORD status = 0;
  EXPECT_EQ(control_->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
  EXPECT_EQ(status, 0x20191u);
  LPOLESTR type = nullptr;
  // A success code by which the control leaves its type name to the registry, so `type` is not
  // looked at.
  EXPECT_EQ(control_->GetUserType(1, &type), OLE_S_USEREG);
  CLSID clsid{};
  EXPECT_EQ(control_->GetUserClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, addin_ids::CLSID_CorvellaPane);
  EXPECT_EQ(control_->EnumVerbs(nullptr), E_NOTIMPL);
}

TEST_F(PaneControlTest, the_verb_table) {
  struct Case {
    LONG verb;
    HRESULT answer;
  };
  // OLEOBJ_S_INVALIDVERB is a success code, so a FAILED check would not notice it and the exact
  // value is compared. Hiding succeeds although there is no window yet.
  const Case cases[] = {{OLEIVERB_OPEN, OLEOBJ_S_INVALIDVERB},
                        {OLEIVERB_DISCARDUNDOSTATE, OLEOBJ_S_INVALIDVERB},
                        {7, OLEOBJ_S_INVALIDVERB},
                        {OLEIVERB_HIDE, S_OK}};
  for (const Case& c : cases) {
    EXPECT_EQ(control_->DoVerb(c.verb, nullptr, nullptr, 0, nullptr, nullptr), c.answer) << c.verb;
  }
  // The verbs that are turned down are logged as well, in the order they came.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"pane DoVerb -2", "pane DoVerb -6",
                                                   "pane DoVerb 7", "pane DoVerb -3"}));
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(built.empty());
}

TEST_F(PaneControlTest, activation_builds_the_window_and_a_second_one_only_shows_it) {
  control_->SetClientSite(site_.get());
  EXPECT_EQ(activate(), S_OK);
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].parent, host_window_);  // a null parent: the site's window
  EXPECT_EQ(built[0].rect.right, 310);       // a null rectangle: the window context's
  HWND window = pane_window();
  ASSERT_NE(window, nullptr);
  // The order is part of the check: permission first, then the announcement, the parent window and
  // the context, and only then the user-interface activation and the frame.
  EXPECT_EQ(calls_, (std::vector<std::string>{"CanInPlaceActivate", "OnInPlaceActivate",
                                              "GetWindow", "GetWindowContext cb=32", "OnUIActivate",
                                              "frame SetActiveObject object Corvella"}));
  EXPECT_EQ(log_lines().back(), "pane window created 300x600");

  EXPECT_EQ(control_->DoVerb(OLEIVERB_HIDE, nullptr, nullptr, 0, nullptr, nullptr), S_OK);
  EXPECT_FALSE(IsWindowVisible(window));
  // Emptied so that the check below proves that showing an existing window again makes no call to
  // the container.
  calls_.clear();
  EXPECT_EQ(control_->DoVerb(OLEIVERB_SHOW, nullptr, nullptr, 0, nullptr, nullptr), S_OK);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(built.size(), 1u);
}

TEST_F(PaneControlTest, given_parent_and_rectangle_win_over_the_containers) {
  control_->SetClientSite(site_.get());
  const RECT rect{0, 0, 400, 800};
  EXPECT_EQ(activate(host_window_, &rect), S_OK);
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].rect.bottom, 800);
  // With a parent given the site isn't asked for its window, and the 400x800 in the log shows that
  // the context's 300x600 was passed over.
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "GetWindow"), 0);
  EXPECT_EQ(log_lines().back(), "pane window created 400x800");
}

TEST_F(PaneControlTest, each_activation_failure_is_answered_and_logged) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*script)(Site&);
    bool sited;
    HRESULT answer;
  };
  const Case cases[] = {
      {"no client site", [](Site&) {}, false, OLE_E_NOCONNECTION},
      {"no in-place site", [](Site& s) { s.offers_in_place = false; }, true, E_NOINTERFACE},
      {"cannot activate", [](Site& s) { s.can_activate = E_ACCESSDENIED; }, true, E_ACCESSDENIED},
      {"activation refused", [](Site& s) { s.on_activate = E_FAIL; }, true, E_FAIL},
      {"no window", [](Site& s) { s.get_window = E_OUTOFMEMORY; }, true, E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    // A fresh site and control for each case, so that no failure or half-finished activation
    // carries over. The site gets a valid window, which leaves the scripted step as the only thing
    // that can fail.
    ComPtr<Site> site = Site::create();
    site->window = host_window_;
    c.script(*site);
    ComPtr<IOleObject> control = new_control();
    if (c.sited) control->SetClientSite(site.get());
    EXPECT_EQ(control->DoVerb(OLEIVERB_SHOW, nullptr, nullptr, 0, nullptr, nullptr), c.answer)
        << c.name;
    std::string last = log_lines().back();
    EXPECT_TRUE(last.starts_with("pane activate failed: ")) << last;
    // The log has to name the same code that the container was given, written in hexadecimal.
    EXPECT_NE(last.find(oleauto::hresult_hex(c.answer)), std::string::npos) << last;
  }
  EXPECT_TRUE(built.empty());

  // The window cannot be built: the control stays without window and site and tries again.
  window_failure = E_FAIL;
  control_->SetClientSite(site_.get());
  EXPECT_EQ(activate(), E_FAIL);
  EXPECT_EQ(pane_window(), nullptr);
  window_failure = S_OK;
  EXPECT_EQ(activate(), S_OK);
  EXPECT_NE(pane_window(), nullptr);
  // The failed attempt counts too, so one failure and one success make two.
  EXPECT_EQ(built.size(), 2u);
}

TEST_F(PaneControlTest, the_window_context_may_fail) {
  site_->window_context = E_FAIL;
  control_->SetClientSite(site_.get());
  const RECT rect{0, 0, 200, 100};
  // The rectangle is passed in because a failing context supplies none. Without a context there is
  // also no frame, so no frame call may be recorded.
  EXPECT_EQ(activate(nullptr, &rect), S_OK);
  EXPECT_EQ(std::count_if(calls_.begin(), calls_.end(),
                          [](const std::string& c) { return c.starts_with("frame"); }),
            0);
}

TEST_F(PaneControlTest, close_destroys_the_window_once_and_a_later_activation_builds_anew) {
  control_->SetClientSite(site_.get());
  ASSERT_EQ(activate(), S_OK);
  HWND first = pane_window();
  calls_.clear();
  EXPECT_EQ(control_->Close(OLECLOSE_NOSAVE), S_OK);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(calls_, std::vector<std::string>{"OnInPlaceDeactivate"});
  // Closing a closed control succeeds and tells the container nothing: the list keeps its one
  // entry.
  EXPECT_EQ(control_->Close(OLECLOSE_NOSAVE), S_OK);
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(pane_window(), nullptr);

  // No new SetClientSite is needed, since the client site outlasts Close.
  ASSERT_EQ(activate(), S_OK);
  EXPECT_EQ(built.size(), 2u);
  // Deactivating through the in-place interface removes the window just as Close does.
  EXPECT_EQ(control_.as<IOleInPlaceObject>()->InPlaceDeactivate(), S_OK);
  EXPECT_EQ(pane_window(), nullptr);
}

}  // namespace
}  // namespace corvella::windows
