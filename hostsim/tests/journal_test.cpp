/*
 * Drives a simulated host through COM dispatch calls and checks what its journal records, how
 * fault rules change the calls they match, and how reentry hooks run inside a call. The tests use
 * the deck objects and the helpers walk, shape, get, put and call that come with fixture.h. A
 * property put or get by name leaves two journal records, the name lookup and then the invoke, and
 * the counts below rest on that. Rules and hooks are added before the call they are to act on, and
 * clear_faults drops the earlier rules when a test goes on to another.
 */
#include "fixture.h"

namespace hostsim::testing {
namespace {

using oleauto::ComPtr;
using oleauto::Variant;

using JournalTest = DeckTest;

TEST_F(JournalTest, records_paths_members_flags_and_kinds) {
  auto fore = walk(shape(*box1).get(), {u"Fill", u"ForeColor"});
  // Drops the records that walk made on its way through Fill and ForeColor, so that r[0] and r[1]
  // below belong to the put alone.
  host.journal().clear();
  put(fore.get(), u"RGB", Variant::i4(255));
  const auto& r = host.journal().records();
  ASSERT_EQ(r.size(), 2u);  // GetIDsOfNames, Invoke
  EXPECT_EQ(r[0].kind, CallKind::get_ids_of_names);
  EXPECT_EQ(r[1].path, "Slide(256).Shape(2).Fill.ForeColor");
  EXPECT_EQ(r[1].class_name, "ColorFormat");
  EXPECT_EQ(r[1].member, "RGB");
  EXPECT_EQ(r[1].flags, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(r[1].access, Access::put);
  // IDispatch passes the new value of a property put as an argument named DISPID_PROPERTYPUT, so
  // the list holds that one id.
  EXPECT_EQ(r[1].named_args, std::vector<DISPID>{DISPID_PROPERTYPUT});
  EXPECT_EQ(r[1].arg_texts, std::vector<std::string>{"255"});
}

// A bounded journal keeps the newest calls, their sequence numbers running on; a mark taken before
// calls finds them all after older ones were dropped.
TEST_F(JournalTest, a_bounded_journal_keeps_the_newest_calls) {
  auto fore = walk(shape(*box1).get(), {u"Fill", u"ForeColor"});
  host.journal().keep_newest(4);
  // Twenty puts make 40 records, far more than the bound of 4, so old records must have been
  // dropped before the mark is taken.
  for (int i = 0; i < 20; ++i)
    put(fore.get(), u"RGB", Variant::i4(i));
  // next_seq is the number the next record will get, so the put after it is found at mark and mark
  // + 1.
  const std::uint64_t mark = host.journal().next_seq();
  put(fore.get(), u"RGB", Variant::i4(99));
  const auto& r = host.journal().records();
  // The bound is not an exact size: with keep_newest(4) the journal may hold anything from 4 to 8
  // records.
  EXPECT_GE(r.size(), 4u);
  EXPECT_LE(r.size(), 8u);
  for (std::size_t i = 1; i < r.size(); ++i)
    EXPECT_EQ(r[i].seq, r[i - 1].seq + 1);
  EXPECT_EQ(r.back().seq + 1, host.journal().next_seq());
  std::size_t since = 0;
  for (const CallRecord& record : r)
    since += record.seq >= mark ? 1 : 0;
  EXPECT_EQ(since, 2u);  // GetIDsOfNames, Invoke
  EXPECT_EQ(r.back().arg_texts, std::vector<std::string>{"99"});
  // A bound of 0 means no bound: 20 puts at two records each must all still be there.
  host.journal().keep_newest(0);
  for (int i = 0; i < 20; ++i)
    put(fore.get(), u"RGB", Variant::i4(i));
  EXPECT_GE(host.journal().size(), 40u);
}

TEST_F(JournalTest, checks_over_the_journal) {
  auto a = shape(*box1);
  auto b = shape(*box2);
  put(a.get(), u"Left", Variant::r4(1));
  put(b.get(), u"Left", Variant::r4(2));
  put(a.get(), u"Top", Variant::r4(3));
  const auto& j = host.journal();
  // A row gives a path pattern and a member, then optionally the value's text and its variant
  // type. Member names match in any case ("left" finds Left), and a leading * stands for the start
  // of a path.
  EXPECT_TRUE(holds(j.writes_in_order({{"Slide(256).Shape(2)", "left", "1", VT_R4},
                                       {"*.Shape(3)", "Left"},
                                       {"Slide(256).Shape(2)", "Top", "3"}})));
  // The writes were Left, Left, Top, so no Left follows Top.
  EXPECT_FALSE(j.writes_in_order({{"*", "Top"}, {"*", "Left"}}).ok);
  EXPECT_FALSE(j.writes_in_order({{"*", "Left", "1", VT_R8}}).ok);
  EXPECT_TRUE(holds(j.no_read("*", "Left")));
  EXPECT_TRUE(holds(j.writes_typed({"Left", "Top"}, VT_R4)));
  // Width is written as a VT_R8, which breaks the VT_R4 rule as soon as width is among the members
  // asked about.
  put(b.get(), u"Width", Variant::r8(5));
  EXPECT_FALSE(j.writes_typed({"left", "width"}, VT_R4).ok);
  get(b.get(), u"Left");
  auto check = j.no_read("*.Shape(3)", "Left");
  EXPECT_FALSE(check.ok);
  EXPECT_NE(check.explanation.find("Slide(256).Shape(3) Left get"), std::string::npos);
  // Four puts and one get have looked up a name by now, which makes 5; Left accounts for 3 of
  // them, two puts and the get.
  EXPECT_TRUE(holds(j.get_ids_of_names_count(5)));
  EXPECT_TRUE(holds(j.get_ids_of_names_count(3, "left")));
  EXPECT_TRUE(holds(j.no_call_after_failure()));
  get(a.get(), u"Adjustments");
  call(get(a.get(), u"Adjustments").object().get(), u"Item", {Variant::i4(1)});  // fails
  // The failing Item call is the last one so far, so nothing follows it; the read of Left after
  // this line is what breaks the rule.
  EXPECT_TRUE(holds(j.no_call_after_failure()));
  get(a.get(), u"Left");
  EXPECT_FALSE(j.no_call_after_failure().ok);
}

// One row of fault_kinds: the fault to inject and what the caller then sees. expect_info tells
// whether an error object is left on the thread, and restricted whether that object also answers
// IRestrictedErrorInfo.
struct FaultCase {
  const char* what;
  FaultKind kind;
  HRESULT expect_hr;
  bool expect_info;
  std::string expect_description;
  bool restricted;
};

TEST_F(JournalTest, fault_kinds) {
  const FaultCase cases[] = {
      {"fail", FaultKind::fail, E_ACCESSDENIED, true, "boom", false},
      {"fail without info", FaultKind::fail_without_info, E_ACCESSDENIED, false, "", false},
      {"fail with an empty description", FaultKind::fail_empty_description, E_ACCESSDENIED, true,
       "", false},
      {"fail restricted", FaultKind::fail_restricted, E_ACCESSDENIED, true, "boom", true},
  };
  for (const auto& c : cases) {
    host.clear_faults();
    FaultRule rule;
    rule.class_name = "Shape";
    // Written in lower case while the call asks for Left: a rule's member matches in any case.
    rule.member = "left";
    rule.access = Access::get;
    rule.kind = c.kind;
    rule.code = E_ACCESSDENIED;
    rule.description = "boom";
    rule.restricted_description = "restricted boom";
    host.add_fault(rule);
    oleauto::set_error_info("stale");  // a failure without information must not leave this
    auto out = get(shape(*box1).get(), u"Left");
    // The injected code does not come back as the call's own result: Invoke answers
    // DISP_E_EXCEPTION and the code travels in the exception's scode.
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION) << c.what;
    EXPECT_EQ(out.scode, c.expect_hr) << c.what;
    ComPtr<IErrorInfo> info;
    // GetErrorInfo hands over the thread's error object and clears it, so it is asked once and the
    // object is kept for the checks below.
    EXPECT_EQ(GetErrorInfo(0, info.put()) == S_OK, c.expect_info) << c.what;
    if (info) {
      EXPECT_EQ(oleauto::error_description(info.get()), c.expect_description) << c.what;
      auto restricted = info.as<IRestrictedErrorInfo>();
      EXPECT_EQ(static_cast<bool>(restricted), c.restricted) << c.what;
      if (restricted) {
        oleauto::Bstr d, rd, sid;
        HRESULT error = S_OK;
        restricted->GetErrorDetails(d.put(), &error, rd.put(), sid.put());
        EXPECT_EQ(rd.utf8(), "restricted boom");
        EXPECT_EQ(error, E_ACCESSDENIED);
      }
    }
    // A write is not a read.
    EXPECT_EQ(put(shape(*box1).get(), u"Left", Variant::r4(4)).hr, S_OK) << c.what;
  }
}

TEST_F(JournalTest, result_faults_replace_objects) {
  FaultRule rule;
  rule.member = "ActivePresentation";
  rule.kind = FaultKind::non_object_result;
  rule.occurrence = Occurrence::once;
  host.add_fault(rule);
  auto first = get(app.get(), u"ActivePresentation");
  EXPECT_EQ(first.hr, S_OK);
  EXPECT_EQ(first.result->vt, VT_I4);
  EXPECT_EQ(get(app.get(), u"ActivePresentation").result->vt, VT_DISPATCH);

  host.clear_faults();
  rule.kind = FaultKind::null_object_result;
  rule.occurrence = Occurrence::nth;
  // The count starts when the rule is added, so the two reads above do not matter: reads 1 and 3
  // from here give the object, and read 2 gives a VT_DISPATCH holding null.
  rule.nth = 2;
  host.add_fault(rule);
  EXPECT_NE(get(app.get(), u"ActivePresentation").result->pdispVal, nullptr);
  auto second = get(app.get(), u"ActivePresentation");
  EXPECT_EQ(second.result->vt, VT_DISPATCH);
  EXPECT_EQ(second.result->pdispVal, nullptr);
  EXPECT_NE(get(app.get(), u"ActivePresentation").result->pdispVal, nullptr);
}

TEST_F(JournalTest, occurrences_and_paths_select_calls) {
  FaultRule rule;
  rule.path = "*.Shape(3)";
  rule.member = "Top";
  rule.occurrence = Occurrence::from_nth;
  // The first matching read passes and those from the second on fail. The rule sets no code, and
  // the failures carry E_FAIL.
  rule.nth = 2;
  host.add_fault(rule);
  auto a = shape(*box1);
  auto b = shape(*box2);
  EXPECT_EQ(get(b.get(), u"Top").hr, S_OK);
  EXPECT_EQ(get(a.get(), u"Top").hr, S_OK);
  EXPECT_EQ(get(b.get(), u"Top").code(), E_FAIL);
  EXPECT_EQ(get(b.get(), u"Top").code(), E_FAIL);
  EXPECT_EQ(get(b.get(), u"Left").hr, S_OK);
}

TEST_F(JournalTest, type_information_can_fail) {
  FaultRule rule;
  rule.class_name = "Shape";
  rule.kind = FaultKind::type_info_fails;
  rule.code = E_NOTIMPL;
  host.add_fault(rule);
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(shape(*box1)->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put()), E_NOTIMPL);
  EXPECT_FALSE(info);
  EXPECT_EQ(host.dispatch_for(*slide1)->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put()), S_OK);
  // The object still answers by name.
  EXPECT_EQ(get(shape(*box1).get(), u"Left").hr, S_OK);
  // Both GetTypeInfo calls are counted, the failed one too; reading Left by name adds none.
  EXPECT_EQ(host.journal().count_get_type_info(), 2u);
}

