// A history lowered for one wire and model, continued: the connection's lowering cache, and the
// preparation of a request with the lowered history, its system markers and options (see
// lowering_tests.cpp for the lowering itself).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gantry/core/completion/canonical.h"
#include "gantry/core/driver/history/lowering.h"
#include "gantry/core/driver/history/prepare.h"
#include "gantry/core/events.h"
#include "lowering_builders.h"
#include "lowering_support.h"

namespace gantry_core::completion::history {
namespace {

namespace msg = message;
using msg::Message;
using testing::call;
using testing::elsewhere;
using testing::first_text;
using testing::lower;
using testing::origin_of;
using testing::reply;
using testing::reply_parts;
using testing::result;
using testing::system;
using testing::TableWire;
using testing::text;
using testing::user;
using testing::user_parts;
using testing::with_tools;

// Follows one cache through a first lowering, a hit after growth, changes of wire and options, and
// a broken history. SharedMessage is a shared pointer, so comparing two of them with EXPECT_EQ or
// EXPECT_NE asks whether they are the same object, which is how reuse is told from an equal
// message made again.
TEST(LoweringCache, reuses_the_front_until_the_key_changes) {
  TableWire wire;
  std::vector<SharedMessage> history = {user({text("q")}),
                                        reply({text("a"), call("c1")}, elsewhere),
                                        user({result("c1")}), reply({text("b")}, elsewhere)};
  LoweringCache cache;
  auto first = lower_history(history, wire, with_tools(), cache);
  ASSERT_FALSE(cache.empty());
  EXPECT_EQ(cache.messages.size(), 4u);
  // Four messages gave three entries: the two lists differ in length, so an index into one need
  // not be valid in the other.
  EXPECT_EQ(cache.entries.size(), 3u);

  history.push_back(user({text("next")}));
  // Wire, options and the first four messages are unchanged and only the tail is new, so this call
  // can take the front from the cache.
  auto second = lower_history(history, wire, with_tools(), cache);
  ASSERT_EQ(second.size(), 5u);
  // The rewritten foreign reply is the very message of the first lowering.
  EXPECT_EQ(second[1], first[1]);
  // What a hit adds to the cache is what lowering afresh puts in it, and the next call over
  // the grown cache lowers as a fresh one does.
  auto same_messages = [](const std::vector<SharedMessage>& a,
                          const std::vector<SharedMessage>& b) {
    // Compares what the pointers point to, since two separate lowerings build their rewritten
    // replies at different addresses. Lists of different length are unequal too.
    return std::ranges::equal(a, b, [](const auto& x, const auto& y) { return *x == *y; });
  };
  history.push_back(reply({text("c")}, elsewhere));
  history.push_back(user({text("after")}));
  (void)lower_history(history, wire, with_tools(), cache);
  LoweringCache fresh;
  (void)lower_history(history, wire, with_tools(), fresh);
  EXPECT_EQ(cache.messages, fresh.messages);
  EXPECT_TRUE(same_messages(cache.entries, fresh.entries));
  history.push_back(reply({text("d")}, elsewhere));
  LoweringCache unwarmed;
  EXPECT_TRUE(same_messages(lower_history(history, wire, with_tools(), cache),
                            lower_history(history, wire, with_tools(), unwarmed)));

  // The unary plus turns each captureless lambda into a plain function pointer. Each lambda has a
  // type of its own, and without the plus the braced list would have no common element type to
  // deduce.
  for (auto change : {+[](TableWire&w, LoweringOptions&) { w.model = "m2"; },
                      +[](TableWire&w, LoweringOptions&) { w.name = "test.other"; },
                      +[](TableWire&w, LoweringOptions&) { w.traits.second = 0; },
                      +[](TableWire&w, LoweringOptions&o) {
                        // Both are set together because the wire's fingerprints_prefix() answers
                        // with binds_context, which is false by default.
                        w.binds_context = true;
                        o.context = 42;
                      }}) {
    // Each round starts from a copy of the unchanged wire and an empty cache, so the changes do
    // not add up and each one is tested alone.
    TableWire changed = wire;
    auto options = with_tools();
    LoweringCache warm;
    auto before = lower_history(history, wire, with_tools(), warm);
    change(changed, options);
    auto after = lower_history(history, changed, options, warm);
    // Index 1 is the foreign reply. The same pointer as before would mean that the entry made
    // under the old key was used again.
    EXPECT_NE(after[1], before[1]);
  }

  // A history that breaks the pairing empties the cache.
  lower_history({user({text("q")}), reply({call("c9")}, elsewhere), user({text("no result")})},
                wire, with_tools(), cache);
  // The calls above had filled this cache, so finding it empty shows that the last call cleared
  // it: c9 is followed by a user message that holds no result for it.
  EXPECT_TRUE(cache.empty());
}

// ---- request preparation ----

driver::WireContext context_for(const TableWire& wire,
                                std::shared_ptr<SharedLoweringCache> cache = nullptr) {
  driver::WireContext context;
  context.provider_id = wire.provider;
  // Keeps the address of the wire, so the wire must outlive the context; the tests declare it as a
  // local that lives to the end of the test.
  context.wire = &wire;
  context.model_id = wire.model;
  // With the default argument this stays null, and the request is prepared without a shared cache.
  context.history_cache = std::move(cache);
  return context;
}

// Gives an empty string on success, so it can be streamed after any assertion without calling
// error() on a result that holds a value, and a request that is wrongly accepted fails the
// comparison with the expected text.
std::string error_text(const std::expected<CompletionRequest, CompletionError>& prepared) {
  return prepared ? "" : prepared.error().text();
}

TEST(PrepareRequest, refusals) {
  TableWire wire;
  auto request_with = [](std::vector<SharedMessage> messages) {
    CompletionRequest request;
    request.messages = std::move(messages);
    return request;
  };
  // With no wire to ask, the error can only take its name from the context, hence the provider id
  // set here to a value that differs from the wire's own.
  auto no_target = context_for(wire);
  no_target.wire = nullptr;
  no_target.provider_id = "gcp.gemini";
  EXPECT_EQ(error_text(prepare_request(request_with({user({text("q")})}), no_target)),
            "RequestError: completion wire `gcp.gemini` names no replay target");
  EXPECT_EQ(error_text(prepare_request(request_with({}), context_for(wire))),
            "RequestError: request has an empty chat history; providers require at least one "
            "message");
  // The index counts all messages of the request: the system message is 0, so the empty user
  // message is 1.
  EXPECT_EQ(error_text(prepare_request(request_with({system("s"), user({})}), context_for(wire))),
            "RequestError: user message at index 1 has no content; providers reject empty "
            "content blocks");
  // The check runs again after lowering: a history that lowers to nothing is refused.
  EXPECT_EQ(error_text(prepare_request(request_with({user({text("  ")})}), context_for(wire))),
            "RequestError: request has an empty chat history; providers require at least one "
            "message");

  auto broken = request_with({user({text("q")})});
  // The section carries an error from an earlier step. Preparing the request must hand that error
  // on with its text unchanged, although the messages themselves are valid.
  broken.provider_sections["prov"].read_error = std::make_shared<const CompletionError>(
      CompletionError::request_error("bad provider settings"));
  EXPECT_EQ(error_text(prepare_request(std::move(broken), context_for(wire))),
            "RequestError: bad provider settings");
}

TEST(PrepareRequest, model_documents_and_cache) {
  TableWire wire;
  auto cache = std::make_shared<SharedLoweringCache>();
  CompletionRequest request;
  // An empty model is filled from the context's model_id, which context_for took from the wire:
  // "m1".
  request.model = "";
  request.messages = {system("s"), user({text("q")}), reply({text("a")}, origin_of(wire)),
                      user({text("q2")})};
  // The document ends up in the first user message, ahead of its text: that message grows from one
  // part to two, and the prepared request's own list of documents is emptied so that it is not
  // sent twice.
  request.documents = {RequestDocument{"d1", "body", {}}};
  auto prepared = prepare_request(request, context_for(wire, cache));
  ASSERT_TRUE(prepared) << error_text(prepared);
  EXPECT_EQ(prepared->model, "m1");
  EXPECT_TRUE(prepared->documents.empty());
  ASSERT_EQ(user_parts(prepared->messages[1]).size(), 2u);
  EXPECT_TRUE(std::holds_alternative<msg::Document>(user_parts(prepared->messages[1])[0]));
  EXPECT_FALSE(cache->cache.empty());

  // A broken cache is passed over.
  cache->broken = true;
  // Emptied first, so that finding it still empty after the next call shows that the call stored
  // nothing in it. The call itself must still succeed.
  cache->cache.reset();
  ASSERT_TRUE(prepare_request(request, context_for(wire, cache)));
  EXPECT_TRUE(cache->cache.empty());
}

// The check reads only the messages the connection's cache has not held at the same place; what
// it answers after a growth, an edit in the middle and a growth again is what a cold call answers.
TEST(PrepareRequest, a_warm_cache_checks_as_a_cold_call_does) {
  TableWire wire;
  auto cache = std::make_shared<SharedLoweringCache>();
  CompletionRequest request;
  // The blank system message lowers to nothing: the lowered list's indices are not the request's.
  request.messages = {system("s"), system(" "), user({text("q")}),
                      reply({text("a")}, origin_of(wire)), user({text("q2")})};
  // Adds a reply and a user message per turn, so the history keeps alternating and ends with a
  // user message. The replies carry the wire's own origin.
  auto grow = [&](int turns) {
    for (int i = 0; i < turns; ++i) {
      request.messages.push_back(reply({text("r" + std::to_string(i))}, origin_of(wire)));
      request.messages.push_back(user({text("u" + std::to_string(i))}));
    }
  };
  // Prepares the same request with the cache kept across all steps and with a new one, then asks
  // for the same verdict and the same error text or messages. The kept cache carries its state
  // from step to step, so the order of the steps below is part of the test.
  auto agree = [&](std::string_view step) {
    SCOPED_TRACE(step);
    auto warm = prepare_request(request, context_for(wire, cache));
    auto cold =
        prepare_request(request, context_for(wire, std::make_shared<SharedLoweringCache>()));
    // A failed ASSERT leaves only this lambda, not the test, so the later steps still run; the
    // trace names the step that failed.
    ASSERT_EQ(warm.has_value(), cold.has_value()) << error_text(warm) << " / " << error_text(cold);
    if (!warm) {
      EXPECT_EQ(error_text(warm), error_text(cold));
      return;
    }
    EXPECT_TRUE(std::ranges::equal(warm->messages, cold->messages,
                                   [](const auto& x, const auto& y) { return *x == *y; }));
  };
  agree("first");
  grow(3);
  agree("grown");
  ASSERT_FALSE(cache->cache.empty());
  // The request began with five messages. More than five in the cache shows that the added turns
  // were stored, and that places 3 and 4, edited below, lie within what it holds.
  ASSERT_GT(cache->cache.messages.size(), 5u);

  // An empty message put in the middle, where the cache held a checked one, is refused at its index.
  const SharedMessage kept_user = request.messages[4];
  const SharedMessage kept_reply = request.messages[3];
  request.messages[4] = user({});
  agree("empty user in the middle");
  // Index 4 is the place in the request. Counted in the lowered list, which lacks the blank system
  // message, it would be 3.
  EXPECT_EQ(error_text(prepare_request(request, context_for(wire, cache))),
            "RequestError: user message at index 4 has no content; providers reject empty "
            "content blocks");
  request.messages[4] = kept_user;
  agree("restored");
  request.messages[3] = reply({}, origin_of(wire));
  // Here the kept cache meets the refused history before agree() does, so agree() then checks that
  // a second warm call gives the same refusal.
  EXPECT_EQ(error_text(prepare_request(request, context_for(wire, cache))),
            "RequestError: assistant message at index 3 has no content; providers reject empty "
            "content blocks");
  agree("empty reply in the middle");
  request.messages[3] = kept_reply;
  grow(2);
  agree("grown again");
  // A history cut back (a reset or a compaction) is checked again as a new one.
  request.messages.resize(3);
  // Three messages are left, two system and one user, so the empty one lands at index 3, where a
  // reply with content stood before.
  request.messages.push_back(user({}));
  agree("cut back");
  request.messages.back() = user({text("fine")});
  agree("cut back and mended");
}

TEST(PrepareRequest, system_markers_follow_the_lowered_history) {
  TableWire wire;
  CompletionRequest request;
  request.messages = {system("s"), user({text("q"), text("more")}), reply({text("a")}, elsewhere),
                      user({text("q2")})};
  using P = SystemPart;
  // The history has four messages. Count 0, count 2 and the position with an index survive; count
  // 9, which is beyond the end, and the position without an index are dropped.
  request.system = {P{P::Text{"prompt", false}},
                    P{P::Count{0}},
                    P{P::Count{2}},
                    P{P::Count{9}},
                    P{P::Position{0, 1}},
                    P{P::Position{std::nullopt, 1}}};
  auto prepared = prepare_request(request, context_for(wire));
  ASSERT_TRUE(prepared) << error_text(prepared);
  // Compares the whole list, so the order of the surviving parts and their unchanged values are
  // checked too.
  EXPECT_EQ(prepared->system, (std::vector<P>{P{P::Text{"prompt", false}}, P{P::Count{0}},
                                              P{P::Count{2}}, P{P::Position{0, 1}}}));
}

// Asks for the same two keys to be removed whatever the wire or request. The second string of each
// pair is the key.
class RemoveKeys final : public SectionHook {
 public:
  std::vector<std::pair<std::string, std::string>> removed_keys(
      const OptionWire&, const CompletionRequest&) const override {
    return {{"not here", "a"}, {"not here", "b"}};
  }
};

TEST(PrepareRequest, options_the_wire_cannot_honour) {
  TableWire wire;
  CompletionRequest request;
  request.messages = {user({text("q")})};
  // One key to remove sits in the "*" group and the other in the group named after the wire, while
  // "c" is in neither pair and has to survive.
  request.provider_sections["prov"] =
      ProviderSection{json::Value::parse(R"({"*":{"a":1,"c":3},"test.wire":{"b":2}})"),
                      std::make_shared<RemoveKeys>(), nullptr};
  auto refused = prepare_request(request, context_for(wire));
  ASSERT_FALSE(refused);
  ASSERT_NE(refused.error().get<CompletionError::UnsupportedOption>(), nullptr)
      << refused.error().text();
  // The option is named by section, group and key: "prov", "*" and "a". Key "b" would be refused
  // as well, but the error reports the first.
  EXPECT_EQ(refused.error().get<CompletionError::UnsupportedOption>()->refusal.option, "prov.*.a");

  // The same request now passes: the keys are dropped, and each one is reported as an event
  // instead of an error.
  request.options.skip_unhonoured = true;
  // Has to exist before the call so that it sees the events the call emits.
  events::Capture capture;
  auto prepared = prepare_request(request, context_for(wire));
  ASSERT_TRUE(prepared) << error_text(prepared);
  // The wire's group loses its only key but stays as an empty object.
  EXPECT_EQ(*prepared->provider_sections["prov"].params,
            json::Value::parse(R"({"*":{"c":3},"test.wire":{}})"));
  std::vector<std::string> skipped;
  for (const auto& e : capture.events())
    skipped.push_back(*e.field("option"));
  // The order is fixed by this comparison: the "*" group is reported before the wire's own.
  EXPECT_EQ(skipped, (std::vector<std::string>{"prov.*.a", "prov.test.wire.b"}));

  // The catalog's refusals of the model's entry are skipped and cleared the same way.
  auto spec = std::make_shared<catalog::ModelSpec>();
  spec->id = "m1";
  spec->provider.kind = catalog::Declared{"prov"};
  spec->reasoning = catalog::ReasoningSpec{catalog::ReasoningSpec::None{}};
  // TableWire's map_option honours every option that is set, so the refusal below comes from these
  // facts, which bind "m1" to a spec without reasoning.
  wire.model_facts.bound = std::make_shared<const catalog::Bound>(catalog::Bound{"m1", spec});
  CompletionRequest reasoning;
  reasoning.messages = {user({text("q")})};
  reasoning.options.reasoning = Reasoning::with_effort(Effort::high);
  auto failed = prepare_request(reasoning, context_for(wire));
  ASSERT_FALSE(failed);
  ASSERT_NE(failed.error().get<CompletionError::UnsupportedOption>(), nullptr)
      << failed.error().text();
  EXPECT_EQ(failed.error().get<CompletionError::UnsupportedOption>()->refusal.reason,
            "the model does not reason");
  reasoning.options.skip_unhonoured = true;
  auto cleared = prepare_request(reasoning, context_for(wire));
  ASSERT_TRUE(cleared);
  // Skipping removes the option from the prepared request, so the effort is not sent on.
  EXPECT_FALSE(cleared->options.reasoning.has_value());
}

// Holds the first call inside its lowering, starts a second one on the same cache, and checks that
// the second does not begin lowering until the first is let go.
TEST(PrepareRequest, calls_on_one_connection_take_turns_with_its_cache) {
  TableWire wire;
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool release = false;
  // Counted by the hook on both worker threads and read here by the main one, hence atomic; the
  // two flags above are guarded by the mutex instead.
  std::atomic<int> lowerings{0};
  wire.traits_hook = [&] {
    // Only the first lowering stops here. The second must run through, or it would add a wait of
    // its own.
    if (++lowerings != 1) return;
    std::unique_lock lock(mutex);
    inside = true;
    changed.notify_all();
    // Waiting gives the mutex up, which lets the main thread take it to see inside and later to
    // set release.
    changed.wait(lock, [&] { return release; });
  };
  auto cache = std::make_shared<SharedLoweringCache>();
  CompletionRequest request;
  request.messages = {user({text("q")}), reply({text("a")}, elsewhere), user({text("b")}),
                      reply({text("c")}, elsewhere), user({text("d")})};

  // Each thread fills its own optional, and the main thread reads them only after the joins.
  std::optional<std::expected<CompletionRequest, CompletionError>> first, second;
  std::thread one([&] { first = prepare_request(request, context_for(wire, cache)); });
  {
    std::unique_lock lock(mutex);
    // Makes sure the first call is already inside its lowering before the second starts. The
    // predicate covers a notification sent before this wait began.
    changed.wait(lock, [&] { return inside; });
  }
  std::thread two([&] { second = prepare_request(request, context_for(wire, cache)); });
  // Gives the second thread time to reach the cache; without the pause the count could be read
  // before that call had got anywhere.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(lowerings.load(), 1);  // the second call waits for the cache
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  one.join();
  two.join();
  ASSERT_TRUE(*first);
  ASSERT_TRUE(*second);
  // The second lowering took the first one's rewritten reply from the cache.
  EXPECT_EQ((*second)->messages[1], (*first)->messages[1]);
}

TEST(PrepareRequest, context_fingerprint_of_an_empty_request) {
  TableWire wire;
  // Makes fingerprints_prefix() answer true, so the context takes part in the cache's key.
  wire.binds_context = true;
  auto cache = std::make_shared<SharedLoweringCache>();
  CompletionRequest request;
  request.messages = {user({text("q")}), reply({text("a")}, origin_of(wire)), user({text("b")})};
  ASSERT_TRUE(prepare_request(request, context_for(wire, cache)));
  // The only context the cache may have matched is the request's own.
  EXPECT_EQ(cache->cache.context_check, LoweringCache::ContextCheck::on);
  // The request holds messages and nothing else, so the expected fingerprint is taken over
  // "context" and two empty lists. A change to that JSON form changes the value and fails here.
  EXPECT_EQ(cache->cache.context,
            msg::value_fingerprint(json::Value::parse(R"(["context",[],[]])")));
}

}  // namespace
}  // namespace gantry_core::completion::history
