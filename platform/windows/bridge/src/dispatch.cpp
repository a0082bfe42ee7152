// The late-bound call layer and its per-thread DISPID cache.
//
// The cache key is the identity of the type information the called object reports, not the
// object: the presentation program hands out a fresh wrapper on every read, but all shapes share
// one type information, so a member name is looked up once per class. Every type information
// used in a key is kept referenced until the cache is cleared, so its address cannot be reused
// by another type while a key still names it. No borrow of either map is held across a call into
// the host: the host may call back into the add-in during GetIDsOfNames or Invoke, and the
// callback may make calls of its own.
#include "bridge/dispatch.h"

#include <array>
#include <atomic>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/borrow.h"

namespace corvella::windows {
namespace {

std::atomic<std::uint64_t> call_count{0};

struct MemberKey {
  ITypeInfo* type;
  std::string name;
};

struct MemberKeyView {
  ITypeInfo* type;
  std::string_view name;
};

struct MemberKeyHash {
  using is_transparent = void;
  std::size_t operator()(const MemberKeyView& key) const noexcept {
    return std::hash<std::string_view>{}(key.name) * 31 ^ std::hash<ITypeInfo*>{}(key.type);
  }
  std::size_t operator()(const MemberKey& key) const noexcept {
    return (*this)(MemberKeyView{key.type, key.name});
  }
};

struct MemberKeyEqual {
  using is_transparent = void;
  static MemberKeyView view(const MemberKey& key) { return {key.type, key.name}; }
  static MemberKeyView view(const MemberKeyView& key) { return key; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    MemberKeyView x = view(a);
    MemberKeyView y = view(b);
    return x.type == y.type && x.name == y.name;
  }
};

using MemberIds = std::unordered_map<MemberKey, DISPID, MemberKeyHash, MemberKeyEqual>;
using KeptTypeInfos = std::unordered_map<ITypeInfo*, ComPtr<ITypeInfo>>;

thread_local BorrowCell<MemberIds> member_ids;
thread_local BorrowCell<KeptTypeInfos> kept_type_infos;

// Fetches and drops the thread's error information after a failure that is not reported, so it
// cannot be mistaken for the error of a later step.
void drop_error_info() {
  ComPtr<IErrorInfo> ignored;
  GetErrorInfo(0, ignored.put());
}

std::optional<DISPID> cached_member_id(ITypeInfo* type, std::string_view name) {
  auto ids = member_ids.read();
  auto found = ids->find(MemberKeyView{type, name});
  if (found == ids->end()) return std::nullopt;
  return found->second;
}

void remember_member_id(ComPtr<ITypeInfo> type, std::string_view name, DISPID id) {
  ITypeInfo* identity = type.get();
  {
    auto kept = kept_type_infos.write();
    kept->try_emplace(identity, std::move(type));
  }
  auto ids = member_ids.write();
  (*ids)[MemberKey{identity, std::string(name)}] = id;
}

DispatchResult<DISPID> member_id(IDispatch* object, std::string_view name) {
  ComPtr<ITypeInfo> type;
  if (FAILED(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, type.put()))) {
    drop_error_info();
    type.reset();
  }
  if (type) {
    if (std::optional<DISPID> cached = cached_member_id(type.get(), name)) return *cached;
  }

  std::u16string wide = oleauto::to_utf16(name);
  LPOLESTR names[1] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return std::unexpected(DispatchError::from_failure(hr));

  if (type) remember_member_id(std::move(type), name, id);
  return id;
}

// The argument copies, last argument first. Small calls use the inline buffer; calls without
// arguments allocate nothing.
class ArgumentBlock {
 public:
  explicit ArgumentBlock(std::size_t count) : count_(count) {
    if (count_ > inline_.size()) heap_.resize(count_);
    for (std::size_t i = 0; i < count_; ++i)
      VariantInit(&slot(i));
  }
  ArgumentBlock(const ArgumentBlock&) = delete;
  ArgumentBlock& operator=(const ArgumentBlock&) = delete;
  ~ArgumentBlock() {
    for (std::size_t i = 0; i < count_; ++i)
      VariantClear(&slot(i));
  }

