// OpenRouter's list: the elements as model rows, the request's outcomes, the cache file and the
// ten-minute throttle on an injected clock.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent/account/models.h"
#include "agent/jobs/openrouter.h"
#include "fake_http.h"
#include "scoped_env.h"

namespace corvella::agent::jobs {
namespace {

using harness::ModelEntry;

// Text that isn't JSON fails the test through the expectation, then goes on as a default value, so
// an unset result is never read.
std::optional<ModelEntry> element(const char* text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return deserialize_openrouter_model(value.value_or(json::Value()));
}

// Builds an expected row. Whatever isn't set here keeps ModelEntry's default, so comparing it with
// a parsed row also shows that a refused member left no trace.
ModelEntry row(std::string id, std::string name, std::string maker = "") {
  ModelEntry entry;
  entry.harness = 1;
  entry.id = std::move(id);
  entry.name = std::move(name);
  entry.maker = std::move(maker);
  return entry;
}

// An element is offered only when its supported_parameters is an array holding "tools" and its id
// is a string with something left after trimming. Other shapes give no row instead of throwing.
TEST(OpenRouterElements, only_elements_that_call_tools_with_an_id_are_offered) {
  struct Case {
    const char* text;
    bool offered;
  };
  // The id is trimmed before its ending is looked at: "  a/b:batch  " is refused in spite of the
  // spaces after it, while "a/b:batched" is offered because ":batch" isn't its end.
  const Case cases[] = {
      {R"({"id":"a/b","supported_parameters":["tools"]})", true},
      {R"({"id":"a/b","supported_parameters":["tool_choice","temperature"]})", false},
      {R"({"id":"a/b","supported_parameters":[]})", false},
      {R"({"id":"a/b","supported_parameters":"tools"})", false},
      {R"({"id":"a/b"})", false},
      {R"({"id":"  a/b:batch  ","supported_parameters":["tools"]})", false},
      {R"({"id":"a/b:batched","supported_parameters":["tools"]})", true},
      {R"({"id":"   ","supported_parameters":["tools"]})", false},
      {R"({"id":7,"supported_parameters":["tools"]})", false},
      {R"(["tools"])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(element(c.text).has_value(), c.offered);
  }
}

TEST(OpenRouterElements, names_windows_prices_images_and_efforts) {
  struct Case {
    const char* members;
    ModelEntry expected;
  };
  // Takes the entry by value, so each case changes its own copy and `plain` stays as it is for the
  // next.
  auto with = [](ModelEntry entry, auto change) {
    change(entry);
    return entry;
  };
  // The row left when an optional member can't be used: the name falls back to the id, and the
  // element is still offered.
  const ModelEntry plain = row("a/b", "a/b");
  // A name splits at its first ": ", so "A: B: C" gives maker "A" and name "B: C". A window of
  // 5000000000 is held to 4294967295, the most 32 bits can hold. A prompt price must be a string
  // with a finite number not below zero, and is scaled by a million: "0.000003" becomes 3.0.
  const Case cases[] = {
      {R"json("name":"Acme: Model X (beta)")json", row("a/b", "Model X (beta)", "Acme")},
      {R"("name":"Acme Model")", row("a/b", "Acme Model")},
      {R"("name":"A: B: C")", row("a/b", "B: C", "A")},
      {R"("name":7)", plain},
      {R"("context_length":5000000000)", with(plain, [](auto& e) { e.window = 4294967295u; })},
      {R"("context_length":200000)", with(plain, [](auto& e) { e.window = 200000u; })},
      {R"("context_length":-1)", plain},
      {R"("context_length":1.5)", plain},
      {R"("context_length":"8")", plain},
      {R"("pricing":{"prompt":"0.000003"})", with(plain, [](auto& e) { e.price = 3.0; })},
      {R"("pricing":{"prompt":"0"})", with(plain, [](auto& e) { e.price = 0.0; })},
      {R"("pricing":{"prompt":"-0.1"})", plain},
      {R"("pricing":{"prompt":"free"})", plain},
      {R"("pricing":{"prompt":"inf"})", plain},
      {R"("pricing":{"prompt":0.000003})", plain},
      {R"("architecture":{"input_modalities":["text","image"]})",
       with(plain, [](auto& e) { e.images = true; })},
      {R"("architecture":{"input_modalities":"image"})", plain},
      {R"("reasoning":{"supported_efforts":["high",3,"low","turbo","low"]})",
       with(plain,
            [](auto& e) {
              // From "high", 3, "low", "turbo", "low": the number and the unknown word are
              // dropped, the repeat counts once, and low comes before high whatever the list's
              // order.
              e.efforts = {"low", "high"};
            })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    // Each case's member is spliced in after the two required ones. The id is padded with spaces
    // while the expected rows hold "a/b", so every case also checks the trimming.
    const std::string text =
        std::string(R"({"id":" a/b ","supported_parameters":["tools"],)") + c.members + "}";
    EXPECT_EQ(element(text.c_str()), c.expected);
  }
}

// The order comes from the known efforts and not from the input: xhigh, minimal, medium comes back
// as minimal, medium, xhigh. "none" isn't kept, so alone it leaves an empty list.
TEST(OpenRouterElements, efforts_take_the_fixed_order) {
  EXPECT_EQ(normalize_efforts({"xhigh", "minimal", "medium"}),
            (std::vector<std::string>{"minimal", "medium", "xhigh"}));
  EXPECT_EQ(normalize_efforts({"max"}), (std::vector<std::string>{"max"}));
  EXPECT_TRUE(normalize_efforts({"none"}).empty());
}

// A file that is missing reads as empty text, so a comparison with what should have been written
// fails without a throw.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the refresh without threads or waiting: the starter only queues the folder, run_next() does
// the job on the test's own thread, and time moves only when a test changes `now`.
class OpenRouterRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    account::reset_models_cache_for_tests();
    // Reads `now` at each call, so a test moves the time by changing the member alone.
    set_openrouter_clock([this] { return now; });
    // Answering true says that the job started, so the refresh counts as running until run_next()
    // has done the work.
    set_models_job_starter([this](std::filesystem::path folder) {
      folders.push_back(std::move(folder));
      return true;
    });
    // The folder isn't made again here: the refresh has to create it before it writes the list.
    std::filesystem::remove_all(folder);
  }
  void TearDown() override {
    // Both hooks hold `this`, so they must go before the fixture does.
    set_openrouter_clock({});
    set_models_job_starter({});
    account::reset_models_cache_for_tests();
    std::filesystem::remove_all(folder);
  }
  // The entry leaves the queue before the job runs, so a refresh that throws doesn't stay queued.
  // The path is copied first because erasing ends the reference to the front.
  void run_next() {
    ASSERT_FALSE(folders.empty());
    auto next = folders.front();
    folders.erase(folders.begin());
    refresh_openrouter_models(next);
  }

  // Ends in a slash while `list_url` has a single one before "api": the base must lose its own
  // before the path is added.
  test_support::ScopedEnv env{"CORVELLA_OPENROUTER_URL", "http://127.0.0.1:7/"};
  const std::string list_url = "http://127.0.0.1:7/api/v1/models";
  testing::FakeHttpInstalled fake;
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("openrouter-refresh-" + std::to_string(::getpid()));
  // Starts at one hour so that a test can turn the clock back by an hour and still be above zero.
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  std::vector<std::filesystem::path> folders;
};

TEST_F(OpenRouterRefresh, a_list_is_kept_written_and_not_fetched_again_for_ten_minutes) {
  // The second element names no tools, so just one row is expected from the two.
  fake.http->answer(list_url, {200, R"({"data":[{"id":"z/glm","name":"Z.ai: GLM",)"
                                    R"("supported_parameters":["tools"]},{"id":"x"}]})"});
  openrouter_refresh_models(folder);
  openrouter_refresh_models(folder);  // one at a time
  ASSERT_EQ(folders.size(), 1u);
  run_next();
  EXPECT_FALSE(account::models_refreshing());
  // The exchange reads the flag and clears it in one step.
  EXPECT_TRUE(account::models_changed().exchange(false));
  const auto cached = account::load_models_cache(folder);
  EXPECT_EQ(cached.models, (std::vector<ModelEntry>{row("z/glm", "GLM", "Z.ai")}));
  EXPECT_EQ(read_file(folder / "models.json"), account::write_models_json(cached.models));
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

  // One second short of the ten minutes.
  now += std::chrono::seconds(599);
  openrouter_refresh_models(folder);
  EXPECT_TRUE(folders.empty());
  now -= std::chrono::hours(1);  // a clock that reads earlier counts as fresh
  openrouter_refresh_models(folder);
  EXPECT_TRUE(folders.empty());
  // 599 s less 3600 s plus 3601 s is 600 s after the fetch: at exactly ten minutes the list is due
  // again.
  now += std::chrono::hours(1) + std::chrono::seconds(1);
  openrouter_refresh_models(folder);
  EXPECT_EQ(folders.size(), 1u);
}

TEST_F(OpenRouterRefresh, a_failure_keeps_the_list_and_the_file_and_retries_at_once) {
  fake.http->answer(list_url, {200, R"({"data":[{"id":"a","supported_parameters":["tools"]}]})"});
  openrouter_refresh_models(folder);
  run_next();
  const std::string written = read_file(folder / "models.json");
  // Puts the good fetch out of the throttle's reach. The clock then stands still through the
  // cases, so a failure that counted as a fetch would leave the next run_next() with nothing
  // queued.
  now += std::chrono::minutes(11);

  struct Case {
    testing::Scripted answer;
    std::string error;
  };
  // The oversized body is one byte past the limit and all spaces, so the length must be reported
  // before any parsing could complain.
  const Case cases[] = {
      {{429, "slow down"}, "OpenRouter answered 429 Too Many Requests"},
      {{599, ""}, "OpenRouter answered 599 <unknown status code>"},
      {{200, "{"}, "EOF while parsing an object at line 1 column 1"},
      {{200, std::string(openrouter_body_limit + 1, ' ')}, "the answer is longer than 32 MiB"},
      // Never sent: told as a sentence, not in the client's words.
      {{0, "", true}, "no connection."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    fake.http->answer(list_url, c.answer);
    openrouter_refresh_models(folder);
    run_next();
    account::ModelsCache cache;
    // Copied out, so that the checks run after the callback has returned.
    account::with_models_cache([&](account::ModelsCache& kept) { cache = kept; });
    EXPECT_EQ(cache.error, c.error);
    ASSERT_TRUE(cache.models);
    EXPECT_EQ(cache.models->size(), 1u);
    EXPECT_EQ(read_file(folder / "models.json"), written);
  }
}

// The clock doesn't move between the two fetches: a failure doesn't hold back the next. An answer
// without "data" is a success with no rows, so "[]" is written and the earlier failure leaves the
// status.
TEST_F(OpenRouterRefresh, without_a_list_the_failure_is_the_status_and_no_data_is_an_empty_list) {
  fake.http->answer(list_url, {429, ""});
  openrouter_refresh_models(folder);
  run_next();
  EXPECT_EQ(account::load_models_cache(folder).status,
            "The model list couldn't be loaded: OpenRouter answered 429 Too Many Requests");

  fake.http->answer(list_url, {200, R"({"models":[]})"});
  openrouter_refresh_models(folder);
  run_next();
  EXPECT_EQ(read_file(folder / "models.json"), "[]");
  EXPECT_EQ(account::load_models_cache(folder).status, "Loading OpenRouter's models\u2026");
}

TEST_F(OpenRouterRefresh, a_list_that_cannot_be_fetched_for_want_of_a_connection_says_so) {
  fake.http->answer(list_url, {0, "", true});
  openrouter_refresh_models(folder);
  run_next();
  EXPECT_EQ(account::load_models_cache(folder).status,
            "The model list couldn't be loaded: no connection.");
}

// The throw passes through the refresh to its caller, yet the running mark is cleared and the
// change is announced on the way out.
TEST_F(OpenRouterRefresh, a_refresh_that_throws_frees_the_mark_and_a_thread_that_cannot_start) {
  fake.http->answer(list_url, {0, "", false, true});
  openrouter_refresh_models(folder);
  EXPECT_THROW(run_next(), std::runtime_error);
  EXPECT_FALSE(account::models_refreshing());
  EXPECT_TRUE(account::models_changed().exchange(false));

  // A starter that answers false has no job to clear the mark later, so the request must clear it
  // itself, or every later refresh would be turned away.
  set_models_job_starter([](std::filesystem::path) { return false; });
  openrouter_refresh_models(folder);
  EXPECT_FALSE(account::models_refreshing());
}

// All slashes at the end are cut, not just one. The inner block ends the first setting before the
// second unsets the variable, so the two never overlap.
TEST(OpenRouterHost, the_setting_or_openrouter_itself) {
  {
    test_support::ScopedEnv env("CORVELLA_OPENROUTER_URL", "http://127.0.0.1:3//");
    EXPECT_EQ(openrouter_base_url(), "http://127.0.0.1:3");
  }
  test_support::ScopedEnv env("CORVELLA_OPENROUTER_URL", std::nullopt);
  EXPECT_EQ(openrouter_base_url(), "https://openrouter.ai");
}

}  // namespace
}  // namespace corvella::agent::jobs
