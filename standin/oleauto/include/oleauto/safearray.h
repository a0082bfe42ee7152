// SAFEARRAY, the one- and two-dimensional subset: create, bounds, element access, data access,
// copy, destroy.
//
// Dimensions are numbered from 1 in the order they were created; index vectors
// (SafeArrayGetElement, SafeArrayPutElement, SafeArrayPtrOfIndex) list the indexes in that same
// order. The data is laid out with the first index varying fastest, as on the platform (so a
// rows x columns array stores column after column). Elements of VT_VARIANT, VT_BSTR,
// VT_DISPATCH and VT_UNKNOWN arrays are owned: put copies, get copies out, destroy clears.
#pragma once

#include <cstdint>

#include "oleauto/automation_types.h"

// cDims 1 or 2; element kinds VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_INT, VT_UINT,
// VT_I8, VT_UI8, VT_R4, VT_R8, VT_DATE, VT_BOOL, VT_ERROR, VT_BSTR, VT_DISPATCH, VT_UNKNOWN,
// VT_VARIANT. Null for anything else, and for arrays of more than 2^32 - 1 elements (the
// element count is taken in 64 bits, so two large extents cannot wrap to a small block).
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// DISP_E_ARRAYISLOCKED while locked (SafeArrayLock or SafeArrayAccessData outstanding).
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
// DISP_E_BADINDEX for a dimension outside 1..cDims.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
// DISP_E_BADINDEX for an index outside the bounds. pv points at an element of the array's type
// (a VARIANT, a BSTR, an IUnknown*...).
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);

namespace oleauto {

// SAFEARRAYs created and not yet destroyed, process-wide (for leak checks in tests).
std::int64_t live_safearray_count();

}  // namespace oleauto
