// VARIANT and PROPVARIANT functions: init, copy, clear, coercion (VariantChangeType), the
// property-system extractors the add-in calls (VariantToInt32, VariantToDouble,
// VariantToPropVariant, PropVariantToBSTR, ...), and an owning `Variant`.
//
// Kinds handled: VT_EMPTY, VT_NULL, VT_I1/I2/I4/I8, VT_UI1/UI2/UI4/UI8, VT_INT/UINT, VT_R4, VT_R8,
// VT_DATE, VT_BSTR, VT_BOOL (-1/0), VT_ERROR, VT_DISPATCH, VT_UNKNOWN, VT_ARRAY of any of them
// (VT_ARRAY|VT_VARIANT and VT_ARRAY|VT_R8 in particular), and VT_BYREF of the scalar kinds and
// of VT_VARIANT. Others answer DISP_E_BADVARTYPE.
//
// Texts of values (coercion to VT_BSTR): integers in decimal; VT_R4 with up to 7 and VT_R8 with
// up to 15 significant digits, '.' as the decimal separator, exponent form "1E+20" beyond;
// VT_BOOL as "-1"/"0", or "True"/"False" with VARIANT_ALPHABOOL; VT_DATE as "M/D/YYYY",
// "h:mm:ss AM" or both (the locale-free en-US form). The property-system conversion
// (PropVariantToBSTR) writes VT_BOOL as "TRUE"/"FALSE" and VT_DATE in the canonical form
// "yyyy/mm/dd:hh:mm:ss.fff".
#pragma once

#include <string>
#include <utility>

#include "oleauto/bstr.h"
#include "oleauto/interfaces.h"

void VariantInit(VARIANTARG* pvarg);
// Releases what the value holds (BSTR, interface, array) and leaves VT_EMPTY. By-reference
// values own nothing. DISP_E_BADVARTYPE for an unknown kind, DISP_E_ARRAYISLOCKED for a locked
// array.
HRESULT VariantClear(VARIANTARG* pvarg);
// Clears the destination, then copies: BSTRs and arrays are duplicated, interfaces AddRef'd.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// As VariantCopy, and a by-reference source is copied as the value it refers to.
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
// Coerces pvarSrc to vt into pvargDest (which may be the source). Failures: DISP_E_TYPEMISMATCH
// (no such conversion, text that is not a number), DISP_E_OVERFLOW (out of the target's range),
// DISP_E_BADVARTYPE. Floating values are rounded half to even when they become integers. An
// object converts through its default member (DISPID_VALUE) unless VARIANT_NOVALUEPROP.
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid,
                            USHORT wFlags, VARTYPE vt);

// The property-system extractors. Conversions follow PropVariantChangeType: VT_EMPTY gives 0,
// numbers convert with a range check (HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW) when out of
// range), texts are parsed, booleans give -1/0. On failure the out value is 0.
HRESULT VariantToInt32(REFVARIANT varIn, LONG* plRet);
HRESULT VariantToUInt32(REFVARIANT varIn, ULONG* pulRet);
HRESULT VariantToInt64(REFVARIANT varIn, LONGLONG* pllRet);
HRESULT VariantToDouble(REFVARIANT varIn, DOUBLE* pdblRet);
HRESULT VariantToBoolean(REFVARIANT varIn, BOOL* pfRet);
// Copies the text into a buffer of cchBuf characters (E_INVALIDARG / STRSAFE-like truncation
// answer HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) when it does not fit).
HRESULT VariantToString(REFVARIANT varIn, PWSTR pszBuf, UINT cchBuf);
HRESULT VariantToBSTR(REFVARIANT varIn, BSTR* pbstrOut);

void PropVariantInit(PROPVARIANT* pvar);
HRESULT PropVariantClear(PROPVARIANT* pvar);
HRESULT PropVariantCopy(PROPVARIANT* pvarDest, const PROPVARIANT* pvarSrc);
HRESULT VariantToPropVariant(const VARIANT* pVar, PROPVARIANT* pPropVar);
HRESULT PropVariantToVariant(const PROPVARIANT* pPropVar, VARIANT* pVar);
// VT_BSTR and VT_LPWSTR are copied; VT_EMPTY gives ""; other kinds as their text (see above).
HRESULT PropVariantToBSTR(REFPROPVARIANT propvar, BSTR* pbstrOut);
// As PropVariantToBSTR, into a CoTaskMemAlloc'd zero-terminated string.
HRESULT PropVariantToStringAlloc(REFPROPVARIANT propvar, PWSTR* ppszOut);
HRESULT PropVariantToInt32(REFPROPVARIANT propvarIn, LONG* plRet);
HRESULT PropVariantToDouble(REFPROPVARIANT propvarIn, DOUBLE* pdblRet);
HRESULT InitPropVariantFromString(PCWSTR psz, PROPVARIANT* ppropvar);

LPVOID CoTaskMemAlloc(SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

namespace oleauto {

// The names of the kinds for logs and journal texts: "VT_R4", "VT_ARRAY|VT_VARIANT",
// "VT_BYREF|VT_BOOL".
std::string vartype_name(VARTYPE vt);

// A value's text for logs and journals: numbers and texts as written (texts quoted), booleans
// "true"/"false", objects "<dispatch>" / "<null dispatch>", arrays "[a, b]".
std::string describe_variant(const VARIANT& v);

// An owned VARIANT, cleared when dropped.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  Variant(const Variant& other) {
    VariantInit(&v_);
    VariantCopy(&v_, &other.v_);
  }
  Variant(Variant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
  Variant& operator=(Variant other) noexcept {
    std::swap(v_, other.v_);
    return *this;
  }
  ~Variant() { VariantClear(&v_); }

  // Takes over a value (the source is left VT_EMPTY).
  static Variant adopt(VARIANT& value) {
    Variant result;
    result.v_ = value;
    VariantInit(&value);
    return result;
  }
  static Variant copy_of(const VARIANT& value) {
    Variant result;
    VariantCopy(&result.v_, &value);
    return result;
  }

  static Variant i4(LONG value);
  static Variant r4(FLOAT value);
  static Variant r8(DOUBLE value);
  static Variant boolean(bool value);  // VT_BOOL, -1 or 0
  static Variant date(DATE value);
  static Variant text(std::u16string_view value);
  static Variant text(std::string_view utf8);
  static Variant text(const char* utf8) { return text(std::string_view(utf8)); }
  static Variant error(SCODE code);                                 // VT_ERROR
  static Variant missing() { return error(DISP_E_PARAMNOTFOUND); }  // an omitted argument
  static Variant dispatch(IDispatch* object);                       // AddRef'd
  static Variant unknown(IUnknown* object);                         // AddRef'd
  static Variant array(SAFEARRAY* adopted, VARTYPE element_type);   // takes over the array

  VARIANT* get() { return &v_; }
  const VARIANT* get() const { return &v_; }
  VARIANT& operator*() { return v_; }
  const VARIANT& operator*() const { return v_; }
  VARIANT* operator->() { return &v_; }
  const VARIANT* operator->() const { return &v_; }
  // Clears the value and answers it for an out-parameter.
  VARIANT* put() {
    VariantClear(&v_);
    return &v_;
  }
  VARIANT detach() {
    VARIANT out = v_;
    VariantInit(&v_);
    return out;
  }
  void reset() { VariantClear(&v_); }
  VARTYPE type() const { return v_.vt; }

 private:
  VARIANT v_;
};

}  // namespace oleauto
