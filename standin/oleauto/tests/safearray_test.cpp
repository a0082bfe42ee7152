/*
 * Checks SAFEARRAY creation, bounds, element access, locking and copying for one and two
 * dimensions. Elements are written through SafeArrayPutElement and then read back or looked up
 * directly in pvData, which shows the storage order and the offset calculation. Live counts of
 * arrays and strings are compared around some tests to show that refused arrays leave nothing
 * behind and that destroying an array frees the strings in it.
 */
#include <gtest/gtest.h>

#include "oleauto/oleauto.h"

namespace {

TEST(SafeArray, vector_bounds_and_elements) {
  auto before = oleauto::live_safearray_count();
  SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 1, 3);
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(SafeArrayGetDim(psa), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(psa), 8u);
  LONG lo = 0, hi = 0;
  EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lo), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &hi), S_OK);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 3);
  // Dimensions are numbered from 1, so a vector has no dimension 2.
  EXPECT_EQ(SafeArrayGetUBound(psa, 2, &hi), DISP_E_BADINDEX);
  for (LONG i = 1; i <= 3; ++i) {
    double v = i * 1.5;
    EXPECT_EQ(SafeArrayPutElement(psa, &i, &v), S_OK);
  }
  LONG outside = 4;
  double v = 0;
  EXPECT_EQ(SafeArrayGetElement(psa, &outside, &v), DISP_E_BADINDEX);
  double* data = nullptr;
  EXPECT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
  // The raw block is indexed from 0 whatever the lower bound is, so data[2] is element 3: 3 * 1.5
  // = 4.5.
  EXPECT_EQ(data[2], 4.5);
  // Access locks the array, and a locked array refuses to be destroyed. The data pointer stays
  // usable until the matching unaccess.
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
  EXPECT_EQ(vt, VT_R8);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  EXPECT_EQ(oleauto::live_safearray_count(), before);
}

TEST(SafeArray, two_dimensions_store_the_first_index_fastest) {
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 1}};  // 2 rows, 3 columns
  SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(psa, nullptr);
  for (LONG r = 1; r <= 2; ++r) {
    for (LONG c = 1; c <= 3; ++c) {
      LONG index[2] = {r, c};
      // The value spells its own position, so row 2, column 3 is 23.
      LONG v = r * 10 + c;
      ASSERT_EQ(SafeArrayPutElement(psa, index, &v), S_OK);
    }
  }
  LONG hi = 0;
  SafeArrayGetUBound(psa, 2, &hi);
  EXPECT_EQ(hi, 3);
  auto* data = static_cast<LONG*>(psa->pvData);
  // The row moves fastest: the offset is (r - 1) + (c - 1) * 2, which puts 12 at offset 2 and 23
  // at offset 5.
  const LONG expected[] = {11, 21, 12, 22, 13, 23};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(data[i], expected[i]);
  SafeArrayDestroy(psa);
}

TEST(SafeArray, element_counts_beyond_32_bits_are_refused) {
  // 65536 x 65537 elements wrap to 65536 in 32 bits: the block would be 256 KB while the
  // indexes reach 16 GB into it.
  const auto before = oleauto::live_safearray_count();
  SAFEARRAYBOUND wide[2] = {{65536, 0}, {65537, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_I4, 2, wide), nullptr);
  // The count is 2^32 here, which would wrap to exactly 0 in 32 bits.
  SAFEARRAYBOUND big[2] = {{0x10000, 0}, {0x10000, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, big), nullptr);
  EXPECT_EQ(oleauto::live_safearray_count(), before);

  // An array that fits: the last element lies at the end of its block.
  SAFEARRAYBOUND fits[2] = {{300, -5}, {200, 7}};
  SAFEARRAY* psa = SafeArrayCreate(VT_R8, 2, fits);
  ASSERT_NE(psa, nullptr);
  // The last valid indexes are lower bound + count - 1: -5 + 299 = 294 and 7 + 199 = 206.
  LONG last[2] = {294, 206};
  void* element = nullptr;
  ASSERT_EQ(SafeArrayPtrOfIndex(psa, last, &element), S_OK);
  EXPECT_EQ(static_cast<unsigned char*>(element),
            static_cast<unsigned char*>(psa->pvData) + (300 * 200 - 1) * sizeof(double));
  // Subtracting the lower bound of -5 from this index goes past the signed 32-bit range, so the
  // bounds check must not wrap.
  LONG beyond[2] = {LONG{0x7FFFFFFF}, 7};
  EXPECT_EQ(SafeArrayPtrOfIndex(psa, beyond, &element), DISP_E_BADINDEX);
  SafeArrayDestroy(psa);
}

TEST(SafeArray, variant_and_bstr_elements_are_owned_and_copied) {
  auto bstrs = oleauto::live_bstr_count();
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  oleauto::Variant a = oleauto::Variant::text("one");
  oleauto::Variant b = oleauto::Variant::i4(2);
  LONG i = 0;
  SafeArrayPutElement(psa, &i, a.get());
  i = 1;
  SafeArrayPutElement(psa, &i, b.get());
  SAFEARRAY* copy = nullptr;
  EXPECT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  // The original goes away before the copy is read, so the text below can only come from a string
  // that the copy owns.
  SafeArrayDestroy(psa);
  VARIANT out;
  i = 0;
  EXPECT_EQ(SafeArrayGetElement(copy, &i, &out), S_OK);
  EXPECT_EQ(oleauto::bstr_view(out.bstrVal), u"one");
  VariantClear(&out);
  SafeArrayDestroy(copy);

  SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, 1);
  i = 0;
  BSTR s = SysAllocString(u"kept");
  // For VT_BSTR the string itself is passed and not its address, while reading below takes the
  // address of a BSTR. The array stores its own copy, so the caller still frees s.
  SafeArrayPutElement(texts, &i, s);
  SysFreeString(s);
  BSTR got = nullptr;
  SafeArrayGetElement(texts, &i, &got);
  EXPECT_EQ(oleauto::bstr_view(got), u"kept");
  SysFreeString(got);
  SafeArrayDestroy(texts);
  // This Variant still owns its "one" and would otherwise be freed only after the count is read.
  a.reset();
  EXPECT_EQ(oleauto::live_bstr_count(), bstrs);
}

TEST(SafeArray, refuses_kinds_and_shapes_outside_the_subset) {
  SAFEARRAYBOUND bounds[3] = {{1, 0}, {1, 0}, {1, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_I4, 3, bounds), nullptr);
  // Only the first bound is used here, so the element type is the reason for the refusal.
  EXPECT_EQ(SafeArrayCreate(VT_RECORD, 1, bounds), nullptr);
}

}  // namespace
