// The late-bound call layer's own cost: `dispatch_call` on a member whose id is cached, against
// calling the object's Invoke directly with that id (the C++ virtual call the layer wraps).
//
// Two targets: the simulated program (its journal records every call, the layer's GetTypeInfo
// included, so the journal is emptied between batches in every loop alike), and a minimal
// automation object whose methods do nothing, which shows the layer's own overhead alone.
#include <benchmark/benchmark.h>

#include <hostsim/host.h>
#include <oleauto/oleauto.h>

#include "bridge/dispatch.h"

namespace {

using corvella::windows::clear_dispid_cache;
using corvella::windows::dispatch_call;
using corvella::windows::invoke_get;
using oleauto::ComPtr;

constexpr int journal_batch = 4096;

class MinimalTypeInfo final : public oleauto::ComObject<MinimalTypeInfo, ITypeInfo> {
 public:
  STDMETHODIMP GetTypeAttr(TYPEATTR**) override { return E_NOTIMPL; }
  STDMETHODIMP GetNames(MEMBERID, BSTR*, UINT, UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(PVOID, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP GetDocumentation(MEMBERID, BSTR*, BSTR*, DWORD*, BSTR*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP_(void) ReleaseTypeAttr(TYPEATTR*) override {}
};

// Answers one member, "Left", with a VT_R4.
class MinimalObject final : public oleauto::ComObject<MinimalObject, IDispatch> {
 public:
  MinimalObject() : type_(ComPtr<ITypeInfo>(MinimalTypeInfo::create())) {}
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 1;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return type_.copy_to(info); }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
    ids[0] = 1;
    return S_OK;
  }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                      UINT*) override {
    result->vt = VT_R4;
    result->fltVal = 12.5f;
    return S_OK;
  }

 private:
  ComPtr<ITypeInfo> type_;
};

DISPID member_id(IDispatch* object, const char16_t* name) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = DISPID_UNKNOWN;
  object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  return id;
}

void invoke_directly(IDispatch* object, DISPID id) {
  DISPPARAMS none{};
  VARIANT result;
  VariantInit(&result);
  object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, invoke_get, &none, &result, nullptr, nullptr);
  benchmark::DoNotOptimize(result.fltVal);
  VariantClear(&result);
}

struct SimulatedShape {
  hostsim::Host host;
  ComPtr<IDispatch> shape;
  SimulatedShape() {
    hostsim::Presentation& deck = host.new_presentation("Bench.pptx");
    hostsim::Slide& slide = host.add_slide(deck);
    shape = host.dispatch_for(host.add_shape(slide, {.left = 12.5f}));
  }
};

void BM_simulator_direct_invoke(benchmark::State& state) {
  SimulatedShape sim;
  DISPID left = member_id(sim.shape.get(), u"Left");
  int batch = 0;
  for (auto _ : state) {
    invoke_directly(sim.shape.get(), left);
    if (++batch == journal_batch) {
      sim.host.journal().clear();
      batch = 0;
    }
  }
}
BENCHMARK(BM_simulator_direct_invoke);

// The simulator's own answer to the GetTypeInfo the layer makes on every call (it journals it
// like any other call), to tell the simulator's cost from the layer's.
void BM_simulator_get_type_info(benchmark::State& state) {
  SimulatedShape sim;
  int batch = 0;
  for (auto _ : state) {
    ComPtr<ITypeInfo> type;
    sim.shape->GetTypeInfo(0, LOCALE_USER_DEFAULT, type.put());
    benchmark::DoNotOptimize(type.get());
    if (++batch == journal_batch) {
      sim.host.journal().clear();
      batch = 0;
    }
  }
}
BENCHMARK(BM_simulator_get_type_info);

void BM_simulator_dispatch_call_cached(benchmark::State& state) {
  SimulatedShape sim;
  clear_dispid_cache();
  static_cast<void>(dispatch_call(sim.shape.get(), "Left", invoke_get));
  int batch = 0;
  for (auto _ : state) {
    auto value = dispatch_call(sim.shape.get(), "Left", invoke_get);
    benchmark::DoNotOptimize(value);
    if (++batch == journal_batch) {
      sim.host.journal().clear();
      batch = 0;
    }
  }
  clear_dispid_cache();
}
BENCHMARK(BM_simulator_dispatch_call_cached);

void BM_minimal_direct_invoke(benchmark::State& state) {
  ComPtr<MinimalObject> object = MinimalObject::create();
  DISPID left = member_id(object.get(), u"Left");
  for (auto _ : state)
    invoke_directly(object.get(), left);
}
BENCHMARK(BM_minimal_direct_invoke);

void BM_minimal_dispatch_call_cached(benchmark::State& state) {
  ComPtr<MinimalObject> object = MinimalObject::create();
  clear_dispid_cache();
  static_cast<void>(dispatch_call(object.get(), "Left", invoke_get));
  for (auto _ : state) {
    auto value = dispatch_call(object.get(), "Left", invoke_get);
    benchmark::DoNotOptimize(value);
  }
  clear_dispid_cache();
}
BENCHMARK(BM_minimal_dispatch_call_cached);

}  // namespace
