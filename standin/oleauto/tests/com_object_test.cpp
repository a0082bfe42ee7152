/*
 * Exercises ComObject and ComPtr with two small COM classes, one agile and one with several
 * interface tables and weak references. The tests obtain interfaces through as, query or
 * QueryInterface, then compare raw pointers and ref_count to see which table answered and who
 * holds a reference. Multi reports its own destruction through a flag passed to create, so a test
 * can tell a released object from one that is still held. The expected counts depend on which
 * ComPtr locals are still in scope at that line.
 */
#include <gtest/gtest.h>

#include <thread>

#include "oleauto/oleauto.h"

namespace {

using oleauto::ComPtr;

// A dispatch-only object without members, the shape of the add-in's event sinks.
template <class Derived, class... More>
class Quiet : public oleauto::ComObject<Derived, More...> {};

// The agile counterpart of Multi: its only table extends IDispatch, so a query for IDispatch has
// to be answered by the _CustomTaskPaneEvents table. The method bodies are fixed answers, as the
// tests look at identity and counts and not at dispatch results.
class Sink final : public oleauto::ComObject<Sink, _CustomTaskPaneEvents> {
 public:
  // With this flag ComObject answers IAgileObject and IMarshal. Multi doesn't set it, and both
  // queries are refused there.
  static constexpr bool agile = true;
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    return S_OK;
  }
};

// Several interface tables on one object, with an inspectable identity first.
class Multi final : public oleauto::ComObject<Multi, IInspectable, IOleInPlaceObject,
                                              IOleInPlaceActiveObject, IClassFactory> {
 public:
  // Lets the object be queried for IWeakReferenceSource, which the weak reference test relies on.
  static constexpr bool weak_references = true;
  explicit Multi(bool* destroyed) : destroyed_(destroyed) {}
  ~Multi() override { *destroyed_ = true; }
  STDMETHODIMP GetWindow(HWND*) override { return E_NOTIMPL; }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return S_OK; }
  STDMETHODIMP InPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP UIDeactivate() override { return S_OK; }
  STDMETHODIMP SetObjectRects(LPCRECT, LPCRECT) override { return S_OK; }
  STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(LPMSG) override { return S_FALSE; }
  STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
  STDMETHODIMP CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  // Borrowed from the test and written by the destructor, so the bool must outlive the last
  // reference. The tests declare it before the ComPtr, and locals are destroyed in reverse order.
  bool* destroyed_;
};

TEST(ComObject, one_identity_and_one_count_across_tables) {
  bool destroyed = false;
  auto live = oleauto::live_com_object_count();
  {
    auto obj = Multi::create(&destroyed);
    EXPECT_EQ(obj->ref_count(), 1);
    EXPECT_EQ(oleauto::live_com_object_count(), live + 1);

    ComPtr<IUnknown> unknown = obj.as<IUnknown>();
    ComPtr<IInspectable> inspectable = obj.as<IInspectable>();
    // COM identity: IUnknown must be the same pointer whichever table is asked, and here it is the
    // first table, IInspectable.
    EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(inspectable.get()));

    // IOleWindow comes from the first table that extends it.
    ComPtr<IOleWindow> window = obj.as<IOleWindow>();
    ComPtr<IOleInPlaceObject> in_place = obj.as<IOleInPlaceObject>();
    EXPECT_EQ(static_cast<void*>(window.get()), static_cast<void*>(in_place.get()));
    ComPtr<IOleInPlaceActiveObject> active = obj.as<IOleInPlaceActiveObject>();
    // Two tables of one object have different addresses, so comparing interface pointers directly
    // can't tell whether they belong to the same object. identity_of can, as the next check shows.
    EXPECT_NE(static_cast<void*>(active.get()), static_cast<void*>(in_place.get()));
    EXPECT_EQ(oleauto::identity_of(active.get()), oleauto::identity_of(window.get()));
    // The count also shows that the identity_of calls above left no reference behind.
    EXPECT_EQ(obj->ref_count(), 6);  // obj, unknown, inspectable, window, in_place, active
  }
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(oleauto::live_com_object_count(), live);
}

TEST(ComObject, query_interface_refusals) {
  bool destroyed = false;
  auto obj = Multi::create(&destroyed);
  // Starts as a non-null value so that the check below proves a refused query overwrites it with
  // null.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(obj->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(obj->QueryInterface(IID_IDispatch, nullptr), E_POINTER);
  // Not agile: neither IAgileObject nor IMarshal.
  EXPECT_EQ(obj->QueryInterface(IID_IAgileObject, &out), E_NOINTERFACE);
  EXPECT_EQ(obj->QueryInterface(IID_IMarshal, &out), E_NOINTERFACE);
  // Refused queries must not add a reference.
  EXPECT_EQ(obj->ref_count(), 1);
}

