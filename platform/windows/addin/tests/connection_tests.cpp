// Connection and shut-down of the add-in object, driven against the simulated program.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <hostsim/host.h>
#include <hostsim/testing.h>
#include <testing/scripted_dispatch.h>

#include "desktop/desktop.h"

#include "addin/addin.h"
#include "addin/com_entry.h"
#include "addin/com_server.h"
#include "addin/ids.h"
#include "addin/lifecycle.h"
#include "agent/account/account.h"
#include "agent/account/update.h"
#include "agent/jobs/gateway.h"
#include "bridge/application.h"
#include "bridge/fonts.h"
#include "system/credentials.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;
using hostsim::Access;
using oleauto::ComPtr;

// A connection point that notes its Unadvise in the step trace, standing in for the task pane's.
class TracedConnectionPoint final
    : public oleauto::ComObject<TracedConnectionPoint, IConnectionPoint> {
 public:
  STDMETHODIMP GetConnectionInterface(IID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer**) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Advise(IUnknown*, DWORD*) override { return E_NOTIMPL; }
  // The cookie goes into the trace, so the test that plants this object with cookie 42 can find
  // "Unadvise 42" among the add-in's own steps and see where in the teardown it falls.
  STDMETHODIMP Unadvise(DWORD cookie) override {
    trace_step("Unadvise " + std::to_string(cookie));
    return S_OK;
  }
  STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
};

// Prepares a simulated program with one deck and an add-in object that is created but not
// connected. Each test calls OnConnection itself, because the mode, the application and the
// instance it passes are often what is being tested.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run side by side from sharing a log file.
    root_ = fs::temp_directory_path() /
            ("corvella-connect-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier process with the same id would put old lines in front of the
    // ones the tests compare in full.
    fs::remove_all(root_);
    ::setenv("LOCALAPPDATA", root_.c_str(), 1);
    // Connecting starts the update check: here it is a check that asks no service and starts no
    // thread (a real one would reach for the network, and a thread still running at exit holds
    // the loader's lock the leak checker needs).
    agent::account::set_update_check([] {},
                                     [](std::string, std::function<void()>) { return true; });
    presentation_ = &host_.new_presentation("Deck.pptx");
    host_.add_slide(*presentation_);
    app_ = host_.application();
    entry_ = &host_.add_com_addin("Corvella.Addin", "Corvella");
    // This is the entry's dispatch object, handed to OnConnection as the add-in instance. Its
    // Object property is where the add-in publishes itself, and the result shows up in
    // entry_->object.
    instance_ = host_.com_addin_object(*entry_);

    // The object is made through the library's class factory, the way COM makes it, and not with a
    // direct constructor call.
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(
        dll_get_class_object(addin_ids::CLSID_CorvellaAddin, IID_IClassFactory, factory.put_void()),
        S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDTExtensibility2, addin_.put_void()), S_OK);
    // Throws away the steps traced so far, so that a test compares only those it causes itself.
    take_step_trace();
  }
  // Tracing goes off first, then the add-in is disconnected while the simulated program still
  // exists, and only then are the references to it dropped. The log folder goes last but one,
  // since disconnecting still writes to it.
  void TearDown() override {
    set_step_tracing(false);
    // Also runs after tests that have disconnected already; a second OnDisconnection has to be
    // harmless for that.
    if (addin_) addin_->OnDisconnection(ext_dm_HostShutdown, nullptr);
    addin_.reset();
    // After a connection the entry holds the add-in's dispatch interface, so resetting addin_
    // alone would not release the object.
    entry_->object.reset();
    ::unsetenv("LOCALAPPDATA");
    fs::remove_all(root_);
    agent::account::reset_update_state_for_tests();
  }

  // The cast holds because SetUp made the object from the add-in's own class factory. It gives the
  // tests what IDTExtensibility2 does not offer, such as state() and CTPFactoryAvailable.
  Addin& addin() { return *static_cast<Addin*>(addin_.get()); }

  // A log that was never written reads as an empty text, not as an error.
  std::string log_text() const {
    std::ifstream in(root_ / "Corvella" / "addin.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The log without its time stamps, one text per line.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(log_text());
    // Cuts after the first "] ", so "[stamp] OnBeginShutdown" becomes "OnBeginShutdown" and a
    // later "] " stays in the text. This relies on each line starting with a stamp that ends that
    // way.
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.substr(line.find("] ") + 2));
    return lines;
  }

  // Takes the place of LOCALAPPDATA; the add-in's log is written to Corvella/addin.log below it.
  fs::path root_;
  // Declared before the COM pointers, and therefore destroyed after them, so that their releases
  // still find the simulated program.
  hostsim::Host host_;
  hostsim::Presentation* presentation_ = nullptr;
  ComPtr<IDispatch> app_;
  // Points into host_, which owns the entry.
  hostsim::ComAddInEntry* entry_ = nullptr;
  ComPtr<IDispatch> instance_;
  ComPtr<IDTExtensibility2> addin_;
};

