// Completion errors: display texts, kind names, the transient flag of the error record, the
// reply-head additions, and the classification of provider error replies.
#include <gtest/gtest.h>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/error_fields.h"

namespace gantry_core::completion {
namespace {

using providers::ProviderResponseError;
using HttpError = gantry_http::HttpError;

// An HTTP failure that carries a status but no provider reply. It is judged apart from
// provider(reply(status)), which keeps the reply's body and facts.
CompletionError http_status(std::uint16_t status, std::string message = "") {
  return CompletionError::from_http(HttpError::StatusWithMessage{{}, std::move(message), status});
}

// A status of 0 stands for a reply whose status is not known: the error record then has no HTTP
// status, and with_status_code may fill it in.
ProviderResponseError reply(std::uint16_t status, std::string body = "busy") {
  ProviderResponseError r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

CompletionError provider(ProviderResponseError r) {
  return CompletionError::ProviderResponseError{std::move(r)};
}

TEST(CompletionErrors, display_texts_and_kind_names) {
  // A Recorded error shows the message and kind of its stored record as they are, with no prefix
  // added, so the row below expects "recorded message" and "timeout".
  auto record = std::make_shared<serve::ServeFailure>();
  record->kind = serve::FailureKind::timeout;
  record->message = "recorded message";
  ProviderResponseError full = reply(429, "slow down");
  full.provider_request_id = "req-1";
  full.route = "eu";
  // Several error types share a kind name: an incomplete reply and a dimension mismatch are both
  // "response", and the authentication and cached-content errors are both "provider_response".
  // Those last two print the reply's body without its status. Durations are printed in seconds, so
  // 300 s gives "300s" and 1500 ms gives "1.5s".
  const std::tuple<CompletionError, std::string_view, std::string_view> cases[] = {
      {http_status(503, "nope"),
       "HttpError: Invalid status code 503 Service Unavailable with message: nope", "http"},
      {CompletionError::from_http(HttpError::StreamEnded{}), "HttpError: Stream ended", "http"},
      {CompletionError::from_json(json::Error{"expected value", 1, 2}),
       "JsonError: expected value at line 1 column 2", "json"},
      {CompletionError::UrlError{"relative URL without a base"},
       "UrlError: relative URL without a base", "url"},
      {CompletionError::request_error("bad"), "RequestError: bad", "request"},
      {CompletionError::response_error("odd"), "ResponseError: odd", "response"},
      {CompletionError::ProviderError{"down"}, "ProviderError: down", "provider"},
      {provider(full), "ProviderResponseError: status 429: slow down (request id: req-1) [eu]",
       "provider_response"},
      {CompletionError::InvalidAuthentication{reply(0, "bad key")},
       "invalid authentication: bad key", "provider_response"},
      {CompletionError::CachedContentExpired{reply(404, "gone"), "cache/1"},
       "cached content `cache/1` is expired or was deleted: gone", "provider_response"},
      {CompletionError::EmbeddingDimensionMismatch{"openai", 256, 1024},
       "openai embedding response returned 256-dimension vectors, but the model was created with "
       "1024 dimensions; this provider does not resize embeddings",
       "response"},
      {CompletionError::Recorded{record}, "recorded message", "timeout"},
      {CompletionError::IncompleteReply{},
       "ResponseError: the reply ended before the provider ended it", "response"},
      {CompletionError::TimeoutError{std::chrono::seconds(300)},
       "TimeoutError: the streamed reply sent nothing for 300s", "timeout"},
      {CompletionError::TimeoutError{std::chrono::milliseconds(1500)},
       "TimeoutError: the streamed reply sent nothing for 1.5s", "timeout"},
      {CompletionError::UnsupportedOption{
           {"anthropic", "claude", "Anthropic has no seed parameter", "seed"}},
       "RequestError: `seed` is not supported by anthropic model `claude`: Anthropic has no seed "
       "parameter",
       "request"},
  };
  for (const auto& [error, text, kind] : cases) {
    EXPECT_EQ(error.text(), text);
    EXPECT_EQ(error.kind_name(), kind) << text;
    // The record must carry the same text as the error, so both are held to one expected string.
    EXPECT_EQ(to_error_record(error).message, text);
  }
}

TEST(CompletionErrors, the_transient_flag) {
  // Pairs a status with a code, so that the rows can show which of the two decides: 404 with
  // "rate_limit_error" is not transient, while 200 with "overloaded_error" is.
  auto with_code = [](std::uint16_t status, std::string code) {
    ProviderResponseError r = reply(status);
    r.code = std::move(code);
    return r;
  };
  // A refusal is final even when it comes with status 429.
  ProviderResponseError refused = reply(429);
  refused.refusal = true;
  // With no status and a word that is not known, nothing speaks for a retry, so the flag is false.
  // The copy below differs only in its explicit `transient` mark, which turns the result to true.
  ProviderResponseError unknown_word = with_code(0, "strange");
  ProviderResponseError judged_transient = unknown_word;
  judged_transient.transient = true;
  // Among the bare statuses 408, 425 and 503 are transient and 499 is not. With status 0 the JSON
  // body is read instead: "overloaded_error" gives true, "insufficient_quota" false, and a body
  // that is not JSON false. An authentication error stays permanent even with a 503, and a timeout
  // can be marked as not transient when it is built.
  const std::pair<CompletionError, bool> cases[] = {
      {provider(with_code(200, "overloaded_error")), true},  // 2xx counts as no status
      {provider(refused), false},
      {provider(with_code(404, "rate_limit_error")), false},  // a status decides alone
      {provider(reply(503)), true},
      {provider(reply(408)), true},
      {provider(reply(425)), true},
      {provider(reply(499)), false},
      {provider(reply(0, R"({"error":{"type":"overloaded_error","message":"x"}})")), true},
      {provider(reply(0, R"({"error":{"code":"insufficient_quota"}})")), false},
      {provider(reply(0, "not json")), false},
      {provider(unknown_word), false},
      {provider(judged_transient), true},
      {CompletionError::InvalidAuthentication{reply(503)}, false},
      {http_status(503), true},
      {http_status(404), false},
      {CompletionError::from_http(HttpError::StreamEnded{}), true},
      {CompletionError::from_http(HttpError::client_message("reset")), true},
      {CompletionError::from_http(HttpError::Protocol{"dns"}), false},
      {CompletionError::from_http(HttpError::InvalidContentType{}), false},
      {CompletionError::IncompleteReply{}, true},
      {CompletionError::TimeoutError{std::chrono::seconds(1)}, true},
      {CompletionError::TimeoutError{std::chrono::seconds(1), /*transient=*/false}, false},
      {CompletionError::response_error("x"), false},
  };
  for (const auto& [error, transient] : cases) {
    EXPECT_EQ(to_error_record(error).retryable, transient) << error.text();
  }
}

TEST(CompletionErrors, the_record_carries_the_provider_facts_and_causes) {
  // Neither a status nor a code is set on the reply, so the code expected below can only come from
  // parsing the body.
  ProviderResponseError r = reply(0, R"({"error":{"type":"rate_limit_error"}})");
  r.provider_request_id = "req-9";
  r.refusal = false;
  serve::ServeFailure record = to_error_record(provider(r));
  EXPECT_EQ(record.kind, serve::FailureKind::provider_response);
  EXPECT_FALSE(record.http_status);
  EXPECT_EQ(record.request_id, "req-9");
  EXPECT_EQ(record.code, "rate_limit_error");
  ASSERT_TRUE(record.provider_response);
  // The pointed-to replies are compared, not the pointers, so each field that takes part in
  // equality has to survive.
  EXPECT_EQ(*record.provider_response, r);

  // The note holds the parser's own message and position without the "JsonError:" prefix that the
  // display text has.
  auto json = to_error_record(CompletionError::from_json(json::Error{"trailing characters", 3, 4}));
  ASSERT_FALSE(json.notes.empty());
  EXPECT_EQ(json.notes[0], "trailing characters at line 3 column 4");
  // The notes run from the outer message to the innermost cause. An error that has no causes, as
  // in the last check, leaves the list empty instead of repeating its message.
  auto request = to_error_record(CompletionError::request_error("outer", {"middle", "inner"}));
  EXPECT_EQ(request.notes, (std::vector<std::string>{"outer", "middle", "inner"}));
  EXPECT_TRUE(to_error_record(CompletionError::response_error("x")).notes.empty());
}

TEST(CompletionErrors, reply_head_facts_fill_only_what_is_missing) {
  // Dereferences the provider reply, so it suits only errors that hold one. The HTTP error below
  // is therefore compared by its text.
  auto status_of = [](const CompletionError& e) { return e.provider_reply()->status; };
  // A known status is kept, so 429 stays although 503 is offered. Status 0 counts as missing and
  // becomes 503.
  EXPECT_EQ(status_of(with_status_code(provider(reply(429)), 503)), 429);
  EXPECT_EQ(status_of(with_status_code(provider(reply(0)), 503)), 503);
  // An error without a reply has nowhere to put the status and keeps its text.
  auto http = CompletionError::from_http(HttpError::Protocol{"x"});
  EXPECT_EQ(with_status_code(http, 503).text(), http.text());

  // The request id follows the same rule: the one already in the reply wins, and "second" is used
  // only where there was none.
  ProviderResponseError known = reply(0);
  known.provider_request_id = "first";
  EXPECT_EQ(with_call_context(provider(known), "second").provider_reply()->provider_request_id,
            "first");
  EXPECT_EQ(with_call_context(provider(reply(0)), "second").provider_reply()->provider_request_id,
            "second");
  gantry_http::HeaderMap headers;
  headers.append_received("retry-after", "2");
  EXPECT_EQ(map_transport_error(provider(reply(0)), headers).provider_reply()->headers, headers);

  // A recorded failure keeps its facts in two places, the record and the provider reply inside it.
  // Adding status 529 must reach both, and the request id and code are lifted from the reply into
  // the record.
  auto failure = std::make_shared<serve::ServeFailure>();
  ProviderResponseError inner = reply(0);
  inner.provider_request_id = "rid";
  inner.code = "overloaded";
  failure->provider_response = std::make_shared<ProviderResponseError>(inner);
  auto recorded = with_status_code(CompletionError::Recorded{failure}, 529);
  // This reference points into `recorded`, which has to stay alive for the checks that follow.
  const auto& record = *recorded.get<CompletionError::Recorded>()->record;
  EXPECT_EQ(record.http_status, 529);
  EXPECT_EQ(record.provider_response->status, 529);
  EXPECT_EQ(record.request_id, "rid");
  EXPECT_EQ(record.code, "overloaded");
  EXPECT_FALSE(failure->http_status);  // the original record is shared, not changed
  // Turning a Recorded error into a record gives back the stored one and derives nothing anew.
  EXPECT_EQ(to_error_record(recorded), record);
}

TEST(ProviderErrors, finds_and_classifies_every_shape) {
  using providers::ErrorClass;
  // `number` and `word` are what the search reads from the reply, and `judged` is the class they
  // give together. `nested` tells whether the error sat under an "error" member or the reply
  // itself was the error.
  struct Case {
    std::string_view reply;
    std::optional<std::int64_t> number;
    std::optional<std::string> word;
    bool nested;
    ErrorClass judged;
  };
  // A fractional number such as 400.0 is not taken as a code. The outer "status":429 beside a
  // nested error is ignored, so the quota word alone makes that row permanent. In an array,
  // elements without an error are skipped. A number outside the HTTP range, such as -5, leaves the
  // decision to the word.
  const Case cases[] = {
      {R"({"type":"error","error":{"type":"overloaded_error","message":"x"}})",
       {},
       "overloaded_error",
       true,
       ErrorClass::transient},
      {R"({"error":{"code":429,"status":"RESOURCE_EXHAUSTED"}})", 429, "RESOURCE_EXHAUSTED", true,
       ErrorClass::transient},
      {R"({"error":{"code":"insufficient_quota","type":"insufficient_quota"},"status":429})",
       {},
       "insufficient_quota",
       true,
       ErrorClass::permanent},
      {R"({"error":{"code":400.0}})", {}, {}, true, ErrorClass::unknown},
      {R"({"error":"","type":"error","code":"c"})", {}, "c", false, ErrorClass::unknown},
      {R"({"error":"upstream failed"})", {}, {}, true, ErrorClass::unknown},
      {R"([{"a":1},{"error":{"type":"api_error"}}])", {}, "api_error", true, ErrorClass::transient},
      {R"({"error":{"type":"serviceUNAVAILABLEexception"}})",
       {},
       "serviceUNAVAILABLEexception",
       true,
       ErrorClass::transient},
      {R"({"message":"m","code":503})", 503, {}, false, ErrorClass::transient},
      {R"({"response":{"error":{"code":"x","status":404}}})", 404, "x", true,
       ErrorClass::permanent},
      {R"({"error":{"code":-5,"type":"aborted"}})", -5, "aborted", true, ErrorClass::transient},
  };
  for (const auto& c : cases) {
    auto value = json::Value::parse(c.reply);
    auto fields = providers::find_error_object(value);
    // The fields are dereferenced below, so a row that finds nothing must end the test here.
    ASSERT_TRUE(fields) << c.reply;
    EXPECT_EQ(fields->number, c.number) << c.reply;
    EXPECT_EQ(fields->word, c.word) << c.reply;
    EXPECT_EQ(fields->nested, c.nested) << c.reply;
    // The view points into `fields`, which therefore has to outlive the call below.
    auto word = fields->word ? std::optional<std::string_view>(*fields->word) : std::nullopt;
    EXPECT_EQ(providers::classify_provider_error(fields->number, word), c.judged) << c.reply;
  }
  // An empty "error" string does not count as an error by itself. The similar row in the table is
  // accepted because it also has a code.
  EXPECT_FALSE(providers::find_error_object(json::Value::parse(R"({"error":"","type":"x"})")));
  EXPECT_FALSE(providers::find_error_object(json::Value::parse("[]")));
  EXPECT_FALSE(providers::read_error_fields(json::Value::parse(R"({"error":{}})")));
  // Without a word the number decides alone: 500 is transient, 404 permanent, and 399 lies just
  // below the error statuses and stays unknown.
  EXPECT_EQ(providers::classify_provider_error(500, std::nullopt), ErrorClass::transient);
  EXPECT_EQ(providers::classify_provider_error(404, std::nullopt), ErrorClass::permanent);
  EXPECT_EQ(providers::classify_provider_error(399, std::nullopt), ErrorClass::unknown);
  EXPECT_EQ(providers::known_wire_shapes(), "openai, anthropic, gemini");
}

}  // namespace
}  // namespace gantry_core::completion
