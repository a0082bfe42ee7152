// ComObject<Derived, Interfaces...>: reference counting and QueryInterface for a COM class.
//
//   class Sink final : public oleauto::ComObject<Sink, EApplication> {
//    public:
//     static constexpr bool agile = true;      // answers IAgileObject, and IMarshal through the
//                                              // free-threaded marshaler
//     STDMETHODIMP Invoke(...) override;       // the interface methods
//   };
//   auto sink = Sink::create();                 // ComPtr<Sink>, count 1
//
// One heap object, one identity, one count: every interface pointer of the object answers
// QueryInterface, AddRef and Release for the whole object. The count is a signed 64-bit atomic
// word starting at 1 (the creation reference, held by the ComPtr that create() returns).
//
// QueryInterface walks the interfaces in the order given; each answers its own IID and the IIDs
// of the interfaces it extends (IDTExtensibility2 answers IDispatch and IUnknown too) unless an
// earlier interface already answered them. IUnknown therefore gives the first interface, the
// object's identity. Then, in order:
//   - `HRESULT query_extra(REFIID, void**)` when Derived defines it (answer S_OK with an AddRef'd
//     pointer, or E_NOINTERFACE to go on);
//   - IAgileObject (the identity) and IMarshal (a free-threaded marshaler aggregated on the
//     object) when Derived declares `static constexpr bool agile = true`;
//   - IWeakReferenceSource when Derived declares `static constexpr bool weak_references = true`;
//     IWeakReference::Resolve then yields the object while its count is above 0;
//   - otherwise *ppv = nullptr and E_NOINTERFACE. Null riid/ppv answer E_POINTER.
// When IInspectable is among the interfaces, its three methods answer the fixed identity answers
// (no IIDs, a null class name, BaseTrust; E_POINTER for a null out-pointer) unless Derived
// overrides them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <utility>

#include "oleauto/com_ptr.h"
#include "oleauto/interfaces.h"

// The free-threaded marshaler: an object aggregated on punkOuter whose IMarshal delegates its
// IUnknown to the outer object. *ppunkMarshal receives the inner (non-delegating) IUnknown.
// The stand-in has no apartments: its IMarshal methods answer E_NOTIMPL except
// GetUnmarshalClass and GetMarshalSizeMax, which describe an in-process pointer hand-over.
HRESULT CoCreateFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** ppunkMarshal);

namespace oleauto {

// COM objects built on ComObject alive in the process (for leak checks in tests).
std::int64_t live_com_object_count();

namespace detail {

void note_object_created();
void note_object_destroyed();

// The object's side of a weak reference: the record the object's IWeakReferenceSource hands
// out. It outlives the object as long as weak references hold it.
class WeakReferenceRecord final : public IWeakReference {
 public:
  using TryAddRef = bool (*)(void* object);
  using QueryFn = HRESULT (*)(void* object, REFIID riid, void** ppv);
  using ReleaseFn = void (*)(void* object);

  WeakReferenceRecord(void* object, TryAddRef try_add_ref, QueryFn query, ReleaseFn release)
      : object_(object), try_add_ref_(try_add_ref), query_(query), release_(release) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IWeakReference) {
      *ppv = static_cast<IWeakReference*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++count_); }
  STDMETHODIMP_(ULONG) Release() override {
    auto left = --count_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  STDMETHODIMP Resolve(REFIID riid, IInspectable** objectReference) override {
    if (objectReference == nullptr) return E_POINTER;
    *objectReference = nullptr;
    void* object = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (object_ != nullptr && try_add_ref_(object_)) object = object_;
    }
    if (object == nullptr) return S_OK;
    HRESULT hr = query_(object, riid, reinterpret_cast<void**>(objectReference));
    release_(object);
    return hr;
  }

  // Called by the object while it is being destroyed.
  void object_gone() {
    std::lock_guard lock(mutex_);
    object_ = nullptr;
  }

 private:
  ~WeakReferenceRecord() = default;
  std::atomic<std::int64_t> count_{1};
  std::mutex mutex_;
  void* object_;
  TryAddRef try_add_ref_;
  QueryFn query_;
  ReleaseFn release_;
};

// A reference made from a null pointer by a C caller ("null riid"); the empty asm keeps the
// compiler from assuming that references are never null.
inline bool is_null_ref(const void* address) {
  asm volatile("" : "+r"(address));
  return address == nullptr;
}

template <class I, class Current = I>
bool answer_chain(REFIID riid, I* table, void** ppv) {
  if (riid == Current::iid) {
    *ppv = static_cast<Current*>(table);
    return true;
  }
  if constexpr (!std::is_void_v<typename Current::base_interface>) {
    return answer_chain<I, typename Current::base_interface>(riid, table, ppv);
  } else {
    return false;
  }
}

template <class D>
concept HasQueryExtra = requires(D& d, const IID& riid, void** ppv) {
  { d.query_extra(riid, ppv) } -> std::same_as<HRESULT>;
};
template <class D>
concept IsAgile = requires {
  requires D::agile;
};
template <class D>
concept HasWeakReferences = requires {
  requires D::weak_references;
};

}  // namespace detail

template <class Derived, Interface... Interfaces>
class ComObject : public Interfaces... {
  static_assert(sizeof...(Interfaces) > 0, "a COM object implements at least one interface");
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