TEST_F(ConnectionTest, start_up_and_teardown_run_their_steps_in_order) {
  // Switched on after SetUp, so the expected list can begin with the first step of OnConnection.
  set_step_tracing(true);
  ASSERT_EQ(addin_->OnConnection(app_.get(), ext_cm_Startup, instance_.get(), nullptr), S_OK);

  EXPECT_EQ(host_.advised_sink_count(), 1u);
  // One object can have a different address for each interface. Asking it for IDispatch gives the
  // pointer that can be compared with the published one.
  ComPtr<IDispatch> self;
  ASSERT_EQ(addin_->QueryInterface(IID_IDispatch, self.put_void()), S_OK);
  EXPECT_EQ(entry_->object.get(), self.get());
  ASSERT_TRUE(current_application());
  EXPECT_EQ(current_application()->get(), app_.get());
  EXPECT_EQ(addin().state().read()->application.get(), app_.get());

  // What the ribbon, the task-pane factory and the task pane leave while connected.
  auto ribbon = testing::ScriptedDispatch::create(std::vector<std::u16string>{},
                                                  [](DISPID, VARIANT*) { return S_OK; });
  // Delete is the one member this pane knows. Tracing the call shows that the teardown really
  // deletes the pane and does not just release it.
  auto pane = testing::ScriptedDispatch::create(std::vector<std::u16string>{u"Delete"},
                                                [](DISPID, VARIANT*) {
                                                  trace_step("Delete task pane");
                                                  return S_OK;
                                                });
  // Slots and state each take a reference of their own, which the counts at the end of the test
  // expect to be given back.
  ui_slots().ribbon = ComPtr<IDispatch>(ribbon.get());
  ui_slots().task_pane = ComPtr<IDispatch>(pane.get());
  {
    // The write access must end with this block: CTPFactoryAvailable and OnDisconnection use the
    // state themselves, and a conflicting borrow makes OnDisconnection answer E_UNEXPECTED.
    auto state = addin().state().write();
    state->ribbon = ComPtr<IDispatch>(ribbon.get());
    state->task_pane = ComPtr<IDispatch>(pane.get());
    state->pane_events = EventsConnection{TracedConnectionPoint::create(), 42};
  }
  // The ribbon object doubles as the factory, because the add-in only has to keep it here. Its
  // final reference count then covers the stored factory as well.
  ASSERT_EQ(addin().CTPFactoryAvailable(reinterpret_cast<ICTPFactory*>(ribbon.get())), S_OK);

  ASSERT_EQ(addin_->OnDisconnection(ext_dm_HostShutdown, nullptr), S_OK);
  std::vector<std::string> expected = {
      // OnConnection
      "log", "panic hook", "text measurer", "program paths", "warm-up thread", "COMAddIn.Object",
      "application events", "ui_application", "account renewal", "update check",
      // OnDisconnection, its 18 steps (the chat's end second)
      "log", "chat", "application events", "ui_ribbon", "keyboard hook", "function hooks",
      "chart menu window", "chart windows", "chart handles layers", "slide and chart input hooks",
      "toolbar, data sheet and library windows", "dispid cache", "ui_task_pane", "task pane events",
      "Unadvise 42", "task pane", "Delete task pane", "ui_application", "AddinState", "answer"};
  EXPECT_EQ(take_step_trace(), expected);
  // The chart engine measures with the project's fonts from the first connection on.
  EXPECT_EQ(chart::installed_text_measure(), &bridge_text_measure());

  EXPECT_EQ(host_.advised_sink_count(), 0u);
  EXPECT_FALSE(ui_slots().ribbon);
  EXPECT_FALSE(ui_slots().task_pane);
  EXPECT_FALSE(ui_slots().app_events_connection.has_value());
  EXPECT_FALSE(current_application());
  {
    auto state = addin().state().read();
    EXPECT_FALSE(state->application || state->ribbon || state->ctp_factory || state->task_pane ||
                 state->pane_events.has_value());
  }
  // A count of 1 is the test's own reference: slots, state and stored factory have let go of
  // theirs.
  EXPECT_EQ(ribbon->ref_count(), 1);
  EXPECT_EQ(pane->ref_count(), 1);

  EXPECT_EQ(log_lines(), (std::vector<std::string>{"OnConnection mode=1 app=true",
                                                   "CTPFactoryAvailable factory=true",
                                                   "OnDisconnection mode=0"}));
}

