// The GenAI span of a call: its name and request attributes, adoption of a caller's
// completion-parent span, the once-per-call-site warning, and the record with tracing off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gantry/core/driver/span.h"
#include "gantry/core/events.h"

namespace gantry_core::driver {
namespace {

namespace msg = completion::message;

// A wire with fixed answers, so that an expected value can be traced to one override: "prov" and
// "wire-model" for the request attributes, "test.span" for the origin's api, "/call_id" and "/sig"
// for the item pointers.
class SpanWire final : public WireModel {
 public:
  bool debug_text(std::string& out) const override {
    out += "Span";
    return true;
  }
  std::string_view wire_name() const override { return "test.span"; }
  std::string_view provider_id() const override { return "prov"; }
  std::string_view model_id() const override { return "wire-model"; }
  ModelTraits model_traits(std::string_view) const override { return {}; }
  completion::Mapping map_option(completion::OptionKind,
                                 const completion::CompletionRequest&) const override {
    return completion::Mapping::nothing();
  }
  const catalog::ModelFacts& facts() const override { return facts_; }
  bool accepts_part(const msg::UserContent&) const override { return true; }
  std::string_view call_id_pointer() const override { return "/call_id"; }
  std::vector<std::string_view> signature_pointers() const override { return {"/sig"}; }
  bool fingerprints_prefix(std::string_view) const override { return true; }

