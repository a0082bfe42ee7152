// Graph's two search forms as requests and as answers read into DriveItems.
#include "agent/account/microsoft/onedrive/graph_search.h"

#include <gtest/gtest.h>

namespace corvella::agent::microsoft {
namespace {

using Strings = std::vector<std::string>;

// The default instant is the start of 1970. Expected items are built with this same value, so the
// choice of time doesn't matter to the comparisons.
const LocalNow graph_now = local_now_in({}, "UTC");

constexpr std::string_view base = "https://graph.microsoft.com/v1.0";
// The "$" of the option names and the commas of the field list are expected percent-encoded, as
// %24 and %2C.
constexpr std::string_view query_tail =
    "?%24top=50&%24select=id%2Cname%2Csize%2ClastModifiedDateTime%2CparentReference%2CwebUrl%"
    "2Cfile%2Cfolder%2CremoteItem";

// An apostrophe is doubled, as OData asks inside a quoted string, and everything that could end
// the segment (/, ? and #) is encoded. Encoding happens once: "%" becomes %25, and ü becomes its
// two UTF-8 bytes, %C3%BC.
TEST(DriveSearchAddress, the_text_is_one_quoted_path_segment) {
  struct Case {
    std::string_view text;
    std::string_view segment;
  } cases[] = {
      {"Bob's deck", "search(q='Bob''s%20deck')"},
      {"a/b?c#d", "search(q='a%2Fb%3Fc%23d')"},
      {"100% ü", "search(q='100%25%20%C3%BC')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(drive_search_address(base, c.text),
              std::string(base) + "/me/drive/" + std::string(c.segment) + std::string(query_tail));
  }
  // Two different refusals: text that isn't an address passes on the parser's own message, while
  // an address that parses but already has a query gets the fixed one.
  const auto unparsed = drive_search_address("not a url", "x");
  ASSERT_FALSE(unparsed);
  EXPECT_FALSE(unparsed.error().empty());
  EXPECT_NE(unparsed.error(), "bad Graph address");
  EXPECT_EQ(drive_search_address("https://graph/v1.0?x=1", "x"),
            std::unexpected(std::string("bad Graph address")));
}

// With no text the filter stands alone and the request asks for 15 items sorted by time. With a
// text the sort is left out, and the quotes typed by the user are escaped for JSON but otherwise
// kept.
TEST(SearchQueryBody, an_empty_text_asks_for_the_newest_documents) {
  EXPECT_EQ(
      search_query_body(""),
      R"({"requests":[{"entityTypes":["driveItem"],"query":{"queryString":"IsDocument:true"},)"
      R"("from":0,"size":15,"sortProperties":[{"name":"lastModifiedDateTime","isDescending":true}]}]})");
  EXPECT_EQ(
      search_query_body("budget \"Q3\""),
      R"({"requests":[{"entityTypes":["driveItem"],"query":{"queryString":"budget \"Q3\" IsDocument:true"},)"
      R"("from":0,"size":15}]})");
}

TEST(TrimWhiteSpace, unicode_white_space_at_both_ends) {
  EXPECT_EQ(trim_white_space("\u3000 a b\t\n"), "a b");
  EXPECT_EQ(trim_white_space(" \u00A0 "), "");
}

// Three of the seven entries remain. Ids 2 and 3 are folders, the latter through its remoteItem; 6
// has a numeric id and 7 has no name. A null folder doesn't make an entry a folder, so 5 stays.
// Sizes that aren't whole non-negative numbers (-3 and 2.5) are read as 0.
TEST(DriveSearchItems, folders_are_skipped_and_shared_files_take_their_remote_identity) {
  const auto answer = json::Value::parse(R"({"value":[
    {"id":"1","name":"Q3.pptx","size":5,"webUrl":"https://onedrive.live.com/x",
     "lastModifiedDateTime":"2024-01-01T00:00:00Z",
     "parentReference":{"driveId":"me","path":"/drive/root:/Reports"}},
    {"id":"2","name":"Folder","folder":{"childCount":1}},
    {"id":"3","name":"Shared folder","remoteItem":{"id":"r3","folder":{}}},
    {"id":"4","name":"Shared.docx","size":-3,"remoteItem":{"id":"r4","parentReference":{"driveId":"them"}},
     "parentReference":{"driveId":"me"}},
    {"id":"5","name":"half.txt","size":2.5,"folder":null},
    {"id":6,"name":"bad id"},
    {"id":"7"}]})");
  const auto items = drive_search_items(answer, graph_now);
  ASSERT_EQ(items.size(), 3u);
  // The parent path decides the place even though a web address is present, which by itself would
  // give "onedrive.live.com".
  EXPECT_EQ(items[0],
            new_drive_item("me", "1", "Q3.pptx", 5, "2024-01-01T00:00:00Z",
                           "https://onedrive.live.com/x", "OneDrive › Reports", graph_now));
  EXPECT_EQ(items[1].location, "Shared with you");
  EXPECT_EQ(items[1].drive, "them");
  EXPECT_EQ(items[1].id, "r4");
  EXPECT_EQ(items[1].size, 0u);
  EXPECT_EQ(items[2].name, "half.txt");
  EXPECT_EQ(items[2].size, 0u);
  EXPECT_EQ(items[2].location, "");
}

// Sixty is more than the 50 the request asks for, so this shows that the reader sets no limit of
// its own.
TEST(DriveSearchItems, every_item_of_the_answer_is_kept) {
  json::Value value = json::Value::array();
  for (int i = 0; i < 60; ++i)
    value.push_back({{"id", std::to_string(i)}, {"name", "f.pdf"}});
  EXPECT_EQ(drive_search_items(json::Value{{"value", value}}, graph_now).size(), 60u);
}

// Reading goes through all containers of all answers in turn. A container whose hits aren't an
// array, a hit without a resource and a folder are passed over without ending the walk, and a
// value that is no array gives an empty list.
TEST(SearchApiItems, the_resources_of_every_hit_in_order) {
  const auto answer = json::Value::parse(R"({"value":[
    {"hitsContainers":[{"hits":[{"resource":{"id":"a","name":"a.docx"}},
                                {"resource":{"id":"f","name":"F","folder":{}}}]},
                       {"hits":"none"},
                       {"hits":[{"resource":{"id":"b","name":"b.bin","webUrl":"https://contoso.sharepoint.com/sites/Sales/Docs/b.bin"}}]}]},
    {"hitsContainers":[{"hits":[{"nothing":1},{"resource":{"id":"c","name":"c.md"}}]}]}]})");
  const auto items = search_api_items(answer, graph_now);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ((Strings{items[0].id, items[1].id, items[2].id}), (Strings{"a", "b", "c"}));
  EXPECT_EQ(items[1].location, "Sales");
  // The search results aren't cut down to documents: b.bin is kept and merely has its flag unset.
  EXPECT_FALSE(items[1].document);
  EXPECT_TRUE(search_api_items(json::Value::parse(R"({"value":{}})"), graph_now).empty());
}

}  // namespace
}  // namespace corvella::agent::microsoft
