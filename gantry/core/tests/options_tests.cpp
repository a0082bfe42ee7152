// Request options through a wire's answers, refusals, dry runs and provider sections.
#include <gtest/gtest.h>

#include <cmath>

#include "gantry/core/completion/options.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/events.h"

namespace gantry_core::completion {
namespace {

using message::Message;
using message::Text;

using Answer = std::function<OptionAnswers(const CompletionRequest&, const CompletionOptions&)>;

// The tests start from this blank set and overwrite single slots by `OptionKind`, so a slot they
// leave alone counts as unanswered.
OptionAnswers nothing() {
  return {Mapping::nothing(), Mapping::nothing(), Mapping::nothing(),
          Mapping::nothing(), Mapping::nothing(), Mapping::nothing(),
          Mapping::nothing(), Mapping::nothing(), Mapping::nothing()};
}

// A wire that answers every set option as `answer` says and leaves the rest unanswered.
struct FakeWire : OptionWire {
  // Tests replace this function between calls, so one wire can play several behaviours in a row.
  Answer answer = [](const CompletionRequest&, const CompletionOptions&) { return nothing(); };
  std::string provider_id() const override { return "prov"; }
  std::string model_id() const override { return "model-1"; }
  std::string api_name() const override { return "openai.chat"; }
  OptionAnswers map_options(const CompletionRequest& request,
                            const CompletionOptions& options) const override {
    return answer(request, options);
  }
};

// Options with the given fields set.
struct With {
  // Each setter returns the object itself, so calls can be chained. `stop` appends while the
  // others overwrite, and the conversion at the end lets a chain be passed wherever
  // `CompletionOptions` is expected.
  CompletionOptions options;
  With& cache(CacheRetention v) {
    options.cache = v;
    return *this;
  }
  With& seed(std::uint64_t v) {
    options.seed = v;
    return *this;
  }
  With& top_p(double v) {
    options.top_p = v;
    return *this;
  }
  With& verbosity(Verbosity v) {
    options.verbosity = v;
    return *this;
  }
  With& stop(std::string v) {
    options.stop.push_back(std::move(v));
    return *this;
  }
  // Taking an optional lets a test pass "unset" explicitly and tell it apart from false.
  With& skip(std::optional<bool> v) {
    options.skip_unhonoured = v;
    return *this;
  }
  operator CompletionOptions() const { return options; }
};

// The request carries two messages, a system and a user one. The dry-run test compares its probe
// with that count.
CompletionRequest request_with(CompletionOptions options) {
  auto request =
      CompletionRequest::with_messages({Message::system("s"), Message::user({Text{"hi", {}, {}}})});
  request.options = std::move(options);
  return request;
}

// One answer for one kind; every other kind answered by what the options hold.
Answer answer_kind(OptionKind kind, Mapping mapping) {
  // Both arguments are ignored: the chosen slot gives `mapping` even if the request does not set
  // that option, and the other slots say nothing. The empty stop list test needs just that. The
  // captures are copies because the function outlives this call.
  return [kind, mapping](const CompletionRequest&, const CompletionOptions&) {
    OptionAnswers answers = nothing();
    answers[std::size_t(kind)] = mapping;
    return answers;
  };
}

// Success becomes "ok", so a request that wrongly passes shows up as a plain text mismatch.
std::string failure(const std::expected<MappedOptions, CompletionError>& mapped) {
  return mapped ? std::string("ok") : mapped.error().text();
}

TEST(Options, unset_options_map_to_nothing) {
  FakeWire wire;
  auto mapped = apply_option_mappings(wire, request_with({}));
  ASSERT_TRUE(mapped);
  EXPECT_TRUE(mapped->objects.empty());
  EXPECT_TRUE(mapped->skipped.empty());
  EXPECT_FALSE(mapped->cache);
}

TEST(Options, answers_that_break_the_protocol_fail_the_request) {
  FakeWire wire;
  CompletionOptions options = With().cache(CacheRetention::short_term).seed(7).top_p(0.5);

  // Placing is allowed for cache alone. It adds no object to the body; the retention comes back in
  // `cache`, for the caller to act on.
  wire.answer = answer_kind(OptionKind::cache, Mapping::place());
  auto placed = apply_option_mappings(wire, request_with(With().cache(CacheRetention::short_term)));
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->cache, CacheRetention::short_term);
  EXPECT_TRUE(placed->objects.empty());

