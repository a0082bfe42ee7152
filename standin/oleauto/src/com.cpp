// The COM runtime pieces: the free-threaded marshaler, library initialisation and the count
// of live objects.
#include "oleauto/com.h"

#include <atomic>

#include "oleauto/com_object.h"

namespace oleauto {
namespace {

// Keeps a process-wide count of objects and a per-thread initialisation count, and builds the
// marshaler that an outer object aggregates. CoCreateFreeThreadedMarshaler hands back the inner
// IUnknown with one reference; asking that for IMarshal yields the interface whose reference calls
// go to the outer object. The marshaler's lifetime hangs on the inner count alone, so the outer
// object must hold the inner pointer for as long as IMarshal is in use.
std::atomic<std::int64_t> live_objects{0};
thread_local int init_count = 0;

// An aggregated object: the inner IUnknown answers IMarshal; IMarshal's IUnknown delegates to
// the outer object. In one process without apartments every context is the same, so the
// marshaler only describes a pointer hand-over and never moves data.
class FreeThreadedMarshaler final : public IMarshal {
 public:
  // The outer pointer is stored without AddRef: the outer object holds the inner one, and a
  // counted reference back would keep both alive for good.
  explicit FreeThreadedMarshaler(IUnknown* outer) : outer_(outer), inner_(this) {}

  IUnknown* inner() { return &inner_; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    return outer_->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return outer_->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return outer_->Release(); }

  STDMETHODIMP GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID* pCid) override {
    if (pCid == nullptr) return E_POINTER;
    *pCid = clsid;
    return S_OK;
  }
  STDMETHODIMP GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD* pSize) override {
    if (pSize == nullptr) return E_POINTER;
    *pSize = sizeof(void*);
    return S_OK;
  }
  STDMETHODIMP MarshalInterface(IStream*, REFIID, void*, DWORD, void*, DWORD) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP UnmarshalInterface(IStream*, REFIID, void**) override { return E_NOTIMPL; }
  STDMETHODIMP ReleaseMarshalData(IStream*) override { return E_NOTIMPL; }
  STDMETHODIMP DisconnectObject(DWORD) override { return S_OK; }

  // The free-threaded marshaler's documented class.
  static constexpr CLSID clsid = guid("0000033A-0000-0000-C000-000000000046");

 private:
  ~FreeThreadedMarshaler() = default;

  class Inner final : public IUnknown {
   public:
    explicit Inner(FreeThreadedMarshaler* owner) : owner_(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      if (ppv == nullptr) return E_POINTER;
      if (riid == IID_IUnknown) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
      }
      if (riid == IID_IMarshal) {
        *ppv = static_cast<IMarshal*>(owner_);
        // Counts on the outer object, since the caller will release this pointer through the
        // marshaler's delegating Release.
        owner_->AddRef();
        return S_OK;
      }
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++count_); }
    STDMETHODIMP_(ULONG) Release() override {
      auto left = --count_;
      // Deleting the owner also destroys this Inner, which is its member, so the return value
      // comes from the local left.
      if (left == 0) delete owner_;
      return static_cast<ULONG>(left);
    }

   private:
    FreeThreadedMarshaler* owner_;
    // Starts at 1 for the reference that the creating call gives away.
    std::atomic<std::int64_t> count_{1};
  };

  IUnknown* outer_;
  Inner inner_;
};

}  // namespace

std::int64_t live_com_object_count() {
  return live_objects.load();
}

namespace detail {
void note_object_created() {
  ++live_objects;
}
void note_object_destroyed() {
  --live_objects;
}
}  // namespace detail

}  // namespace oleauto

HRESULT CoCreateFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** ppunkMarshal) {
  if (ppunkMarshal == nullptr) return E_INVALIDARG;
  *ppunkMarshal = nullptr;
  if (punkOuter == nullptr) return E_INVALIDARG;
  auto* ftm = new (std::nothrow) oleauto::FreeThreadedMarshaler(punkOuter);
  if (ftm == nullptr) return E_OUTOFMEMORY;
  *ppunkMarshal = ftm->inner();
  return S_OK;
}

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  (void)pvReserved;
  (void)dwCoInit;
  // The first call on a thread gives S_OK and nested ones S_FALSE; both raise the count, so both
  // need a CoUninitialize.
  return oleauto::init_count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  // Surplus calls are ignored, so the count stays at zero or above.
  if (oleauto::init_count > 0) --oleauto::init_count;
}
