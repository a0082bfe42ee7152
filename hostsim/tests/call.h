// Calling the simulated program by name from tests, the way a late-bound client does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "oleauto/oleauto.h"

namespace hostsim::testing {

struct Outcome {
  HRESULT hr = S_OK;  // what Invoke answered
  oleauto::Variant result;
  UINT arg_err = 0xFFFFFFFFu;
  // The exception of a failed member (hr DISP_E_EXCEPTION): its code and texts.
  HRESULT scode = S_OK;
  std::string source;
  std::string description;

  // The member's own HRESULT: the exception's code, else what Invoke answered.
  HRESULT code() const { return hr == DISP_E_EXCEPTION ? scode : hr; }

  oleauto::ComPtr<IDispatch> object() const {
    if (result->vt != VT_DISPATCH) return {};
    return oleauto::ComPtr<IDispatch>(result->pdispVal);
  }
};

inline DISPID dispid_of(IDispatch* object, std::u16string_view name) {
  std::u16string copy(name);
  LPOLESTR names[1] = {copy.data()};
  DISPID id = DISPID_UNKNOWN;
  object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  return id;
}

// args in the member's order; they are passed last-first. A put adds the named DISPID_PROPERTYPUT.
inline Outcome invoke(IDispatch* object, std::u16string_view name, WORD flags,
                      std::vector<oleauto::Variant> args = {}) {
  Outcome out;
  DISPID id = dispid_of(object, name);
  std::vector<VARIANT> reversed;
  for (auto it = args.rbegin(); it != args.rend(); ++it)
    reversed.push_back(**it);
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  params.rgvarg = reversed.empty() ? nullptr : reversed.data();
  params.cArgs = static_cast<UINT>(reversed.size());
  if (flags & DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &put_id;
    params.cNamedArgs = 1;
  }
  EXCEPINFO excep{};
  out.hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, out.result.get(),
                          &excep, &out.arg_err);
  out.scode = excep.scode;
  out.source = oleauto::to_utf8(oleauto::bstr_view(excep.bstrSource));
  out.description = oleauto::to_utf8(oleauto::bstr_view(excep.bstrDescription));
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  return out;
}

inline Outcome get(IDispatch* object, std::u16string_view name,
                   std::vector<oleauto::Variant> args = {}) {
  return invoke(object, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args));
}

inline Outcome put(IDispatch* object, std::u16string_view name, oleauto::Variant value,
                   std::vector<oleauto::Variant> index = {}) {
  index.push_back(std::move(value));
  return invoke(object, name, DISPATCH_PROPERTYPUT, std::move(index));
}

inline Outcome call(IDispatch* object, std::u16string_view name,
                    std::vector<oleauto::Variant> args = {}) {
  return invoke(object, name, DISPATCH_METHOD, std::move(args));
}

// Follows a chain of property reads: path(app, {u"ActivePresentation", u"Slides"}).
inline oleauto::ComPtr<IDispatch> walk(IDispatch* object,
                                       std::initializer_list<std::u16string_view> names) {
  oleauto::ComPtr<IDispatch> current(object);
  for (auto name : names) {
    auto out = get(current.get(), name);
    if (FAILED(out.hr)) return {};
    current = out.object();
  }
  return current;
}

}  // namespace hostsim::testing
