// What every request writer does around its own body builder: checking and placing the
// request's additional parameters, deep-merging option fragments, the provider options section
// and those parameters into the body, the named edits of a finished body, and writing the body
// with its write-last members.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/request.h"
#include "json/json.h"

namespace gantry_core::providers {

// A request body: members in insertion order, and the members written after all others.
struct Body {
  json::Value object = json::Value::object();
  std::vector<std::string> last;
  // Compact JSON: every member not in `last` in member order, then the listed ones in list order.
  std::string serialize() const;
};

// A written item of a body that leaves a long text out of its written text: `at` bytes into that
// text, the long text is written (a JSON string) in its place.
struct WrittenHole {
  std::size_t item = 0;
  std::size_t at = 0;
  const std::string* text = nullptr;
};

// A body without write-last members, written as Body::serialize writes it, with each item of its
// `array_key` array that is listed (item index, text) and still leaves its message text out
// written with that text in place. The long texts of a conversation are so written from where the
// conversation holds them, instead of from copies in the body.
// Items listed in `written` (item index, its JSON text) are written as those texts; listed items
// that follow one another, whose texts lie one after another parted by a comma, are written as
// one piece. A written item listed in `holes` (in item order) gets its long text in its place.
std::string serialize_with_texts(
    const json::Value& object, std::string_view array_key,
    std::span<const std::pair<std::size_t, const std::string*>> texts,
    std::span<const std::pair<std::size_t, std::string_view>> written = {},
    std::span<const WrittenHole> holes = {});

// A body without write-last members, written as Body::serialize writes it, with the `member` of
// each listed item (item index, text) of its `array_key` array written as that text: the body
// writes a long text from where the conversation holds it, and the body's own copy can go first.
std::string serialize_with_member_texts(
    const json::Value& object, std::string_view array_key, std::string_view member,
    std::span<const std::pair<std::size_t, const std::string*>> texts);

// One item of such an array appended to `out`, with `text` in its place when the item leaves its
// message text out (`text` may be null).
void write_input_item(std::string& out, const json::Value& item, const std::string* text);
// An item that leaves its message text out appended to `out` without that text: where the text
// goes, counted from the item's first byte; nothing (and nothing appended) for any other item.
std::optional<std::size_t> write_input_item_around_text(std::string& out, const json::Value& item);

struct AdditionalPolicy {
  // Placed as they are, or dropped with a warning carrying the reason.
  std::optional<std::string> ignored;
  static AdditionalPolicy top_level() { return {}; }
  static AdditionalPolicy ignore(std::string reason) { return {std::move(reason)}; }
};

std::expected<json::Value, completion::CompletionError> read_additional_params(
    const completion::CompletionRequest& request);
std::expected<std::vector<json::Value>, completion::CompletionError> extra_tools_from_params(
    const std::optional<json::Value>& tools);
json::Value place_additional_params(json::Value params, const AdditionalPolicy& policy);
json::Value merge_extras(const std::vector<json::Value>& fragments, const json::Value& second,
                         const json::Value& third);
void deep_merge(json::Value& target, const json::Value& source);

// The named edits of a finished body.
struct BodyEdit {
  struct UseMaxCompletionTokens {};
  struct ThinkingBlockBinding {};
  struct AnthropicVersionInBody {
    std::string version;
  };
  struct DefaultToolChoice {};
  struct StreamFlag {
    bool on = true;
  };
  struct DropStream {};
  struct IncludeUsage {};
  struct IncludeEncryptedReasoning {
    bool always = false;
  };
  struct StoreOff {};
  // The Chat upstream's own rewrite of the body; its error ends the write.
  struct ChatUpstreamFixups {
    std::function<std::optional<completion::CompletionError>(json::Value& body)> rewrite;
  };
  struct GeminiCachedContent {
    std::optional<std::string> handle;
  };
  struct SendLast {
    std::string member;
  };
  std::variant<UseMaxCompletionTokens, ThinkingBlockBinding, AnthropicVersionInBody,
               DefaultToolChoice, StreamFlag, DropStream, IncludeUsage, IncludeEncryptedReasoning,
               StoreOff, ChatUpstreamFixups, GeminiCachedContent, SendLast>
      value;
};

// What the edits ask of the wire: whether a model id names an OpenAI reasoning model (the
// catalog's reasoning controls, else the wire's own model-id test).
struct BodyEditFacts {
  std::function<bool(std::string_view model)> openai_reasoning_model;
};

std::optional<completion::CompletionError> apply_body_edit(
    const BodyEdit& edit, const BodyEditFacts& facts, Body& body,
    const std::vector<std::string>& cached_content_handles);

}  // namespace gantry_core::providers
