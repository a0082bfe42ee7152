// Web tool calls up to the gateway request, and the gateway answer read into the model's text:
// nothing here reaches a server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "corvella/web/chat_folder.h"
#include "corvella/web/gateway.h"
#include "corvella/web/tools.h"

namespace {

using namespace corvella_gantry::corvella::web;
namespace serve = gantry_core::serve;
namespace message = gantry_core::completion::message;

// The test runs in a chat folder of its own, whose web switch it sets.
class WebCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // Remembered before the folder changes, so that TearDown can go back.
    previous = std::filesystem::current_path();
    // Process id and test name make the folder this test's own, even when several test programs
    // run at once.
    folder = std::filesystem::temp_directory_path() /
             ("corvella_web_calls_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A switch file left by an earlier run would turn the web on for a test that expects it off.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / ".corvella");
    std::filesystem::current_path(folder);
  }
  void TearDown() override {
    // The order matters: the test leaves the folder before deleting it.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
  }
  // The switch is the presence of the file; it is written empty. Turning it off when there is no
  // file is fine, since remove() then just returns false.
  void turn_web(bool on) {
    if (on) {
      std::ofstream(folder / ".corvella" / "web") << "";
    } else {
      std::filesystem::remove(folder / ".corvella" / "web");
    }
  }
  std::filesystem::path previous;
  std::filesystem::path folder;
};

// Runs a call that must end in its first poll with an error, and throws if it doesn't. The error
// is returned as a copy, because the outcome it sits in ends with this function.
message::ToolExecutionError first_poll_error(WebTool tool, const std::string& arguments) {
  // With no client, a call that passed all the checks would end as a network failure. A case can't
  // reach a server by mistake.
  WebToolHandler handler(tool, nullptr);
  auto future =
      handler.call(serve::ServedRequest::tool_call(std::string(tool_name(tool)), arguments), {});
  // The waker does nothing: a call that is still pending after this poll is already a failure.
  auto polled = future->poll([] {});
  if (!polled) throw std::runtime_error("the call did not end in its first poll");
  auto outcome = std::move(*polled).take_ready();
  const auto* answer = outcome ? outcome->as_answer() : nullptr;
  if (!answer) throw std::runtime_error("the call gave no answer");
  const auto& disposition = std::get<serve::ServedAnswer::ToolCall>(answer->value).disposition;
  // Throws if the call succeeded, as the disposition then holds no error.
  return std::get<message::ToolDisposition::Error>(disposition.value).error;
}

TEST_F(WebCalls, steps_before_the_request_answer_in_their_order) {
  // A row gives the switch, the tool and its raw arguments, then the error's kind and how its
  // message begins. Only the beginning is compared, because a parser's own words may follow.
  struct Case {
    bool web_on;
    WebTool tool;
    std::string arguments;
    message::ToolErrorKind kind;
    std::string starts;
  };
  const std::string off(web_off_text);
  // With the web off, broken arguments still give invalid_args, but an empty query gives
  // permission_denied. That pair fixes the order of the steps. The query of blanks includes a
  // no-break space, which counts as blank too.
  const Case cases[] = {
      // The arguments are read first, then the switch, then the field.
      {false, WebTool::search, "not json", message::ToolErrorKind::invalid_args,
       "failed to parse tool arguments: "},
      {false, WebTool::search, R"({"query": ""})", message::ToolErrorKind::permission_denied, off},
      {false, WebTool::fetch, R"({"url": "https://a"})", message::ToolErrorKind::permission_denied,
       off},
      {true, WebTool::search, R"({"query": " \n\t\u00a0"})", message::ToolErrorKind::invalid_args,
       "Say `query`."},
      {true, WebTool::fetch, R"([""])", message::ToolErrorKind::invalid_args, "Say `url`."},
      {true, WebTool::search, "null", message::ToolErrorKind::invalid_args,
       "failed to parse tool arguments: "},
      // Only http and https addresses go on to the gateway.
      {true, WebTool::fetch, R"({"url": "file:///etc/passwd"})",
       message::ToolErrorKind::invalid_args, std::string(web_fetch_scheme_text)},
      {true, WebTool::fetch, R"({"url": "example.com/page"})", message::ToolErrorKind::invalid_args,
       std::string(web_fetch_scheme_text)},
      {true, WebTool::fetch, R"x({"url": "javascript:alert(1)"})x",
       message::ToolErrorKind::invalid_args, std::string(web_fetch_scheme_text)},
  };
  for (const Case& c : cases) {
    // Set for every row, so no row inherits the switch from the one before it.
    turn_web(c.web_on);
    const auto error = first_poll_error(c.tool, c.arguments);
    EXPECT_EQ(error.kind, c.kind) << c.arguments;
    EXPECT_TRUE(error.message.starts_with(c.starts)) << error.message;
    // Explicitly false, not unset: the same call would fail again in the same way.
    EXPECT_EQ(error.retryable, false) << c.arguments;
    EXPECT_FALSE(error.http_status.has_value());
    // What the model is shown is a single text equal to the message.
    ASSERT_EQ(error.model_output.size(), 1u);
    EXPECT_EQ(std::get<message::Text>(error.model_output[0]).text, error.message);
  }
}

