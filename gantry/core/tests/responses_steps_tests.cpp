// The Responses reader's slot look-up and its argument deltas.
#include <gtest/gtest.h>

#include <string>

#include "gantry/core/driver/responses_steps.h"

namespace gantry_core::completion {
namespace {

TEST(ResponsesSteps, SlotLookup) {
  ResponsesSlots slots;
  slots.slots = {{.message = true, .item_id = "m1"}, {.message = false, .item_id = "r1"}};
  // Index 0 leads to the message m1. Slot 1, r1, has no index yet, so it is reached by its item id
  // or as the current slot.
  slots.by_output_index = {{0, 0}};
  slots.current = 1;
  struct Case {
    const char* event;
    bool message;
    std::optional<std::size_t> slot;
  } cases[] = {
      {R"({"output_index":0})", false, 0},   {R"({"item_id":"r1"})", true, 1},
      {R"({"item":{"id":"m1"}})", false, 0}, {R"({})", false, 1},  // the current slot, right kind
      {R"({})", true, std::nullopt},                               // wrong kind
      {R"({"output_index":7})", false, 1},  // unknown index, current slot has none mapped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(responses_item_id(slots, json::Value::parse(c.event), c.message), c.slot) << c.event;
  }
  // Once slot 1 has an index of its own, here 3, an event naming index 7 can't mean it, so the
  // fallback to the current slot no longer applies.
  slots.by_output_index[3] = 1;
  EXPECT_EQ(responses_item_id(slots, json::Value::parse(R"({"output_index":7})"), false),
            std::nullopt);
}

TEST(ResponsesSteps, CustomCallPiecesBecomeAnInputObject) {
  SharedReply shared;
  ResponsesSlot slot{.custom_call = true, .position = 2};
  {
    std::lock_guard lock(shared.mutex);
    ReplyItem call;
    // The slot names its call by position alone, so this 2, the map key and the slot's position
    // must agree.
    call.position = 2;
    call.kind = ReplyItem::CallItem{"patch", "c1", {}};
    shared.state.record.items.open.emplace(2, call);
  }
  EXPECT_FALSE(take_responses_call_delta(slot, "", shared));
  EXPECT_FALSE(take_responses_call_delta(slot, "say \"hi\"", shared));
  EXPECT_FALSE(take_responses_call_delta(slot, "\n", shared));
  // The slot keeps the plain text, while the call's input grows as escaped JSON: the opening
  // `{"input":"` is written once and the closing quote and brace are still absent.
  EXPECT_EQ(slot.text, "say \"hi\"\n");
  const auto& call = std::get<ReplyItem::CallItem>(shared.state.record.items.open.at(2).kind);
  EXPECT_EQ(call.input.text, R"({"input":"say \"hi\"\n)");
}

}  // namespace
}  // namespace gantry_core::completion