  // The cache and top_p answers are valid here, so the error can only come from seed. One bad
  // answer fails the whole request, whatever the others hold.
  wire.answer = [](const CompletionRequest&, const CompletionOptions&) {
    OptionAnswers answers = nothing();
    answers[std::size_t(OptionKind::cache)] = Mapping::place();
    answers[std::size_t(OptionKind::top_p)] = Mapping::send(json::Value::parse(R"({"top_p":0.5})"));
    answers[std::size_t(OptionKind::seed)] = Mapping::place();
    return answers;
  };
  auto seed_placed = apply_option_mappings(wire, request_with(options));
  EXPECT_EQ(failure(seed_placed),
            "RequestError: prov answered `Mapping::Place` for the option `seed`; only `cache` "
            "places markers");

  // The answer must be an object that names its own key, such as {"top_p":0.5}; the bare string
  // "0.5" does not say where it belongs.
  wire.answer = answer_kind(OptionKind::top_p, Mapping::send(json::Value("0.5")));
  EXPECT_EQ(failure(apply_option_mappings(wire, request_with(With().top_p(0.5)))),
            "RequestError: prov sent a value that is not a JSON object for the option `top_p`");

  // Saying nothing for a set option is an error, so a wire cannot drop a caller's setting
  // silently. It has to send, honour, place or refuse it.
  wire.answer = [](const CompletionRequest&, const CompletionOptions&) { return nothing(); };
  EXPECT_EQ(failure(apply_option_mappings(wire, request_with(With().seed(1)))),
            "RequestError: prov answered `Mapping::Nothing` for the option `seed`, which the "
            "request sets");