TEST(WebFetch, only_http_and_https_addresses_are_fetched) {
  // The scheme is compared without regard to case, and a host of one letter is enough.
  for (std::string_view address : {"https://example.com/", "HTTP://example.com", "Https://a/b"})
    EXPECT_TRUE(fetchable_address(address)) << address;
  // "https:example.com" fails for want of the slashes, "//example.com" and the empty address for
  // want of a colon.
  for (std::string_view address : {"file:///etc/passwd", "ftp://example.com/", "https:example.com",
                                   "data:text/plain,x", "example.com", "//example.com", ""})
    EXPECT_FALSE(fetchable_address(address)) << address;
}

TEST(GatewayBody, the_arguments_travel_as_a_json_string) {
  // The same body as the one the mock gateway logs for a search, checked here without a server.
  // The arguments are JSON inside a JSON string, hence the escaped quotes.
  EXPECT_EQ(gateway_request_body("exa-web_search_exa", gateway_arguments(WebTool::search, "news")),
            R"({"id":"web","type":"function","function":{"name":"exa-web_search_exa",)"
            R"("arguments":"{\"query\":\"news\",\"objective\":\"news\",\"numResults\":5}"}})");
}

TEST(GatewayAnswer, texts_and_failures_by_status_and_body) {
  struct Case {
    std::uint16_t status;
    std::string body;
    bool ok;
    std::string text;  // the result, or the failure's message
    message::ToolErrorKind kind = message::ToolErrorKind::provider;
  };
  // 300 characters, not bytes, are quoted: the accented letter is one of them.
  const std::string long_body = "\xC3\xA9" + std::string(998, 'a') + "z";
  // An empty content string or list is a success with empty text, while null or a missing content
  // is a failure. In a list, items without a string "text" are skipped. The budget_exceeded type
  // counts at the top level or under "error", and only in lower case. The long body has 1000
  // characters in 1001 bytes; its quote keeps the accented letter and 299 others.
  const Case cases[] = {
      {200, R"({"content": "found"})", true, "found"},
      {200, R"({"content": ""})", true, ""},
      {201, R"({"content": [{"text": "a"}, {"type": "image"}, {"text": 3}, 7, {"text": "b"}]})",
       true, "a\nb"},
      {200, R"({"content": []})", true, ""},
      {200, R"({"content": null})", false, "the gateway's answer had no results"},
      {200, R"({"other": 1})", false, "the gateway's answer had no results"},
      {200, R"(["content"])", false, "the gateway's answer had no results"},
      {200, "plain words", false, "the gateway's answer couldn't be read: "},
      {200, R"({"content": "a"} trailing)", false, "the gateway's answer couldn't be read: "},
      {402, R"({"error": {"type": "budget_exceeded"}})", false,
       "This month's AI credits are used up, so the web can't be searched or read.",
       message::ToolErrorKind::rate_limited},
      {402, R"({"type": "budget_exceeded"})", false,
       "This month's AI credits are used up, so the web can't be searched or read.",
       message::ToolErrorKind::rate_limited},
      {402, R"({"type": "Budget_Exceeded"})", false,
       R"(the gateway answered 402 Payment Required: {"type": "Budget_Exceeded"})"},
      {402, "no credits", false, "the gateway answered 402 Payment Required: no credits"},
      {502, "", false, "the gateway answered 502 Bad Gateway: "},
      {599, "x", false, "the gateway answered 599 <unknown status code>: x"},
      {302, "moved", false, "the gateway answered 302 Found: moved"},
      {500, long_body, false,
       "the gateway answered 500 Internal Server Error: \xC3\xA9" + std::string(299, 'a')},
  };
  for (const Case& c : cases) {
    const auto answer = read_gateway_answer(c.status, nullptr, c.body);
    // ASSERT, since the lines below read either the text or the error and need the right one to be
    // there.
    ASSERT_EQ(answer.has_value(), c.ok) << c.status << " " << c.body;
    if (c.ok) {
      EXPECT_EQ(*answer, c.text);
      continue;
    }
    // A failure with status 200 may end in the parser's own message, so only its beginning is
    // compared; for other statuses the whole message is known.
    if (c.status == 200) {
      EXPECT_TRUE(answer.error().message.starts_with(c.text)) << answer.error().message;
    } else {
      EXPECT_EQ(answer.error().message, c.text);
    }
    EXPECT_EQ(answer.error().kind, c.kind);
    // Only used-up credits are marked as worth another try. The other failures leave the question
    // open: unset, not false.
    EXPECT_EQ(answer.error().retryable, c.kind == message::ToolErrorKind::rate_limited
                                            ? std::optional<bool>(true)
                                            : std::nullopt);
  }
}

