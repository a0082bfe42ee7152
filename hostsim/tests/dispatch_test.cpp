/*
 * Calls the host's automation wrappers through IDispatch and compares the HRESULTs, error
 * information and journal with the state of the shapes behind them. A typical test takes a wrapper
 * from the deck fixture, reaches members by name through get, put and call, then reads box1 or
 * box2 directly to see whether the deck changed. Where journal contents are counted, the journal
 * is cleared just before the measured calls, because it belongs to the host and collects across
 * calls. The last test builds a Host of its own so that a wrapper can outlive it.
 */
#include <atomic>
#include <limits>
#include <string>
#include <thread>

#include "fixture.h"

namespace hostsim::testing {
namespace {

using oleauto::ComPtr;
using oleauto::Variant;

using Dispatch = DeckTest;

TEST_F(Dispatch, names_ignore_case_and_ids_are_shared_by_every_object_of_a_class) {
  auto a = shape(*box1);
  auto b = shape(*box2);
  DISPID left = dispid_of(a.get(), u"Left");
  EXPECT_NE(left, DISPID_UNKNOWN);
  EXPECT_EQ(dispid_of(b.get(), u"LEFT"), left);
  EXPECT_EQ(dispid_of(b.get(), u"left"), left);

  ComPtr<ITypeInfo> ta, tb, tslide;
  ASSERT_EQ(a->GetTypeInfo(0, LOCALE_USER_DEFAULT, ta.put()), S_OK);
  ASSERT_EQ(b->GetTypeInfo(0, LOCALE_USER_DEFAULT, tb.put()), S_OK);
  // Pointer equality is meant: both shapes hand out one and the same ITypeInfo, which is what lets
  // a caller resolve an id on one object and use it on another of the class. The slide has to
  // answer with a different one.
  EXPECT_EQ(ta.get(), tb.get());
  host.dispatch_for(*slide1)->GetTypeInfo(0, LOCALE_USER_DEFAULT, tslide.put());
  EXPECT_NE(ta.get(), tslide.get());
  MEMBERID id = DISPID_UNKNOWN;
  // GetIDsOfNames takes pointers to mutable characters, so the name is kept in a string of its own
  // instead of being passed as a literal.
  std::u16string name = u"Top";
  LPOLESTR names[1] = {name.data()};
  EXPECT_EQ(ta->GetIDsOfNames(names, 1, &id), S_OK);
  EXPECT_EQ(id, dispid_of(a.get(), u"top"));
  UINT count = 0;
  EXPECT_EQ(a->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
}

TEST_F(Dispatch, unknown_names_fail_with_error_information) {
  auto a = shape(*box1);
  std::u16string name = u"Lefty";
  LPOLESTR names[1] = {name.data()};
  // Starts at a value other than DISPID_UNKNOWN, so the check after the call proves that the
  // failing lookup wrote it.
  DISPID id = 0;
  EXPECT_EQ(a->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  ComPtr<IErrorInfo> info;
  // GetErrorInfo hands over the thread's error object and clears it, so it has to be read before
  // another automation call can replace it.
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  EXPECT_NE(oleauto::error_description(info.get()).find("Lefty"), std::string::npos);
  // The object still answers known members afterwards.
  EXPECT_EQ(get(a.get(), u"Left").hr, S_OK);
}

TEST_F(Dispatch, invoke_checks_flags_named_arguments_and_counts) {
  auto a = shape(*box1);
  DISPID left = dispid_of(a.get(), u"Left");
  DISPID id = dispid_of(a.get(), u"Id");
  DISPID del = dispid_of(a.get(), u"Delete");
  // One Invoke and its expected answer. The entries of named label the first arguments in rgvarg,
  // and a property put has to label its value DISPID_PROPERTYPUT.
  struct Case {
    const char* what;
    DISPID member;
    WORD flags;
    int args;
    std::vector<DISPID> named;
    HRESULT hr;
  };
  // The pair DISPATCH_METHOD | DISPATCH_PROPERTYGET is what late-bound callers send when the
  // syntax does not tell a call from a read, so it has to work on a property. Either flag alone
  // must match the kind of member.
  const Case cases[] = {
      {"put with DISPID_PROPERTYPUT", left, DISPATCH_PROPERTYPUT, 1, {DISPID_PROPERTYPUT}, S_OK},
      {"put without a named argument", left, DISPATCH_PROPERTYPUT, 1, {}, DISP_E_PARAMNOTFOUND},
      {"put naming another argument", left, DISPATCH_PROPERTYPUT, 1, {0}, DISP_E_PARAMNOTFOUND},
      {"put with two arguments",
       left,
       DISPATCH_PROPERTYPUT,
       2,
       {DISPID_PROPERTYPUT},
       DISP_E_BADPARAMCOUNT},
      {"read with an argument",
       left,
       DISPATCH_METHOD | DISPATCH_PROPERTYGET,
       1,
       {},
       DISP_E_BADPARAMCOUNT},
      {"read as method and get", left, DISPATCH_METHOD | DISPATCH_PROPERTYGET, 0, {}, S_OK},
      {"read as get", left, DISPATCH_PROPERTYGET, 0, {}, S_OK},
      {"property called as a method only", left, DISPATCH_METHOD, 0, {}, DISP_E_MEMBERNOTFOUND},
      {"put to a read-only property",
       id,
       DISPATCH_PROPERTYPUT,
       1,
       {DISPID_PROPERTYPUT},
       DISP_E_MEMBERNOTFOUND},
      {"method read as a property only", del, DISPATCH_PROPERTYGET, 0, {}, DISP_E_MEMBERNOTFOUND},
      {"unknown member id", 4242, DISPATCH_METHOD, 0, {}, DISP_E_MEMBERNOTFOUND},
  };
  for (const auto& c : cases) {
    std::vector<VARIANT> args(static_cast<std::size_t>(c.args));
    // Every argument is the number 5, a valid Left, so a refusal can come from the flags, the
    // names or the count but not from the value.
    for (auto& v : args) {
      VariantInit(&v);
      v.vt = VT_R4;
      v.fltVal = 5;
    }
    // DISPPARAMS wants a pointer to mutable ids and c is const, hence the copy.
    std::vector<DISPID> named = c.named;
    DISPPARAMS params{args.data(), named.data(), static_cast<UINT>(args.size()),
                      static_cast<UINT>(named.size())};
    Variant result;
    EXPECT_EQ(a->Invoke(c.member, IID_NULL, 0, c.flags, &params, result.get(), nullptr, nullptr),
              c.hr)
        << c.what;
  }
}

TEST_F(Dispatch, arguments_are_coerced_and_their_received_kind_is_journalled) {
  auto a = shape(*box1);
  // recorded is the type the caller sent, before coercion to the float that Left stores; left is
  // the value expected in the shape after the row.
  struct Case {
    Variant value;
    HRESULT hr;
    float left;
    VARTYPE recorded;
  };
  // The rows depend on their order: "wide" cannot become a number, so the last row expects the
  // 15.5 that the row before it stored.
  const Case cases[] = {
      {Variant::r4(12.5f), S_OK, 12.5f, VT_R4},
      {Variant::r8(13.25), S_OK, 13.25f, VT_R8},
      {Variant::i4(14), S_OK, 14, VT_I4},
      {Variant::text("15.5"), S_OK, 15.5f, VT_BSTR},
      {Variant::text("wide"), DISP_E_TYPEMISMATCH, 15.5f, VT_BSTR},
  };
  for (const auto& c : cases) {
    host.journal().clear();
    auto out = put(a.get(), u"Left", c.value);
    EXPECT_EQ(out.hr, c.hr);
    if (FAILED(c.hr)) {
      // arg_err is an index into rgvarg, and the value of a put is its sole argument, so it is 0.
      EXPECT_EQ(out.arg_err, 0u);
    }
    EXPECT_EQ(box1->left, c.left);
    auto writes = host.journal().writes();
    // The refused put counts as a write too: the journal holds one entry for each row, with the
    // type as it was received, whether or not the value was stored.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]->arg_types, std::vector<VARTYPE>{c.recorded});
    // The path names the shape by its id 2, not by its position, which is 1.
    EXPECT_EQ(writes[0]->path, "Slide(256).Shape(2)");
  }
}

TEST_F(Dispatch, arguments_arrive_last_first_and_by_name) {
  auto shapes = walk(app.get(), {u"ActivePresentation", u"Slides"});
  auto first_slide = get(shapes.get(), u"Item", {Variant::i4(1)}).object();
  auto collection = get(first_slide.get(), u"Shapes").object();
  // DISPPARAMS stores positional arguments last first. The distinct values show that each one
  // reaches its own field: read without reversing, 4 would be taken as the shape type and 3 as the
  // left.
  auto out = call(collection.get(), u"AddShape",
                  {Variant::i4(mso::ShapeOval), Variant::r4(1), Variant::r4(2), Variant::r4(3),
                   Variant::r4(4)});
  ASSERT_EQ(out.hr, S_OK);
  auto added = slide1->shapes.back();
  EXPECT_EQ(added->auto_shape_type, mso::ShapeOval);
  EXPECT_EQ(added->left, 1);
  EXPECT_EQ(added->top, 2);
  EXPECT_EQ(added->width, 3);
  EXPECT_EQ(added->height, 4);
  EXPECT_EQ(added->name, "Oval 3");

  // A named argument: Select(Replace:=0) adds to the selection.
  host.select_shapes({box1});
  auto b = shape(*box2);
  std::u16string member = u"Select", param = u"Replace";
  // The first name is the member and the ones after it are its parameters. A parameter's id is its
  // position in the call, so Replace, the first, gets 0.
  LPOLESTR names[2] = {member.data(), param.data()};
  DISPID ids[2] = {};
  ASSERT_EQ(b->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[1], 0);
  VARIANT replace;
  VariantInit(&replace);
  replace.vt = VT_BOOL;
  replace.boolVal = VARIANT_FALSE;
  // One argument, and it is named: ids[1] serves directly as the list of named ids.
  DISPPARAMS params{&replace, &ids[1], 1, 1};
  EXPECT_EQ(b->Invoke(ids[0], IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(host.selected_shapes(), (std::vector<Shape*>{box1, box2}));
}

TEST_F(Dispatch, every_read_answers_a_fresh_wrapper) {
  // Both wrappers are held at once, so the second cannot be given the address of a freed first one
  // and the comparison below means something.
  auto p1 = get(app.get(), u"ActivePresentation").object();
  auto p2 = get(app.get(), u"ActivePresentation").object();
  ASSERT_TRUE(p1 && p2);
  EXPECT_NE(p1.get(), p2.get());
  // Two interface pointers may differ and still belong to one COM object, so the identities are
  // compared as well. Callers cannot tell that two reads gave the same presentation by comparing
  // pointers.
  EXPECT_NE(oleauto::identity_of(p1.get()), oleauto::identity_of(p2.get()));
  EXPECT_EQ(get(p1.get(), u"Name").result->vt, VT_BSTR);
}

TEST_F(Dispatch, calls_on_deleted_or_closed_objects_fail) {
  auto a = shape(*box1);
  // Taken before the delete, to show that a wrapper for a part of the shape fails along with the
  // shape itself.
  auto fill = get(a.get(), u"Fill").object();
  ASSERT_EQ(call(a.get(), u"Delete").hr, S_OK);
  EXPECT_TRUE(box1->deleted);
  EXPECT_EQ(get(a.get(), u"Left").code(), E_OBJECT_DELETED);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  // The text says "unknown member" although Left was asked for, so the member cannot be learned
  // from this message.
  EXPECT_EQ(oleauto::error_description(info.get()),
            "Shape (unknown member) : Object does not exist.");
  EXPECT_EQ(get(fill.get(), u"Visible").code(), E_OBJECT_DELETED);

  auto presentation = get(app.get(), u"ActivePresentation").object();
  // slide2 is untouched by the delete above, so its failure further down comes from closing the
  // presentation.
  auto slide = host.dispatch_for(*slide2);
  ASSERT_EQ(call(presentation.get(), u"Close").hr, S_OK);
  EXPECT_EQ(get(presentation.get(), u"Name").code(), E_OBJECT_DELETED);
  EXPECT_EQ(get(slide.get(), u"SlideID").code(), E_OBJECT_DELETED);
  // The application itself is still alive. With no presentation open it answers an invalid
  // request, not a deleted object.
  EXPECT_EQ(get(app.get(), u"ActivePresentation").code(), E_INVALID_REQUEST);
}

TEST_F(Dispatch, a_failing_member_answers_an_exception_with_its_code_and_text) {
  auto tags = get(shape(*box1).get(), u"Tags").object();
  host.journal().clear();
  // box1 has no tags, so the valid range in the message is the empty "1 to 0" and any index is
  // outside it.
  auto out = call(tags.get(), u"Name", {Variant::i4(3)});
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  // Invoke returns the general DISP_E_EXCEPTION, and the member's own failure code travels in the
  // exception's scode. The journal entry below keeps both, as hr and member_hr().
  EXPECT_EQ(out.scode, E_INVALID_REQUEST);
  EXPECT_EQ(out.source, "hostsim");
  EXPECT_EQ(out.description,
            "Tags.Name : Integer out of range. 3 is not in the valid range of 1 to 0.");
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  // A caller can get the text from the exception or from the thread's error object, and both have
  // to agree.
  EXPECT_EQ(oleauto::error_description(info.get()), out.description);
  auto calls = host.journal().calls_of("Name");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]->hr, DISP_E_EXCEPTION);
  EXPECT_EQ(calls[0]->member_hr(), E_INVALID_REQUEST);

  // Refusals of the automation layer itself stay bare.
  EXPECT_EQ(get(shape(*box1).get(), u"Left", {Variant::i4(1)}).hr, DISP_E_BADPARAMCOUNT);
}

TEST_F(Dispatch, required_arguments_passed_as_missing_and_foreign_interfaces_are_refused) {
  auto tags = get(shape(*box1).get(), u"Tags").object();
  // A missing argument still takes up a place, so the count of two is right and the refusal is
  // about the value. Leaving the argument out altogether, as in the next call, fails on the count.
  EXPECT_EQ(call(tags.get(), u"Add", {Variant::text("a"), Variant::missing()}).hr,
            DISP_E_PARAMNOTOPTIONAL);
  EXPECT_EQ(call(tags.get(), u"Add", {Variant::text("a")}).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_TRUE(box1->tags.get("A").empty());

  auto a = shape(*box1);
  // The interface id parameter of these methods is reserved and has to be IID_NULL. Even the id of
  // IDispatch itself is refused.
  const IID foreign = IID_IDispatch;
  std::u16string name = u"Left";
  LPOLESTR names[1] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(a->GetIDsOfNames(foreign, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
  DISPPARAMS none{};
  Variant result;
  EXPECT_EQ(
      a->Invoke(dispid_of(a.get(), u"Left"), foreign, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                &none, result.get(), nullptr, nullptr),
      DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(result->vt, VT_EMPTY);
}

TEST_F(Dispatch, ranges_hold_shapes_and_single_shape_members_refuse_several) {
  auto shapes = get(host.dispatch_for(*slide1).get(), u"Shapes").object();
  SAFEARRAY* empty = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  // An empty array is not the same as no argument: the array is refused, while Range without
  // arguments, below, takes all the shapes.
  auto none = call(shapes.get(), u"Range", {Variant::array(empty, VT_VARIANT)});
  EXPECT_EQ(none.code(), E_INVALID_REQUEST);
  EXPECT_FALSE(none.object());

  auto both = call(shapes.get(), u"Range").object();
  ASSERT_TRUE(both);
  for (std::u16string_view member : {u"Name", u"Id", u"TextFrame"}) {
    auto out = get(both.get(), member);
    EXPECT_EQ(out.code(), E_INVALID_REQUEST) << oleauto::to_utf8(member);
    // The part before " : " differs with the member, so the comparison starts at the separator. If
    // the separator were absent, substr would throw and the test would fail too.
    EXPECT_EQ(out.description.substr(out.description.find(" : ")),
              " : This member can only be accessed for a single shape.");
  }
  EXPECT_EQ(put(both.get(), u"Name", Variant::text("same")).code(), E_INVALID_REQUEST);
  EXPECT_NE(box1->name, "same");
  // Members of every shape still answer, and a range of one answers the single-shape ones.
  EXPECT_EQ(put(both.get(), u"Top", Variant::r4(7)).hr, S_OK);
  // Looks at the second shape, since a put that reached just the first would otherwise go
  // unnoticed.
  EXPECT_EQ(box2->top, 7);
  // The index counts positions, so 2 means box2, whose id is 3. The shape with id 2 is box1.
  auto one = call(shapes.get(), u"Range", {Variant::i4(2)}).object();
  EXPECT_EQ(oleauto::to_utf8(get(one.get(), u"Name").result->bstrVal), box2->name);
}

TEST_F(Dispatch, geometry_outside_the_program_range_is_refused_and_not_stored) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::u16string_view member;
    float value;
  };
  // NaN needs rows of its own because every ordered comparison with it is false, so a plain check
  // for too small or too large lets it through. The finite rows lie just past the limits: 169056
  // for position and size, 3600 for rotation and 0 as the least size. A float holds these whole
  // numbers exactly, so 169057 really is one too many.
  const Case refused[] = {
      {u"Left", nan},      {u"Left", inf},     {u"Left", -169057}, {u"Top", -inf},
      {u"Top", 169057},    {u"Width", nan},    {u"Width", -1},     {u"Width", 169057},
      {u"Height", inf},    {u"Height", -0.5f}, {u"Rotation", nan}, {u"Rotation", inf},
      {u"Rotation", 3601},
  };
  auto a = shape(*box1);
  const Shape before = *box1;
  for (const Case& c : refused) {
    SCOPED_TRACE(oleauto::to_utf8(c.member) + " " + std::to_string(c.value));
    auto out = put(a.get(), c.member, Variant::r4(c.value));
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(out.scode, E_INVALIDARG);
    EXPECT_EQ(out.description,
              "Shape." + oleauto::to_utf8(c.member) + " : The specified value is out of range.");
  }
  EXPECT_EQ(box1->left, before.left);
  EXPECT_EQ(box1->top, before.top);
  EXPECT_EQ(box1->width, before.width);
  EXPECT_EQ(box1->height, before.height);
  EXPECT_EQ(box1->rotation, before.rotation);
  // A refused put leaves no undo entry behind, and neither does building the deck in the fixture.
  EXPECT_EQ(host.undo_entry_count(), 0u);

  // The ends of the range are inside it.
  EXPECT_EQ(put(a.get(), u"Left", Variant::r4(-169056)).hr, S_OK);
  EXPECT_EQ(put(a.get(), u"Width", Variant::r4(169056)).hr, S_OK);
  EXPECT_EQ(put(a.get(), u"Height", Variant::r4(0)).hr, S_OK);
  EXPECT_EQ(put(a.get(), u"Rotation", Variant::r4(-3600)).hr, S_OK);
  auto shapes = get(host.dispatch_for(*slide1).get(), u"Shapes").object();
  // AddShape takes its geometry as call arguments instead of property puts, and has to refuse NaN
  // with the same code.
  EXPECT_EQ(call(shapes.get(), u"AddShape",
                 {Variant::i4(mso::ShapeOval), Variant::r4(nan), Variant::r4(0), Variant::r4(1),
                  Variant::r4(1)})
                .scode,
            E_INVALIDARG);
}

TEST_F(Dispatch, calls_from_another_thread_are_refused_and_not_journalled) {
  auto a = shape(*box1);
  host.journal().clear();
  // All three start as S_OK, so a call that never ran would fail the checks below.
  HRESULT invoke = S_OK, type_info = S_OK, ids = S_OK;
  // The worker just stores its results; join() makes them visible here before they are compared.
  std::thread([&] {
    invoke = get(app.get(), u"ActivePresentation").hr;
    ComPtr<ITypeInfo> type;
    type_info = a->GetTypeInfo(0, 0, type.put());
    std::u16string name = u"Left";
    LPOLESTR names[1] = {name.data()};
    DISPID id = 0;
    ids = a->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  }).join();
  EXPECT_EQ(invoke, RPC_E_WRONG_THREAD);
  EXPECT_EQ(type_info, RPC_E_WRONG_THREAD);
  EXPECT_EQ(ids, RPC_E_WRONG_THREAD);
  EXPECT_EQ(host.journal().size(), 0u) << host.journal().dump();
}

TEST_F(Dispatch, refused_worker_calls_leave_the_journal_to_the_program_thread) {
  // A worker hammers the wrappers while the program's thread makes its own calls: the worker's
  // calls are refused before they touch anything, so the journal holds the program's alone.
  auto a = shape(*box1);
  std::atomic<bool> done = false;
  std::atomic<int> refused = 0;
  std::thread worker([&] {
    std::u16string name = u"Left";
    LPOLESTR names[1] = {name.data()};
    while (!done) {
      ComPtr<ITypeInfo> type;
      DISPID id = 0;
      // Each comparison adds 1 when the call was refused and 0 when it was not.
      refused += a->GetTypeInfo(0, 0, type.put()) == RPC_E_WRONG_THREAD;
      refused += a->GetIDsOfNames(IID_NULL, names, 1, 0, &id) == RPC_E_WRONG_THREAD;
      refused += get(a.get(), u"Left").hr == RPC_E_WRONG_THREAD;
    }
  });
  // Let the worker get going first, so the two threads really overlap however busy the machine.
  while (refused.load() < 3)
    std::this_thread::yield();
  // Cleared while the worker is still calling. The exact counts below hold because a refused call
  // adds nothing to the journal.
  host.journal().clear();
  constexpr int rounds = 2000;
  for (int i = 0; i < rounds; ++i)
    ASSERT_EQ(get(a.get(), u"Top").hr, S_OK);
  done = true;
  worker.join();
  EXPECT_GT(refused.load(), 0);
  EXPECT_EQ(host.journal().calls_of("Top").size(), static_cast<std::size_t>(rounds));
  // get looks the name up on every call, so 2000 reads leave 2000 lookups. One more would have
  // come from the worker.
  EXPECT_EQ(host.journal().count_get_ids_of_names(), static_cast<std::size_t>(rounds));
  // Type information is requested by the worker alone, so a single entry here would be one of its
  // calls.
  EXPECT_EQ(host.journal().count_get_type_info(), 0u);
  EXPECT_TRUE(host.journal().calls_of("Left").empty());
}

TEST(DispatchLifetime, wrappers_outliving_the_host_answer_disconnected) {
  // Declared outside the block so that the reference survives the Host, which is destroyed at the
  // closing brace. The wrapper then has to notice that its host is gone and answer with an error.
  ComPtr<IDispatch> app;
  {
    Host host;
    host.new_presentation();
    app = host.application();
  }
  EXPECT_EQ(get(app.get(), u"ActivePresentation").hr, RPC_E_DISCONNECTED);
}

}  // namespace
}  // namespace hostsim::testing
