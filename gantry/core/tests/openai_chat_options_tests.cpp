// OpenAI and Azure answers on the Chat wire, image rules, and the small wire routines.
#include <gtest/gtest.h>

#include "gantry/core/providers/openai/options_openai_chat.h"
#include "gantry/core/providers/openai/responses_api/model_caps.h"
#include "gantry/core/providers/openai/wire/chat_parts.h"

namespace gantry_core::providers::openai {
namespace {

using completion::CompletionOptions;
using completion::Effort;
using completion::Mapping;
using completion::Reasoning;
using json::Value;
namespace message = completion::message;

// The value sent, "honoured: <note>", "refused: <reason>", "markers" or "nothing".
std::string sent_or_reason(const Mapping& m) {
  // The refuse case breaks out to the final return, so the function has a result on every path.
  // With no default label, a compiler that checks enum switches can point out a kind added later.
  switch (m.kind()) {
    case Mapping::Kind::nothing:
      return "nothing";
    case Mapping::Kind::send:
      return m.value().dump();
    case Mapping::Kind::honoured:
      return "honoured: " + m.reason();
    case Mapping::Kind::place:
      return "markers";
    case Mapping::Kind::refuse:
      break;
  }
  return "refused: " + m.reason();
}

TEST(OpenAIChatOptions, AzureGateAndDeploymentTable) {
  // Both old versions in the table expect this same text, 2024-06-01 included, so the reason
  // quotes a fixed version and not the one the caller gave.
  const std::string old_reason =
      "refused: unverified on Azure `api-version` 2024-10-21; set a later one";
  CompletionOptions o;
  o.reasoning = Reasoning::with_effort(Effort::high);
  o.cache = completion::CacheRetention::short_term;
  o.verbosity = completion::Verbosity::low;
  o.service_tier = completion::ServiceTier::flex;
  o.cache_key = "k";
  struct Case {
    ChatDeployment deployment;
    // The order has to match `got` in the loop, which picks answers 0, 1, 2, 3 and 8.
    std::vector<std::string> expected;  // reasoning, cache, tier, verbosity, key
  };
  // The later preview version opens reasoning, cache and verbosity, while tier and key stay
  // refused in all three Azure rows. The last row is not Azure and sends all five options.
  const std::vector<Case> cases = {
      {{true, "2024-10-21"},
       {old_reason, old_reason, "refused: unverified for azure.openai", old_reason,
        "refused: the provider routes its prompt cache without a key"}},
      {{true, "2024-06-01"},
       {old_reason, old_reason, "refused: unverified for azure.openai", old_reason,
        "refused: the provider routes its prompt cache without a key"}},
      {{true, "2025-04-01-preview"},
       {R"({"reasoning_effort":"high"})", R"({"prompt_cache_retention":"in_memory"})",
        "refused: unverified for azure.openai", R"({"verbosity":"low"})",
        "refused: the provider routes its prompt cache without a key"}},
      {{false, std::nullopt},
       {R"({"reasoning_effort":"high"})", R"({"prompt_cache_retention":"in_memory"})",
        R"({"service_tier":"flex"})", R"({"verbosity":"low"})", R"({"prompt_cache_key":"k"})"}},
  };
  for (const auto& c : cases) {
    auto a = map_openai_chat_options({}, "gpt-5-acme", o, c.deployment);
    // Answers are read by fixed position, one per option kind, so reordering the kinds would make
    // these literals point at other options. Comparing whole vectors shows all five results when a
    // row fails.
    std::vector<std::string> got = {sent_or_reason(a[0]), sent_or_reason(a[1]),
                                    sent_or_reason(a[2]), sent_or_reason(a[3]),
                                    sent_or_reason(a[8])};
    EXPECT_EQ(got, c.expected) << c.deployment.api_version.value_or("openai");
  }

  CompletionOptions max;
  max.reasoning = Reasoning::with_effort(Effort::max);
  // On Azure without a version, `max` is refused for the effort level itself and not for the
  // version. The default deployment below sends the same value.
  EXPECT_EQ(sent_or_reason(map_openai_chat_options({}, "gpt-5-acme", max, {true, std::nullopt})[0]),
            "refused: Azure takes `max` effort only on Responses");
  EXPECT_EQ(sent_or_reason(map_openai_chat_options({}, "gpt-5-acme", max, {})[0]),
            R"({"reasoning_effort":"max"})");

  CompletionOptions stops;
  // Five entries are one over the limit. The whole option is refused; the list is not cut down to
  // its first four.
  stops.stop = {"a", "b", "c", "d", "e"};
  EXPECT_EQ(sent_or_reason(map_openai_chat_options({}, "gpt-4o-acme", stops, {})[7]),
            "refused: at most 4 stop sequences are taken");
  stops.stop.pop_back();
  EXPECT_EQ(sent_or_reason(map_openai_chat_options({}, "gpt-4o-acme", stops, {})[7]),
            R"({"stop":["a","b","c","d"]})");
  // The list still holds four entries, a count just accepted for gpt-4o-acme, so this refusal
  // comes from the model name alone.
  EXPECT_EQ(sent_or_reason(map_openai_chat_options({}, "gpt-5-acme", stops, {})[7]),
            "refused: an OpenAI reasoning model takes no `stop`");
  CompletionOptions budget;
  budget.reasoning = Reasoning::budget(100);
  // A budget is not converted into some nearby effort level; the caller gets a refusal.
  EXPECT_EQ(sent_or_reason(map_openai_chat_options({}, "gpt-5-acme", budget, {})[0]),
            "refused: Chat Completions takes an effort level, not a budget");
}

TEST(ImageRules, UpstreamTable) {
  struct Case {
    std::string upstream;
    std::string name;
    std::optional<bool> images;  // none: no rule
  };
  // Within one upstream the name decides: glm-4.5v takes images and glm-4.5 does not. The
  // upper-case GPT-3.5-turbo is still matched. The acme row has a rule that accepts, which differs
  // from deepseek, where there is no rule to ask.
  const Case cases[] = {
      {"z-ai", "glm-4.5v", true},        {"z-ai", "glm-4.5", false},
      {"groq", "llama-4-scout", true},   {"groq", "llama-3.3", false},
      {"openai", "gpt-4", false},        {"openai", "GPT-3.5-turbo", false},
      {"xai", "grok-2", false},          {"xai", "grok-2-vision", true},
      {"mistral", "codestral-x", false}, {"deepseek", "deepseek-chat", std::nullopt},
      {"acme", "anything", true},
  };
  for (const auto& c : cases) {
    auto rule = image_input_rule(c.upstream);
    // Presence is compared first, because the block below is skipped when either side is empty and
    // would hide a missing or surplus rule.
    EXPECT_EQ(rule.has_value(), c.images.has_value()) << c.upstream;
    if (rule && c.images) {
      EXPECT_EQ(rule->accepts(c.name), *c.images) << c.upstream << c.name;
    }
  }
}

TEST(WireRoutines, ResponsesCapsMediaAndContentKeys) {
  Responses wire;
  // The model is recognised despite its capitals and the trailing 2024, while an empty name keeps
  // tools enabled.
  EXPECT_FALSE(responses_model_caps(wire, "O1-Mini-2024").tools);
  EXPECT_TRUE(responses_model_caps(wire, "").tools);
  using Source = message::DocumentSourceKind;
  // The same image is asked about three times, so only the placement and then the quirk can change
  // the answer.
  const message::Image by_id{Source{Source::FileId{"f"}}, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_TRUE(responses_media_test(wire, by_id));
  EXPECT_FALSE(responses_media_test(wire, by_id, ImagePlacement::other));
  // This changes the shared wire for the rest of the test, so the checks that expect file ids to
  // be accepted must come before it.
  wire.provider.dialect.quirks.accepts_file_ids = false;
  EXPECT_FALSE(responses_media_test(wire, by_id));
  EXPECT_FALSE(
      responses_media_test(wire, message::Audio{Source{Source::Base64{"A"}}, std::nullopt}));

  // The role matters as well as the type: an assistant message has no content key, while a message
  // without a role has one.
  EXPECT_EQ(item_content_key(Value::parse(R"({"type":"message","role":"assistant"})")),
            std::nullopt);
  EXPECT_EQ(item_content_key(Value::parse(R"({"type":"message"})")), "content");
  EXPECT_EQ(item_content_key(Value::parse(R"({"type":"function_call_output"})")), "output");

  // Empty text and reasoning are not carried. An opaque item is carried when it holds a JSON
  // object, but not when it holds a bare string.
  EXPECT_TRUE(chat_carries_item(message::Text{"t", std::nullopt, {}}));
  EXPECT_FALSE(chat_carries_item(message::Text{"", std::nullopt, {}}));
  EXPECT_FALSE(chat_carries_item(message::Reasoning{"r", false, std::nullopt}));
  EXPECT_TRUE(chat_carries_item(message::Opaque{Value::parse(R"({"type":"x"})"), false}));
  EXPECT_FALSE(chat_carries_item(message::Opaque{Value("x"), false}));
}

}  // namespace
}  // namespace gantry_core::providers::openai
