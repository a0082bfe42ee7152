// The class factory, the exports' bodies and the interface tables of the add-in's COM objects.
#include "addin/com_server.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "addin/addin.h"
#include "addin/event_sinks.h"
#include "addin/ids.h"
#include "addin/pane_control.h"

namespace corvella::windows {
namespace {

using addin_ids::CLSID_CorvellaAddin;
using addin_ids::CLSID_CorvellaPane;
using oleauto::ComPtr;

// In none of the tables below. It also stands in for an unknown class id in the class object test.
constexpr IID IID_Unserved = oleauto::guid("01234567-89AB-CDEF-0123-456789ABCDEF");

// How an object answers one interface id.
enum class Answer {
  none,         // E_NOINTERFACE, *ppv null
  pointer,      // exactly the expected interface table
  marshaler,    // the free-threaded marshaler's IMarshal, delegating to the object
  weak_source,  // a weak-reference source for the object
};

// The table address is given only for pointer rows and stays null for the rest. It has to be cast
// to the exact interface before it becomes a void pointer, because each base of a COM object with
// several interfaces has its own address.
struct Row {
  const char* name;
  IID iid{};
  Answer answer;
  void* table = nullptr;
};

// The reference is given back on return, so the pointer is good only for comparing while the
// caller keeps the object alive.
IUnknown* identity_of(IUnknown* p) {
  ComPtr<IUnknown> identity = oleauto::identity_of(p);
  return identity.get();
}

// Every row is asked of every interface pointer the object answers: one identity, the same
// pointer whichever table is asked, and one more reference per answer.
void check_table(const char* object_name, IUnknown* identity, std::vector<Row> rows) {
  // Rows that share a table put the same pointer in more than once, which only repeats the
  // questions. The class factory has 4 pointer rows among 9, so it gets 36 queries.
  std::vector<IUnknown*> entries;
  for (const Row& row : rows) {
    if (row.answer == Answer::pointer) entries.push_back(static_cast<IUnknown*>(row.table));
  }
  for (IUnknown* entry : entries) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(object_name) + " asked for " + row.name);
      // Starts from a value that isn't null, so a refused query passes only if QueryInterface
      // itself cleared the pointer.
      void* answer = reinterpret_cast<void*>(0x1);
      // AddRef answers the count after adding, so one less is the count before, and Release
      // restores it. With 3 references AddRef answers 4 and before is 3; after the query the same
      // steps see 5 and get 4, which is before plus one.
      ULONG before = entry->AddRef() - 1;
      entry->Release();
      HRESULT hr = entry->QueryInterface(row.iid, &answer);
      if (row.answer == Answer::none) {
        EXPECT_EQ(hr, E_NOINTERFACE);
        EXPECT_EQ(answer, nullptr);
        continue;
      }
      // An ASSERT here leaves only check_table(); the calling test goes on with its next object.
      ASSERT_EQ(hr, S_OK);
      ASSERT_NE(answer, nullptr);
      auto* unknown = static_cast<IUnknown*>(answer);
      // The address and the count are checked only for the object's own tables. A marshaler or a
      // weak-reference source may be an object of its own, so for those only the shared identity
      // is checked.
      if (row.answer == Answer::pointer) {
        EXPECT_EQ(answer, row.table);
        ULONG after = entry->AddRef() - 1;
        entry->Release();
        EXPECT_EQ(after, before + 1);
      }
      EXPECT_EQ(identity_of(unknown), identity);
      // Gives back the reference from QueryInterface. Kept, it would hold the object alive and
      // fail the count of live objects at the end of the test.
      unknown->Release();
    }
  }
}

