// SAFEARRAY: one- and two-dimensional arrays with owned elements.
#include "oleauto/safearray.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "oleauto/bstr.h"
#include "oleauto/interfaces.h"
#include "oleauto/variant.h"

namespace oleauto {
namespace {

// Arrays created and not yet destroyed. SafeArrayCreate raises it once nothing can fail any more,
// and SafeArrayDestroy lowers it after freeing the memory. Atomic, because different threads may
// create and destroy arrays at once.
std::atomic<std::int64_t> live_arrays{0};

// The descriptor with room for two bounds, followed by the element type it was made with.
struct Block {
  // Must stay the first member: callers hold its address as their SAFEARRAY*, and block_of casts
  // that address back to the Block.
  SAFEARRAY header{};
  // Must stay directly behind the header, because bound reaches it by indexing on from rgsabound.
  SAFEARRAYBOUND second_bound{};
  // Copying and clearing go by this type, since the element size alone can't tell a BSTR from an
  // 8-byte integer.
  VARTYPE vt;
};

// Valid only for a descriptor that SafeArrayCreate made; another SAFEARRAY has no element type
// stored behind it.
Block* block_of(SAFEARRAY* psa) {
  return reinterpret_cast<Block*>(psa);
}

// Bound of dimension `dim` (1-based, creation order). Stored reversed, as on the platform.
SAFEARRAYBOUND& bound(SAFEARRAY* psa, UINT dim) {
  // dim must lie in 1 to cDims, which callers check. With two dimensions, dimension 1 is in slot 1
  // and dimension 2 in slot 0.
  SAFEARRAYBOUND* bounds = psa->rgsabound;
  return bounds[psa->cDims - dim];
}

// A size of 0 means that no array of the type can be made, and SafeArrayCreate refuses it. A new
// type that owns something also needs a case in clear_element and copy_element.
ULONG element_size(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
      return 8;
    case VT_BSTR:
      return sizeof(BSTR);
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return sizeof(IUnknown*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

USHORT features_of(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR:
      return FADF_BSTR | FADF_HAVEVARTYPE;
    case VT_DISPATCH:
      return FADF_DISPATCH | FADF_HAVEVARTYPE;
    case VT_UNKNOWN:
      return FADF_UNKNOWN | FADF_HAVEVARTYPE;
    case VT_VARIANT:
      return FADF_VARIANT | FADF_HAVEVARTYPE;
    default:
      return FADF_HAVEVARTYPE;
  }
}

// The number of elements, in 64 bits: two 32-bit extents multiply past 32 bits.
std::uint64_t element_count(SAFEARRAY* psa) {
  // An extent of 0 in either dimension makes the whole count 0.
  std::uint64_t n = 1;
  for (UINT d = 1; d <= psa->cDims; ++d)
    n *= bound(psa, d).cElements;
  return n;
}

// The most elements an array holds: every index and offset of the platform's interface is a
// 32-bit count, so an array larger than that could not be addressed.
constexpr std::uint64_t max_elements = 0xFFFFFFFFu;

// Leaves strings and object slots null and VARIANTs empty, so a second call finds nothing to
// release. Plain numbers keep their value.
void clear_element(VARTYPE vt, void* p) {
  switch (vt) {
    case VT_BSTR:
      SysFreeString(*static_cast<BSTR*>(p));
      *static_cast<BSTR*>(p) = nullptr;
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      auto*& object = *static_cast<IUnknown**>(p);
      if (object) object->Release();
      object = nullptr;
      break;
    }
    case VT_VARIANT:
      VariantClear(static_cast<VARIANT*>(p));
      break;
    default:
      break;
  }
}

// dest must already hold a valid element, null or empty included, because its old value is
// released. For strings and objects the new value is obtained first, so a failed string copy
// leaves dest as it was.
HRESULT copy_element(VARTYPE vt, void* dest, const void* src) {
  switch (vt) {
    case VT_BSTR: {
      BSTR s = *static_cast<const BSTR*>(src);
      BSTR copy = nullptr;
      if (s != nullptr) {
        // Copies by byte length, so zeros inside the string and an odd byte count survive. A null
        // BSTR stays null.
        copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s));
        if (copy == nullptr) return E_OUTOFMEMORY;
      }
      SysFreeString(*static_cast<BSTR*>(dest));
      *static_cast<BSTR*>(dest) = copy;
      return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IUnknown* object = *static_cast<IUnknown* const*>(src);
      // AddRef comes before Release: if both slots hold the same object and its last reference,
      // releasing first would destroy it.
      if (object) object->AddRef();
      auto*& slot = *static_cast<IUnknown**>(dest);
      if (slot) slot->Release();
      slot = object;
      return S_OK;
    }
    case VT_VARIANT:
      return VariantCopy(static_cast<VARIANT*>(dest), static_cast<const VARIANT*>(src));
    default:
      std::memcpy(dest, src, element_size(vt));
      return S_OK;
  }
}

