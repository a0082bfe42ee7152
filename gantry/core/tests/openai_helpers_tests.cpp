// The model-name tests, usage reading and option refusals shared by the OpenAI-compatible wires.
#include <gtest/gtest.h>

#include "gantry/core/completion/canonical.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/providers/helpers.h"

namespace gantry_core::providers::openai {
namespace {

using json::Value;
namespace message = completion::message;

TEST(ModelNames, GptVersionsAndReasoningGuesses) {
  // The letter after the 4 ends the number, so the minor version is 0. A trailing dot, as in
  // "gpt-5.", also reads as minor 0, and a prefix up to a slash is passed over.
  EXPECT_EQ(gpt_version("gpt-4o"), (GptVersion{4, 0}));
  EXPECT_EQ(gpt_version("openai/gpt-4.1-mini"), (GptVersion{4, 1}));
  EXPECT_EQ(gpt_version("gpt-5."), (GptVersion{5, 0}));
  EXPECT_EQ(gpt_version("azure/gpt-4.1"), (GptVersion{4, 1}));
  EXPECT_FALSE(gpt_version("gpt-"));
  EXPECT_FALSE(gpt_version("gpt-oss-120b"));
  // A number this long gives no version at all, not a wrapped or clamped one.
  EXPECT_FALSE(gpt_version("gpt-99999999999"));

  struct Case {
    std::string_view model;
    ReasoningGuess guess;
  };
  // The guess is no plain numeric comparison: gpt-5.1 is yes, but gpt-10 and gpt-5o are no. For
  // the o names, digits must follow directly and end the name or be followed by a dash, so o10 and
  // o1-preview are yes while o3x and o-mini stay unknown.
  for (auto c : {Case{"gpt-5", ReasoningGuess::yes}, Case{"gpt-5.1", ReasoningGuess::yes},
                 Case{"gpt-5-mini", ReasoningGuess::yes}, Case{"o1-preview", ReasoningGuess::yes},
                 Case{"o10", ReasoningGuess::yes}, Case{"gpt-4o", ReasoningGuess::no},
                 Case{"gpt-10", ReasoningGuess::no}, Case{"gpt-5o", ReasoningGuess::no},
                 Case{"o", ReasoningGuess::unknown}, Case{"o-mini", ReasoningGuess::unknown},
                 Case{"o3x", ReasoningGuess::unknown}, Case{"my-model", ReasoningGuess::unknown}}) {
    EXPECT_EQ(openai_model_reasons(c.model), c.guess) << c.model;
  }
}

TEST(ModelNames, UpstreamFamiliesAndImages) {
  // M3.1 must not be taken for M3, although its name begins with the same text.
  EXPECT_EQ(minimax_model_kind("MiniMax-M3.1-Preview"), MiniMaxKind::m3_1);
  EXPECT_EQ(minimax_model_kind("minimax-m3"), MiniMaxKind::m3);
  EXPECT_EQ(minimax_model_kind("minimax-m2.5"), MiniMaxKind::other);
  EXPECT_TRUE(moonshot_takes_images("moonshot-v1-8k-vision-preview"));
  EXPECT_FALSE(moonshot_takes_images("moonshot-v1-8k"));
  EXPECT_FALSE(moonshot_takes_images("kimi-k2"));
  EXPECT_TRUE(moonshot_takes_images("kimi-latest"));
  EXPECT_TRUE(glm_takes_images("glm-4.5v"));
  EXPECT_FALSE(glm_takes_images("glm-4.5"));
  EXPECT_FALSE(mimo_takes_images("mimo-v2-flash"));
  EXPECT_TRUE(mimo_takes_images("mimo-v2-omni"));
  EXPECT_FALSE(minimax_takes_images("MiniMax-M2.5"));
  EXPECT_TRUE(copilot_model_route("GPT-5-Codex"));

  EXPECT_EQ(gemini_generation("gemini-2.5-pro"), 2u);
  EXPECT_EQ(gemini_generation("models/gemini-3-pro-preview"), 3u);
  // The generation is found even when a word stands before the number, and only the part before
  // the dot counts, so 2.5 gives 2.
  EXPECT_EQ(gemini_generation("gemini-live-2.5-flash"), 2u);
  EXPECT_EQ(gemini_generation("Gemini-3-Flash"), 3u);
  // A Gemini name without a usable generation gives a marker value, and 1206 is not read as one.
  // Names that do not fit the family's form, such as "models/gemini" or "palm-2", give an empty
  // result instead.
  EXPECT_EQ(gemini_generation("gemini-exp-1206"), gemini_unknown_generation);
  EXPECT_FALSE(gemini_generation("models/gemini"));
  EXPECT_FALSE(gemini_generation("palm-2"));
  // The class is wider than the Gemini family: a Claude name belongs to it too.
  EXPECT_TRUE(gemini3_class_model("Claude-Sonnet"));
  EXPECT_FALSE(gemini3_class_model("gpt-oss"));
  EXPECT_EQ(gemini_text_part("t").dump(), R"({"text":"t","thought":false})");
}

TEST(UsageAndCounts, MessagesUsageReading) {
  // Each field is read on its own, so one bad count does not spoil the others. The string "12"
  // counts as 12, while the fraction 1.5 and the negative -3 are left unset.
  Value usage = Value::parse(
      R"({"input_tokens":"12","output_tokens":1.5,"cache_read_input_tokens":-3,"output_tokens_details":{"thinking_tokens":4},"cache_creation":null})");
  auto read = read_messages_usage(&usage);
  EXPECT_EQ(read.input_tokens, 12u);
  EXPECT_FALSE(read.output_tokens);
  EXPECT_FALSE(read.cache_read_input_tokens);
  EXPECT_EQ(read.thinking_tokens, 4u);
  EXPECT_EQ(read.cache_creation, Value());
  // Usage that is not an object reads as if nothing had been reported.
  Value array = Value::parse("[1]");
  EXPECT_EQ(read_messages_usage(&array), MessagesUsage{});
  EXPECT_EQ(json_count(Value(" +7 ")), 7u);
  EXPECT_FALSE(json_count(Value("+")));
  // Digits in a string that exceed 64 bits give no count, whereas the floating-point 1e30 below is
  // clamped to the largest 64-bit value.
  EXPECT_FALSE(json_count(Value("99999999999999999999999")));
  EXPECT_EQ(json_count(Value(1e30)), UINT64_MAX);
}

TEST(RefuseAllOptions, SetOptionsRefusedCacheKeyHonoured) {
  completion::CompletionRequest request;
  for (const auto& answer : refuse_all_options(request, "no")) {
    EXPECT_EQ(answer.kind(), completion::Mapping::Kind::nothing);
  }
  // Seed is answer 6 and the cache key is answer 8. Seed takes the reason passed in, the cache key
  // keeps its own fixed text, and the unset option at 0 still answers nothing.
  request.options.seed = 1;
  request.options.cache_key = "k";
  auto answers = refuse_all_options(request, "no way");
  EXPECT_EQ(answers[6].kind(), completion::Mapping::Kind::refuse);
  EXPECT_EQ(answers[6].reason(), "no way");
  EXPECT_EQ(answers[8].reason(), "the provider routes its prompt cache without a key");
  EXPECT_EQ(answers[0].kind(), completion::Mapping::Kind::nothing);
}

TEST(ReplayNative, CurrentItemsGetTheWireIdStaleOnesHints) {
  message::ToolCall call{
      message::CallId::provider("c"), {"f", Value::object(), std::nullopt}, std::nullopt};
  message::AssistantContent part = call;
  // The fingerprint is taken from the finished content before the native item is attached, so it
  // describes exactly what the item is later checked against.
  const auto fingerprint = message::content_fingerprint(part);
  std::get<message::ToolCall>(part).native = message::Native{
      Value::parse(R"({"type":"function"})"), fingerprint, std::nullopt, false, std::nullopt};
  // Only `type` survives salvage. An item without it yields an empty object, which the last check
  // relies on.
  auto salvage = [](const Value& item) {
    return item.contains("type") ? Value{{"type", item["type"]}} : Value::object();
  };
  // The item is unedited and its fingerprint is current, so it is replayed whole, with "tool-0"
  // written at the path `/id`.
  auto whole = replay_native(part, salvage, "/id", "tool-0");
  EXPECT_EQ(whole.kind, ReplayNative::Kind::whole);
  EXPECT_EQ(whole.value.dump(), R"({"type":"function","id":"tool-0"})");
  // Marking the item as edited is enough to lose the whole replay, though the content is
  // unchanged. What is left is the salvaged part, without the wire id.
  std::get<message::ToolCall>(part).native->edited = true;
  auto hints = replay_native(part, salvage, "/id", "tool-0");
  EXPECT_EQ(hints.kind, ReplayNative::Kind::hints);
  EXPECT_EQ(hints.value.dump(), R"({"type":"function"})");
  // With the item emptied, salvage finds nothing, so there are not even hints to replay.
  std::get<message::ToolCall>(part).native->item = Value::object();
  EXPECT_EQ(replay_native(part, salvage, "/id", "tool-0").kind, ReplayNative::Kind::none);
}

}  // namespace
}  // namespace gantry_core::providers::openai
