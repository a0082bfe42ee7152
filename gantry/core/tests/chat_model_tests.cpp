// The Chat wire object as the driver asks it: identity, model traits and option answers.
#include <gtest/gtest.h>

#include "gantry/core/providers/openai/wire/chat_model.h"

namespace gantry_core::providers::openai {
namespace {

// Dialect names are static texts; `upstream` must outlive the wire.
std::shared_ptr<Chat> chat_on(std::string_view upstream) {
  auto chat = std::make_shared<Chat>();
  chat->provider.dialect.name = upstream;
  chat->provider.api_key = "sk-hidden";
  chat->model = "m";
  return chat;
}

TEST(ChatWireModel, IdentityTraitsAndOptions) {
  auto zai = chat_on("z-ai-acme");
  ChatWireModel wire(zai);
  EXPECT_EQ(wire.wire_name(), "openai.chat");
  EXPECT_EQ(wire.call_id_pointer(), "/id");
  std::string debug;
  ASSERT_TRUE(wire.debug_text(debug));
  EXPECT_EQ(debug.find("sk-hidden"), std::string::npos);

  ChatWireModel router(chat_on("openrouter"));
  EXPECT_TRUE(router.model_traits("acme-vendor/x").images);  // unknown vendor: always
  EXPECT_FALSE(router.model_traits("deepseek/deepseek-chat-acme").images);
  ChatWireModel deepseek(chat_on("deepseek"));
  EXPECT_FALSE(deepseek.model_traits("deepseek-chat").images);

  completion::CompletionRequest request;
  request.options.seed = 1;
  EXPECT_EQ(wire.map_option(completion::OptionKind::seed, request).kind(),
            completion::Mapping::Kind::refuse);
  EXPECT_EQ(wire.map_option(completion::OptionKind::temperature, request).kind(),
            completion::Mapping::Kind::nothing);
}

}  // namespace
}  // namespace gantry_core::providers::openai
