/*
 * Checks the VARIANT functions: ownership on copy and clear, by-reference values, conversion
 * between types, the property system extractors, and the text used to describe values. The
 * conversion tests are tables whose rows hold a source Variant and the expected HRESULT and
 * result, with describe_variant turning results of different types into comparable strings.
 * Variant frees what it holds at the end of its scope, whereas a raw VARIANT that owns a string
 * must be cleared by the test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "oleauto/oleauto.h"

namespace {

using oleauto::Variant;

std::string text_of(const VARIANT& v) {
  // EXPECT is used because the fatal ASSERT form needs a function that returns void.
  EXPECT_EQ(v.vt, VT_BSTR);
  return oleauto::to_utf8(v.bstrVal);
}

TEST(Variant, init_clear_and_copy_own_their_contents) {
  auto before = oleauto::live_bstr_count();
  VARIANT a;
  VariantInit(&a);
  EXPECT_EQ(a.vt, VT_EMPTY);
  a.vt = VT_BSTR;
  a.bstrVal = SysAllocString(u"text");
  VARIANT b;
  VariantInit(&b);
  EXPECT_EQ(VariantCopy(&b, &a), S_OK);
  // Different pointers mean a deep copy, so clearing both below frees two strings and neither one
  // twice.
  EXPECT_NE(a.bstrVal, b.bstrVal);
  EXPECT_EQ(oleauto::bstr_view(b.bstrVal), u"text");
  EXPECT_EQ(VariantClear(&a), S_OK);
  EXPECT_EQ(VariantClear(&b), S_OK);
  EXPECT_EQ(a.vt, VT_EMPTY);
  EXPECT_EQ(oleauto::live_bstr_count(), before);

  VARIANT bad;
  VariantInit(&bad);
  bad.vt = VT_RECORD;
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
  // The bad type is refused on the source side too. The destination was cleared above and is empty
  // at this point.
  EXPECT_EQ(VariantCopy(&a, &bad), DISP_E_BADVARTYPE);
}

TEST(Variant, by_reference_values_are_copied_as_references_or_dereferenced) {
  VARIANT_BOOL flag = VARIANT_TRUE;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_BOOL;
  // The VARIANT only borrows the address of flag, so flag must live as long as ref or a copy of
  // ref is used.
  ref.pboolVal = &flag;
  Variant copy;
  EXPECT_EQ(VariantCopy(copy.get(), &ref), S_OK);
  EXPECT_EQ(copy->vt, VT_BYREF | VT_BOOL);
  // VariantCopy keeps the reference, so the copy points to the same bool. VariantCopyInd below
  // reads through it and drops VT_BYREF.
  EXPECT_EQ(copy->pboolVal, &flag);
  Variant value;
  EXPECT_EQ(VariantCopyInd(value.get(), &ref), S_OK);
  EXPECT_EQ(value->vt, VT_BOOL);
  EXPECT_EQ(value->boolVal, VARIANT_TRUE);

  Variant inner = Variant::text("inside");
  VARIANT ref_variant;
  VariantInit(&ref_variant);
  ref_variant.vt = VT_BYREF | VT_VARIANT;
  ref_variant.pvarVal = inner.get();
  Variant out;
  EXPECT_EQ(VariantCopyInd(out.get(), &ref_variant), S_OK);
  EXPECT_EQ(text_of(*out), "inside");
  // Following the reference still duplicates the string, so out and inner each free their own.
  EXPECT_NE(out->bstrVal, inner->bstrVal);
}

TEST(Variant, a_reference_to_a_reference_is_refused_not_followed) {
  // A by-reference VARIANT that refers to itself: every reader refuses it instead of recursing
  // without end.
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_BYREF | VT_VARIANT;
  self.pvarVal = &self;
  LONG number = 0;
  EXPECT_EQ(VariantToInt32(self, &number), DISP_E_TYPEMISMATCH);
  Variant out;
  EXPECT_EQ(VariantChangeType(out.get(), &self, 0, VT_R4), DISP_E_TYPEMISMATCH);
  // VariantCopyInd reports the refusal with E_INVALIDARG, unlike the two conversions above.
  EXPECT_EQ(VariantCopyInd(out.get(), &self), E_INVALIDARG);
  // The inner value is shown by its type name alone, which ends the description after one level.
  EXPECT_EQ(oleauto::describe_variant(self), "&<VT_BYREF|VT_VARIANT>");
}

// One row of the conversion table. For rows that expect a failure the text stays empty and isn't
// compared.
struct ChangeCase {
  Variant from;
  VARTYPE to;
  HRESULT hr;
  std::string expect;  // describe_variant of the result
};

TEST(Variant, change_type_table) {
  // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Values outside the target
  // range are refused and not cut off: 300 doesn't fit the 0 to 255 of VT_UI1. True is stored as
  // -1, which is why it converts to -1 as a number and to "-1" as text. A date counts days, with
  // the time as the fraction: 0.75 * 24 hours is 6 PM. Spaces around a number are accepted,
  // hexadecimal text isn't.
  const ChangeCase cases[] = {
      {Variant::i4(42), VT_R4, S_OK, "42"},
      {Variant::r8(2.5), VT_I4, S_OK, "2"},  // half to even
      {Variant::r8(3.5), VT_I4, S_OK, "4"},
      {Variant::r8(-2.5), VT_I4, S_OK, "-2"},
      {Variant::r4(12.5f), VT_R8, S_OK, "12.5"},
      {Variant::text("12.75"), VT_R4, S_OK, "12.75"},
      {Variant::text(" 7 "), VT_I4, S_OK, "7"},
      {Variant::text("seven"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {Variant::text("0x10"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {Variant::r8(3e10), VT_I4, DISP_E_OVERFLOW, ""},
      {Variant::r8(1e300), VT_R4, DISP_E_OVERFLOW, ""},
      {Variant::r4(INFINITY), VT_R4, S_OK, "INF"},  // the asked kind already: copied as it is
      {Variant::i4(300), VT_UI1, DISP_E_OVERFLOW, ""},
      {Variant::i4(-1), VT_UI4, DISP_E_OVERFLOW, ""},
      {Variant::boolean(true), VT_I4, S_OK, "-1"},
      {Variant::boolean(false), VT_R8, S_OK, "0"},
      {Variant::i4(5), VT_BOOL, S_OK, "true"},
      {Variant::i4(0), VT_BOOL, S_OK, "false"},
      {Variant::text("True"), VT_BOOL, S_OK, "true"},
      {Variant::text("false"), VT_BOOL, S_OK, "false"},
      {Variant::i4(-7), VT_BSTR, S_OK, "\"-7\""},
      {Variant::r4(0.1f), VT_BSTR, S_OK, "\"0.1\""},
      {Variant::r8(0.1), VT_BSTR, S_OK, "\"0.1\""},
      {Variant::r8(1.0 / 3.0), VT_BSTR, S_OK, "\"0.333333333333333\""},
      {Variant::r8(1e20), VT_BSTR, S_OK, "\"1E+20\""},
      {Variant::boolean(true), VT_BSTR, S_OK, "\"-1\""},
      {Variant::date(45000.5), VT_BSTR, S_OK, "\"3/15/2023 12:00:00 PM\""},
      {Variant::date(45000), VT_BSTR, S_OK, "\"3/15/2023\""},
      {Variant::date(0), VT_BSTR, S_OK, "\"12:00:00 AM\""},  // day 0 is its time alone
      {Variant::date(0.75), VT_BSTR, S_OK, "\"6:00:00 PM\""},
      {Variant::text("2023-03-15"), VT_DATE, S_OK, "date(2023/03/15:00:00:00.000)"},
      {Variant{}, VT_I4, S_OK, "0"},
      {Variant{}, VT_BSTR, S_OK, "\"\""},
      {Variant::error(DISP_E_PARAMNOTFOUND), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {Variant::dispatch(nullptr), VT_I4, DISP_E_TYPEMISMATCH, ""},
  };
  for (const auto& c : cases) {
    Variant out;
    // The flags are 0, so booleans become numeric text here. The alphabetic form is tested
    // separately below.
    HRESULT hr = VariantChangeType(out.get(), c.from.get(), 0, c.to);
    EXPECT_EQ(hr, c.hr) << oleauto::describe_variant(*c.from) << " -> "
                        << oleauto::vartype_name(c.to);
    // After a failure the result has no defined type to compare, so only the HRESULT counts.
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(out->vt, c.to);
      EXPECT_EQ(oleauto::describe_variant(*out), c.expect)
          << oleauto::describe_variant(*c.from) << " -> " << oleauto::vartype_name(c.to);
    }
  }
}

TEST(Variant, change_type_alphabool_and_in_place) {
  Variant v = Variant::boolean(true);
  Variant out;
  EXPECT_EQ(VariantChangeType(out.get(), v.get(), VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(text_of(*out), "True");
  Variant place = Variant::text("2.5");
  // Source and destination are the same VARIANT, so the text must be read before it is freed and
  // replaced by the number.
  EXPECT_EQ(VariantChangeType(place.get(), place.get(), 0, VT_R8), S_OK);
  EXPECT_EQ(place->vt, VT_R8);
  EXPECT_EQ(place->dblVal, 2.5);
  Variant keep = Variant::text("x");
  // A failed conversion in place must leave the old value intact, or the caller would lose its
  // only copy.
  EXPECT_EQ(VariantChangeType(keep.get(), keep.get(), 0, VT_R8), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(text_of(*keep), "x");
}

TEST(Variant, property_system_extractors_table) {
  struct Case {
    Variant from;
    HRESULT hr;
    LONG value;
  };
  // The extractors round like VariantChangeType (12.5 gives 12, 13.5 gives 14) but report overflow
  // with a Win32 code instead of DISP_E_OVERFLOW.
  const Case ints[] = {
      {Variant::i4(-1), S_OK, -1},
      {Variant::r4(12.5f), S_OK, 12},
      {Variant::r8(13.5), S_OK, 14},
      {Variant::text("42"), S_OK, 42},
      {Variant::boolean(true), S_OK, -1},
      {Variant{}, S_OK, 0},
      {Variant::r8(1e12), HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW), 0},
      {Variant::text("x"), DISP_E_TYPEMISMATCH, 0},
      {Variant::dispatch(nullptr), DISP_E_TYPEMISMATCH, 0},
  };
  for (const auto& c : ints) {
    // Starts at 99 so that rows expecting 0 prove that the output is written, even when the call
    // fails.
    LONG out = 99;
    EXPECT_EQ(VariantToInt32(*c.from, &out), c.hr) << oleauto::describe_variant(*c.from);
    EXPECT_EQ(out, c.value) << oleauto::describe_variant(*c.from);
  }
  double d = 0;
  EXPECT_EQ(VariantToDouble(*Variant::r4(0.25f), &d), S_OK);
  EXPECT_EQ(d, 0.25);
  EXPECT_EQ(VariantToDouble(*Variant::text("1.5"), &d), S_OK);
  EXPECT_EQ(d, 1.5);
  EXPECT_EQ(VariantToDouble(*Variant::text("nope"), &d), DISP_E_TYPEMISMATCH);
  // The variable held 1.5 from the call before, so a failed call must have set it to 0.
  EXPECT_EQ(d, 0);
}

TEST(Variant, values_as_text_through_the_property_system) {
  struct Case {
    Variant from;
    std::string text;
  };
  // The texts differ from those of VariantChangeType: booleans are words in capitals, and dates
  // are written year first with milliseconds. 45000.75 is three quarters through the day, so
  // 18:00. 2/3 is rounded to 15 significant digits.
  const Case cases[] = {
      {Variant::text("plain"), "plain"},
      {Variant::i4(12), "12"},
      {Variant::r4(12.5f), "12.5"},
      {Variant::r8(2.0 / 3.0), "0.666666666666667"},
      {Variant::boolean(true), "TRUE"},
      {Variant::boolean(false), "FALSE"},
      {Variant::date(45000.75), "2023/03/15:18:00:00.000"},
      {Variant{}, ""},
  };
  for (const auto& c : cases) {
    PROPVARIANT pv{};
    PropVariantInit(&pv);
    ASSERT_EQ(VariantToPropVariant(c.from.get(), &pv), S_OK);
    BSTR text = nullptr;
    EXPECT_EQ(PropVariantToBSTR(pv, &text), S_OK);
    EXPECT_EQ(oleauto::to_utf8(text), c.text);
    SysFreeString(text);
    PropVariantClear(&pv);
  }
  PROPVARIANT pv{};
  PropVariantInit(&pv);
  // The step into a PROPVARIANT accepts an object value, even a null one. The refusal comes from
  // the step to text.
  ASSERT_EQ(VariantToPropVariant(Variant::dispatch(nullptr).get(), &pv), S_OK);
  BSTR text = nullptr;
  EXPECT_EQ(PropVariantToBSTR(pv, &text), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(text, nullptr);
  PropVariantClear(&pv);
}

TEST(Variant, describes_values_for_journals) {
  EXPECT_EQ(oleauto::vartype_name(VT_R4), "VT_R4");
  EXPECT_EQ(oleauto::vartype_name(VT_ARRAY | VT_VARIANT), "VT_ARRAY|VT_VARIANT");
  EXPECT_EQ(oleauto::vartype_name(VT_BYREF | VT_BOOL), "VT_BYREF|VT_BOOL");
  // A quote inside the text is escaped with a backslash, so the end of the value stays
  // recognisable.
  EXPECT_EQ(oleauto::describe_variant(*Variant::text("a\"b")), "\"a\\\"b\"");
  // A missing argument is an error value holding DISP_E_PARAMNOTFOUND.
  EXPECT_EQ(oleauto::describe_variant(*Variant::missing()), "error(0x80020004)");
  SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, 2);
  LONG i = 0;
  double x = 1.5;
  SafeArrayPutElement(psa, &i, &x);
  i = 1;
  x = 2;
  SafeArrayPutElement(psa, &i, &x);
  // Elements are listed in index order, and a whole number such as 2.0 is written without a
  // fraction.
  EXPECT_EQ(oleauto::describe_variant(*Variant::array(psa, VT_R8)), "[1.5, 2]");
}

}  // namespace