TEST(ComServer, interface_tables_answer_with_one_identity) {
  // Compared again after the inner block, whose end releases every pointer held there. An object
  // still alive then means a reference was lost somewhere in the queries.
  std::int64_t objects_before = oleauto::live_com_object_count();
  {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(dll_get_class_object(CLSID_CorvellaAddin, IID_IClassFactory, factory.put_void()),
              S_OK);
    // The cast down to the class is what gives access to the addresses of its other tables. It
    // relies on the factory being this module's own object and not a proxy.
    auto* f = static_cast<ClassFactory*>(factory.get());
    check_table(
        "ClassFactory", static_cast<IInspectable*>(f),
        {{"IUnknown", IID_IUnknown, Answer::pointer, static_cast<IInspectable*>(f)},
         {"IInspectable", IID_IInspectable, Answer::pointer, static_cast<IInspectable*>(f)},
         {"IClassFactory", IID_IClassFactory, Answer::pointer, static_cast<IClassFactory*>(f)},
         {"IAgileObject", IID_IAgileObject, Answer::pointer, static_cast<IInspectable*>(f)},
         {"IMarshal", IID_IMarshal, Answer::marshaler},
         {"IWeakReferenceSource", IID_IWeakReferenceSource, Answer::weak_source},
         {"IDispatch", IID_IDispatch, Answer::none},
         {"IDTExtensibility2", IID_IDTExtensibility2, Answer::none},
         {"unserved", IID_Unserved, Answer::none}});

    ComPtr<IUnknown> addin_unknown;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, addin_unknown.put_void()), S_OK);
    // The cast goes through IInspectable because IUnknown is a base several times over and a
    // direct cast would be ambiguous. It holds because the IUnknown query answers the IInspectable
    // table, which the first row then confirms.
    auto* a = static_cast<Addin*>(static_cast<IInspectable*>(addin_unknown.get()));
    // IRibbonExtensibility and ICustomTaskPaneConsumer derive from IDispatch as well, so the
    // IDispatch row fixes which table answers: that of IDTExtensibility2. Unlike the factory, the
    // add-in object must refuse IAgileObject and IMarshal.
    check_table("Addin", static_cast<IInspectable*>(a),
                {{"IUnknown", IID_IUnknown, Answer::pointer, static_cast<IInspectable*>(a)},
                 {"IInspectable", IID_IInspectable, Answer::pointer, static_cast<IInspectable*>(a)},
                 {"IDTExtensibility2", IID_IDTExtensibility2, Answer::pointer,
                  static_cast<IDTExtensibility2*>(a)},
                 {"IDispatch", IID_IDispatch, Answer::pointer, static_cast<IDTExtensibility2*>(a)},
                 {"IRibbonExtensibility", IID_IRibbonExtensibility, Answer::pointer,
                  static_cast<IRibbonExtensibility*>(a)},
                 {"ICustomTaskPaneConsumer", IID_ICustomTaskPaneConsumer, Answer::pointer,
                  static_cast<ICustomTaskPaneConsumer*>(a)},
                 {"IWeakReferenceSource", IID_IWeakReferenceSource, Answer::weak_source},
                 {"IAgileObject", IID_IAgileObject, Answer::none},
                 {"IMarshal", IID_IMarshal, Answer::none},
                 {"IClassFactory", IID_IClassFactory, Answer::none},
                 {"IOleObject", IID_IOleObject, Answer::none},
                 {"EApplication", IID_EApplication, Answer::none}});

    ComPtr<IClassFactory> pane_factory;
    ASSERT_EQ(dll_get_class_object(CLSID_CorvellaPane, IID_IClassFactory, pane_factory.put_void()),
              S_OK);
    ComPtr<IUnknown> pane_unknown;
    ASSERT_EQ(pane_factory->CreateInstance(nullptr, IID_IUnknown, pane_unknown.put_void()), S_OK);
    auto* p = static_cast<PaneControl*>(static_cast<IInspectable*>(pane_unknown.get()));
    // IOleWindow is a base of both in-place interfaces, and the table expected for it is that of
    // IOleInPlaceObject. Like the add-in object, the control must refuse IAgileObject and
    // IMarshal.
    check_table(
        "PaneControl", static_cast<IInspectable*>(p),
        {{"IUnknown", IID_IUnknown, Answer::pointer, static_cast<IInspectable*>(p)},
         {"IInspectable", IID_IInspectable, Answer::pointer, static_cast<IInspectable*>(p)},
         {"IOleObject", IID_IOleObject, Answer::pointer, static_cast<IOleObject*>(p)},
         {"IOleInPlaceObject", IID_IOleInPlaceObject, Answer::pointer,
          static_cast<IOleInPlaceObject*>(p)},
         {"IOleWindow", IID_IOleWindow, Answer::pointer, static_cast<IOleInPlaceObject*>(p)},
         {"IOleInPlaceActiveObject", IID_IOleInPlaceActiveObject, Answer::pointer,
          static_cast<IOleInPlaceActiveObject*>(p)},
         {"IOleControl", IID_IOleControl, Answer::pointer, static_cast<IOleControl*>(p)},
         {"IDispatch", IID_IDispatch, Answer::pointer, static_cast<IDispatch*>(p)},
         {"IWeakReferenceSource", IID_IWeakReferenceSource, Answer::weak_source},
         {"IAgileObject", IID_IAgileObject, Answer::none},
         {"IMarshal", IID_IMarshal, Answer::none},
         {"IDTExtensibility2", IID_IDTExtensibility2, Answer::none}});

    ComPtr<ApplicationEventsSink> app_sink = ApplicationEventsSink::create();
    auto* s = app_sink.get();
    // The sink answers IAgileObject and the marshaler, unlike the add-in and the pane control.
    // IDispatch has to lead to the event interface's table, since events arrive through Invoke.
    check_table("ApplicationEventsSink", static_cast<IInspectable*>(s),
                {{"IUnknown", IID_IUnknown, Answer::pointer, static_cast<IInspectable*>(s)},
                 {"EApplication", IID_EApplication, Answer::pointer, static_cast<EApplication*>(s)},
                 {"IDispatch", IID_IDispatch, Answer::pointer, static_cast<EApplication*>(s)},
                 {"IAgileObject", IID_IAgileObject, Answer::pointer, static_cast<IInspectable*>(s)},
                 {"IMarshal", IID_IMarshal, Answer::marshaler},
                 {"IWeakReferenceSource", IID_IWeakReferenceSource, Answer::weak_source},
                 {"_CustomTaskPaneEvents", IID__CustomTaskPaneEvents, Answer::none}});

    ComPtr<TaskPaneEventsSink> pane_sink = TaskPaneEventsSink::create();
    auto* t = pane_sink.get();
    // The mirror of the sink above: each one refuses the other's event interface, so neither can
    // be connected to the wrong source.
    check_table(
        "TaskPaneEventsSink", static_cast<IInspectable*>(t),
        {{"IUnknown", IID_IUnknown, Answer::pointer, static_cast<IInspectable*>(t)},
         {"_CustomTaskPaneEvents", IID__CustomTaskPaneEvents, Answer::pointer,
          static_cast<_CustomTaskPaneEvents*>(t)},
         {"IDispatch", IID_IDispatch, Answer::pointer, static_cast<_CustomTaskPaneEvents*>(t)},
         {"IAgileObject", IID_IAgileObject, Answer::pointer, static_cast<IInspectable*>(t)},
         {"IMarshal", IID_IMarshal, Answer::marshaler},
         {"EApplication", IID_EApplication, Answer::none}});
  }
  EXPECT_EQ(oleauto::live_com_object_count(), objects_before);
}

