// The Chat Completions request: one completion request turned into the URL, headers and JSON
// body that an OpenAI-compatible upstream accepts.
//
// `prepare_chat_request` is the writer of the `Chat` wire object. It checks the options and the
// additional parameters, builds the body (`build_chat_body`: model, messages, tools, tool choice,
// sampling, output cap, structured output), deep-merges the option fragments, the provider
// section and the additional parameters into it, and applies the body edits in a fixed order:
// the output cap, stream usage, the stream flag, then the upstream's own rewrite
// (`rewrite_chat_body`). What an upstream cannot take is dropped with a warning; only what the
// caller must change fails the request.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gantry/core/catalog/connect.h"
#include "gantry/core/catalog/dialect.h"
#include "gantry/core/catalog/lookup.h"
#include "gantry/core/completion/error.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/completion/options.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/providers/call_ids.h"
#include "gantry/core/providers/openai/wire/chat_options.h"
#include "gantry/http/headers.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

class Chat;
using ChatOptionMap = std::function<completion::OptionAnswers(
    const Chat& chat, const completion::CompletionRequest& request,
    const completion::CompletionOptions& options)>;

// The Chat Completions wire object: immutable, shared by every call on the connection.
class Chat : public completion::OptionWire {
 public:
  catalog::OpenAIConfig provider;
  std::string model;
  catalog::ModelFacts facts;
  bool strict_tools = false;
  bool tool_result_array_content = false;
  // The upstream's option answers, by the dialect's upstream table; without one every set
  // option is refused.
  ChatOptionMap option_map = map_openai_options_more;

  std::string provider_id() const override { return std::string(provider.dialect.name); }
  std::string model_id() const override { return model; }
  std::string api_name() const override { return "openai.chat"; }
  completion::OptionAnswers map_options(
      const completion::CompletionRequest& request,
      const completion::CompletionOptions& options) const override;
};

struct PreparedChatRequest {
  std::string url;
  gantry_http::HeaderMap headers;
  std::string body;  // compact JSON
  std::optional<std::string> request_id_header;
  std::string completion_path;
  bool streamed = false;
};

std::expected<PreparedChatRequest, completion::CompletionError> prepare_chat_request(
    const Chat& chat, const completion::CompletionRequest& request, bool stream);

// The URL of a Chat Completions call (strict-tools prefix, root-relative routes, Azure).
std::string chat_request_url(const Chat& chat);
std::expected<void, completion::CompletionError> chat_request_headers(
    const Chat& chat, const completion::CompletionRequest& request,
    gantry_http::HeaderMap& headers);

// The assistant messages of a lowered list whose content is the one text a message holds: the
// message's index in the list, and that text where the message holds it.
using ChatTexts = std::vector<std::pair<std::size_t, const std::string*>>;

std::expected<json::Value, completion::CompletionError> build_chat_body(
    const Chat& chat, const completion::CompletionRequest& request,
    const std::optional<json::Value>& extra_tools, ChatTexts* texts = nullptr);

std::optional<completion::CompletionError> rewrite_chat_body(catalog::openai::Rewrite rewrite,
                                                             json::Value& body);
// Whether the output-cap edit moves "max_tokens" of this model to "max_completion_tokens".
bool chat_output_cap_applies(const Chat& chat, std::string_view model);

// ---- messages ----

std::optional<std::string> chat_reasoning_field(const Chat& chat, std::string_view model);
std::expected<json::Value, completion::CompletionError> lower_chat_messages(
    const Chat& chat,
    const std::vector<std::shared_ptr<const completion::message::Message>>& messages,
    std::string_view model, const std::vector<std::string>& custom_tools,
    ChatTexts* texts = nullptr);
void flush_chat_user_parts(json::Value& out, std::vector<json::Value>& pending);
std::optional<json::Value> lower_chat_assistant(
    const std::vector<completion::message::AssistantContent>& parts, const WireCallIds& ids,
    const std::vector<std::string>& custom_tools, const std::optional<std::string>& field);
// The fields a stale Chat item still lends its replay.
json::Value chat_replay_item(const json::Value& item);

}  // namespace gantry_core::providers::openai