TEST_F(ConnectionTest, application_events_reach_the_add_in_through_the_advised_sink) {
  ASSERT_EQ(addin_->OnConnection(app_.get(), ext_cm_AfterStartup, instance_.get(), nullptr), S_OK);
  // Tracing starts after the connection, which keeps the connection's own steps out of the
  // comparison.
  set_step_tracing(true);
  EXPECT_EQ(host_.raise_event(2016), 1);
  // The trace names an event by its dispid, so the selection change appears as 2001.
  EXPECT_EQ(host_.raise_window_selection_change(), 1);
  EXPECT_EQ(take_step_trace(),
            (std::vector<std::string>{"application event 2016", "application event 2001"}));
}

TEST_F(ConnectionTest, a_failure_answered_to_the_host_carries_its_description) {
  DispatchError with_info{E_ACCESSDENIED, oleauto::make_error_info({.description = "Locked."})};
  EXPECT_EQ(answer_failure(with_info), E_ACCESSDENIED);
  ComPtr<IErrorInfo> taken;
  ASSERT_EQ(GetErrorInfo(0, taken.put()), S_OK);
  // The very object that came with the error is passed on, not a copy of its text.
  EXPECT_EQ(taken.get(), with_info.info.get());

  // GetErrorInfo empties the thread's slot when it hands the object out. What is read next can
  // therefore only come from the second answer_failure, which has to make an error object from the
  // message because none was supplied.
  DispatchError without_info{E_NOINTERFACE, nullptr};
  EXPECT_EQ(answer_failure(without_info), E_NOINTERFACE);
  ASSERT_EQ(GetErrorInfo(0, taken.put()), S_OK);
  EXPECT_EQ(oleauto::error_description(taken.get()), without_info.message());
}

