// The Responses text and reasoning delta step and the Gemini citation reader, over the wire
// steps they are given.
#include <gtest/gtest.h>

#include <map>

#include "gantry/core/driver/responses_steps.h"
#include "json_value_support.h"

namespace gantry_core::completion {
namespace {

using test_support::parse;

// Takes the part of the driver around the step under test: it owns the slots and hands out the two
// callbacks, one that opens a slot and one that applies text. Both write down what they were asked
// to do, so a test can compare the calls made with the text that came of them.
struct Reader {
  ResponsesSlots slots;
  std::vector<std::string> applied;            // "slot:delta"
  std::map<std::uint32_t, std::string> texts;  // what each slot's reply item holds
  std::vector<std::string> opened;

  ResponsesItemSteps steps() {
    // Both callbacks capture `this`, so the Reader has to stay in place for as long as the
    // returned steps are used.
    return {
        [this](ResponsesSlots& s, std::string_view type,
               std::optional<std::int64_t> index) -> std::expected<std::size_t, CompletionError> {
          opened.emplace_back(type);
          ResponsesSlot slot;
          slot.message = type == "message";
          slot.position = static_cast<std::uint32_t>(s.slots.size());
          s.slots.push_back(slot);
          // With an output index the slot can be found again by later deltas of the same item,
          // which is why three reasoning deltas at index 0 open one slot.
          if (index) s.by_output_index[*index] = s.slots.size() - 1;
          s.current = s.slots.size() - 1;
          return s.slots.size() - 1;
        },
        [this](ResponsesSlot& slot, std::string_view delta) -> std::optional<CompletionError> {
          applied.push_back(std::to_string(slot.position) + ":" + std::string(delta));
          texts[slot.position] += delta;
          return std::nullopt;
        }};
  }
};

TEST(ResponsesOutputItem, deltas_open_append_and_separate) {
  Reader r;
  auto steps = r.steps();
  auto reasoning = [&](int part, std::string delta) {
    auto event = parse(R"({"output_index":0})");
    event["summary_index"] = part;
    event["delta"] = delta;
    return read_responses_output_item(r.slots, event, "reasoning", "summary_index", steps);
  };
  EXPECT_FALSE(reasoning(0, "think"));
  EXPECT_EQ(r.opened, std::vector<std::string>{"reasoning"});
  EXPECT_FALSE(reasoning(0, " more"));
  EXPECT_FALSE(reasoning(1, "next"));
  // Going from part 0 to part 1 puts in a blank line, applied as a delta of its own before the new
  // text. `streamed` counts it too: 10 + 2 + 4 = 16.
  EXPECT_EQ(r.texts[0], "think more\n\nnext");
  EXPECT_EQ(r.slots.slots[0].streamed, r.texts[0].size());
  EXPECT_EQ(r.applied, (std::vector<std::string>{"0:think", "0: more", "0:\n\n", "0:next"}));

  // A message delta never separates; an empty delta does nothing; a closed slot drops it.
  auto message = [&](int part, std::string delta) {
    auto event = parse(R"({"output_index":1})");
    event["content_index"] = part;
    event["delta"] = delta;
    return read_responses_output_item(r.slots, event, "message", "content_index", steps);
  };
  EXPECT_FALSE(message(0, "a"));
  EXPECT_FALSE(message(1, "b"));
  EXPECT_FALSE(message(1, ""));
  EXPECT_EQ(r.texts[1], "ab");
  EXPECT_EQ(r.slots.slots[1].streamed, 2u);
  // A delta for a closed slot is dropped without an error, and no third slot is opened for it.
  r.slots.slots[1].open = false;
  EXPECT_FALSE(message(1, "c"));
  EXPECT_EQ(r.texts[1], "ab");
  EXPECT_EQ(r.slots.slots[1].streamed, 2u);
  EXPECT_EQ(r.opened.size(), 2u);
}

TEST(GeminiCitationSources, sources_before_citations) {
  // `citations` stands first in the JSON, so the order a, b, c has to come from the reader and not
  // from the members' order.
  auto metadata =
      parse(R"({"citations":[{"uri":"c"}],"citationSources":[{"uri":"a"},{"uri":"b"}]})");
  auto read = [](const json::Value& entry) {
    driver::StreamedCitation citation;
    citation.quoted = entry.value("uri", "");
    return citation;
  };
  std::vector<std::string> order;
  for (const auto& c : read_gemini_citation_sources(metadata, read))
    order.push_back(*c.quoted);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  // A number where a list belongs reads as no citations.
  EXPECT_TRUE(read_gemini_citation_sources(parse(R"({"citations":7})"), read).empty());
}

}  // namespace
}  // namespace gantry_core::completion