// The first dimension varies fastest. With extents 3 and 4 and lower bounds 0, the indexes {2, 1}
// give 2 * 1 + 1 * 3 = 5.
HRESULT offset_of(SAFEARRAY* psa, const LONG* indexes, std::uint64_t& offset) {
  std::uint64_t stride = 1;
  offset = 0;
  for (UINT d = 1; d <= psa->cDims; ++d) {
    const SAFEARRAYBOUND& b = bound(psa, d);
    // Subtracted in 64 bits, because an index of 2147483647 with a lower bound of -1 leaves the
    // range of a LONG.
    const std::int64_t i = std::int64_t{indexes[d - 1]} - b.lLbound;
    if (i < 0 || i >= std::int64_t{b.cElements}) return DISP_E_BADINDEX;
    offset += static_cast<std::uint64_t>(i) * stride;
    stride *= b.cElements;
  }
  return S_OK;
}

}  // namespace

std::int64_t live_safearray_count() {
  return live_arrays.load();
}

}  // namespace oleauto

using oleauto::block_of;

// Bounds come in creation order. Null answers an unsupported type, a dimension count other than 1
// or 2, missing bounds, too many elements and lack of memory alike.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  ULONG size = oleauto::element_size(vt);
  if (size == 0 || cDims < 1 || cDims > 2 || rgsabound == nullptr) return nullptr;
  auto* block = static_cast<oleauto::Block*>(std::calloc(1, sizeof(oleauto::Block)));
  if (block == nullptr) return nullptr;
  SAFEARRAY* psa = &block->header;
  // Must be set before the bounds are stored, as bound computes the slot from cDims.
  psa->cDims = static_cast<USHORT>(cDims);
  psa->fFeatures = oleauto::features_of(vt);
  psa->cbElements = size;
  block->vt = vt;
  for (UINT d = 1; d <= cDims; ++d)
    oleauto::bound(psa, d) = rgsabound[d - 1];
  const std::uint64_t count = oleauto::element_count(psa);
  if (count > oleauto::max_elements) {
    std::free(block);
    return nullptr;
  }
  // Zeroed memory is already the valid start for numbers, strings and object pointers. An empty
  // array still gets room for one element, so a null result here means lack of memory.
  psa->pvData = std::calloc(count == 0 ? 1 : static_cast<std::size_t>(count), size);
  if (psa->pvData == nullptr) {
    std::free(block);
    return nullptr;
  }
  if (vt == VT_VARIANT) {
    auto* items = static_cast<VARIANT*>(psa->pvData);
    for (std::uint64_t i = 0; i < count; ++i)
      VariantInit(&items[i]);
  }
  ++oleauto::live_arrays;
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  // SAFEARRAYBOUND has the count first, the reverse of this function's parameters.
  SAFEARRAYBOUND b{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &b);
}

// A locked array is refused untouched, since somebody may still hold its data pointer. Otherwise
// the elements go first and the block last, because the type, the bounds and the data pointer are
// all read from the block.
HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (psa == nullptr) return S_OK;
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  VARTYPE vt = block_of(psa)->vt;
  const std::uint64_t count = oleauto::element_count(psa);
  auto* data = static_cast<unsigned char*>(psa->pvData);
  for (std::uint64_t i = 0; i < count; ++i)
    oleauto::clear_element(vt, data + i * psa->cbElements);
  std::free(psa->pvData);
  std::free(block_of(psa));
  --oleauto::live_arrays;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) {
  return psa ? psa->cDims : 0;
}
UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
  return psa ? psa->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
  *pvt = block_of(psa)->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
  // Checked before bound is called, which would index outside the stored bounds for 0 or a
  // dimension too many.
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = oleauto::bound(psa, nDim).lLbound;
  return S_OK;
}