  // An empty stop list is unset: answering it fails.
  wire.answer = answer_kind(OptionKind::stop, Mapping::send(json::Value::parse(R"({"stop":[]})")));
  EXPECT_EQ(failure(apply_option_mappings(wire, request_with({}))),
            "RequestError: prov answered the option `stop`, which the request does not set; an "
            "unset option answers `Mapping::Nothing` (see `Mapping::of`)");
}

TEST(Options, objects_come_in_kind_order_and_honoured_options_send_nothing) {
  FakeWire wire;
  wire.answer = [](const CompletionRequest&, const CompletionOptions& o) {
    OptionAnswers answers = nothing();
    // `Mapping::of` runs the callback with the value when the option is set and answers nothing
    // otherwise, which keeps a wire within the rule for unset options.
    answers[std::size_t(OptionKind::seed)] = Mapping::of(o.seed, [](std::uint64_t seed) {
      json::Value body = json::Value::object();
      body["seed"] = seed;
      return Mapping::send(body);
    });
    answers[std::size_t(OptionKind::stop)] = Mapping::of(o.stop, [](const auto& stop) {
      json::Value body = json::Value::object();
      body["stop"] = stop;
      return Mapping::send(body);
    });
    answers[std::size_t(OptionKind::cache)] = Mapping::of(
        o.cache, [](CacheRetention) { return Mapping::honoured("caches prompts on its own"); });
    return answers;
  };
  // The capture has to exist before the call, since it is what records the events raised during
  // it.
  events::Capture capture;
  auto mapped = apply_option_mappings(
      wire, request_with(With().cache(CacheRetention::long_term).seed(3).stop("END")));
  ASSERT_TRUE(mapped);
  // The size is asserted before the indexing below. Cache was set too, but an honoured option adds
  // no object, so three set options give two objects.
  ASSERT_EQ(mapped->objects.size(), 2u);
  EXPECT_EQ(json::write(mapped->objects[0]), R"({"seed":3})");
  EXPECT_EQ(json::write(mapped->objects[1]), R"({"stop":["END"]})");
  // Unlike a placed answer, an honoured one leaves the retention empty, so no markers are asked
  // for.
  EXPECT_FALSE(mapped->cache);
  ASSERT_EQ(capture.events().size(), 1u);
  const auto& event = capture.events()[0];
  EXPECT_EQ(event.level, events::Level::debug);
  EXPECT_EQ(event.target, "gantry_core::completion::options::merge");
  EXPECT_EQ(event.message, "option honoured by sending nothing");
  EXPECT_EQ(*event.field("option"), "cache");
  EXPECT_EQ(*event.field("reason"), "caches prompts on its own");
}

TEST(Options, a_refusal_skips_with_a_warning_only_when_the_request_allows_it) {
  FakeWire wire;
  wire.answer = answer_kind(OptionKind::verbosity, Mapping::refuse("no verbosity knob"));
  {
    events::Capture capture;
    auto mapped =
        apply_option_mappings(wire, request_with(With().verbosity(Verbosity::high).skip(true)));
    ASSERT_TRUE(mapped);
    // A skipped option does not just vanish: it is listed in the result and also raises a warning
    // with its reason.
    EXPECT_EQ(mapped->skipped, std::vector<OptionKind>{OptionKind::verbosity});
    ASSERT_EQ(capture.events().size(), 1u);
    const auto& event = capture.events()[0];
    EXPECT_EQ(event.level, events::Level::warn);
    EXPECT_EQ(event.message, "option skipped: the provider cannot honour it");
    EXPECT_EQ(*event.field("model"), "model-1");
    EXPECT_EQ(*event.field("reason"), "no verbosity knob");
  }
  // Unset behaves like false: without an explicit true, a refusal fails the request.
  for (auto skip : {std::optional<bool>(false), std::optional<bool>()}) {
    auto request = request_with(With().verbosity(Verbosity::high).skip(skip));
    // The request's own model replaces the wire's "model-1" in the error text.
    request.model = "override";
    auto mapped = apply_option_mappings(wire, request);
    ASSERT_FALSE(mapped);
    EXPECT_EQ(mapped.error().text(),
              "RequestError: `verbosity` is not supported by prov model `override`: no verbosity "
              "knob");
    // The text starts with "RequestError", but the error keeps its specific type, so callers can
    // detect an unsupported option without parsing the message.
    EXPECT_NE(mapped.error().get<CompletionError::UnsupportedOption>(), nullptr);
  }
  // An empty model text names no model: the wire's own is reported.
  auto unnamed = request_with(With().verbosity(Verbosity::high));
  unnamed.model = "";
  EXPECT_EQ(
      apply_option_mappings(wire, unnamed).error().text(),
      "RequestError: `verbosity` is not supported by prov model `model-1`: no verbosity knob");
}

TEST(Options, dry_runs_collect_refusals_and_are_cached_per_shape) {
  FakeWire wire;
  wire.answer = answer_kind(OptionKind::verbosity, Mapping::refuse("no verbosity knob"));
  int checks = 0;
  // This stands in for a wire's preparation step and counts its runs, which shows whether an
  // answer came from the cache.
  auto check = [&](const CompletionRequest& probe) -> std::expected<void, CompletionError> {
    ++checks;
    EXPECT_EQ(probe.messages.size(), 2u);  // the system message and the "check" message
    // The request leaves this unset, yet the probe has it on. With it off, the first refusal would
    // fail the check and the later ones would not be collected.
    EXPECT_EQ(probe.options.skip_unhonoured, true);
    auto mapped = apply_option_mappings(wire, probe);
    if (!mapped) return std::unexpected(mapped.error());
    return {};
  };
  RefusalCache cache;
  auto request = request_with(With().verbosity(Verbosity::low));
  auto first = option_refusals(cache, &request, check);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], (OptionRefusal{"prov", "model-1", "no verbosity knob", "verbosity"}));
  // The same shape with another conversation is answered from the cache.
  auto longer = request;
  // The added message is the only difference, so a count that stays at 1 shows that the
  // conversation is not part of the cache key.
  longer.messages.push_back(std::make_shared<const Message>(Message::user({Text{"more", {}, {}}})));
  EXPECT_EQ(option_refusals(cache, &longer, check), first);
  EXPECT_EQ(checks, 1);

  auto sectioned = request;
  // A request with provider sections is checked afresh on each call, even when it is identical:
  // two calls raise the count from 1 to 3.
  sectioned.provider_sections["prov"] = ProviderSection{json::Value::object(), nullptr};
  option_refusals(cache, &sectioned, check);
  option_refusals(cache, &sectioned, check);
  EXPECT_EQ(checks, 3);

  // A null request is allowed and gives an empty list.
  EXPECT_TRUE(option_refusals(cache, nullptr, check).empty());

  // A failed check answers nothing, and that answer is cached too.
  int failing_checks = 0;
  auto failing = [&](const CompletionRequest&) -> std::expected<void, CompletionError> {
    ++failing_checks;
    return std::unexpected(CompletionError::request_error("cannot prepare"));
  };
  // A fresh cache is needed, because the first one already holds an answer for this request's
  // shape and the failing check would not run.
  RefusalCache other;
  EXPECT_TRUE(option_refusals(other, &request, failing).empty());
  EXPECT_TRUE(option_refusals(other, &request, failing).empty());
  EXPECT_EQ(failing_checks, 1);
}

