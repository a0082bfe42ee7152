// The writers of the message encoding, one template for each type over an output with the
// json::Writer interface: json::Writer produces compact text (the general form and the memory
// log), json::ValueWriter builds the same objects as a tree.
//
// Keys follow declaration order, the tag first; absent optionals and false flags are left out.
#pragma once

#include <fmt/format.h>
#include <cstdint>
#include <string_view>

#include "gantry/core/completion/canonical.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/completion/native_text.h"
#include "gantry/core/completion/tool_error.h"
#include "json/json.h"

namespace gantry_core::completion::message::detail {

// Writes messages, their parts and the records attached to them as JSON, through whatever output
// type it is given. Each writer emits one complete value and calls the writers of the values
// nested in it, with put_message at the top for a conversation; a few helpers add keys to an
// object the caller has opened. The output is a stream, so the order of calls is the order of the
// keys. The output type also decides whether text repeated inside a provider's own item is written
// again or left out.
template <class Out>
void put_fingerprint(Out& out, Fingerprint fingerprint) {
  char buffer[17];
  static constexpr char hex[] = "0123456789abcdef";
  // Fills from the last digit to the first, so leading zeros stay and the width is fixed at 16:
  // 0x2f gives fourteen zeros and then 2f.
  for (int i = 15; i >= 0; --i) {
    buffer[i] = hex[fingerprint & 0xF];
    fingerprint >>= 4;
  }
  out.string(std::string_view(buffer, 16));
}

// A stored item whose text was left out, with `text` put back in its place. The item is written
// member by member, so a long text goes out from where the conversation holds it rather than from
// a whole copy of the item; what is written equals the item with its text restored.
template <class Out>
void put_native_item(Out& out, const json::Value& item, const std::string& text) {
  const json::Value* held = left_out_native_text(item);
  // Nothing was left out, or there is no text to put back, so the item goes out as it is stored.
  if (!held || text.empty()) {
    out.value(item);
    return;
  }
  const json::Value& content = *item.find("content");
  out.begin_object();
  for (const auto& [key, member] : item.get_ref<const json::Value::object_t&>()) {
    out.key(key);
    // Members are told apart by address, not by key. This works only while the loops bind
    // references; a copied member would never match.
    if (&member != &content) {
      out.value(member);
      continue;
    }
    out.begin_array().begin_object();
    // Only the first element of content is written, so an item whose text was left out must have
    // exactly one part there.
    for (const auto& [part_key, part_member] :
         content.front().get_ref<const json::Value::object_t&>()) {
      out.key(part_key);
      if (&part_member == held) {
        out.string(text);
      } else {
        out.value(part_member);
      }
    }
    out.end_object().end_array();
  }
  out.end_object();
}

// `left_out` is the text to put back into an item that left it out (a Text part's own text).
template <class Out>
void put_native(Out& out, const Native& native, bool edited,
                const std::string* left_out = nullptr) {
  // The keys and their order must match put_reasoning_native, which writes the same record with a
  // different item.
  out.begin_object();
  out.key("item");
  if (left_out) {
    put_native_item(out, native.item, *left_out);
  } else {
    out.value(native.item);
  }
  out.key("fingerprint");
  put_fingerprint(out, native.fingerprint);
  if (native.baseline) out.key("baseline").value(*native.baseline);
  // The flag comes from the caller instead of the record, because a tool call's flag is worked out
  // at the time of writing.
  if (edited) out.key("edited").boolean(true);
  if (native.blob_slot) out.key("blob_slot").string(*native.blob_slot);
  out.end_object();
}

// `value` with the one string `held` inside it written as null, member by member along the way
// to it, so that a long text inside is never copied nor written.
template <class Out>
void put_value_leaving_out(Out& out, const json::Value& value, const json::Value* held) {
  // Compares addresses, so only that one string becomes null; an equal string elsewhere in the
  // item is still written. With a null pointer nothing matches and the whole value goes out.
  if (&value == held) {
    out.null();
    return;
  }
  if (value.is_object()) {
    out.begin_object();
    for (const auto& [key, member] : value.get_ref<const json::Value::object_t&>()) {
      out.key(key);
      put_value_leaving_out(out, member, held);
    }
    out.end_object();
    return;
  }
  if (value.is_array()) {
    out.begin_array();
    for (const json::Value& element : value)
      put_value_leaving_out(out, element, held);
    out.end_array();
    return;
  }
  // Numbers, booleans, nulls and the other strings have nothing inside them to leave out.
  out.value(value);
}

// A reasoning part's record as the session log writes it: the item's own copy of the part's text
// left out (its reader puts it back), so that a long summary is written once.
template <class Out>
void put_reasoning_native(Out& out, const Native& native, const std::string& text) {
  const json::Value* held = native_reasoning_text(native.item);
  // Leaving the copy out loses nothing only if the part's own text is the same string. With no
  // copy, an empty text or a differing text, the full record is written.
  if (!held || !held->is_string() || text.empty() || held->get_ref<const std::string&>() != text) {
    put_native(out, native, native.edited);
    return;
  }
  out.begin_object();
  out.key("item");
  // The null keeps the place of the text inside the item, so the item's structure is written
  // unchanged.
  put_value_leaving_out(out, native.item, held);
  out.key("fingerprint");
  put_fingerprint(out, native.fingerprint);
  if (native.baseline) out.key("baseline").value(*native.baseline);
  if (native.edited) out.key("edited").boolean(true);
  if (native.blob_slot) out.key("blob_slot").string(*native.blob_slot);
  out.end_object();
}

// Adds two keys to an object that the caller has opened and must close.
template <class Out>
void put_range_bounds(Out& out, std::uint64_t start, std::uint64_t end) {
  out.key("start").u64(start);
  out.key("end").u64(end);
}

template <class Out>
void put_location(Out& out, const SourceLocation& location) {
  out.begin_object();
  // Each alternative writes its tag first. The last branch takes whatever is left, which is the
  // tool output, so a new kind of location needs its own branch before it.
  std::visit(
      [&](const auto& at) {
        using T = std::decay_t<decltype(at)>;
        if constexpr (std::is_same_v<T, SourceLocation::Document>) {
          out.key("type").string("document");
          // A document's index is optional and left out when absent; a search result's index is
          // always written.
          if (at.index) out.key("index").u64(*at.index);
          if (at.id) out.key("id").string(*at.id);
          if (at.within) {
            // Indexed by the unit's enum value, so the names must follow the order of the enum.
            static constexpr std::string_view units[] = {"chars", "pages", "blocks"};
            out.key("within").begin_object();
            out.key("unit").string(units[std::size_t(at.within->unit)]);
            put_range_bounds(out, at.within->start, at.within->end);
            out.end_object();
          }
        } else if constexpr (std::is_same_v<T, SourceLocation::Url>) {
          out.key("type").string("url");
          out.key("url").string(at.url);
        } else if constexpr (std::is_same_v<T, SourceLocation::File>) {
          out.key("type").string("file");
          out.key("file_id").string(at.file_id);
          if (at.filename) out.key("filename").string(*at.filename);
          if (at.container_id) out.key("container_id").string(*at.container_id);
        } else if constexpr (std::is_same_v<T, SourceLocation::SearchResult>) {
          out.key("type").string("search_result");
          out.key("index").u64(at.index);
          out.key("source").string(at.source);
          if (at.blocks) {
            out.key("blocks").begin_object();
            put_range_bounds(out, at.blocks->start, at.blocks->end);
            out.end_object();
          }
        } else {
          out.key("type").string("tool_output");
          out.key("id").string(at.id);
        }
      },
      location.value);
  out.end_object();
}

template <class Out>
void put_source(Out& out, const Source& source) {
  out.begin_object();
  out.key("location");
  put_location(out, source.location);
  if (source.title) out.key("title").string(*source.title);
  if (source.cited_text) out.key("cited_text").string(*source.cited_text);
  // The float goes out as a float: widened to a double, 0.1 would become 0.10000000149011612.
  if (source.confidence) out.key("confidence").f32(*source.confidence);
  out.end_object();
}

template <class Out>
void put_citations(Out& out, const Citations& citations) {
  out.begin_object();
  out.key("fingerprint");
  put_fingerprint(out, citations.fingerprint);
  out.key("list").begin_array();
  for (const Citation& citation : citations.list) {
    out.begin_object();
    // A citation without a span has no span key, while its sources list is always there, even when
    // empty.
    if (citation.span) {
      out.key("span").begin_object();
      put_range_bounds(out, citation.span->start, citation.span->end);
      out.end_object();
    }
    out.key("sources").begin_array();
    for (const Source& source : citation.sources)
      put_source(out, source);
    out.end_array();
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

// The memory log's form of an output: the message encoding, except that a native item that left
// its part's text out (as the conversation holds a streamed reply's) keeps it out, so that a long
// text is written once; the log's reader takes the item back as the conversation held it.
class LeavingNativeTextOut {
 public:
  // The writers test only whether this member exists and never read its value, so setting it to
  // false would not bring the text back.
  static constexpr bool leaves_native_text_out = true;
  // Keeps a reference, so the writer must outlive this object.
  explicit LeavingNativeTextOut(json::Writer& out) : out_(out) {}
  LeavingNativeTextOut& begin_object() { return pass(out_.begin_object()); }
  LeavingNativeTextOut& end_object() { return pass(out_.end_object()); }
  LeavingNativeTextOut& begin_array() { return pass(out_.begin_array()); }
  LeavingNativeTextOut& end_array() { return pass(out_.end_array()); }
  LeavingNativeTextOut& key(std::string_view name) { return pass(out_.key(name)); }
  LeavingNativeTextOut& null() { return pass(out_.null()); }
  LeavingNativeTextOut& boolean(bool value) { return pass(out_.boolean(value)); }
  LeavingNativeTextOut& string(std::string_view value) { return pass(out_.string(value)); }
  LeavingNativeTextOut& u64(std::uint64_t value) { return pass(out_.u64(value)); }
  LeavingNativeTextOut& i64(std::int64_t value) { return pass(out_.i64(value)); }
  LeavingNativeTextOut& f64(double value) { return pass(out_.f64(value)); }
  LeavingNativeTextOut& f32(float value) { return pass(out_.f32(value)); }
  LeavingNativeTextOut& value(const json::Value& value) { return pass(out_.value(value)); }

 private:
  // The write has already happened when this runs, as it was evaluated for the argument. Returning
  // the wrapper keeps a chain such as key("type").string(tag) on this type and not on the plain
  // writer.
  LeavingNativeTextOut& pass(json::Writer&) { return *this; }
  json::Writer& out_;
};

// A text part's object: the tag entry, "text", then citations and native when present.
template <class Out>
void put_text_body(Out& out, const Text& text, std::string_view tag_key = "type",
                   std::string_view tag = "text") {
  out.begin_object();
  out.key(tag_key).string(tag);
  out.key("text").string(text.text);
  if (text.citations) {
    out.key("citations");
    put_citations(out, *text.citations);
  }
  if (text.native) {
    out.key("native");
    // Decided at compile time from the output type. An output with the marker gets a null pointer,
    // and put_native then writes the item as stored; other outputs get the part's text to put
    // back.
    constexpr bool leaves_out = requires {
      Out::leaves_native_text_out;
    };
    put_native(out, *text.native, text.native->edited, leaves_out ? nullptr : &text.text);
  }
  out.end_object();
}

// Writes an object with a type and a value, the value being a string for a URL, base64 data or a
// file id.
template <class Out>
void put_source_kind(Out& out, const DocumentSourceKind& data) {
  out.begin_object();
  std::visit(
      [&](const auto& kind) {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<T, DocumentSourceKind::Url>) {
          out.key("type").string("url").key("value").string(kind.value);
        } else if constexpr (std::is_same_v<T, DocumentSourceKind::Base64>) {
          out.key("type").string("base64").key("value").string(kind.value);
        } else if constexpr (std::is_same_v<T, DocumentSourceKind::FileId>) {
          out.key("type").string("fileId").key("value").string(kind.value);
        } else if constexpr (std::is_same_v<T, DocumentSourceKind::Raw>) {
          out.key("type").string("raw").key("value").begin_array();
          // Raw bytes go out as an array of numbers, so the bytes 0 and 255 become [0,255].
          for (std::uint8_t byte : kind.bytes)
            out.u64(byte);
          out.end_array();
        } else {
          // An unknown source has a type and no value key, so a reader cannot rely on the value
          // being there.
          out.key("type").string("unknown");
        }
      },
      data.value);
  out.end_object();
}

template <class Out>
void put_document_data(Out& out, const DocumentData& data) {
  // Inline text takes the same type and value form as the other sources, so the type alone tells
  // them apart.
  if (const auto* text = std::get_if<DocumentData::Text>(&data.value)) {
    out.begin_object();
    out.key("type").string("text").key("value").string(text->value);
    out.end_object();
    return;
  }
  put_source_kind(out, std::get<DocumentSourceKind>(data.value));
}

template <class Out>
void put_image_body(Out& out, const Image& image, std::string_view tag_key = "type",
                    std::string_view tag = "image") {
  out.begin_object();
  out.key(tag_key).string(tag);
  out.key("data");
  put_source_kind(out, image.data);
  if (image.media_type) out.key("media_type").string(name(*image.media_type));
  if (image.detail) out.key("detail").string(name(*image.detail));
  if (image.native) {
    out.key("native");
    // No text is passed, since an image has none to put back; the item is written as stored with
    // the record's own edited flag.
    put_native(out, *image.native, image.native->edited);
  }
  out.end_object();
}

// An object with a single key, provider or local, and that key is the only thing telling the two
// kinds of id apart.
template <class Out>
void put_call_id(Out& out, const CallId& id) {
  out.begin_object();
  if (const auto* provider = std::get_if<CallId::Provider>(&id.value)) {
    out.key("provider").string(provider->id);
  } else {
    out.key("local").string(std::get<CallId::Local>(id.value).id.text());
  }
  out.end_object();
}

template <class Out>
void put_tool_function(Out& out, const ToolFunction& function) {
  out.begin_object();
  out.key("name").string(function.name);
  out.key("arguments").value(function.arguments);
  // Written in addition to the arguments, not in place of them, so the arguments key is always
  // present.
  if (function.invalid_arguments) out.key("invalid_arguments").string(*function.invalid_arguments);
  out.end_object();
}

template <class Out>
void put_tool_result_content(Out& out, const ToolResultContent& part) {
  if (const auto* text = std::get_if<Text>(&part)) return put_text_body(out, *text);
  if (const auto* image = std::get_if<Image>(&part)) return put_image_body(out, *image);
  // What is neither text nor image must be Json; its value is nested under a key, so it cannot
  // clash with the type tag.
  out.begin_object();
  out.key("type").string("json");
  out.key("value").value(std::get<Json>(part).value);
  out.end_object();
}

// An empty list is written as [], which read_output refuses for a tool's output.
template <class Out>
void put_tool_result_list(Out& out, std::span<const ToolResultContent> parts) {
  out.begin_array();
  for (const auto& part : parts)
    put_tool_result_content(out, part);
  out.end_array();
}

// Text and image parts are written alike in user and assistant content; `other` writes the
// content's other kinds of part.
template <class Out, class Content, class Other>
void put_content(Out& out, const Content& part, Other other) {
  std::visit(
      [&](const auto& body) {
        using T = std::decay_t<decltype(body)>;
        // The branches are chosen at compile time, so the other writer is never compiled for text
        // or images and its last branch need not allow for them.
        if constexpr (std::is_same_v<T, Text>) {
          put_text_body(out, body);
        } else if constexpr (std::is_same_v<T, Image>) {
          put_image_body(out, body);
        } else {
          other(body);
        }
      },
      part);
}

// An audio, video or document part: the tag, its data, the media type, and the additional
// parameters of the kinds that have them.
template <class Out, class Media>
void put_media_body(Out& out, std::string_view tag, const Media& body) {
  out.begin_object();
  out.key("type").string(tag);
  out.key("data");
  // A document's data may be inline text as well as a source, so it has a writer of its own.
  if constexpr (std::is_same_v<Media, Document>) {
    put_document_data(out, body.data);
  } else {
    put_source_kind(out, body.data);
  }
  if (body.media_type) out.key("media_type").string(name(*body.media_type));
  // Tests whether the type has the member at all, so one template serves kinds with and without
  // it; the inner test then skips an absent value.
  if constexpr (requires { body.additional_params; }) {
    if (body.additional_params) out.key("additional_params").value(*body.additional_params);
  }
  out.end_object();
}

template <class Out>
void put_user_content(Out& out, const UserContent& part) {
  put_content(out, part, [&](const auto& body) {
    using T = std::decay_t<decltype(body)>;
    if constexpr (std::is_same_v<T, ToolResult>) {
      out.begin_object();
      out.key("type").string("toolresult");
      out.key("call");
      put_call_id(out, body.call);
      out.key("name").string(body.name);
      out.key("content");
      put_tool_result_list(out, body.content);
      // Written only when true, so a missing key means the result was not an error.
      if (body.is_error) out.key("is_error").boolean(true);
      out.end_object();
    } else if constexpr (std::is_same_v<T, Audio>) {
      put_media_body(out, "audio", body);
    } else if constexpr (std::is_same_v<T, Video>) {
      put_media_body(out, "video", body);
    } else {
      // Text and images were handled by put_content, so only a document is left here.
      put_media_body(out, "document", body);
    }
  });
}

template <class Out>
void put_assistant_content(Out& out, const AssistantContent& part) {
  put_content(out, part, [&](const auto& body) {
    using T = std::decay_t<decltype(body)>;
    if constexpr (std::is_same_v<T, ToolCall>) {
      out.begin_object();
      out.key("type").string("toolcall");
      out.key("id");
      put_call_id(out, body.id);
      out.key("function");
      put_tool_function(out, body.function);
      if (body.native) {
        // The record is written marked when the call no longer matches it; the stored call
        // keeps its record as it is.
        out.key("native");
        put_native(out, *body.native, native_out_of_date(body, *body.native));
      }
      out.end_object();
    } else if constexpr (std::is_same_v<T, Reasoning>) {
      out.begin_object();
      out.key("type").string("reasoning");
      out.key("text").string(body.text);
      if (body.redacted) out.key("redacted").boolean(true);
      if (body.native) {
        out.key("native");
        // Only the log's form may drop the repeated reasoning text; other outputs write the stored
        // item whole.
        if constexpr (requires { Out::leaves_native_text_out; }) {
          put_reasoning_native(out, *body.native, body.text);
        } else {
          put_native(out, *body.native, body.native->edited);
        }
      }
      out.end_object();
    } else {
      out.begin_object();
      out.key("type").string("opaque");
      out.key("item").value(body.item);
      // Written even when false, unlike redacted and edited, which are left out then.
      out.key("replay").boolean(body.replay);
      out.end_object();
    }
  });
}

// The api, provider and model are always written, even when empty; the response details and the
// context fingerprint appear only when known.
template <class Out>
void put_origin(Out& out, const Origin& origin) {
  out.begin_object();
  out.key("api").string(origin.api);
  out.key("provider").string(origin.provider);
  out.key("model").string(origin.model);
  if (origin.response_model) out.key("response_model").string(*origin.response_model);
  if (origin.response_id) out.key("response_id").string(*origin.response_id);
  if (origin.context) {
    out.key("context");
    put_fingerprint(out, *origin.context);
  }
  out.end_object();
}

template <class Out>
void put_stop_reason(Out& out, const StopReason& stop) {
  static constexpr std::string_view names[] = {"stop", "length", "tool_use", "error", "aborted"};
  // Indexed by the enum value of the kind, so the names must keep the order of the enum.
  std::string_view name = names[std::size_t(stop.kind)];
  // Stop, length and tool_use go out as a bare string, and any text they hold is not written. The
  // other two become an object with the name as its key, such as {"error":"timed out"}, so a
  // reader must accept both forms.
  if (stop.kind != StopReason::Kind::error && stop.kind != StopReason::Kind::aborted) {
    out.string(name);
    return;
  }
  out.begin_object();
  out.key(name).string(stop.text);
  out.end_object();
}

template <class Out>
void put_message(Out& out, const Message& message) {
  out.begin_object();
  if (const auto* system = std::get_if<Message::System>(&message.value)) {
    out.key("role").string("system");
    // System content is a plain string, while user and assistant content is an array even for a
    // single part.
    out.key("content").string(system->content);
  } else if (const auto* user = std::get_if<Message::User>(&message.value)) {
    out.key("role").string("user");
    out.key("content").begin_array();
    for (const auto& part : user->content)
      put_user_content(out, part);
    out.end_array();
  } else {
    const auto& reply = std::get<AssistantMessage>(message.value);
    out.key("role").string("assistant");
    out.key("content").begin_array();
    for (const auto& part : reply.content)
      put_assistant_content(out, part);
    out.end_array();
    // Only an assistant message has an origin and a stop reason; both follow the content and are
    // left out when unknown.
    if (reply.origin) {
      out.key("origin");
      put_origin(out, *reply.origin);
    }
    if (reply.stop) {
      out.key("stop");
      put_stop_reason(out, *reply.stop);
    }
  }
  out.end_object();
}

template <class Out>
void put_author(Out& out, const Author& author) {
  // The plugin entry is not looked up, as that kind is written as an object below, but it holds
  // its place so that the name after it keeps its index.
  static constexpr std::string_view kinds[] = {"user", "agent", "plugin", "gantry"};
  out.begin_object();
  out.key("kind");
  if (author.kind.kind == AuthorKind::Kind::plugin) {
    out.begin_object().key("plugin").string(author.kind.plugin).end_object();
  } else {
    out.string(kinds[std::size_t(author.kind.kind)]);
  }
  if (author.from) out.key("from").string(*author.from);
  if (author.request) out.key("request").string(*author.request);
  if (author.title) out.key("title").string(*author.title);
  out.end_object();
}

// Unlike the message writers, this writes absent optionals as null, so all seven keys are always
// present. They follow the order of error_fields, and read_error_at turns each null back into an
// absent value.
template <class Out>
void put_tool_execution_error(Out& out, const ToolExecutionError& error) {
  out.begin_object();
  out.key("kind").string(name(error.kind));
  out.key("message").string(error.message);
  out.key("model_output");
  put_tool_result_list(out, error.model_output);
  out.key("retryable");
  if (error.retryable)
    out.boolean(*error.retryable);
  else
    out.null();
  out.key("code");
  if (error.code)
    out.string(*error.code);
  else
    out.null();
  out.key("http_status");
  if (error.http_status)
    out.u64(*error.http_status);
  else
    out.null();
  out.key("refusal").boolean(error.refusal);
  out.end_object();
}

}  // namespace gantry_core::completion::message::detail