// The upper bound is inclusive: lower bound 5 with 3 elements gives 7. An empty dimension gives
// one less than its lower bound, so a loop from lower to upper doesn't run.
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const auto& b = oleauto::bound(psa, nDim);
  *plUbound = b.lLbound + static_cast<LONG>(b.cElements) - 1;
  return S_OK;
}

// The pointer leads into the array's own storage. No lock is taken, so it holds only until the
// array is destroyed.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
  if (psa == nullptr || rgIndices == nullptr || ppvData == nullptr) return E_INVALIDARG;
  std::uint64_t offset = 0;
  HRESULT hr = oleauto::offset_of(psa, rgIndices, offset);
  if (FAILED(hr)) return hr;
  *ppvData = static_cast<unsigned char*>(psa->pvData) + offset * psa->cbElements;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (pv == nullptr) return E_INVALIDARG;
  void* element = nullptr;
  HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &element);
  if (FAILED(hr)) return hr;
  VARTYPE vt = block_of(psa)->vt;
  // The caller's slot is uninitialised: it receives a fresh copy.
  if (vt == VT_BSTR) *static_cast<BSTR*>(pv) = nullptr;
  if (vt == VT_DISPATCH || vt == VT_UNKNOWN) *static_cast<IUnknown**>(pv) = nullptr;
  if (vt == VT_VARIANT) VariantInit(static_cast<VARIANT*>(pv));
  return oleauto::copy_element(vt, pv, element);
}

// For strings and objects pv is the value itself, and null empties the slot. For the other types
// pv points to the value, so null is an error. The array stores its own copy or reference and the
// caller keeps its own.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  void* element = nullptr;
  HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &element);
  if (FAILED(hr)) return hr;
  VARTYPE vt = block_of(psa)->vt;
  if (pv == nullptr) {
    if (vt == VT_BSTR || vt == VT_DISPATCH || vt == VT_UNKNOWN) {
      oleauto::clear_element(vt, element);
      return S_OK;
    }
    return E_INVALIDARG;
  }
  // BSTR elements are passed as the string itself, not a pointer to it.
  if (vt == VT_BSTR) {
    BSTR text = static_cast<BSTR>(pv);
    return oleauto::copy_element(vt, element, &text);
  }
  if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
    IUnknown* object = static_cast<IUnknown*>(pv);
    return oleauto::copy_element(vt, element, &object);
  }
  return oleauto::copy_element(vt, element, pv);
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  // Refused, as the unsigned count would otherwise wrap to a huge number and block
  // SafeArrayDestroy.
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

// Each success holds a lock until SafeArrayUnaccessData, and SafeArrayDestroy refuses the array
// for that long.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
  ++psa->cLocks;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
  return SafeArrayUnlock(psa);
}

// A null source succeeds with a null copy. The copy starts without locks, whatever the source's
// count.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (psa == nullptr) return S_OK;
  SAFEARRAYBOUND bounds[2]{};
  // bound undoes the reversed storage, so SafeArrayCreate gets creation order again and both
  // arrays share one layout. The elements can then be copied straight through.
  for (UINT d = 1; d <= psa->cDims; ++d)
    bounds[d - 1] = oleauto::bound(psa, d);
  VARTYPE vt = block_of(psa)->vt;
  SAFEARRAY* copy = SafeArrayCreate(vt, psa->cDims, bounds);
  if (copy == nullptr) return E_OUTOFMEMORY;
  const std::uint64_t count = oleauto::element_count(psa);
  for (std::uint64_t i = 0; i < count; ++i) {
    HRESULT hr =
        oleauto::copy_element(vt, static_cast<unsigned char*>(copy->pvData) + i * psa->cbElements,
                              static_cast<unsigned char*>(psa->pvData) + i * psa->cbElements);
    if (FAILED(hr)) {
      // Elements not yet reached are still in their empty state from SafeArrayCreate, so the
      // partly filled copy can be destroyed as usual.
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}
