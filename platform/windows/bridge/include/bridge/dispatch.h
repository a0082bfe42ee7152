// The late-bound call layer: the one place where the add-in calls a member of the presentation
// program's object model by name.
//
// `dispatch_call` turns a member name into a member id once per type information and thread
// (the DISPID cache), invokes it with the arguments laid out last-first as automation requires,
// and turns any failure into a `DispatchError` that keeps the failing HRESULT and the thread's
// error information fetched right after it. A member that fails inside the program answers
// DISP_E_EXCEPTION: the error then keeps the member's own HRESULT from the exception record, and
// its description when the thread's slot holds none. The typed operations read a member as an
// object, a text, a 32-bit integer or float, write a property, and walk a collection. Every other
// part of the add-in that touches the deck is written against these operations and never calls
// `GetIDsOfNames` or `Invoke` itself. Everything here runs on the presentation program's UI
// thread; only `dispatch_call_count` is shared between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <oleauto/oleauto.h>

namespace corvella::windows {

using oleauto::ComPtr;
using oleauto::Variant;

// Invoke flags as the object-model calls use them.
inline constexpr WORD invoke_method = DISPATCH_METHOD;                      // 1
inline constexpr WORD invoke_get = DISPATCH_METHOD | DISPATCH_PROPERTYGET;  // 3
inline constexpr WORD invoke_put = DISPATCH_PROPERTYPUT;                    // 4

// The failure of an object-model call: its HRESULT and the error information that the thread's
// slot held right after it (absent when there was none).
struct DispatchError {
  HRESULT code = E_FAIL;
  ComPtr<IErrorInfo> info;

  // An error for a failed step, taking the thread's error information out of its slot.
  static DispatchError from_failure(HRESULT code);

  // The failure's message: the restricted or plain description of the error information, else
  // the system's message for the code; trailing white space removed; may be empty.
  std::string message() const;
  // The message, a blank and the code as "(0x80020006)"; the code alone when the message is empty.
  std::string log_form() const;
};

template <class T>
using DispatchResult = std::expected<T, DispatchError>;

// Calls the named member with the caller's arguments, given in the member's order; the caller
// keeps (and clears) its arguments. Answers the result value, owned by the caller.
DispatchResult<Variant> dispatch_call(IDispatch* object, std::string_view name, WORD flags,
                                      std::span<const Variant> args = {});

// Property reads (flags 3, no arguments).
DispatchResult<ComPtr<IDispatch>> dispatch_get_object(IDispatch* object, std::string_view name);
DispatchResult<std::string> dispatch_get_string(IDispatch* object, std::string_view name);
DispatchResult<std::int32_t> dispatch_get_i32(IDispatch* object, std::string_view name);
DispatchResult<float> dispatch_get_f32(IDispatch* object, std::string_view name);

// Property writes (flags 4, one named argument DISPID_PROPERTYPUT). The value is taken over and
// cleared after the call whatever its outcome.
DispatchResult<void> dispatch_put(IDispatch* object, std::string_view name, Variant value);
DispatchResult<void> dispatch_put_f32(IDispatch* object, std::string_view name, float value);

// `Item`(index) of a collection as an object.
DispatchResult<ComPtr<IDispatch>> dispatch_item(IDispatch* collection, std::int32_t index);
// `Item` 1 to `Count`, in order; the first failing item ends the walk.
DispatchResult<std::vector<ComPtr<IDispatch>>> dispatch_collection_items(IDispatch* collection);

// The object a value holds (one reference); anything but a non-null VT_DISPATCH is
// TYPE_E_TYPEMISMATCH without error information. The value is cleared either way.
DispatchResult<ComPtr<IDispatch>> object_from_variant(Variant value);

// A value as text the way the platform's property-value functions write it (numbers, booleans
// and dates as their text), UTF-16 made UTF-8 with unpaired surrogates as U+FFFD.
DispatchResult<std::string> variant_text(const Variant& value);

// Empties this thread's DISPID cache and releases the type informations it kept.
void clear_dispid_cache();

// How many `dispatch_call`s the process has made; callers log the difference around an operation.
std::uint64_t dispatch_call_count();

// The system's message for an HRESULT (FormatMessage), trailing white space removed; "" when the
// system has none.
std::string system_message_text(HRESULT code);

}  // namespace corvella::windows
