// A scripted automation object for the few cases the simulated program cannot produce (a text
// holding an unpaired surrogate, the raw layout of an argument block, an exception record filled
// in an unusual way): members answer what the test's handler says, and every Invoke's parameter
// block is kept as it arrived. When the handler answers DISP_E_EXCEPTION, `fill_exception`
// (when set) fills the caller's record.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <oleauto/oleauto.h>

namespace corvella::windows::testing {

struct SeenInvoke {
  DISPID member = 0;
  WORD flags = 0;
  std::vector<oleauto::Variant> args;  // as laid out in rgvarg (last argument first)
  std::vector<DISPID> named;
};

class ScriptedDispatch final : public oleauto::ComObject<ScriptedDispatch, IDispatch> {
 public:
  using Handler = std::function<HRESULT(DISPID member, VARIANT* result)>;

  explicit ScriptedDispatch(std::vector<std::u16string> members, Handler handler)
      : members_(std::move(members)), handler_(std::move(handler)) {}

  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i] == names[0]) {
        ids[0] = static_cast<DISPID>(i + 1);
        return S_OK;
      }
    }
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT*) override {
    SeenInvoke seen{member, flags, {}, {}};
    for (UINT i = 0; i < params->cArgs; ++i) {
      seen.args.push_back(oleauto::Variant::copy_of(params->rgvarg[i]));
    }
    for (UINT i = 0; i < params->cNamedArgs; ++i)
      seen.named.push_back(params->rgdispidNamedArgs[i]);
    invokes.push_back(std::move(seen));
    HRESULT hr = handler_(member, result);
    if (hr == DISP_E_EXCEPTION && exception != nullptr && fill_exception)
      fill_exception(*exception);
    return hr;
  }

  std::vector<SeenInvoke> invokes;
  std::function<void(EXCEPINFO&)> fill_exception;

 private:
  std::vector<std::u16string> members_;
  Handler handler_;
};

}  // namespace corvella::windows::testing