// A 64 MiB answer (one text in the content array) reaches the model as the 20,000 characters
// the call asks for, with a note of the rest: never a line the agent's router refuses.
TEST(GatewayAnswer, an_answer_of_64_mib_is_kept_to_the_characters_asked_for) {
  // 64 << 20 is 67,108,864. The text is plain ASCII, so bytes and characters count the same here.
  const std::size_t size = std::size_t{64} << 20;
  std::string body = R"({"content":[{"type":"text","text":")";
  body.append(size, 'w');
  body += R"("}]})";
  const auto answer = read_gateway_answer(200, nullptr, body);
  ASSERT_TRUE(answer.has_value());
  // The note gives the exact rest: 67,108,864 less 20,000 is 67,088,864 characters.
  EXPECT_EQ(*answer, std::string(20000, 'w') + "\n\n[cut here: " + std::to_string(size - 20000) +
                         " more characters left out]");
  // A text below the limit comes back unchanged, with no note.
  EXPECT_EQ(read_gateway_answer(200, nullptr, R"({"content":"short"})").value(), "short");
}

TEST(GatewayAnswer, charset_and_byte_order_mark) {
  // In windows-1252 the single byte E9 is the accented letter; read as UTF-8 it would be
  // malformed. The first check therefore passes only if the label is obeyed.
  const gantry_http::HeaderValue latin{"text/plain; charset=windows-1252", false};
  EXPECT_EQ(read_gateway_answer(200, &latin, "{\"content\": \"caf\xE9\"}").value(), "caf\u00e9");
  // A byte-order mark wins over the label and goes.
  EXPECT_EQ(read_gateway_answer(200, &latin, "\xEF\xBB\xBF{\"content\": \"caf\xC3\xA9\"}").value(),
            "caf\u00e9");
  // Malformed UTF-8 becomes replacement characters.
  EXPECT_EQ(read_gateway_answer(200, nullptr, "{\"content\": \"a\xFF\"}").value(), "a\uFFFD");
}

}  // namespace
