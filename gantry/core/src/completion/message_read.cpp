// Readers of messages and their content parts: the envelope, user, assistant and tool-result
// parts, and the tool call's id and function.
#include <fmt/format.h>

#include "gantry/core/completion/native_text.h"
#include "read_support.h"

namespace gantry_core::completion::message {

namespace detail {

namespace {

// A name's position in this list is the index that read_message_at switches on, so the order is
// part of the logic: "system" gives 0, "user" gives 1, and "assistant" at 2 falls to the default
// case.
constexpr std::string_view role_names[] = {"system", "user", "assistant"};
// The positions must match the cases of read_user_content_at; "toolresult" at 1 leads to
// read_tool_result_body, and "document" at 5 is what the default case reads.
constexpr std::string_view user_tags[] = {"text",  "toolresult", "image",
                                          "audio", "video",      "document"};
constexpr std::string_view assistant_tags[] = {"text", "toolcall", "reasoning", "image", "opaque"};
constexpr std::string_view tool_result_tags[] = {"text", "image", "json"};
// read_stop_reason_at casts the position straight to StopReason::Kind, so the order has to follow
// the values of that enum. Moving a name here would change the meaning of stored messages without
// a compile error.
constexpr std::string_view stop_names[] = {"stop", "length", "tool_use", "error", "aborted"};
constexpr std::string_view call_id_names[] = {"provider", "local"};
// As with stop_names, the position becomes an enum value by a cast, here to AuthorKind::Kind in
// read_author_at.
constexpr std::string_view author_kind_names[] = {"user", "agent", "plugin", "gantry"};

// The field lists below work by position too: the callbacks given to read_body and read_record
// receive the field's place in its list as index, so a reordered list needs its reader's cases
// reordered with it.
constexpr std::string_view content_field[] = {"content"};
constexpr std::string_view assistant_fields[] = {"content", "origin", "stop"};
constexpr std::string_view origin_fields[] = {"api",         "provider", "model", "response_model",
                                              "response_id", "context"};
constexpr std::string_view tool_result_fields[] = {"call", "name", "content", "is_error"};
constexpr std::string_view tool_call_fields[] = {"id", "function", "native"};
constexpr std::string_view reasoning_fields[] = {"text", "redacted", "native"};
constexpr std::string_view opaque_fields[] = {"item", "replay"};
constexpr std::string_view json_fields[] = {"value"};
constexpr std::string_view repr_fields[] = {"name", "arguments", "invalid_arguments"};
constexpr std::string_view author_fields[] = {"kind", "from", "request", "title"};

// In these shapes the numbers in bits() are positions in the field list beside them, and the next
// argument is how many positions are set. origin_shape has bits({0, 1, 2}) and 3, which picks api,
// provider and model. The element count in the last text is the length of the field list, so
// adding a field means updating that text as well.
const Shape system_shape = Shape("struct variant Message::System", content_field, bits({0}), 1,
                                 "struct variant Message::System with 1 element");
const Shape user_shape = Shape("struct variant Message::User", content_field, bits({0}), 1,
                               "struct variant Message::User with 1 element");
const Shape assistant_shape = Shape("struct AssistantMessage", assistant_fields, bits({0}), 1,
                                    "struct AssistantMessage with 3 elements");
const Shape origin_shape =
    Shape("struct Origin", origin_fields, bits({0, 1, 2}), 3, "struct Origin with 6 elements");
const Shape tool_result_shape = Shape("struct ToolResult", tool_result_fields, bits({0, 1, 2}), 3,
                                      "struct ToolResult with 4 elements");
const Shape tool_call_shape =
    Shape("struct ToolCall", tool_call_fields, bits({0, 1}), 2, "struct ToolCall with 3 elements");
const Shape reasoning_shape =
    Shape("struct Reasoning", reasoning_fields, bits({0}), 1, "struct Reasoning with 3 elements");
const Shape opaque_shape =
    Shape("struct Opaque", opaque_fields, bits({0, 1}), 2, "struct Opaque with 2 elements");
const Shape json_shape = Shape("struct variant ToolResultContent::Json", json_fields, bits({0}), 1,
                               "struct variant ToolResultContent::Json with 1 element");
const Shape repr_shape =
    Shape("struct Repr", repr_fields, bits({0}), 1, "struct Repr with 3 elements");
const Shape author_shape =
    Shape("struct Author", author_fields, 0, 0, "struct Author with 4 elements");

// A part's "native" value as the tool call and reasoning parts take it: an unreadable record is
// dropped and the part keeps everything else.
std::optional<Native> lenient_native(Value& value, const Ctx& ctx) {
  if (value.is_null()) return std::nullopt;
  auto native = read_native_at(value, ctx);
  // The read error ends here, which means a caller gets the same empty result for null and for an
  // unreadable record.
  if (!native) return std::nullopt;
  return std::move(*native);
}

// The callback ignores the index because system_shape lists a single field. A failed string read
// goes back through read_body, and GANTRY_TRY returns it before a message is built.
Result<Message> read_system(const Body& body, const Ctx& ctx) {
  Message::System system;
  GANTRY_TRY(read_body(body, system_shape, [&](std::size_t, Value& v) -> Result<void> {
    auto text = read_string(v, ctx);
    if (!text) return std::unexpected(text.error());
    system.content = std::move(*text);
    return {};
  }));
  return Message{std::move(system)};
}

// Parts are appended in list order, and one unreadable part fails the whole message, so a caller
// does not receive a message with parts silently missing.
Result<Message> read_user(const Body& body, const Ctx& ctx) {
  Message::User user;
  GANTRY_TRY(read_body(body, user_shape, [&](std::size_t, Value& v) -> Result<void> {
    return read_list(v, [&](Value& item) -> Result<void> {
      auto part = read_user_content_at(item, ctx);
      if (!part) return std::unexpected(part.error());
      user.content.push_back(std::move(*part));
      return {};
    });
  }));
  return Message{std::move(user)};
}

Result<Origin> read_origin_at(Value& value, const Ctx& ctx) {
  Origin origin;
  GANTRY_TRY(read_record(value, origin_shape, [&](std::size_t index, Value& v) -> Result<void> {
    switch (index) {
      // The three plain strings share one path, and the index picks the target at the end: 0
      // writes api, 1 writes provider and 2 writes model.
      case 0:
      case 1:
      case 2: {
        auto text = read_string(v, ctx);
        if (!text) return std::unexpected(text.error());
        (index == 0 ? origin.api : index == 1 ? origin.provider : origin.model) = std::move(*text);
        return {};
      }
      // The two response fields go through read_optional_string where the first three use
      // read_string. Index 3 fills response_model and index 4 fills response_id.
      case 3:
      case 4: {
        auto text = read_optional_string(v, ctx);
        if (!text) return std::unexpected(text.error());
        if (index == 3) {
          origin.response_model = std::move(*text);
        } else {
          origin.response_id = std::move(*text);
        }
        return {};
      }
      // Only index 5, context, is left for the default case. Null is handled before
      // read_fingerprint_at and leaves the origin without a context.
      default: {
        if (v.is_null()) {
          origin.context.reset();
          return {};
        }
        auto fingerprint = read_fingerprint_at(v);
        if (!fingerprint) return std::unexpected(fingerprint.error());
        origin.context = *fingerprint;
        return {};
      }
    }
  }));
  return origin;
}

// Only "error" and "aborted" carry a text. For "stop", "length" and "tool_use" the reader demands
// a bare name through expect_unit and leaves the text empty; for the other two expect_data demands
// the text, so a missing one is an error and not an empty string.
Result<StopReason> read_stop_reason_at(Value& value, const Ctx& ctx) {
  auto member = read_enum(value, stop_names);
  if (!member) return std::unexpected(member.error());
  auto kind = static_cast<StopReason::Kind>(member->index);
  if (kind != StopReason::Kind::error && kind != StopReason::Kind::aborted) {
    GANTRY_TRY(expect_unit(*member));
    return StopReason{kind, {}};
  }
  auto data = expect_data(*member);
  if (!data) return std::unexpected(data.error());
  // The first star unwraps the Result and the second follows the pointer to the payload value.
  auto text = read_string(**data, ctx);
  if (!text) return std::unexpected(text.error());
  return StopReason{kind, std::move(*text)};
}

// The content list is read strictly, while origin and stop may be null. The reply is filled field
// by field and becomes a Message only after read_body has succeeded.
Result<Message> read_assistant(const Body& body, const Ctx& ctx) {
  AssistantMessage reply;
  GANTRY_TRY(read_body(body, assistant_shape, [&](std::size_t index, Value& v) -> Result<void> {
    if (index == 0) {
      return read_list(v, [&](Value& item) -> Result<void> {
        auto part = read_assistant_content_at(item, ctx);
        if (!part) return std::unexpected(part.error());
        reply.content.push_back(std::move(*part));
        return {};
      });
    }
    // Null for origin or stop keeps what the new AssistantMessage started with. The test comes
    // after the content branch, so a null content does not get this treatment and goes to
    // read_list instead.
    if (v.is_null()) return {};
    if (index == 1) {
      auto origin = read_origin_at(v, ctx);
      if (!origin) return std::unexpected(origin.error());
      reply.origin = std::move(*origin);
      return {};
    }
    auto stop = read_stop_reason_at(v, ctx);
    if (!stop) return std::unexpected(stop.error());
    reply.stop = std::move(*stop);
    return {};
  }));
  return Message{std::move(reply)};
}

// Returns the bare ToolResult and not a variant; read_user_content_at turns it into a UserContent
// with wrap. Its content list goes through read_tool_result_list_at, the same reader that the
// public read_tool_result_list uses.
Result<ToolResult> read_tool_result_body(const Body& body, const Ctx& ctx) {
  ToolResult result;
  GANTRY_TRY(read_body(body, tool_result_shape, [&](std::size_t index, Value& v) -> Result<void> {
    switch (index) {
      case 0: {
        auto call = read_call_id_at(v, ctx);
        if (!call) return std::unexpected(call.error());
        result.call = std::move(*call);
        return {};
      }
      case 1: {
        auto name = read_string(v, ctx);
        if (!name) return std::unexpected(name.error());
        // An empty name is refused here with the same message as in read_tool_function_at, so a
        // call and its result follow one rule for names.
        if (name->empty()) return std::unexpected(errors::custom("a tool name cannot be empty"));
        result.name = std::move(*name);
        return {};
      }
      case 2: {
        auto content = read_tool_result_list_at(v, ctx);
        if (!content) return std::unexpected(content.error());
        result.content = std::move(*content);
        return {};
      }
      default: {
        auto flag = read_bool(v);
        if (!flag) return std::unexpected(flag.error());
        result.is_error = *flag;
        return {};
      }
    }
  }));
  return result;
}

// The id and the function are strict, and an error in either one fails the call. The native record
// is the exception, because lenient_native has no error to report.
Result<ToolCall> read_tool_call_body(const Body& body, const Ctx& ctx) {
  ToolCall call;
  GANTRY_TRY(read_body(body, tool_call_shape, [&](std::size_t index, Value& v) -> Result<void> {
    switch (index) {
      case 0: {
        auto id = read_call_id_at(v, ctx);
        if (!id) return std::unexpected(id.error());
        call.id = std::move(*id);
        return {};
      }
      case 1: {
        auto function = read_tool_function_at(v, ctx);
        if (!function) return std::unexpected(function.error());
        call.function = std::move(*function);
        return {};
      }
      default:
        // This case ends in success whatever v holds: a native record that cannot be read costs
        // the call its native value but not its id or function.
        call.native = lenient_native(v, ctx);
        return {};
    }
  }));
  return call;
}

// The native item's text is restored after read_body and not inside the callback, because the
// restore needs both fields and the object may list "native" before "text". Done earlier, it could
// run with an empty text, which restore_native_reasoning_text ignores.
Result<Reasoning> read_reasoning_body(const Body& body, const Ctx& ctx) {
  Reasoning reasoning;
  GANTRY_TRY(read_body(body, reasoning_shape, [&](std::size_t index, Value& v) -> Result<void> {
    switch (index) {
      case 0: {
        auto text = read_string(v, ctx);
        if (!text) return std::unexpected(text.error());
        reasoning.text = std::move(*text);
        return {};
      }
      case 1: {
        auto flag = read_bool(v);
        if (!flag) return std::unexpected(flag.error());
        reasoning.redacted = *flag;
        return {};
      }
      // As in a tool call, an unreadable native record is dropped, and the restore after the loop
      // is then skipped.
      default:
        reasoning.native = lenient_native(v, ctx);
        return {};
    }
  }));
  // The session log leaves the item's own copy of the text out.
  if (reasoning.native) restore_native_reasoning_text(reasoning.native->item, reasoning.text);
  return reasoning;
}

// The item is kept as a raw JSON value through take_stored_value, with no look at its structure
// here. The replay flag must be a real boolean, since read_bool is its only route.
Result<Opaque> read_opaque_body(const Body& body, const Ctx& ctx) {
  Opaque opaque;
  GANTRY_TRY(read_body(body, opaque_shape, [&](std::size_t index, Value& v) -> Result<void> {
    if (index == 0) return into(take_stored_value(v, ctx), opaque.item);
    auto flag = read_bool(v);
    if (!flag) return std::unexpected(flag.error());
    opaque.replay = *flag;
    return {};
  }));
  return opaque;
}

// Like the item of an opaque part, the value is stored as JSON and not interpreted by this reader.
Result<Json> read_json_body(const Body& body, const Ctx& ctx) {
  Json part;
  GANTRY_TRY(read_body(body, json_shape, [&](std::size_t, Value& v) -> Result<void> {
    return into(take_stored_value(v, ctx), part.value);
  }));
  return part;
}

// Lifts the result of a body reader into the content variant and passes an error through
// unchanged. Callers spell out only Variant, since Part is deduced from the argument. Naming the
// alternative with in_place_type keeps implicit conversions out of the choice.
template <class Variant, class Part>
Result<Variant> wrap(Result<Part> part) {
  if (!part) return std::unexpected(part.error());
  return Variant(std::in_place_type<Part>, std::move(*part));
}

}  // namespace

// The "role" key selects the body reader. The default case stands for index 2, so a role added to
// role_names without its own case would be read as an assistant message.
Result<Message> read_message_at(Value& value, const Ctx& ctx) {
  auto tagged = read_tagged(value, "role", "internally tagged enum Message", [&](const Value& tag) {
    return read_variant_tag(tag, role_names, ctx.mode.variant_indexes);
  });
  if (!tagged) return std::unexpected(tagged.error());
  switch (tagged->index) {
    case 0:
      return read_system(tagged->body, ctx);
    case 1:
      return read_user(tagged->body, ctx);
    default:
      return read_assistant(tagged->body, ctx);
  }
}

// Parts are told apart by "type" where messages use "role", and their tag reader gets
// ctx.mode.part_indexes instead of variant_indexes, so a mode can treat the two levels
// differently.
Result<UserContent> read_user_content_at(Value& value, const Ctx& ctx) {
  auto tagged = read_tagged(
      value, "type", "internally tagged enum UserContent",
      [&](const Value& tag) { return read_variant_tag(tag, user_tags, ctx.mode.part_indexes); });
  if (!tagged) return std::unexpected(tagged.error());
  const Body& body = tagged->body;
  switch (tagged->index) {
    case 0:
      return wrap<UserContent>(read_text_body(body, ctx));
    case 1:
      return wrap<UserContent>(read_tool_result_body(body, ctx));
    case 2:
      return wrap<UserContent>(read_image_body(body, ctx));
    case 3:
      return wrap<UserContent>(read_audio_body(body, ctx));
    case 4:
      return wrap<UserContent>(read_video_body(body, ctx));
    default:
      return wrap<UserContent>(read_document_body(body, ctx));
  }
}

// Works like read_user_content_at but over assistant_tags, so the same number means another part:
// index 1 is a tool call here and a tool result there. Text and image bodies use the same readers
// on both sides.
Result<AssistantContent> read_assistant_content_at(Value& value, const Ctx& ctx) {
  auto tagged =
      read_tagged(value, "type", "internally tagged enum AssistantContent", [&](const Value& tag) {
        return read_variant_tag(tag, assistant_tags, ctx.mode.part_indexes);
      });
  if (!tagged) return std::unexpected(tagged.error());
  const Body& body = tagged->body;
  switch (tagged->index) {
    case 0:
      return wrap<AssistantContent>(read_text_body(body, ctx));
    case 1:
      return wrap<AssistantContent>(read_tool_call_body(body, ctx));
    case 2:
      return wrap<AssistantContent>(read_reasoning_body(body, ctx));
    case 3:
      return wrap<AssistantContent>(read_image_body(body, ctx));
    default:
      return wrap<AssistantContent>(read_opaque_body(body, ctx));
  }
}

// Elements are read in order into a local vector that is returned only if the whole list was
// readable; one bad element gives its error and no partial list.
Result<std::vector<ToolResultContent>> read_tool_result_list_at(Value& value, const Ctx& ctx) {
  std::vector<ToolResultContent> parts;
  GANTRY_TRY(read_list(value, [&](Value& item) -> Result<void> {
    auto tagged = read_tagged(
        item, "type", "internally tagged enum ToolResultContent", [&](const Value& tag) {
          return read_variant_tag(tag, tool_result_tags, ctx.mode.part_indexes);
        });
    if (!tagged) return std::unexpected(tagged.error());
    // The lambda is called on the spot. It lets the switch return from three differently typed
    // body readers while giving one Result<ToolResultContent> to test below.
    Result<ToolResultContent> part = [&]() -> Result<ToolResultContent> {
      switch (tagged->index) {
        case 0:
          return wrap<ToolResultContent>(read_text_body(tagged->body, ctx));
        case 1:
          return wrap<ToolResultContent>(read_image_body(tagged->body, ctx));
        default:
          return wrap<ToolResultContent>(read_json_body(tagged->body, ctx));
      }
    }();
    if (!part) return std::unexpected(part.error());
    parts.push_back(std::move(*part));
    return {};
  }));
  return parts;
}

// An id is either a provider's own text or a local UUID, and both forms need a payload, so a bare
// "provider" or "local" fails at expect_data.
Result<CallId> read_call_id_at(Value& value, const Ctx& ctx) {
  auto member = read_enum(value, call_id_names);
  if (!member) return std::unexpected(member.error());
  auto data = expect_data(*member);
  if (!data) return std::unexpected(data.error());
  Value& id = **data;
  if (member->index == 0) {
    auto text = read_string(id, ctx);
    if (!text) return std::unexpected(text.error());
    // Any text other than the empty one is accepted as a provider id; no format is checked in this
    // branch.
    if (text->empty()) return std::unexpected(errors::custom("a provider call id cannot be empty"));
    return CallId::provider(std::move(*text));
  }
  // The type test has to come before get_ref, which asks for a reference to a held string and so
  // needs the value to be one.
  if (!id.is_string()) return std::unexpected(errors::invalid_type(id, "a UUID string"));
  auto uuid = parse_uuid(id.get_ref<const std::string&>());
  if (!uuid) return std::unexpected(uuid.error());
  return CallId::local(*uuid);
}

// The fields are gathered in locals because ToolFunction is built from name and arguments
// together, and the object may list them in either order. tool_function_from_repr therefore runs
// once, after the whole record has been read.
Result<ToolFunction> read_tool_function_at(Value& value, const Ctx& ctx) {
  std::string name;
  Value arguments;
  std::optional<std::string> invalid;
  GANTRY_TRY(read_record(value, repr_shape, [&](std::size_t index, Value& v) -> Result<void> {
    switch (index) {
      case 0: {
        auto text = read_string(v, ctx);
        if (!text) return std::unexpected(text.error());
        if (text->empty()) return std::unexpected(errors::custom("a tool name cannot be empty"));
        name = std::move(*text);
        return {};
      }
      case 1:
        arguments = take_value(v, ctx);
        return {};
      default: {
        auto text = read_optional_string(v, ctx);
        if (!text) return std::unexpected(text.error());
        invalid = std::move(*text);
        return {};
      }
    }
  }));
  ToolFunction function = tool_function_from_repr(std::move(name), std::move(arguments));
  // A stored invalid_arguments text replaces whatever tool_function_from_repr put there. When the
  // field is null or missing, invalid is empty and the built value stays as it is.
  if (invalid) function.invalid_arguments = std::move(invalid);
  return function;
}

Result<Author> read_author_at(Value& value, const Ctx& ctx) {
  Author author;
  GANTRY_TRY(read_record(value, author_shape, [&](std::size_t index, Value& v) -> Result<void> {
    // Indexes 1 to 3 are the optional strings, with 1 writing from, 2 writing request and 3
    // writing title. Index 0, the kind, is handled below.
    if (index > 0) {
      auto text = read_optional_string(v, ctx);
      if (!text) return std::unexpected(text.error());
      (index == 1 ? author.from : index == 2 ? author.request : author.title) = std::move(*text);
      return {};
    }
    auto member = read_enum(v, author_kind_names, "enum AuthorKind", ctx.mode.variant_indexes);
    if (!member) return std::unexpected(member.error());
    auto kind = static_cast<AuthorKind::Kind>(member->index);
    // Only "plugin" carries a payload, the plugin's name. For "user", "agent" and "gantry"
    // expect_unit rejects a payload, and the author kind gets an empty text.
    if (kind != AuthorKind::Kind::plugin) {
      GANTRY_TRY(expect_unit(*member));
      author.kind = AuthorKind{kind, {}};
      return {};
    }
    auto data = expect_data(*member);
    if (!data) return std::unexpected(data.error());
    auto plugin = read_string(**data, ctx);
    if (!plugin) return std::unexpected(plugin.error());
    author.kind = AuthorKind::of_plugin(std::move(*plugin));
    return {};
  }));
  return author;
}

}  // namespace detail

using detail::borrow;
using detail::Ctx;

// The detail readers take a mutable Value&, so a const value is passed through borrow together
// with false in Ctx. The entry points that own their value pass true. The two belong together: a
// borrowed value still belongs to the caller.
json::Result<Message> read_message(const json::Value& value, ReadMode mode) {
  return detail::read_message_at(borrow(value), Ctx{mode, false});
}

// The caller gives the value up, which is why Ctx carries true; nothing should rely on its
// contents after the call, even if the read fails.
json::Result<Message> read_message(json::Value&& value, ReadMode mode) {
  return detail::read_message_at(value, Ctx{mode, true});
}

// Duplicate keys are kept by the parse, which leaves the decision about them to the readers. The
// parsed value is local, so it can be handed on as owned without a copy for the caller's sake.
json::Result<Message> read_message_text(std::string_view text, ReadMode mode) {
  auto value = json::parse(text, {json::Duplicates::keep_all});
  if (!value) return std::unexpected(value.error());
  return detail::read_message_at(*value, Ctx{mode, true});
}

// This reader offers no mode to its callers and fixes ReadMode::general(), as do the ones for stop
// reasons, call ids and tool functions.
json::Result<Origin> read_origin(const json::Value& value) {
  return detail::read_origin_at(borrow(value), Ctx{ReadMode::general(), false});
}

json::Result<StopReason> read_stop_reason(const json::Value& value) {
  return detail::read_stop_reason_at(borrow(value), Ctx{ReadMode::general(), false});
}

json::Result<UserContent> read_user_content(const json::Value& value, ReadMode mode) {
  return detail::read_user_content_at(borrow(value), Ctx{mode, false});
}

// Differs from read_user_content only in the mode, which is fixed to ReadMode::values() so that
// callers cannot choose another.
json::Result<UserContent> read_user_content_for_ask(const json::Value& value) {
  return detail::read_user_content_at(borrow(value), Ctx{ReadMode::values(), false});
}

json::Result<AssistantContent> read_assistant_content(const json::Value& value, ReadMode mode) {
  return detail::read_assistant_content_at(borrow(value), Ctx{mode, false});
}

json::Result<std::vector<ToolResultContent>> read_tool_result_list(const json::Value& value,
                                                                   ReadMode mode) {
  return detail::read_tool_result_list_at(borrow(value), Ctx{mode, false});
}

json::Result<CallId> read_call_id(const json::Value& value) {
  return detail::read_call_id_at(borrow(value), Ctx{ReadMode::general(), false});
}

json::Result<ToolFunction> read_tool_function(const json::Value& value) {
  return detail::read_tool_function_at(borrow(value), Ctx{ReadMode::general(), false});
}

json::Result<Author> read_author(const json::Value& value, ReadMode mode) {
  return detail::read_author_at(borrow(value), Ctx{mode, false});
}

}  // namespace gantry_core::completion::message
