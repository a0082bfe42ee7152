/*
 * Checks GUID text in both directions, first with the oleauto helpers and then with the platform
 * functions, which are stricter about braces and report failure through their own codes. The
 * interface constants are then compared with their text form, and the hash is checked to depend on
 * the value and not on which constant holds it.
 */
#include <gtest/gtest.h>

#include "oleauto/oleauto.h"

namespace {

TEST(Guid, parses_and_formats_the_registry_form) {
  // The constexpr variable makes the compiler run the parser, so text that it refused here would
  // stop the build.
  constexpr GUID clsid = oleauto::guid("{6FDCE58B-7FBF-4782-B933-566A1EE429F3}");
  EXPECT_EQ(clsid.Data1, 0x6FDCE58Bu);
  EXPECT_EQ(clsid.Data2, 0x7FBF);
  EXPECT_EQ(clsid.Data3, 0x4782);
  // Data4 holds its eight bytes in the order of the text, across the last dash: B9 33, then 56 to
  // F3.
  EXPECT_EQ(clsid.Data4[0], 0xB9);
  EXPECT_EQ(clsid.Data4[7], 0xF3);
  EXPECT_EQ(oleauto::format_guid(clsid), "{6FDCE58B-7FBF-4782-B933-566A1EE429F3}");
  EXPECT_EQ(oleauto::parse_guid("6fdce58b-7fbf-4782-b933-566a1ee429f3"), clsid);
  EXPECT_EQ(oleauto::parse_guid(u"{6FDCE58B-7FBF-4782-B933-566A1EE429F3}"), clsid);
}

TEST(Guid, refuses_malformed_text) {
  // In order: empty, closing brace missing, no dashes, a digit that isn't hexadecimal, wrong
  // brackets, and an underscore in place of a dash.
  for (std::string_view bad :
       {"", "{6FDCE58B-7FBF-4782-B933-566A1EE429F3", "6FDCE58B7FBF4782B933566A1EE429F3",
        "{6FDCE58B-7FBF-4782-B933-566A1EE429FG}", "(6FDCE58B-7FBF-4782-B933-566A1EE429F3)",
        "6FDCE58B-7FBF-4782-B933_566A1EE429F3"}) {
    EXPECT_FALSE(oleauto::parse_guid(bad)) << bad;
  }
}

TEST(Guid, platform_string_functions) {
  OLECHAR buffer[39];
  // The result counts the terminator: 32 digits, 4 dashes and 2 braces make 38 characters, plus
  // one. A buffer of 38 is therefore too small and gives 0.
  EXPECT_EQ(StringFromGUID2(IID_IDispatch, buffer, 39), 39);
  EXPECT_EQ(std::u16string_view(buffer), u"{00020400-0000-0000-C000-000000000046}");
  EXPECT_EQ(StringFromGUID2(IID_IDispatch, buffer, 38), 0);

  CLSID clsid{};
  EXPECT_EQ(CLSIDFromString(u"{B65AD801-ABAF-11D0-BB8B-00A0C90F2744}", &clsid), NOERROR);
  EXPECT_EQ(clsid, IID_IDTExtensibility2);
  // The platform function needs the braces that parse_guid treats as optional.
  EXPECT_EQ(CLSIDFromString(u"B65AD801-ABAF-11D0-BB8B-00A0C90F2744", &clsid), CO_E_CLASSSTRING);
  IID iid{};
  // Malformed text gives E_INVALIDARG here, where CLSIDFromString gives CO_E_CLASSSTRING.
  EXPECT_EQ(IIDFromString(u"nonsense", &iid), E_INVALIDARG);
}

TEST(Guid, standard_interface_identities_are_the_published_ones) {
  struct Case {
    const IID& iid;
    const char* text;
  };
  const Case cases[] = {
      {IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
      {IID_IDispatch, "{00020400-0000-0000-C000-000000000046}"},
      {IID_IClassFactory, "{00000001-0000-0000-C000-000000000046}"},
      {IID_IInspectable, "{AF86E2E0-B12D-4C6A-9C5A-D7AA65101E90}"},
      {IID_IAgileObject, "{94EA2B94-E9CC-49E0-C0FF-EE64CA8F5B90}"},
      {IID_IMarshal, "{00000003-0000-0000-C000-000000000046}"},
      {IID_IErrorInfo, "{1CF2B120-547D-101B-8E65-08002B2BD119}"},
      {IID_IConnectionPointContainer, "{B196B284-BAB4-101A-B69C-00AA00341D07}"},
      {IID_IOleObject, "{00000112-0000-0000-C000-000000000046}"},
      {IID_IDTExtensibility2, "{B65AD801-ABAF-11D0-BB8B-00A0C90F2744}"},
      {IID_IRibbonExtensibility, "{000C0396-0000-0000-C000-000000000046}"},
      {IID_ICustomTaskPaneConsumer, "{000C033E-0000-0000-C000-000000000046}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(oleauto::format_guid(c.iid), c.text);
}

TEST(Guid, hashes_distinct_identities_apart) {
  std::hash<GUID> hash;
  EXPECT_NE(hash(IID_IDispatch), hash(IID_IUnknown));
  EXPECT_EQ(hash(IID_IDispatch), hash(oleauto::guid("00020400-0000-0000-C000-000000000046")));
}

}  // namespace