TEST(ComObject, inspectable_identity_answers) {
  bool destroyed = false;
  auto obj = Multi::create(&destroyed);
  ComPtr<IInspectable> inspectable = obj.as<IInspectable>();
  // The outputs start with values that differ from the expected answers, so a method that returned
  // S_OK without writing them would fail the checks. The same goes for name and level below.
  ULONG count = 7;
  IID* iids = reinterpret_cast<IID*>(0x1);
  EXPECT_EQ(inspectable->GetIids(&count, &iids), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(iids, nullptr);
  HSTRING name = reinterpret_cast<HSTRING>(0x1);
  EXPECT_EQ(inspectable->GetRuntimeClassName(&name), S_OK);
  EXPECT_EQ(name, nullptr);
  TrustLevel level = FullTrust;
  EXPECT_EQ(inspectable->GetTrustLevel(&level), S_OK);
  EXPECT_EQ(level, BaseTrust);
  EXPECT_EQ(inspectable->GetTrustLevel(nullptr), E_POINTER);
}

TEST(ComObject, agile_objects_answer_agile_and_the_free_threaded_marshaler) {
  auto sink = Sink::create();
  ComPtr<IAgileObject> agile = sink.as<IAgileObject>();
  ASSERT_TRUE(agile);
  EXPECT_EQ(oleauto::identity_of(agile.get()), oleauto::identity_of(sink.get()));
  ComPtr<IMarshal> marshal = sink.as<IMarshal>();
  ASSERT_TRUE(marshal);
  // The marshaler's IUnknown is the object's.
  EXPECT_EQ(oleauto::identity_of(marshal.get()), oleauto::identity_of(sink.get()));
  // If the marshaler kept a counted reference to its owner, this would be higher than 3 and the
  // object could never be released.
  EXPECT_EQ(sink->ref_count(), 3);  // sink, agile, marshal
}

TEST(ComObject, dispatch_tables_answer_their_base) {
  auto sink = Sink::create();
  ComPtr<IDispatch> dispatch = sink.as<IDispatch>();
  ComPtr<_CustomTaskPaneEvents> events = sink.as<_CustomTaskPaneEvents>();
  EXPECT_EQ(static_cast<void*>(dispatch.get()), static_cast<void*>(events.get()));
}

TEST(ComObject, weak_references_resolve_while_the_object_lives) {
  bool destroyed = false;
  auto obj = Multi::create(&destroyed);
  ComPtr<IWeakReferenceSource> source = obj.as<IWeakReferenceSource>();
  ASSERT_TRUE(source);
  ComPtr<IWeakReference> weak;
  ASSERT_EQ(source->GetWeakReference(weak.put()), S_OK);
  // Drops the strong reference held through the source interface, so that obj is the only owner
  // when the count is checked below.
  source.reset();
  {
    ComPtr<IInspectable> strong;
    EXPECT_EQ(weak->Resolve(IID_IInspectable, strong.put()), S_OK);
    EXPECT_TRUE(strong);
  }
  // The weak reference isn't part of the count, and the strong one from Resolve was released at
  // the end of the inner block.
  EXPECT_EQ(obj->ref_count(), 1);
  obj.reset();
  EXPECT_TRUE(destroyed);
  ComPtr<IInspectable> gone;
  // Resolving a dead object still returns S_OK and reports the loss through a null pointer, so
  // callers have to test the pointer and not just the HRESULT.
  EXPECT_EQ(weak->Resolve(IID_IInspectable, gone.put()), S_OK);
  EXPECT_FALSE(gone);
}

TEST(ComObject, counts_are_atomic_across_threads) {
  bool destroyed = false;
  auto obj = Multi::create(&destroyed);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each thread makes 10000 balanced pairs. The reference held by obj keeps the count at 1 or
    // more throughout, so no Release may destroy the object, and a lost update would leave a final
    // count other than 1.
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        obj->AddRef();
        obj->Release();
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(obj->ref_count(), 1);
  EXPECT_FALSE(destroyed);
}

TEST(ComPtr, adopt_share_and_out_parameters) {
  bool destroyed = false;
  ComPtr<Multi> owner = Multi::create(&destroyed);
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(owner.query(factory), S_OK);
  IClassFactory* raw = nullptr;
  EXPECT_EQ(factory.copy_to(&raw), S_OK);
  // copy_to added a reference for raw, and adopt takes that one over without adding its own. The
  // count is therefore 3: owner, factory and adopted.
  ComPtr<IClassFactory> adopted = ComPtr<IClassFactory>::adopt(raw);
  EXPECT_EQ(owner->ref_count(), 3);
  // Constructing from a raw pointer adds a reference, unlike adopt, so this one raises the count
  // to 4 and gives it back when set to null.
  ComPtr<IClassFactory> shared(raw);
  EXPECT_EQ(owner->ref_count(), 4);
  shared = nullptr;
  adopted.reset();
  factory.reset();
  EXPECT_EQ(owner->ref_count(), 1);
  ComPtr<IDispatch> none = owner.as<IDispatch>();
  EXPECT_FALSE(none);
}

}  // namespace