TEST(Options, refusal_collectors_nest_per_thread) {
  FakeWire wire;
  // Skipping is not switched on in this request, yet the calls below succeed while a collector is
  // open.
  auto request = request_with({});
  RefusalCollector outer;
  ASSERT_TRUE(skip_unhonoured_option(wire, request, "a", "r1"));
  {
    // While the inner collector lives, it alone receives refusals, so "b" does not reach the outer
    // one. When its scope ends, the outer one takes over again and ends up with "a" and "c".
    RefusalCollector inner;
    ASSERT_TRUE(skip_unhonoured_option(wire, request, "b", "r2"));
    EXPECT_EQ(inner.take().size(), 1u);
  }
  ASSERT_TRUE(skip_unhonoured_option(wire, request, "c", "r3"));
  auto collected = outer.take();
  ASSERT_EQ(collected.size(), 2u);
  EXPECT_EQ(collected[1].option, "c");
}

struct DropKeys : SectionHook {
  std::vector<std::pair<std::string, std::string>> removed_keys(
      const OptionWire&, const CompletionRequest&) const override {
    // Each pair is the reason first, then the key to remove. "absent" occurs in no section, so it
    // must leave no removal record.
    return {{"the upstream picks it", "temperature"}, {"unused", "absent"}, {"routed", "user"}};
  }
};

TEST(Options, provider_sections_merge_star_then_the_wires_api) {
  FakeWire wire;
  auto request = request_with({});
  // Objects are merged key by key: `extra` starts as a 1, b 1 and becomes a 1, b 2, while
  // `temperature` goes from 1 to 2. The hook then takes out `temperature` and `user`, leaving only
  // `extra`.
  request.provider_sections["prov"] = ProviderSection{json::Value::parse(R"({
        "*": {"temperature": 1, "extra": {"a": 1, "b": 1}, "user": "u"},
        "openai.responses": {"x": 1},
        "openai.chat": {"temperature": 2, "extra": {"b": 2}},
        "anthropic.messages": 5
      })"),
                                                      std::make_shared<DropKeys>()};
  events::Capture capture;
  SectionMerge merge = merge_provider_section(wire, request);
  EXPECT_EQ(json::write(merge.object), R"({"extra":{"a":1,"b":2}})");
  ASSERT_EQ(merge.removals.size(), 2u);
  // A removal names the section whose value was in force: `temperature` had been overwritten by
  // "openai.chat", while `user` came from "*" alone.
  EXPECT_EQ(merge.removals[0],
            (SectionRemoval{"openai.chat", "temperature", "the upstream picks it"}));
  EXPECT_EQ(merge.removals[1], (SectionRemoval{"*", "user", "routed"}));
  // Only the unused "openai.responses" section raises an event; the number under
  // "anthropic.messages" raises none.
  ASSERT_EQ(capture.events().size(), 1u);
  EXPECT_EQ(capture.events()[0].message,
            "provider options section skipped: the request takes another route");
  EXPECT_EQ(*capture.events()[0].field("section"), "openai.responses");

  EXPECT_EQ(json::write(merge_provider_section(wire, request_with({})).object), "{}");
}

TEST(Options, equality_is_field_by_field) {
  CompletionOptions a = With().stop("x");
  a.reasoning = Reasoning::budget(5);
  CompletionOptions b = a;
  EXPECT_TRUE(options_equal(a, b));
  b.reasoning = Reasoning::budget(6);
  EXPECT_FALSE(options_equal(a, b));
  b = a;
  // False and unset count as different here, though both make a refusal fail the request.
  b.skip_unhonoured = false;
  EXPECT_FALSE(options_equal(a, b));
  // NaN is not equal to itself, so options holding it differ even from their own copy. Code that
  // looks up options by equality would not find such an entry again.
  a.top_p = std::nan("");
  b = a;
  EXPECT_FALSE(options_equal(a, b));
  EXPECT_TRUE(options_equal({}, {}));
}

}  // namespace
}  // namespace gantry_core::completion
