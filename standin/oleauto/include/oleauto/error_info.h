// The thread's error information: one slot per thread holding an IErrorInfo, set by a failing
// method and taken by its caller right after the failure (GetErrorInfo empties the slot).
// Restricted error information (IRestrictedErrorInfo) travels in the same slot.
#pragma once

#include <string>
#include <string_view>

#include "oleauto/com_ptr.h"
#include "oleauto/interfaces.h"

// Hands the slot's object to the caller and empties the slot; S_FALSE and null when empty.
HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);
// Replaces the slot's object (AddRef'd; the old one released); null empties the slot.
HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
// A new error-information object answering ICreateErrorInfo and IErrorInfo.
HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);
// The slot's object when it answers IRestrictedErrorInfo (the slot is emptied); S_FALSE otherwise.
HRESULT GetRestrictedErrorInfo(IRestrictedErrorInfo** ppRestrictedErrorInfo);
HRESULT SetRestrictedErrorInfo(IRestrictedErrorInfo* pRestrictedErrorInfo);

namespace oleauto {

struct ErrorInfoFields {
  std::string description;
  std::string source;
  GUID guid{};
  std::string help_file;
  DWORD help_context = 0;
};

// A new IErrorInfo with these fields.
ComPtr<IErrorInfo> make_error_info(const ErrorInfoFields& fields);
// Puts a new IErrorInfo with this description (and source) into the thread's slot.
void set_error_info(std::string_view description, std::string_view source = {});
// Empties the thread's slot.
void clear_error_info();

struct RestrictedErrorFields {
  HRESULT error = E_FAIL;
  std::string description;             // the plain description of GetErrorDetails
  std::string restricted_description;  // the restricted one
  std::string capability_sid;
  std::string reference;
};

// An error-information object answering both IErrorInfo (its description is the plain one) and
// IRestrictedErrorInfo.
ComPtr<IErrorInfo> make_restricted_error_info(const RestrictedErrorFields& fields);

// The IErrorInfo description as UTF-8 ("" when it has none or the call fails).
std::string error_description(IErrorInfo* info);

}  // namespace oleauto
