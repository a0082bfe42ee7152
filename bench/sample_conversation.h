// A long, realistic conversation for the benchmarks of the message path: a system prompt, then
// rounds of a user's words, a reply with reasoning, text and two tool calls, and the user message
// of their results. The same seed always gives the same conversation.
#pragma once

#include <cstddef>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gantry/core/completion/message.h"

namespace bench_conversation {

namespace message = gantry_core::completion::message;

inline std::string words(std::mt19937_64& rng, std::size_t count) {
  static const char* vocabulary[] = {
      "slide",   "chart",  "revenue", "growth",     "quarter", "the",    "shape", "align", "title",
      "données", "colour", "margin",  "\"quoted\"", "axis",    "legend", "label", "value", "and"};
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += i % 17 == 0 ? "\n" : " ";
    out += vocabulary[rng() % std::size(vocabulary)];
  }
  return out;
}

inline json::Value arguments(std::mt19937_64& rng) {
  json::Value args = json::Value::object();
  args["slide"] = rng() % 40;
  args["shape_id"] = "shape-" + std::to_string(rng() % 10000);
  args["text"] = words(rng, 12);
  args["left"] = static_cast<double>(rng() % 100000) / 100.0;
  args["top"] = static_cast<double>(rng() % 100000) / 100.0;
  args["bold"] = rng() % 2 == 0;
  args["series"] = json::Value::array({1.5, 2.25, -3.0, 4, 1e-3});
  args["style"] = {{"fill", "#1f77b4"}, {"line", nullptr}, {"gap", 150}};
  return args;
}

// Appends one round: the user's words, the reply calling two tools, and their results.
inline void append_tool_round(std::mt19937_64& rng, std::size_t& call,
                              std::vector<message::Message>& messages) {
  messages.push_back(message::Message::user({message::Text{words(rng, 30), {}, {}}}));
  message::AssistantMessage reply;
  reply.content.push_back(
      message::Reasoning{words(rng, 40), false,
                         message::Native{json::Value({{"signature", words(rng, 8)}}), rng(),
                                         std::nullopt, false, std::nullopt}});
  reply.content.push_back(message::Text{words(rng, 50), {}, {}});
  std::vector<message::UserContent> results;
  for (int i = 0; i < 2; ++i) {
    std::string id = "call_" + std::to_string(call++);
    reply.content.push_back(
        message::ToolCall{message::CallId::provider(id),
                          message::ToolFunction{"edit_shape", arguments(rng), {}}, std::nullopt});
    results.push_back(
        message::ToolResult{message::CallId::provider(id),
                            "edit_shape",
                            {message::Text{words(rng, 20), {}, {}},
                             message::Json{json::Value({{"ok", true}, {"shape", arguments(rng)}})}},
                            false});
  }
  reply.origin = message::Origin{"openai.chat",
                                 "openrouter",
                                 "model-x",
                                 "model-x-2025",
                                 "gen-" + std::to_string(rng() % 100000),
                                 rng()};
  reply.stop = message::StopReason{message::StopReason::Kind::tool_use, {}};
  messages.push_back(message::Message::assistant(std::move(reply)));
  messages.push_back(message::Message::user(std::move(results)));
}

}  // namespace bench_conversation