TEST_F(ConnectionTest, the_warm_up_thread_runs_beside_the_connection) {
  // The count is compared with its value before the connection, since other tests in the process
  // connect too.
  std::uint64_t before = warm_up_runs();
  ASSERT_EQ(addin_->OnConnection(app_.get(), ext_cm_AfterStartup, instance_.get(), nullptr), S_OK);
  // Polls for up to 500 times 10 ms, five seconds, and stops as soon as the thread has counted its
  // run.
  for (int i = 0; i < 500 && warm_up_runs() == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(warm_up_runs(), before);
}

TEST_F(ConnectionTest, the_warm_up_thread_probes_the_sandbox_python_once_and_drops_its_failure) {
  // An interpreter that notes each start and fails the probe.
  fs::create_directories(root_);
  // The script appends one line here for each start, so a second probe would show as a second
  // line.
  const fs::path said = root_ / "probed.txt";
  const fs::path python = root_ / "python-probe.sh";
  // The stream is a temporary and closes at the end of this statement. That matters because Linux
  // refuses to execute a file that is still open for writing.
  std::ofstream(python) << "#!/bin/sh\necho started >> " << said.string() << "\nexit 1\n";
  fs::permissions(python, fs::perms::owner_all);
  ::setenv("CORVELLA_PYTHON", python.c_str(), 1);
  std::uint64_t before = warm_up_runs();
  ASSERT_EQ(addin_->OnConnection(app_.get(), ext_cm_AfterStartup, instance_.get(), nullptr), S_OK);
  // The variable naming the interpreter stays set until the thread has finished its run, as the
  // thread may read it at any time before that.
  for (int i = 0; i < 500 && warm_up_runs() == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::unsetenv("CORVELLA_PYTHON");
  ASSERT_GT(warm_up_runs(), before);
  std::ifstream in(said);
  std::stringstream lines;
  lines << in.rdbuf();
  // One line means one start: the failing exit code led to no second try.
  EXPECT_EQ(lines.str(), "started\n");
}

TEST_F(ConnectionTest, the_update_check_runs_at_connection_and_again_when_its_timer_fires) {
  using agent::account::record_update_check;
  // The update clock counts seconds, while the simulated desktop's timers count milliseconds. The
  // two are moved separately, so the test can let a timer fire before the check is due.
  std::uint64_t now = 1'000'000;
  int checks = 0;
  agent::account::reset_update_state_for_tests();
  // Reads the local variable at each call, so adding to `now` moves the add-in's time.
  agent::account::set_update_clock([&] { return now; });
  // The check fails at once, on the calling thread: the next one is due an hour later.
  agent::account::set_update_check([] {},
                                   [&](std::string name, std::function<void()>) {
                                     EXPECT_EQ(name, "corvella-update-check");
                                     ++checks;
                                     record_update_check(std::unexpected(std::string("offline")),
                                                         now);
                                     return true;
                                   });
  ASSERT_EQ(addin_->OnConnection(app_.get(), ext_cm_AfterStartup, instance_.get(), nullptr), S_OK);
  // The check runs on the calling thread, so its count is already settled when OnConnection
  // returns.
  EXPECT_EQ(checks, 1);

  auto& desk = desktop::sim();
  // The failure was recorded at 1,000,000, which makes the next check due at 1,003,600. The clock
  // now stands at 1,003,599.
  now += 3'599;             // the add-in's timer fires a little before the check falls due:
  desk.advance(3'600'000);  // nothing is due yet, and it is re-armed for a second
  EXPECT_EQ(checks, 1);
  // The clock reaches 1,003,600 exactly, and the one-second timer finds the check due.
  now += 1;
  desk.advance(1'000);
  EXPECT_EQ(checks, 2);

  // Disconnected, the timer is gone.
  ASSERT_EQ(addin_->OnDisconnection(ext_dm_UserClosed, nullptr), S_OK);
  // The second failure put the next check at 1,007,200. At 1,010,800 a timer that had survived
  // would have run a third one.
  now += 7'200;
  desk.advance(7'200'000);
  EXPECT_EQ(checks, 2);
  // Clock and check refer to this test's locals. TearDown would come too late, as it runs after
  // they are gone.
  agent::account::reset_update_state_for_tests();
}

TEST_F(ConnectionTest, the_accounts_log_lines_go_to_the_add_in_log_once_connected) {
  ASSERT_EQ(addin_->OnConnection(app_.get(), ext_cm_AfterStartup, instance_.get(), nullptr), S_OK);
  agent::account::write_account_log("account: signing out");
  EXPECT_EQ(log_lines().back(), "account: signing out");
}

TEST_F(ConnectionTest, a_change_of_the_account_fetches_the_new_accounts_gateway_record) {
  // A store in memory keeps the test away from the credentials of the machine's user.
  corvella_system::set_process_credential_store(corvella_system::make_memory_store());
  agent::account::reset_account_state_for_tests();
  agent::jobs::reset_gateway_state_for_tests();
  std::vector<std::string> fetched_for;
  // Only notes the token and answers that the job has started; no request is made.
  agent::jobs::set_gateway_job_starter([&](std::string token, bool) {
    fetched_for.push_back(std::move(token));
    return true;
  });
  // Connecting comes before the account is stored, so the single fetch expected below is the one
  // caused by the change.
  ASSERT_EQ(addin_->OnConnection(app_.get(), ext_cm_AfterStartup, instance_.get(), nullptr), S_OK);
  ASSERT_TRUE(agent::account::save_account({"Ada", "ada@example.com", "token-a"}));
  // The lock is a temporary that ends with this statement, so it is no longer held when the change
  // is announced.
  agent::account::lock_account_state()->account = std::optional<agent::account::Account>(
      agent::account::Account{"Ada", "ada@example.com", "token-a"});
  agent::account::account_state_changed();
  EXPECT_EQ(fetched_for, std::vector<std::string>{"token-a"});
  EXPECT_EQ(agent::jobs::gateway_snapshot().token, "token-a");
  // Hook, gateway, account and store are state of the whole process, and the job starter refers to
  // a local vector. All are put back before the test returns.
  agent::account::set_account_changed_hook(nullptr);
  agent::jobs::reset_gateway_state_for_tests();
  agent::account::reset_account_state_for_tests();
  corvella_system::set_process_credential_store(nullptr);
}

TEST_F(ConnectionTest, a_null_application_connects_nothing_and_a_null_instance_is_left_alone) {
  ASSERT_EQ(addin_->OnConnection(nullptr, ext_cm_AfterStartup, nullptr, nullptr), S_OK);
  EXPECT_EQ(host_.advised_sink_count(), 0u);
  EXPECT_FALSE(current_application());
  EXPECT_FALSE(entry_->object);
  // With a null instance no attempt is made to set the property, not even a failing one.
  EXPECT_TRUE(host_.journal().calls_of("Object").empty());
  EXPECT_EQ(log_lines(), std::vector<std::string>{"OnConnection mode=0 app=false"});
}

TEST_F(ConnectionTest, failures_to_publish_the_object_or_connect_events_are_logged_and_passed) {
  // Makes setting COMAddIn.Object fail, the first of two failures within one connection.
  host_.add_fault({.member = "Object", .access = Access::put, .description = "Read-only."});
  // This application offers no connection points, which leads to the E_NOINTERFACE (0x80004002) in
  // the third log line.
  auto bare_application = testing::ScriptedDispatch::create(std::vector<std::u16string>{},
                                                            [](DISPID, VARIANT*) { return S_OK; });
  ASSERT_EQ(
      addin_->OnConnection(bare_application.get(), ext_cm_AfterStartup, instance_.get(), nullptr),
      S_OK);
  std::vector<std::string> lines = log_lines();
  // One line for the connection and one for each failure. The size is asserted because the lines
  // are indexed next.
  ASSERT_EQ(lines.size(), 3u) << log_text();
  EXPECT_EQ(lines[1], "COMAddIn.Object not set: Read-only. (0x80004005)");
  EXPECT_EQ(lines[2].rfind("PowerPoint events not connected: ", 0), 0u) << lines[2];
  EXPECT_NE(lines[2].find("(0x80004002)"), std::string::npos) << lines[2];
  // The application is kept all the same, and OnConnection still answered S_OK.
  ASSERT_TRUE(current_application());
  EXPECT_EQ(current_application()->get(), static_cast<IDispatch*>(bare_application.get()));
}

TEST_F(ConnectionTest, disconnecting_without_a_connection_takes_nothing_out) {
  ASSERT_EQ(addin_->OnDisconnection(ext_dm_UserClosed, nullptr), S_OK);
  ASSERT_EQ(addin_->OnDisconnection(ext_dm_UserClosed, nullptr), S_OK);
  // An empty journal means the teardown made no call into the program, in either round.
  EXPECT_EQ(host_.journal().size(), 0u);
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"OnDisconnection mode=1", "OnDisconnection mode=1"}));
}