 private:
  // Handed out by reference and pointed at by the contexts, so it has to live as long as they do.
  catalog::ModelFacts facts_;
};

// The context borrows the wire: `wire` and `facts` are plain pointers into it, so the SpanWire of
// a test must outlive each context made from it.
WireContext context_of(const SpanWire& wire, bool generate = false) {
  WireContext context;
  context.provider_id = wire.provider_id();
  context.wire = &wire;
  context.model_id = wire.model_id();
  context.facts = &wire.facts();
  // Having a wire function at all is what the first test varies: with it the span is named
  // "generate_content", without it "chat".
  if (generate) context.wire_function = [](bool) -> std::uint8_t { return 1; };
  return context;
}

// The text holds quotes and a newline so that a recorded copy shows its JSON escaping.
// `system_first` decides whether the instructions reach the span at all.
completion::CompletionRequest request_with_system(bool system_first) {
  auto request = completion::CompletionRequest::with_messages(
      {msg::Message{msg::Message::System{"be \"brief\"\nplease"}}});
  request.system_first = system_first;
  return request;
}

// A null span and a field without a value both give nullopt, so a test that expects nothing here
// must first make sure that it has a span.
std::optional<trace::FieldValue> field(const trace::SpanHandle& span, std::string_view name) {
  return span ? span->value(name) : std::nullopt;
}

// Sets the maximum level for one test. The destructor turns tracing off instead of restoring the
// earlier level, so two nested guards would leave the outer scope without tracing.
struct Tracing {
  explicit Tracing(std::optional<trace::Level> level) { trace::set_max_level(level); }
  ~Tracing() { trace::set_max_level(std::nullopt); }
};

TEST(GenAiSpan, NamesTheOperationAndRecordsTheRequest) {
  Tracing on(trace::Level::info);
  SpanWire wire;
  auto chat = record_gen_ai_span(request_with_system(true), context_of(wire), true);
  ASSERT_TRUE(chat.span);
  EXPECT_EQ(chat.span->site().name, "chat");
  EXPECT_EQ(field(chat.span, "gen_ai.operation.name"), trace::FieldValue(std::string("chat")));
  EXPECT_EQ(field(chat.span, "gen_ai.provider.name"), trace::FieldValue(std::string("prov")));
  EXPECT_EQ(field(chat.span, "gen_ai.request.model"), trace::FieldValue(std::string("wire-model")));
  EXPECT_EQ(field(chat.span, "gen_ai.request.stream"), trace::FieldValue(true));
  // The expected text is a raw string, so its backslashes are literal: the quote is stored as
  // backslash-quote and the newline as backslash-n, inside a JSON array with one text part.
  EXPECT_EQ(
      field(chat.span, "gen_ai.system_instructions"),
      trace::FieldValue(std::string(R"([{"type":"text","content":"be \"brief\"\nplease"}])")));
  EXPECT_FALSE(field(chat.span, "gen_ai.input.messages"));
  EXPECT_FALSE(field(chat.span, "gen_ai.output.messages"));

  auto request = request_with_system(false);
  // A model named by the request wins over the wire's own, so "asked" is recorded below and not
  // "wire-model".
  request.model = "asked";
  auto generate = record_gen_ai_span(request, context_of(wire, true), false);
  EXPECT_EQ(generate.span->site().name, "generate_content");
  EXPECT_EQ(field(generate.span, "gen_ai.operation.name"),
            trace::FieldValue(std::string("generate_content")));
  EXPECT_EQ(field(generate.span, "gen_ai.request.model"), trace::FieldValue(std::string("asked")));
  EXPECT_FALSE(field(generate.span, "gen_ai.system_instructions"));  // flag clear
}

TEST(GenAiSpan, AdoptsACompleteParentAndWarnsOncePerIncompleteSite) {
  Tracing on(trace::Level::info);
  SpanWire wire;
  // The sites are static so that spans opened in different rounds share one site. The single
  // warning expected below is counted per site, not per span.
  static const trace::CallSite full = completion_parent_span("turn", "test");
  // The stream field is optional for a parent: this site is still adopted, but the stream value is
  // then not recorded.
  static const trace::CallSite without_stream = [] {
    auto site = completion_parent_span("turn", "test");
    std::erase(site.fields, "gen_ai.request.stream");
    return site;
  }();
  static const trace::CallSite lacking = [] {
    auto site = completion_parent_span("turn", "test");
    std::erase(site.fields, "gen_ai.output.messages");
    return site;
  }();
  // This site is built without completion_parent_span, so it carries no marker. Such a parent is
  // neither adopted nor warned about.
  static const trace::CallSite plain{"work", "test", trace::Level::info, {"x"}};

  for (const auto* site : {&full, &without_stream}) {
    auto parent = trace::open_span(*site);
    trace::Entered entered(parent);
    auto record = record_gen_ai_span(request_with_system(false), context_of(wire), true);
    // Adoption means that the record holds the very span the caller entered, not a child of it.
    EXPECT_EQ(record.span, parent);
    EXPECT_EQ(field(parent, "gen_ai.request.model"), trace::FieldValue(std::string("wire-model")));
    EXPECT_EQ(field(parent, "gen_ai.request.stream"),
              site == &full ? std::optional(trace::FieldValue(true)) : std::nullopt);
  }

  // Capturing starts after the adopting rounds, so the count below covers just the `lacking` and
  // `plain` parents.
  events::Capture capture;
  // Both rounds get a span of their own as a child of the incomplete parent, but only the first
  // adds a warning.
  for (int call = 0; call < 2; ++call) {
    auto parent = trace::open_span(lacking);
    trace::Entered entered(parent);
    auto record = record_gen_ai_span(request_with_system(false), context_of(wire), true);
    ASSERT_TRUE(record.span);
    EXPECT_NE(record.span, parent);
    EXPECT_EQ(record.span->parent(), parent);
  }
  {
    auto parent = trace::open_span(plain);
    trace::Entered entered(parent);
    record_gen_ai_span(request_with_system(false), context_of(wire), true);
  }
  // Two calls under `lacking` and one under `plain` leave one event. The assertion stops the test
  // before the index below could run past an empty list.
  ASSERT_EQ(capture.events().size(), 1U);
  const auto& warning = capture.events()[0];
  EXPECT_EQ(warning.target, "gantry_core::telemetry");
  EXPECT_EQ(*warning.field("marker"), "gantry.completion_parent");
  EXPECT_EQ(*warning.field("missing_fields"), R"(["gen_ai.output.messages"])");
  EXPECT_TRUE(warning.message.starts_with("completion-parent span declares the marker"));
}

TEST(GenAiSpan, TracingOffStillBuildsTheRecord) {
  // An empty level means no tracing, so no span is opened. The origin, the item pointers and the
  // finish flag must be filled in all the same.
  Tracing off(std::nullopt);
  SpanWire wire;
  auto request = request_with_system(false);
  request.accept_unknown_finish = true;
  auto record = record_gen_ai_span(request, context_of(wire), false);
  EXPECT_FALSE(record.span);
  EXPECT_EQ(record.origin.provider, "prov");
  EXPECT_EQ(record.origin.model, "wire-model");
  EXPECT_EQ(record.origin.api, "test.span");
  EXPECT_TRUE(record.origin.context);  // the wire fingerprints the prefix
  EXPECT_EQ(record.items.call_id_pointer, "/call_id");
  // The wire returns string views, while the record is compared as owned strings.
  EXPECT_EQ(record.items.signature_pointers, std::vector<std::string>{"/sig"});
  EXPECT_TRUE(record.accept_unknown_finish);
}

}  // namespace
}  // namespace gantry_core::driver