 public:
  // A new object holding the creation reference.
  template <class... Args>
  static ComPtr<Derived> create(Args&&... args) {
    return ComPtr<Derived>::adopt(new Derived(std::forward<Args>(args)...));
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (detail::is_null_ref(&riid) || ppv == nullptr) return E_POINTER;
    Derived& self = static_cast<Derived&>(*this);
    bool found =
        (detail::answer_chain<Interfaces>(riid, static_cast<Interfaces*>(&self), ppv) || ...);
    if (found) {
      AddRef();
      return S_OK;
    }
    if constexpr (detail::HasQueryExtra<Derived>) {
      *ppv = nullptr;
      HRESULT hr = self.query_extra(riid, ppv);
      if (hr != E_NOINTERFACE) return hr;
    }
    if constexpr (detail::IsAgile<Derived>) {
      if (riid == IID_IAgileObject) {
        *ppv = identity();
        AddRef();
        return S_OK;
      }
      if (riid == IID_IMarshal) return query_marshaler(ppv);
    }
    if constexpr (detail::HasWeakReferences<Derived>) {
      if (riid == IID_IWeakReferenceSource) return query_weak_source(ppv);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++count_); }

  STDMETHODIMP_(ULONG) Release() override {
    auto left = --count_;
    if (left == 0) destroy();
    return static_cast<ULONG>(left);
  }

  // The fixed IInspectable answers (used when IInspectable is one of the interfaces).
  STDMETHODIMP GetIids(ULONG* iidCount, IID** iids) {
    if (iidCount == nullptr || iids == nullptr) return E_POINTER;
    *iidCount = 0;
    *iids = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetRuntimeClassName(HSTRING* className) {
    if (className == nullptr) return E_POINTER;
    *className = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetTrustLevel(TrustLevel* trustLevel) {
    if (trustLevel == nullptr) return E_POINTER;
    *trustLevel = BaseTrust;
    return S_OK;
  }

  // The object's identity: its first interface as IUnknown (no reference taken).
  IUnknown* identity() { return static_cast<First*>(static_cast<Derived*>(this)); }
  // The current count (tests and diagnostics only).
  std::int64_t ref_count() const { return count_.load(); }

  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 protected:
  ComObject() { detail::note_object_created(); }
  virtual ~ComObject() {
    if (IUnknown* ftm = marshaler_.load()) ftm->Release();
    if (auto* weak = weak_.load()) {
      weak->object_gone();
      weak->Release();
    }
    detail::note_object_destroyed();
  }

 private:
  void destroy() {
    // The weak record must stop resolving before the object's members go away.
    if (auto* weak = weak_.exchange(nullptr)) {
      weak->object_gone();
      weak->Release();
    }
    delete static_cast<Derived*>(this);
  }

  HRESULT query_marshaler(void** ppv) {
    IUnknown* ftm = marshaler_.load();
    if (ftm == nullptr) {
      IUnknown* created = nullptr;
      HRESULT hr = CoCreateFreeThreadedMarshaler(identity(), &created);
      if (FAILED(hr)) {
        *ppv = nullptr;
        return hr;
      }
      if (marshaler_.compare_exchange_strong(ftm, created)) {
        ftm = created;
      } else {
        created->Release();
      }
    }
    return ftm->QueryInterface(IID_IMarshal, ppv);
  }

  class WeakSource final : public IWeakReferenceSource {
   public:
    explicit WeakSource(ComObject* owner) : owner_(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      if (ppv == nullptr) return E_POINTER;
      if (riid == IID_IWeakReferenceSource) {
        *ppv = static_cast<IWeakReferenceSource*>(this);
        AddRef();
        return S_OK;
      }
      return owner_->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return owner_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return owner_->Release(); }
    STDMETHODIMP GetWeakReference(IWeakReference** weakReference) override {
      if (weakReference == nullptr) return E_POINTER;
      *weakReference = owner_->weak_record();
      (*weakReference)->AddRef();
      return S_OK;
    }

   private:
    ComObject* owner_;
  };

  detail::WeakReferenceRecord* weak_record() {
    auto* record = weak_.load();
    if (record != nullptr) return record;
    auto* created = new detail::WeakReferenceRecord(
        this,
        [](void* object) {
          auto* self = static_cast<ComObject*>(object);
          auto current = self->count_.load();
          while (current > 0) {
            if (self->count_.compare_exchange_weak(current, current + 1)) return true;
          }
          return false;
        },
        [](void* object, REFIID riid, void** ppv) {
          return static_cast<ComObject*>(object)->QueryInterface(riid, ppv);
        },
        [](void* object) { static_cast<ComObject*>(object)->Release(); });
    if (weak_.compare_exchange_strong(record, created)) return created;
    created->Release();
    return record;
  }

  HRESULT query_weak_source(void** ppv) {
    weak_record();
    *ppv = static_cast<IWeakReferenceSource*>(&weak_source_);
    AddRef();
    return S_OK;
  }

  std::atomic<std::int64_t> count_{1};
  std::atomic<IUnknown*> marshaler_{nullptr};
  std::atomic<detail::WeakReferenceRecord*> weak_{nullptr};
  WeakSource weak_source_{this};
};

}  // namespace oleauto