TEST_F(ConnectionTest, begin_shutdown_only_logs) {
  ASSERT_EQ(addin_->OnBeginShutdown(nullptr), S_OK);
  ASSERT_EQ(addin_->OnStartupComplete(nullptr), S_OK);
  ASSERT_EQ(addin_->OnAddInsUpdate(nullptr), S_OK);
  // The other two notifications are answered with S_OK but leave no line.
  EXPECT_EQ(log_lines(), std::vector<std::string>{"OnBeginShutdown"});
}

TEST_F(ConnectionTest, a_null_task_pane_factory_empties_the_stored_one) {
  auto factory = testing::ScriptedDispatch::create(std::vector<std::u16string>{},
                                                   [](DISPID, VARIANT*) { return S_OK; });
  ASSERT_EQ(addin().CTPFactoryAvailable(reinterpret_cast<ICTPFactory*>(factory.get())), S_OK);
  // One reference is the test's, the other the add-in's. Passing null below has to release the
  // second.
  EXPECT_EQ(factory->ref_count(), 2);
  ASSERT_EQ(addin().CTPFactoryAvailable(nullptr), S_OK);
  EXPECT_EQ(factory->ref_count(), 1);
  EXPECT_FALSE(addin().state().read()->ctp_factory);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"CTPFactoryAvailable factory=true",
                                                   "CTPFactoryAvailable factory=false"}));
}

