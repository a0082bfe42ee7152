// ComPtr<T>: the one smart pointer for COM references. It holds one counted reference and
// releases it when dropped.
//
//   ComPtr<IDispatch> app;                       // empty
//   unknown->QueryInterface(IID_PPV_ARGS(app.put()));
//   ComPtr<IConnectionPointContainer> cpc = app.as<IConnectionPointContainer>();
//   ComPtr<Sink> sink = ComPtr<Sink>::adopt(new Sink);   // takes the creation reference
#pragma once

#include <cstddef>
#include <utility>

#include "oleauto/interfaces.h"

namespace oleauto {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Shares a reference: AddRefs p.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  // Takes over a reference the caller owns (no AddRef).
  static ComPtr adopt(T* p) {
    ComPtr result;
    result.p_ = p;
    return result;
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> ComPtr(const ComPtr<U>& other)
      : ComPtr(static_cast<T*>(other.get())) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> ComPtr(ComPtr<U>&& other)
  noexcept : p_(other.detach()) {}

  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Releases the current reference and answers the slot for an out-parameter.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  // Gives up the reference without releasing it.
  T* detach() { return std::exchange(p_, nullptr); }
  void reset() {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }
  // Replaces the reference with one the caller owns (no AddRef).
  void attach(T* p) {
    reset();
    p_ = p;
  }
  // Writes a new reference into an out-parameter (AddRef'd); E_POINTER for a null slot.
  HRESULT copy_to(T** out) const {
    if (out == nullptr) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

  // QueryInterface for another interface; empty on failure.
  template <Interface U>
  ComPtr<U> as() const {
    ComPtr<U> out;
    if (p_) p_->QueryInterface(U::iid, out.put_void());
    return out;
  }
  // QueryInterface with the HRESULT.
  template <Interface U>
  HRESULT query(ComPtr<U>& out) const {
    if (!p_) {
      out.reset();
      return E_POINTER;
    }
    return p_->QueryInterface(U::iid, out.put_void());
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

// The identity of a COM object (its IUnknown), for comparing two references to one object.
template <class T>
ComPtr<IUnknown> identity_of(T* object) {
  ComPtr<IUnknown> out;
  if (object) object->QueryInterface(IID_IUnknown, out.put_void());
  return out;
}

}  // namespace oleauto
