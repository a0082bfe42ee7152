// What late binding costs in the simulated program: reading Shape.Left through a direct C++
// virtual call into the model versus IDispatch::Invoke with a DISPID looked up once (the
// add-in's call layer adds its own figure beside these).
#include <benchmark/benchmark.h>

#include "hostsim/host.h"

namespace {

// A typed in-process interface to one shape, as a C++ client of the model would call it.
struct ShapeAccess {
  virtual ~ShapeAccess() = default;
  virtual float left() const = 0;
};

struct ModelShape final : ShapeAccess {
  explicit ModelShape(const hostsim::Shape& s) : shape(s) {}
  float left() const override { return shape.left; }
  const hostsim::Shape& shape;
};

struct Fixture {
  Fixture() {
    auto& p = host.new_presentation();
    auto& slide = host.add_slide(p);
    hostsim::ShapeSpec spec;
    spec.left = 12.5f;
    shape = &host.add_shape(slide, spec);
    object = host.dispatch_for(*shape);
    std::u16string name = u"Left";
    LPOLESTR names[1] = {name.data()};
    object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &left);
  }
  hostsim::Host host;
  hostsim::Shape* shape = nullptr;
  oleauto::ComPtr<IDispatch> object;
  DISPID left = DISPID_UNKNOWN;
};

void direct_virtual_call(benchmark::State& state) {
  Fixture f;
  ModelShape model(*f.shape);
  const ShapeAccess* access = &model;
  benchmark::DoNotOptimize(access);
  for (auto _ : state) {
    float v = access->left();
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(direct_virtual_call);

void invoke_with_cached_dispid(benchmark::State& state) {
  Fixture f;
  DISPPARAMS none{};
  for (auto _ : state) {
    VARIANT result;
    VariantInit(&result);
    HRESULT hr =
        f.object->Invoke(f.left, IID_NULL, LOCALE_USER_DEFAULT,
                         DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(hr);
    benchmark::DoNotOptimize(result.fltVal);
    // The journal grows with every call; keep it from dominating long runs.
    if (f.host.journal().size() > 100000) f.host.journal().clear();
  }
}
BENCHMARK(invoke_with_cached_dispid);

}  // namespace