TEST_F(ConnectionTest, an_internal_fault_is_logged_and_answered_without_reaching_the_host) {
  // Declared outside the block because the checks need the borrow released: the last one expects a
  // borrow state of 0.
  HRESULT answer = S_OK;
  {
    // A conflicting use of the state, as a nested call would make it.
    auto busy = addin().state().write();
    answer = addin_->OnDisconnection(ext_dm_HostShutdown, nullptr);
  }
  EXPECT_EQ(answer, E_UNEXPECTED);
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 2u) << log_text();
  // The first line is the usual "OnDisconnection mode=0", logged before the state was touched. The
  // second names the method in which the fault was caught.
  EXPECT_EQ(lines[1], "panic: Addin::OnDisconnection: state already borrowed");
  EXPECT_EQ(addin().state().borrow_state(), 0);
}

TEST_F(ConnectionTest, member_names_map_to_their_dispids_exactly) {
  struct Case {
    const char16_t* name;
    HRESULT answer;
    DISPID id;
  };
  // The match is exact, including case: "onaction" is not "OnAction". An unknown name reads back
  // as -1, which is DISPID_UNKNOWN.
  const Case cases[] = {
      {u"CTPFactoryAvailable", S_OK, 1},
      {u"OnRibbonLoad", S_OK, 100},
      {u"OnAction", S_OK, 101},
      {u"Tool", S_OK, 103},
      {u"OnCommand", S_OK, 114},
      {u"onaction", DISP_E_UNKNOWNNAME, -1},
      {u"Nothing", DISP_E_UNKNOWNNAME, -1},
  };
  for (const Case& c : cases) {
    DISPID id = -1;
    LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
    EXPECT_EQ(addin_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), c.answer);
    EXPECT_EQ(id, c.id);
  }
  DISPID id = 0;
  // A missing name array and a count of zero are refused before any name is looked up, so neither
  // adds a line to the log.
  EXPECT_EQ(addin_->GetIDsOfNames(IID_NULL, nullptr, 1, 0, &id), E_POINTER);
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"Run")};
  EXPECT_EQ(addin_->GetIDsOfNames(IID_NULL, names, 0, 0, &id), E_POINTER);
  std::vector<std::string> lines = log_lines();
  EXPECT_EQ(lines, (std::vector<std::string>{"GetIDsOfNames: unknown callback onaction",
                                             "GetIDsOfNames: unknown callback Nothing"}));
}

}  // namespace
}  // namespace corvella::windows
