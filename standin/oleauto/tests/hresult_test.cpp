/*
 * Pins the numeric values of the HRESULT constants and the texts that belong to them. The texts
 * are checked twice: through system_message, which gives the bare text, and through
 * FormatMessageW, which adds a line break and reports failure with a length of 0 and a code in
 * GetLastError.
 */
#include <gtest/gtest.h>

#include "oleauto/oleauto.h"

namespace {

TEST(Hresult, values_are_the_documented_ones) {
  struct Case {
    HRESULT hr;
    std::uint32_t value;
  };
  const Case cases[] = {
      {E_NOTIMPL, 0x80004001},
      {E_NOINTERFACE, 0x80004002},
      {E_POINTER, 0x80004003},
      {E_FAIL, 0x80004005},
      {E_UNEXPECTED, 0x8000FFFF},
      {E_INVALIDARG, 0x80070057},
      {E_OUTOFMEMORY, 0x8007000E},
      {CLASS_E_NOAGGREGATION, 0x80040110},
      {CLASS_E_CLASSNOTAVAILABLE, 0x80040111},
      {DISP_E_UNKNOWNNAME, 0x80020006},
      {DISP_E_MEMBERNOTFOUND, 0x80020003},
      {DISP_E_PARAMNOTFOUND, 0x80020004},
      {DISP_E_BADPARAMCOUNT, 0x8002000E},
      {DISP_E_TYPEMISMATCH, 0x80020005},
      {TYPE_E_TYPEMISMATCH, 0x80028CA0},
      {OLE_E_NOCONNECTION, 0x80040004},
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<std::uint32_t>(c.hr), c.value);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
  // Win32 code 0 means success and must map to S_OK, without the failure bit that other codes
  // receive.
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL));
}

TEST(Hresult, system_messages_for_the_codes_in_use) {
  struct Case {
    HRESULT hr;
    const char* text;
  };
  const Case cases[] = {
      {E_FAIL, "Unspecified error"},
      {E_NOTIMPL, "Not implemented"},
      {E_NOINTERFACE, "No such interface supported"},
      {DISP_E_UNKNOWNNAME, "Unknown name."},
      {DISP_E_MEMBERNOTFOUND, "Member not found."},
      {DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
      {TYPE_E_TYPEMISMATCH, "Type mismatch."},
      {E_INVALIDARG, "The parameter is incorrect."},
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(oleauto::system_message(c.hr), c.text);
  // An unknown code gives a result that tests false instead of a made-up text.
  EXPECT_FALSE(oleauto::system_message(static_cast<HRESULT>(0x8004DEADu)));
  EXPECT_EQ(oleauto::hresult_hex(E_FAIL), "0x80004005");
}

TEST(Hresult, format_message_writes_the_text_with_a_line_break) {
  WCHAR buffer[128];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(E_FAIL), 0, buffer, 128, nullptr);
  // The returned length leaves out the terminator but includes the line break: 17 + 2 = 19 units.
  EXPECT_EQ(std::u16string_view(buffer, n), u"Unspecified error\r\n");

  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer,
  // hence the cast. The function stores its own block there, and the caller must release it with
  // LocalFree.
  LPWSTR allocated = nullptr;
  n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                     static_cast<DWORD>(DISP_E_UNKNOWNNAME), 0,
                     reinterpret_cast<LPWSTR>(&allocated), 0, nullptr);
  ASSERT_NE(allocated, nullptr);
  EXPECT_EQ(std::u16string_view(allocated, n), u"Unknown name.\r\n");
  LocalFree(allocated);

  EXPECT_EQ(
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x8004DEADu, 0, buffer, 128, nullptr),
      0u);
  // Has to be read before the next failing call, which replaces the code.
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
  // Four units can't hold the 19 of the message, and the call then returns 0 and no shortened
  // length.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(E_FAIL), 0,
                           buffer, 4, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The NT status table answers through the module form.
  EXPECT_GT(
      FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE, nullptr, 0xC0000008u, 0, buffer, 128, nullptr),
      0u);
}

}  // namespace
