// The verdict on failed model calls: overflow phrases and their exceptions, the waits providers
// ask for (headers, HTTP dates, body markers), the computed wait and the retry budget.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gantry/ecs/turn/retry.h"
#include "turn_test_support.h"

namespace gantry_ecs {
namespace {

using namespace std::chrono_literals;
using gantry_core::serve::FailureKind;
using gantry_core::serve::ServeFailure;
using turn::RetryVerdict;

// 1994-11-06 08:49:37 UTC.
const std::chrono::system_clock::time_point nov_1994{std::chrono::seconds(784111777)};

// Describes a failure by what differs from a plain transient "overloaded" reply. The cases set
// fields by designated initialisers, which must follow the order of declaration, so moving a field
// here breaks them.
struct Failure {
  bool transient = true;
  std::string message = "overloaded";
  std::optional<std::string> code;
  std::optional<std::uint16_t> status;
  FailureKind kind = FailureKind::provider_response;
  std::optional<std::string> body;  // a provider reply with this body
  std::vector<std::pair<std::string, std::string>> headers;

  ServeFailure make() const {
    ServeFailure out;
    out.kind = kind;
    out.retryable = transient;
    out.message = message;
    out.code = code;
    out.http_status = status;
    // A reply is attached only when a body or headers are given. Without either the pointer stays
    // null, which lets a case check that the message alone is searched.
    if (body || !headers.empty()) {
      auto reply = std::make_shared<gantry_core::providers::ProviderResponseError>();
      reply->body = body.value_or("");
      if (!headers.empty()) {
        // The header collection is optional and has to be created before anything is appended. A
        // case with only a body leaves it unset.
        reply->headers.emplace();
        for (const auto& [name, value] : headers)
          reply->headers->append_received(name, value);
      }
      out.provider_response = std::move(reply);
    }
    return out;
  }
};

RetryVerdict retry(std::chrono::nanoseconds wait) {
  return {RetryVerdict::Retry{wait}};
}
RetryVerdict give_up(std::string reason) {
  return {RetryVerdict::GiveUp{std::move(reason)}};
}
const RetryVerdict overflow{RetryVerdict::Overflow{}};
const RetryVerdict permanent{RetryVerdict::Permanent{}};

// Each row gives a failure, the retries already spent and the jitter, and names the single verdict
// expected. Together the rows also fix which source wins when several apply.
TEST(JudgeFailure, verdicts_follow_the_failure_the_budget_and_the_asked_wait) {
  struct Case {
    std::string name;
    Failure failure;
    std::uint32_t retries;
    std::uint32_t jitter;
    RetryVerdict expected;
  };
  // Computed waits start at 2 s and double with each retry spent; jitter takes off that many
  // thousandths. With 3 retries and jitter 249 this is 16 s * 751 / 1000 = 12016 ms. An asked wait
  // replaces the computed one and ignores jitter, and above 60 s it ends the retries. The reason
  // text drops the fraction, so 60000.5 ms reads as 60s. Where a source ends the search without a
  // usable wait, as "soon" or 1e30 do, the computed wait is used.
  const std::vector<Case> cases = {
      {"overflow code comes first", {.code = "context_length_exceeded"}, 0, 0, overflow},
      {"transient 413 is no overflow by its status", {.status = 413}, 0, 0, retry(2s)},
      {"permanent 413 overflows", {.transient = false, .status = 413}, 0, 0, overflow},
      {"throttling prefix excepts the phrase",
       {.transient = false, .message = "THROTTLING error: too many tokens"},
       0,
       0,
       permanent},
      {"rate limit excepts the phrase",
       {.transient = false, .message = "rate limit: maximum context length"},
       0,
       0,
       permanent},
      {"phrase alone overflows",
       {.transient = false, .message = "This model's Maximum Context Length is 8192"},
       0,
       0,
       overflow},
      {"input token count needs its partner",
       {.transient = false, .message = "input token count is 9000"},
       0,
       0,
       permanent},
      {"input token count with its partner",
       {.transient = false, .message = "input token count 9000 exceeds the maximum of 8000"},
       0,
       0,
       overflow},
      {"the body overflows when the message does not",
       {.transient = false, .message = "bad request", .body = "Prompt is too long"},
       0,
       0,
       overflow},
      {"an excepted message leaves the body its say",
       {.transient = false,
        .message = "too many requests: prompt too long",
        .body = "exceeds the context window"},
       0,
       0,
       overflow},
      {"cancelled is permanent", {.kind = FailureKind::cancelled}, 0, 0, permanent},
      {"cancelled is permanent past the budget", {.kind = FailureKind::cancelled}, 4, 0, permanent},
      {"third retry spent still retries, at most 16 s", {}, 3, 0, retry(16s)},
      {"jitter takes up to a quarter off", {}, 3, 249, retry(12016ms)},
      {"first retry with jitter", {}, 0, 249, retry(1502ms)},
      {"four retries spent give up", {}, 4, 0, give_up("it failed 5 times in a row")},
      {"retry-after-ms wins over the other sources",
       {.body = "try again in 20s", .headers = {{"Retry-After-Ms", "1500"}, {"retry-after", "30"}}},
       0,
       0,
       retry(1500ms)},
      {"retry-after of 60 s is honoured", {.headers = {{"retry-after", " 60 "}}}, 0, 0, retry(60s)},
      {"retry-after of 61 s is too long",
       {.headers = {{"retry-after", "61"}}},
       0,
       0,
       give_up("the provider asks to wait 61s before the next call")},
      {"retry-after-ms past 60 s by a fraction",
       {.headers = {{"retry-after-ms", "60000.5"}}},
       0,
       0,
       give_up("the provider asks to wait 60s before the next call")},
      {"a negative asked wait is none", {.headers = {{"retry-after-ms", "-5"}}}, 0, 0, retry(0s)},
      // 2^-30 s and 2^-31 s: 0.93 and 0.47 ns, exactly.
      {"a wait rounds to the nearest nanosecond, up",
       {.headers = {{"retry-after", "0.000000000931322574615478515625"}}},
       0,
       0,
       retry(1ns)},
      {"a wait rounds to the nearest nanosecond, down",
       {.headers = {{"retry-after", "0.0000000004656612873077392578125"}}},
       0,
       0,
       retry(0ns)},
      {"a wait's nanoseconds carry into its seconds",
       {.headers = {{"retry-after", "1.9999999999"}}},
       0,
       0,
       retry(2s)},
      {"a word in retry-after skips the body",
       {.body = "try again in 2s", .headers = {{"retry-after", "soon"}}},
       0,
       10,
       retry(1980ms)},
      {"an unreadable retry-after-ms passes on",
       {.headers = {{"retry-after-ms", "later"}, {"retry-after", "7"}}},
       0,
       0,
       retry(7s)},
      {"a huge retry-after-ms ends the search",
       {.body = "try again in 3s", .headers = {{"retry-after-ms", "1e30"}}},
       0,
       0,
       retry(2s)},
      {"a past date asks for no wait",
       {.headers = {{"retry-after", "Sat, 05 Nov 1994 08:49:37 GMT"}}},
       0,
       0,
       retry(0s)},
      {"a date ahead asks for the time until it",
       {.headers = {{"retry-after", "Sun, 06 Nov 1994 08:50:07 GMT"}}},
       0,
       0,
       retry(30s)},
      {"retry-delay key in any case",
       {.body = R"({"error":{"details":[{"RetryDelay": "45s"}]}})"},
       0,
       0,
       retry(45s)},
      {"marker in the message without a provider reply",
       {.message = "Rate limited. Try again in 250ms."},
       0,
       0,
       retry(250ms)},
      {"marker with fraction and full stop",
       {.body = "please try again in 1.5s."},
       0,
       0,
       retry(1500ms)},
      {"marker asking too long gives up",
       {.body = "try again in 90s"},
       0,
       0,
       give_up("the provider asks to wait 90s before the next call")},
      {"marker with a spelled unit asks nothing",
       {.body = "try again in 20 seconds"},
       1,
       0,
       retry(4s)},
  };
  // The clock is passed in as a fixed time, so rows with dates give the same wait on each run:
  // 08:50:07 less 08:49:37 is 30 s, and a date one day earlier gives 0.
  for (const Case& c : cases) {
    EXPECT_EQ(turn::judge_failure(c.failure.make(), c.retries, nov_1994, c.jitter), c.expected)
        << c.name;
  }
}

// Covers the long form with a four-digit year, the form with a full weekday and two-digit year,
// and the one that pads the day with a space. All must give the same instant, with 94 read as
// 1994.
TEST(JudgeFailure, the_three_http_date_forms_name_one_instant) {
  for (const std::string_view text :
       {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
        "Sun Nov  6 08:49:37 1994"}) {
    EXPECT_EQ(turn::parse_http_date(text), nov_1994) << text;
  }
  // Rejected in turn: a day November does not have, hour 24, a date without weekday and time, a
  // zone other than GMT, a misspelt weekday and an empty string.
  for (const std::string_view text :
       {"Sun, 31 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 24:49:37 GMT", "06 Nov 1994",
        "Sun, 06 Nov 1994 08:49:37 UTC", "Sonday, 06-Nov-94 08:49:37 GMT", ""}) {
    EXPECT_EQ(turn::parse_http_date(text), std::nullopt) << text;
  }
  // Dates the clock cannot hold saturate instead of overflowing.
  EXPECT_EQ(turn::parse_http_date("Fri, 31 Dec 9999 23:59:59 GMT"),
            std::chrono::system_clock::time_point::max());
  EXPECT_EQ(turn::parse_http_date("Mon, 01 Jan 0001 00:00:00 GMT"),
            std::chrono::system_clock::time_point::min());
  // Carries the saturated date on into the wait. Subtracting the current time from it must still
  // give a large number of seconds, above the 60 s limit, and not wrap round.
  const Failure far_date{.headers = {{"retry-after", "Fri, 31 Dec 9999 23:59:59 GMT"}}};
  const auto far = turn::asked_wait(far_date.make(), nov_1994);
  ASSERT_TRUE(far);
  EXPECT_GT(far->seconds, 60u);
}

// Checks the bounds of the computed wait with drawn jitter for each retry count within the budget.
TEST(JudgeFailure, computed_waits_stay_between_three_quarters_and_the_base) {
  for (std::uint32_t retries = 0; retries < 4; ++retries) {
    // Shifting by the retries gives bases of 2, 4, 8 and 16 s.
    const auto base = std::chrono::nanoseconds(2s) * (1 << retries);
    for (int draw = 0; draw < 200; ++draw) {
      const std::uint32_t jitter = turn::draw_jitter();
      ASSERT_LT(jitter, 250u);
      const auto wait = turn::computed_wait(retries, jitter);
      EXPECT_LE(wait, base);
      // Strictly greater, because jitter stops at 249: the shortest first wait is 2 s * 751 / 1000
      // = 1502 ms, just above the 1500 ms of three quarters.
      EXPECT_GT(wait, base * 3 / 4);
    }
  }
}

// Adds to the turn world a way to place model calls that have already failed, so that
// judge_failures can run on them without any provider.
struct JudgeSystem : testing::TurnWorld {
  ecs::Entity failed_call(std::optional<ecs::Entity> turn, Failure failure) {
    auto call = world().spawn(turn::ModelRequest{}, stage::Outcome::failure(failure.make()));
    // The link to a turn is the only difference between a turn's call and a side call.
    if (turn) call.insert(agent::CallOf{*turn});
    return call.id();
  }
};

// Places four entities with outcomes, of which only the two failed model calls may receive a
// verdict.
TEST_F(JudgeSystem, retries_are_read_from_the_turn_and_side_calls_never_give_up) {
  const ecs::Entity agent = spawn_agent();
  const ecs::Entity turn = start_turn(agent);
  // Uses up the budget on the turn, where the count is kept; the call entity has no count of its
  // own.
  world().get_mut<turn::Recovery>(turn)->retries = 4;
  const ecs::Entity spent = failed_call(turn, {});
  // Has no turn and therefore no retries to read, so it is judged as a first failure and the 3 s
  // asked for are granted.
  const ecs::Entity side = failed_call(std::nullopt, {.headers = {{"retry-after", "3"}}});
  const ecs::Entity replied =
      world().spawn(turn::ModelRequest{}, stage::Outcome::completion(reply({text("hi")}))).id();
  // Failed like the others but without a ModelRequest, so the system must pass it over.
  const ecs::Entity not_a_model_call =
      world().spawn(stage::Outcome::failure(Failure{}.make())).id();

  run(&turn::judge_failures);

  EXPECT_EQ(*world().get<RetryVerdict>(spent), give_up("it failed 5 times in a row"));
  EXPECT_EQ(*world().get<RetryVerdict>(side), retry(3s));
  EXPECT_FALSE(world().has<RetryVerdict>(replied));
  EXPECT_FALSE(world().has<RetryVerdict>(not_a_model_call));

  // Judged once: a later run leaves a changed verdict alone.
  world().insert(side, RetryVerdict{RetryVerdict::Permanent{}});
  // Judging the side call anew would give retry(3s) again, so the permanent verdict still standing
  // shows that it was skipped.
  run(&turn::judge_failures);
  EXPECT_EQ(*world().get<RetryVerdict>(side), permanent);
}

}  // namespace
}  // namespace gantry_ecs
