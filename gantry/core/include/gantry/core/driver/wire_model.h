// The wire model interface: how everything above the wire formats talks to one wire.
//
// Request preparation and history lowering, the option merge, the completion operation, the
// span and the reply pumps ask a wire object for its identity, for its answers about a model or
// a request, and for the JSON pointers and tests it needs to keep native reply items. Writing a
// request and reading a reply are not operations here: each wire has its own request writer and
// its own reply readers.
//
// A wire object is immutable after construction and may be used from any number of calls at
// once. The operations are listed in their fixed order; those that every wire answers alike have
// that answer as their default, so a wire overrides only what it says differently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gantry/core/catalog/lookup.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/completion/options.h"
#include "gantry/core/completion/request.h"
#include "json/json.h"

namespace gantry_core::driver {

// Five one-byte traits of a model on a wire. Lowering keeps all five bytes in its history cache
// key and compares them byte for byte.
struct ModelTraits {
  std::uint8_t images = 0;              // the model takes image input
  std::uint8_t second = 0;              // a wire-specific trait (read by history lowering)
  std::uint8_t image_tool_results = 0;  // images may stay inside tool results
  std::uint8_t tools = 0;               // the model takes tool definitions
  std::uint8_t fifth = 0;               // a wire-specific trait (read by history lowering)
  bool operator==(const ModelTraits&) const = default;
};

// A server tool item's id as `server_tool_use_id` finds it: the flag is set for the result item
// (its "tool_use_id"), clear for the use item (its "id").
struct ServerToolId {
  bool result = false;
  std::string id;
  bool operator==(const ServerToolId&) const = default;
};

class WireModel {
 public:
  virtual ~WireModel() = default;

  // Appends the wire's name and fields ("Chat { model: ... }"); false when formatting failed.
  virtual bool debug_text(std::string& out) const = 0;
  // "openai.chat", "openai.responses", "anthropic.messages", "gemini.generate_content".
  virtual std::string_view wire_name() const = 0;
  // The catalog provider id of the wire.
  virtual std::string_view provider_id() const = 0;
  // The wire's model id.
  virtual std::string_view model_id() const = 0;
  // The traits of a model (not necessarily the wire's own) on this wire.
  virtual ModelTraits model_traits(std::string_view model) const = 0;
  // The wire's answer for one option of a request.
  virtual completion::Mapping map_option(completion::OptionKind kind,
                                         const completion::CompletionRequest& request) const = 0;
  // The wire's model facts.
  virtual const catalog::ModelFacts& facts() const = 0;
  // Whether the wire can send this content part to its upstream.
  virtual bool accepts_part(const completion::message::UserContent& part) const = 0;
  // The name under which a tool is sent. Default: unchanged.
  virtual std::string wire_tool_name(std::string_view name) const { return std::string(name); }
  // Whether the request gives its own input (it then needs no lowered history).
  virtual bool supplies_own_input(const completion::CompletionRequest&) const { return false; }
  // Whether the request uses tools. Default: tool definitions, or a non-empty "tools" array
  // in the request's additional parameters.
  virtual bool uses_tools(const completion::CompletionRequest& request) const;
  // The fields of a native item that its replay keeps. Default: an empty object.
  virtual json::Value native_item_fields(const json::Value& item) const;
  // Where a native tool-call item keeps its call id ("/id", "/call_id", ...).
  virtual std::string_view call_id_pointer() const = 0;
  // Where a native item keeps reasoning signatures. Default: none.
  virtual std::vector<std::string_view> signature_pointers() const { return {}; }
  // Whether finishing gives a reply without the provider's stop note one of its own.
  virtual bool writes_stop_notes() const { return true; }
  // Whether the cost is computed from the catalog when the provider gives none.
  virtual bool catalog_priced() const { return false; }
  // Whether requests for the model take the prefix fingerprint.
  virtual bool fingerprints_prefix(std::string_view) const { return false; }
  // Whether the request asks for adaptive thinking (preparation then takes no prefix
  // fingerprint).
  virtual bool uses_adaptive_thinking(const completion::CompletionRequest&) const { return false; }
  // A wire that the span asks in this one's place. Default: none.
  virtual const WireModel* delegate_wire() const { return nullptr; }
  // Whether the wire sends the request's documents itself; while false, preparation turns
  // them into text.
  virtual bool takes_documents() const { return false; }
  // Whether a native item is a reasoning item.
  virtual bool reasoning_item_test(const json::Value&) const { return false; }
  // The server tool id of a native item, when it is a server tool's use or result.
  virtual std::optional<ServerToolId> server_tool_use_id(const json::Value&) const {
    return std::nullopt;
  }
  // Lowering's first system-part switch; every wire answers false.
  virtual bool lowering_flag_a() const { return false; }
  // Whether every non-blank system part counts (joined by "\n\n") rather than the leading
  // run only; also how lowering places system parts.
  virtual bool later_system(std::string_view) const { return false; }
  // Lowering's second system-part switch; every wire answers false.
  virtual bool lowering_flag_b() const { return false; }
  // Whether lowering leaves out native items that are server tool uses or results.
  virtual bool drops_server_tool_items() const { return false; }
  // Whether tool results are sent with array content.
  virtual bool tool_result_array_content() const { return false; }
  // Whether a reply item is kept. Default: always.
  virtual bool keeps_reply_item(const completion::message::AssistantContent&) const { return true; }
};

// ASCII letters, digits, "-" and "_" kept, every other character turned into "_", at most 64
// characters.
std::string sanitize_tool_name(std::string_view name);

// The cyrb53 string hash (seed 0) over the name's UTF-16 code units, as its two 32-bit halves.
std::pair<std::uint32_t, std::uint32_t> cyrb53_halves(std::string_view name);

// A tool name made from the name's hash: the second half in base 36, then the first.
std::string hashed_tool_name(std::string_view name);

}  // namespace gantry_core::driver