TEST(ComServer, dll_get_class_object_serves_the_two_classes_only) {
  std::int64_t objects_before = oleauto::live_com_object_count();
  void* out = reinterpret_cast<void*>(0x1);
  // An interface id serves here as a class id nobody registered. The pointer must come back null
  // even though the call fails.
  EXPECT_EQ(dll_get_class_object(IID_Unserved, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);

  out = reinterpret_cast<void*>(0x1);
  // The class is known but its factory has no IDispatch, so a factory may be created and must be
  // released again on the failing path. The count below checks that.
  EXPECT_EQ(dll_get_class_object(CLSID_CorvellaAddin, IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(oleauto::live_com_object_count(), objects_before);  // the factory was freed

  EXPECT_EQ(dll_get_class_object(CLSID_CorvellaAddin, IID_IClassFactory, nullptr), E_POINTER);
}

TEST(ComServer, each_factory_creates_its_own_class_every_time) {
  std::int64_t objects_before = oleauto::live_com_object_count();
  {
    ComPtr<IClassFactory> addins;
    ComPtr<IClassFactory> panes;
    ASSERT_EQ(dll_get_class_object(CLSID_CorvellaAddin, IID_IClassFactory, addins.put_void()),
              S_OK);
    ASSERT_EQ(dll_get_class_object(CLSID_CorvellaPane, IID_IClassFactory, panes.put_void()), S_OK);
    // No matching LockServer(FALSE) follows: the lock must not show in the count of live objects
    // compared at the end.
    EXPECT_EQ(addins->LockServer(TRUE), S_OK);

    ComPtr<IDTExtensibility2> first;
    ComPtr<IDTExtensibility2> second;
    ASSERT_EQ(addins->CreateInstance(nullptr, IID_IDTExtensibility2, first.put_void()), S_OK);
    ASSERT_EQ(addins->CreateInstance(nullptr, IID_IDTExtensibility2, second.put_void()), S_OK);
    EXPECT_NE(first.get(), second.get());
    ComPtr<IDispatch> as_dispatch;
    ASSERT_EQ(first->QueryInterface(IID_IDispatch, as_dispatch.put_void()), S_OK);
    // Both interfaces have to share one address, as the add-in's table says, so a caller holding
    // either one reaches the same methods.
    EXPECT_EQ(static_cast<void*>(as_dispatch.get()), static_cast<void*>(first.get()));

    ComPtr<IOleObject> pane;
    EXPECT_EQ(panes->CreateInstance(nullptr, IID_IOleObject, pane.put_void()), S_OK);
    ComPtr<IDTExtensibility2> not_an_addin;
    // The pane factory must not hand out an add-in. A control made before the interface was
    // refused has to be freed, or the count after the block is off.
    EXPECT_EQ(panes->CreateInstance(nullptr, IID_IDTExtensibility2, not_an_addin.put_void()),
              E_NOINTERFACE);

    std::int64_t objects_now = oleauto::live_com_object_count();
    ComPtr<IUnknown> aggregated;
    // An outer object asks for aggregation, which the factory refuses. The count is taken just
    // before to show that the refusal leaves no object behind.
    EXPECT_EQ(addins->CreateInstance(first.get(), IID_IUnknown, aggregated.put_void()),
              CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(aggregated);
    EXPECT_EQ(oleauto::live_com_object_count(), objects_now);
  }
  EXPECT_EQ(oleauto::live_com_object_count(), objects_before);
  EXPECT_EQ(dll_can_unload_now(), S_FALSE);
}

// Asked before, during and after the life of a factory, because the answer must not depend on
// whether objects are alive.
TEST(ComServer, dll_can_unload_now_is_always_false) {
  EXPECT_EQ(dll_can_unload_now(), S_FALSE);
  {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(dll_get_class_object(CLSID_CorvellaAddin, IID_IClassFactory, factory.put_void()),
              S_OK);
    EXPECT_EQ(dll_can_unload_now(), S_FALSE);
  }
  EXPECT_EQ(dll_can_unload_now(), S_FALSE);
}

TEST(ComServer, the_identity_answers_the_fixed_inspectable_answers) {
  ComPtr<Addin> addin = Addin::create();
  IInspectable* identity = static_cast<IInspectable*>(addin.get());
  // Each output starts from a value other than the expected one, 7 for the count and FullTrust for
  // the trust level, so a method that returns S_OK without writing its output fails.
  ULONG count = 7;
  IID* iids = reinterpret_cast<IID*>(0x1);
  EXPECT_EQ(identity->GetIids(&count, &iids), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(iids, nullptr);
  HSTRING name = reinterpret_cast<HSTRING>(0x1);
  EXPECT_EQ(identity->GetRuntimeClassName(&name), S_OK);
  EXPECT_EQ(name, nullptr);
  TrustLevel trust = FullTrust;
  EXPECT_EQ(identity->GetTrustLevel(&trust), S_OK);
  EXPECT_EQ(trust, BaseTrust);
  // A null output pointer must give E_POINTER instead of a crash, for each of the three methods.
  EXPECT_EQ(identity->GetIids(nullptr, &iids), E_POINTER);
  EXPECT_EQ(identity->GetRuntimeClassName(nullptr), E_POINTER);
  EXPECT_EQ(identity->GetTrustLevel(nullptr), E_POINTER);
}

TEST(ComServer, a_weak_reference_resolves_while_the_object_lives) {
  // Declared outside the block so that it outlives the add-in object, which is what the second
  // half of the test needs.
  ComPtr<IWeakReference> weak;
  {
    ComPtr<Addin> addin = Addin::create();
    ComPtr<IWeakReferenceSource> source;
    ASSERT_EQ(addin->QueryInterface(IID_IWeakReferenceSource, source.put_void()), S_OK);
    ASSERT_EQ(source->GetWeakReference(weak.put()), S_OK);
    ComPtr<IInspectable> resolved;
    // Resolve hands its result out as IInspectable whatever interface was asked for. The pointer
    // really is the IRibbonExtensibility table, so it is only compared by address and released,
    // both of which hold for any COM interface.
    ASSERT_EQ(weak->Resolve(IID_IRibbonExtensibility, resolved.put()), S_OK);
    EXPECT_EQ(static_cast<void*>(resolved.get()),
              static_cast<void*>(static_cast<IRibbonExtensibility*>(addin.get())));
  }
  ComPtr<IInspectable> gone;
  // Resolving after the object is gone still answers S_OK and gives a null pointer. Callers
  // therefore have to test the pointer and not just the result code.
  EXPECT_EQ(weak->Resolve(IID_IDTExtensibility2, gone.put()), S_OK);
  EXPECT_FALSE(gone);
}

TEST(ComServer, the_pane_control_has_no_members_and_no_window_before_activation) {
  // The control is created directly and gets neither a client site nor a verb before the calls
  // below, so the answers are those of a fresh object.
  ComPtr<PaneControl> pane = PaneControl::create();
  UINT count = 9;
  EXPECT_EQ(pane->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  DISPID id = 0;
  // The name has to be 16-bit text, hence the u prefix. The cast drops const only because the COM
  // signature takes a plain pointer.
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"Visible")};
  EXPECT_EQ(pane->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(
      pane->Invoke(-701, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, nullptr, nullptr, nullptr),
      DISP_E_MEMBERNOTFOUND);
  // No client site has been set, so there is nothing to activate in, and showing the control must
  // fail with OLE_E_NOCONNECTION.
  EXPECT_EQ(pane->DoVerb(OLEIVERB_SHOW, nullptr, nullptr, 0, nullptr, nullptr), OLE_E_NOCONNECTION);
  HWND window = reinterpret_cast<HWND>(0x1);
  // Without a window the call still succeeds and writes a null handle, so a caller has to test the
  // handle itself.
  EXPECT_EQ(pane->GetWindow(&window), S_OK);
  EXPECT_EQ(window, nullptr);
}

}  // namespace
}  // namespace corvella::windows