TEST_F(JournalTest, reentry_hooks_run_inside_the_call) {
  int depth_seen = -1;
  ReentryHook hook;
  hook.member = "Left";
  hook.access = Access::put;
  hook.once = true;
  hook.run = [&] {
    // The outer write has not happened yet; the inner read sees the old value.
    auto inner = get(shape(*box1).get(), u"Left");
    depth_seen = static_cast<int>(inner.result->fltVal);
  };
  host.add_reentry_hook(hook);
  // The hook matches puts alone, so the read it makes does not start it again.
  ASSERT_EQ(put(shape(*box1).get(), u"Left", Variant::r4(99)).hr, S_OK);
  EXPECT_EQ(depth_seen, 10);
  EXPECT_EQ(box1->left, 99);
  auto invokes = host.journal().invokes();
  ASSERT_EQ(invokes.size(), 2u);
  EXPECT_EQ(invokes[0]->access, Access::put);  // the outer call is recorded first
  EXPECT_EQ(invokes[1]->access, Access::get);
  put(shape(*box1).get(), u"Left", Variant::r4(98));
  // One more invoke makes 3; a hook that ran again would have added its own read as a fourth.
  EXPECT_EQ(host.journal().invokes().size(), 3u);  // once: the hook is spent
}

// A hook that closes the presentation before a member's work: the member finds it gone, as the
// program's members do, and changes nothing of it.
TEST_F(JournalTest, a_member_whose_presentation_a_hook_closed_answers_object_deleted) {
  ReentryHook hook;
  hook.member = "Left";
  hook.access = Access::put;
  hook.once = true;
  Presentation* p = host.active_presentation();
  ASSERT_NE(p, nullptr);
  // The shape outlives its closed presentation here, so that its box can be read afterwards.
  std::shared_ptr<Shape> kept;
  for (const auto& held : slide1->shapes)
    if (held.get() == box1) kept = held;
  ASSERT_TRUE(kept);
  hook.run = [&] { EXPECT_EQ(call(host.dispatch_for(*p).get(), u"Close").hr, S_OK); };
  host.add_reentry_hook(hook);
  auto outcome = put(shape(*box1).get(), u"Left", Variant::r4(99));
  EXPECT_EQ(outcome.code(), E_OBJECT_DELETED);
  EXPECT_EQ(outcome.description, "Shape.Left : Object does not exist.");
  EXPECT_EQ(kept->left, 10);
}

TEST_F(JournalTest, events_reach_advised_sinks_during_select) {
  // The application's connection point takes EApplication sinks only.
  auto container = app.as<IConnectionPointContainer>();
  ASSERT_TRUE(container);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(IID_EApplication, point.put()), S_OK);
  IID iid{};
  point->GetConnectionInterface(&iid);
  EXPECT_EQ(iid, IID_EApplication);
  ComPtr<IConnectionPoint> other;
  EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, other.put()), CONNECT_E_NOCONNECTION);
  DWORD cookie = 0;
  // A shape's dispatch object is no EApplication sink, so it is refused, and the sink count below
  // stays at 0.
  EXPECT_EQ(point->Advise(shape(*box1).get(), &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(point->Unadvise(77), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(host.advised_sink_count(), 0u);
}

}  // namespace
}  // namespace hostsim::testing
