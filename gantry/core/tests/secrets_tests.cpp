// Secret masking: whole texts for the recorder, spans for readable texts and tool outputs.
#include <gtest/gtest.h>

#include "gantry/core/telemetry/secrets.h"

namespace gantry_core::telemetry {
namespace {

const std::string openai_key = "sk-" + std::string(40, 'A') + "b1";
const std::string anthropic_key = "sk-ant-api03-" + std::string(30, 'x') + "Q";
const std::string jwt =
    "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";

std::string mask(std::string_view text) {
  return mask_secrets_in_text(text).value_or(std::string(text));
}

TEST(RedactSecrets, masks_whole_texts_that_hold_secrets) {
  const std::vector<std::string> secrets = {"Bearer tok-123", "tok-123", "p@ss word"};
  struct Case {
    std::string text;
    std::string result;
  };
  const std::vector<Case> cases = {
      {std::string(600, 'a'), "[truncated]"},
      {std::string(512, 'a'), std::string(512, 'a')},
      {"Bearer tok-123", "[redacted]"},
      {"echo: tok%2D123", "[redacted]"},
      {"p%40ss%20word was wrong", "[redacted]"},
      {"set ToKeN=abc", "[redacted]"},
      {"the key is missing", "the key is missing"},
      {"line one\nline two", "line oneline two"},
      {"model " + openai_key, "[redacted]"},
      {"Authorization failed", "[redacted]"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(redact_secrets(c.text, secrets), c.result) << c.text;
}

TEST(MaskSecretsInText, replaces_only_the_matched_spans) {
  struct Case {
    std::string text;
    std::string masked;
  };
  const std::vector<Case> cases = {
      {"export DB_PASSWORD=\"abcdefgh\"", "export DB_PASSWORD=\"[REDACTED]\""},
      {"API_KEY: 'x1y2z3w4v5'", "API_KEY: '[REDACTED]'"},
      {"DB_PASSWORD=$OTHER_VAR", "DB_PASSWORD=$OTHER_VAR"},
      {"DB_PASSWORD=12345678", "DB_PASSWORD=12345678"},
      {"db_password=abcdefgh", "db_password=abcdefgh"},
      {"DB_PASSWORD=abcdefg", "DB_PASSWORD=abcdefg"},
      {"DB_PASSWORD=abc defgh", "DB_PASSWORD=abc defgh"},
      {"TOKEN=[REDACTED]", "TOKEN=[REDACTED]"},
      {"key " + anthropic_key + " end", "key [REDACTED] end"},
      {"token " + jwt + ".", "token [REDACTED]."},
      {"x" + jwt, "x" + jwt},
      {"/" + jwt, "/" + jwt},
      {"id AKIAIOSFODNN7EXAMPLE ok", "id [REDACTED] ok"},
      {"id AKIAIOSFODNN7EXAMPLEX ok", "id AKIAIOSFODNN7EXAMPLEX ok"},
      {"ghp_" + std::string(36, 'a'), "[REDACTED]"},
      {"-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\nafter",
       "[REDACTED]\nafter"},
      {"pre -----BEGIN PRIVATE KEY-----\nMIIE", "pre [REDACTED]"},
      {"-----BEGIN PUBLIC KEY-----\nMIIB\n-----END PUBLIC KEY-----",
       "-----BEGIN PUBLIC KEY-----\nMIIB\n-----END PUBLIC KEY-----"},
      {"[REDACTED]", "[REDACTED]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mask(c.text), c.masked) << c.text;
  EXPECT_FALSE(mask_secrets_in_text("nothing to see"));
}

TEST(MaskSecretsInJson, masks_strings_but_not_member_names) {
  auto value = json::Value::parse(R"({"API_KEY=abcdefghij": "harmless", "list": [1, ["hf_)" +
                                  std::string(34, 'z') + R"("]], "n": null})");
  EXPECT_TRUE(json_holds_secret(value));
  mask_secrets_in_json(value);
  EXPECT_EQ(value["list"][1][0], "[REDACTED]");
  EXPECT_EQ(value["API_KEY=abcdefghij"], "harmless");
  EXPECT_FALSE(json_holds_secret(json::Value::parse(R"({"API_KEY=abcdefghij": "harmless"})")));
}

TEST(PercentDecodeClean, decodes_and_drops_control_characters) {
  EXPECT_EQ(percent_decode_clean("a%20b%zz%4"), "a b%zz%4");
  EXPECT_EQ(percent_decode_clean("x%0Ay\x01"), "xy");
  EXPECT_EQ(percent_decode_clean("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode_clean("c\xC2\x85"
                                 "d"),
            "cd");
}

TEST(RedactToolOutput, masks_only_the_parts_that_hold_secrets) {
  namespace message = completion::message;
  const message::Image image{message::DocumentSourceKind{message::DocumentSourceKind::Url{"u"}},
                             std::nullopt, std::nullopt, std::nullopt};
  EXPECT_FALSE(redact_tool_output(std::vector<message::ToolResultContent>{image}));
  EXPECT_FALSE(redact_tool_output(std::vector<message::ToolResultContent>{
      message::Json{json::Value::parse(R"({"API_KEY=abcdefghij": "harmless"})")}}));

  message::Text cited{"key " + anthropic_key, message::Citations{7, {}},
                      message::Native{json::Value::object(), 1, std::nullopt, false, std::nullopt}};
  const message::Text plain{"no secret here", std::nullopt, std::nullopt};
  const std::vector<message::ToolResultContent> parts = {
      plain,
      cited,
      message::Json{json::Value::parse(R"({"a": {"b": ["ok", "ghp_)" + std::string(36, 'q') +
                                       R"("]}, "n": 3})")},
      image,
  };
  auto masked = redact_tool_output(parts);
  ASSERT_TRUE(masked);
  ASSERT_EQ(masked->size(), 4u);
  EXPECT_EQ(std::get<message::Text>((*masked)[0]), plain);
  EXPECT_EQ(std::get<message::Text>((*masked)[1]),
            (message::Text{"key [REDACTED]", std::nullopt, std::nullopt}));
  EXPECT_EQ(std::get<message::Json>((*masked)[2]).value,
            json::Value::parse(R"({"a": {"b": ["ok", "[REDACTED]"]}, "n": 3})"));
  EXPECT_EQ(std::get<message::Image>((*masked)[3]), image);
}

}  // namespace
}  // namespace gantry_core::telemetry
