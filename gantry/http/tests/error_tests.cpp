#include <gtest/gtest.h>

#include "gantry/http/error.h"
#include "gantry/http/http.h"
#include "gantry/http/runtime.h"

namespace gantry_http {
namespace {

HeaderValue value(std::string bytes, bool sensitive = false) {
  return {std::move(bytes), sensitive};
}

TEST(HttpError, displays_each_kind_with_its_fixed_text) {
  auto cause = std::make_shared<MessageError>("connection refused");
  struct Case {
    HttpError error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {HttpError::Protocol{"invalid HTTP method"}, "Http error: invalid HTTP method"},
      {HttpError::StatusWithMessage{{}, "nope", 404},
       "Invalid status code 404 Not Found with message: nope"},
      {HttpError::StatusWithMessage{{}, "", 429},
       "Invalid status code 429 Too Many Requests with message: "},
      {HttpError::StatusWithMessage{{}, "x", 599},
       "Invalid status code 599 <unknown status code> with message: x"},
      {HttpError::InvalidHeaderValue{},
       "Header value outside of legal range: failed to parse header value"},
      {HttpError::HeadersInErrorState{}, "Request in error state, cannot access headers"},
      {HttpError::StreamEnded{}, "Stream ended"},
      {HttpError::InvalidContentType{value("text/html; charset=utf-8")},
       "Invalid content type was returned: \"text/html; charset=utf-8\""},
      {HttpError::InvalidContentType{value("a\"b\x01\xff\tc")},
       "Invalid content type was returned: \"a\\\"b\\x1\\xff\tc\""},
      {HttpError::InvalidContentType{value("secret", true)},
       "Invalid content type was returned: Sensitive"},
      {HttpError::InvalidContentType{value("")}, "Invalid content type was returned: \"\""},
      {HttpError::client(cause), "Http client error: connection refused"},
      {HttpError::ClientUnavailable{cause}, "Http client unavailable: connection refused"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.error.text(), c.text);
}

TEST(HttpError, chain_text_lists_causes_nearest_first) {
  auto root = std::make_shared<MessageError>("no such file");
  auto middle = std::make_shared<MessageError>("cannot read the bundle", root);
  MessageError top("no TLS roots", middle);
  EXPECT_EQ(error_chain_text(top), "no TLS roots: cannot read the bundle: no such file");
}

TEST(HttpError, runtime_unavailable_names_the_layer) {
  RuntimeUnavailable error("Resource temporarily unavailable");
  EXPECT_EQ(error.text(),
            "gantry-http: the fallback async runtime could not be started: Resource temporarily "
            "unavailable");
  EXPECT_EQ(error.debug(), "RuntimeUnavailable(\"Resource temporarily unavailable\")");
}

TEST(HttpRequest, refuses_what_would_break_the_message) {
  EXPECT_EQ(make_request("GE T", "http://x/").error().text(), "Http error: invalid HTTP method");
  EXPECT_TRUE(make_request("PROPFIND", "http://x/"));
  auto request = *make_request("GET", "http://x/");
  EXPECT_EQ(add_header(request, "Bad Name", "v").error().text(),
            "Http error: invalid HTTP header name");
  EXPECT_EQ(add_header(request, "X-Inject", "a\r\nHost: evil").error().text(),
            "Http error: failed to parse header value");
  EXPECT_TRUE(add_header(request, "X-Latin", "caf\xe9\tok"));
  ASSERT_TRUE(add_header(request, "X-Twice", "1"));
  ASSERT_TRUE(add_header(request, "x-twice", "2"));
  EXPECT_EQ(request.headers.get_all("X-TWICE"), (std::vector<std::string_view>{"1", "2"}));
}

}  // namespace
}  // namespace gantry_http