  // Copies the arguments in reverse; a failed copy fails the whole call, since passing an empty
  // value instead would, for a `Text` or `Name` write, erase what the user wrote.
  HRESULT copy_reversed(std::span<const Variant> args) {
    for (std::size_t i = 0; i < count_; ++i) {
      HRESULT hr = VariantCopy(&slot(count_ - 1 - i), args[i].get());
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  VARIANT* data() { return count_ == 0 ? nullptr : &slot(0); }
  UINT count() const { return static_cast<UINT>(count_); }

 private:
  VARIANT& slot(std::size_t i) { return count_ > inline_.size() ? heap_[i] : inline_[i]; }

  std::size_t count_;
  std::array<VARIANT, 4> inline_{};
  std::vector<VARIANT> heap_;
};

std::string trim_trailing_space(std::string text) {
  std::size_t end = text.find_last_not_of(" \t\n\v\f\r");
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::optional<std::string> restricted_description(IErrorInfo* info) {
  ComPtr<IRestrictedErrorInfo> restricted;
  if (FAILED(info->QueryInterface(IID_IRestrictedErrorInfo, restricted.put_void())) ||
      !restricted) {
    return std::nullopt;
  }
  oleauto::Bstr description;
  oleauto::Bstr restricted_text;
  oleauto::Bstr capability_sid;
  HRESULT error = S_OK;
  if (FAILED(restricted->GetErrorDetails(description.put(), &error, restricted_text.put(),
                                         capability_sid.put()))) {
    return std::nullopt;
  }
  if (!restricted_text.empty()) return restricted_text.utf8();
  if (!description.empty()) return description.utf8();
  return std::nullopt;
}

// A member that failed inside the program answers DISP_E_EXCEPTION and describes itself in the
// exception record: its own HRESULT in `scode` and its texts, while the thread's slot holds the
// same error information. The error keeps the member's code; its information is the slot's, or,
// when the program left the slot empty, one made from the record's description.
DispatchError member_exception(EXCEPINFO& exception) {
  if (exception.pfnDeferredFillIn != nullptr) exception.pfnDeferredFillIn(&exception);
  const HRESULT code = exception.scode != 0 ? exception.scode : DISP_E_EXCEPTION;
  DispatchError error = DispatchError::from_failure(code);
  if (!error.info && SysStringLen(exception.bstrDescription) > 0) {
    error.info = oleauto::make_error_info(
        {.description = oleauto::to_utf8(oleauto::bstr_view(exception.bstrDescription)),
         .source = oleauto::to_utf8(oleauto::bstr_view(exception.bstrSource))});
  }
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  exception = EXCEPINFO{};
  return error;
}

}  // namespace

DispatchError DispatchError::from_failure(HRESULT code) {
  DispatchError error{code, nullptr};
  GetErrorInfo(0, error.info.put());
  return error;
}

std::string DispatchError::message() const {
  if (!info) return system_message_text(code);
  if (std::optional<std::string> restricted = restricted_description(info.get())) {
    return trim_trailing_space(std::move(*restricted));
  }
  oleauto::Bstr description;
  if (FAILED(info->GetDescription(description.put()))) return {};
  return trim_trailing_space(description.utf8());
}

std::string DispatchError::log_form() const {
  std::string text = message();
  if (text.empty()) return oleauto::hresult_hex(code);
  return text + " (" + oleauto::hresult_hex(code) + ")";
}

std::string system_message_text(HRESULT code) {
  constexpr DWORD nt_status_bit = 0x10000000;
  DWORD id = static_cast<DWORD>(code);
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  if ((id & nt_status_bit) != 0) {
    id &= ~nt_status_bit;
    flags |= FORMAT_MESSAGE_FROM_HMODULE;  // the NT status table of ntdll.dll
  }
  std::array<WCHAR, 1024> buffer{};
  DWORD length = FormatMessageW(flags, nullptr, id, 0, buffer.data(),
                                static_cast<DWORD>(buffer.size()), nullptr);
  if (length == 0) return {};
  return trim_trailing_space(oleauto::to_utf8(std::u16string_view(buffer.data(), length)));
}

DispatchResult<Variant> dispatch_call(IDispatch* object, std::string_view name, WORD flags,
                                      std::span<const Variant> args) {
  call_count.fetch_add(1, std::memory_order_relaxed);
  if (object == nullptr) return std::unexpected(DispatchError{E_POINTER, nullptr});

  DispatchResult<DISPID> id = member_id(object, name);
  if (!id) return std::unexpected(std::move(id.error()));

  ArgumentBlock block(args.size());
  if (HRESULT hr = block.copy_reversed(args); FAILED(hr)) {
    // Copying sets no error information: whatever the slot holds is left over from an earlier
    // failure and is not this one's.
    drop_error_info();
    return std::unexpected(DispatchError{hr, nullptr});
  }

  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  params.rgvarg = block.data();
  params.cArgs = block.count();
  if (flags == invoke_put) {
    params.rgdispidNamedArgs = &put_id;
    params.cNamedArgs = 1;
  }

  Variant result;
  EXCEPINFO exception{};
  HRESULT hr = object->Invoke(*id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result.get(),
                              &exception, nullptr);
  if (hr == DISP_E_EXCEPTION) return std::unexpected(member_exception(exception));
  if (FAILED(hr)) return std::unexpected(DispatchError::from_failure(hr));
  return result;
}

DispatchResult<ComPtr<IDispatch>> object_from_variant(Variant value) {
  if (value.type() != VT_DISPATCH || value->pdispVal == nullptr) {
    return std::unexpected(DispatchError{TYPE_E_TYPEMISMATCH, nullptr});
  }
  return ComPtr<IDispatch>(value->pdispVal);
}

DispatchResult<ComPtr<IDispatch>> dispatch_get_object(IDispatch* object, std::string_view name) {
  DispatchResult<Variant> value = dispatch_call(object, name, invoke_get);
  if (!value) return std::unexpected(std::move(value.error()));
  return object_from_variant(std::move(*value));
}

DispatchResult<std::string> variant_text(const Variant& value) {
  PROPVARIANT property{};
  PropVariantInit(&property);
  HRESULT hr = VariantToPropVariant(value.get(), &property);
  if (FAILED(hr)) return std::unexpected(DispatchError::from_failure(hr));
  oleauto::Bstr text;
  hr = PropVariantToBSTR(property, text.put());
  PropVariantClear(&property);
  if (FAILED(hr)) return std::unexpected(DispatchError::from_failure(hr));
  return text.utf8();
}

DispatchResult<std::string> dispatch_get_string(IDispatch* object, std::string_view name) {
  DispatchResult<Variant> value = dispatch_call(object, name, invoke_get);
  if (!value) return std::unexpected(std::move(value.error()));
  return variant_text(*value);
}

DispatchResult<std::int32_t> dispatch_get_i32(IDispatch* object, std::string_view name) {
  DispatchResult<Variant> value = dispatch_call(object, name, invoke_get);
  if (!value) return std::unexpected(std::move(value.error()));
  LONG number = 0;
  if (HRESULT hr = VariantToInt32(**value, &number); FAILED(hr)) {
    return std::unexpected(DispatchError::from_failure(hr));
  }
  return number;
}

DispatchResult<float> dispatch_get_f32(IDispatch* object, std::string_view name) {
  DispatchResult<Variant> value = dispatch_call(object, name, invoke_get);
  if (!value) return std::unexpected(std::move(value.error()));
  DOUBLE number = 0;
  if (HRESULT hr = VariantToDouble(**value, &number); FAILED(hr)) {
    return std::unexpected(DispatchError::from_failure(hr));
  }
  return static_cast<float>(number);
}

DispatchResult<void> dispatch_put(IDispatch* object, std::string_view name, Variant value) {
  DispatchResult<Variant> result = dispatch_call(object, name, invoke_put, {&value, 1});
  if (!result) return std::unexpected(std::move(result.error()));
  return {};
}

DispatchResult<void> dispatch_put_f32(IDispatch* object, std::string_view name, float value) {
  return dispatch_put(object, name, Variant::r4(value));
}

DispatchResult<ComPtr<IDispatch>> dispatch_item(IDispatch* collection, std::int32_t index) {
  Variant argument = Variant::i4(index);
  DispatchResult<Variant> value = dispatch_call(collection, "Item", invoke_get, {&argument, 1});
  if (!value) return std::unexpected(std::move(value.error()));
  return object_from_variant(std::move(*value));
}

DispatchResult<std::vector<ComPtr<IDispatch>>> dispatch_collection_items(IDispatch* collection) {
  DispatchResult<Variant> count_value = dispatch_call(collection, "Count", invoke_get);
  if (!count_value) return std::unexpected(std::move(count_value.error()));
  LONG count = 0;
  if (HRESULT hr = VariantToInt32(**count_value, &count); FAILED(hr)) {
    return std::unexpected(DispatchError::from_failure(hr));
  }

  // The list grows as the items arrive: `Count` is the host's word, and reserving it up front
  // would let a count of two billion claim gigabytes before the first `Item` fails.
  std::vector<ComPtr<IDispatch>> items;
  if (count <= 0) return items;
  for (std::int64_t index = 1; index <= count; ++index) {
    DispatchResult<ComPtr<IDispatch>> item =
        dispatch_item(collection, static_cast<std::int32_t>(index));
    if (!item) return std::unexpected(std::move(item.error()));
    items.push_back(std::move(*item));
  }
  return items;
}

void clear_dispid_cache() {
  member_ids.write()->clear();
  // Ids go first so that no entry ever names a released type information; the old map is
  // dropped after the borrow ends because releasing calls into the host.
  KeptTypeInfos released;
  {
    auto kept = kept_type_infos.write();
    std::swap(*kept, released);
  }
}

std::uint64_t dispatch_call_count() {
  return call_count.load(std::memory_order_relaxed);
}

}  // namespace corvella::windows
