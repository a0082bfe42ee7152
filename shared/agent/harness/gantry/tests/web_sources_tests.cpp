// The sources a web tool's output names.
#include <gtest/gtest.h>

#include "agent/harness/gantry/web_sources.h"

namespace corvella::agent::harness::gantry {
namespace {

TEST(WebSources, each_url_line_takes_the_last_title_before_it) {
  struct Case {
    const char* output;
    const char* sources;
  };
  const Case cases[] = {
      {"", R"({"sources":[]})"},
      {"Title: One\nURL: https://a.example/\nURL: https://b.example/",
       R"({"sources":[{"title":"One","url":"https://a.example/"},{"title":"","url":"https://b.example/"}]})"},
      {"Title: First\nTitle:  Second \nnoise\nURL:  https://c.example/ \n",
       R"({"sources":[{"title":"Second","url":"https://c.example/"}]})"},
      // Windows line ends read the same.
      {"Title: One\r\nURL: https://a.example/\r\n",
       R"({"sources":[{"title":"One","url":"https://a.example/"}]})"},
      // "Title:" alone is not a title line.
      {"Title: Kept\nTitle:\nURL: https://d.example/",
       R"({"sources":[{"title":"Kept","url":"https://d.example/"}]})"},
      {"Title: \"Quoted\" <b>\nURL: u", R"({"sources":[{"title":"\"Quoted\" <b>","url":"u"}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(parse_source_list(c.output), c.sources);
  }
}

}  // namespace
}  // namespace corvella::agent::harness::gantry
