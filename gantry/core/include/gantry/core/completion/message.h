// The provider-neutral completion message model.
//
// Every model call of the agent process, whatever the provider, speaks these values: a
// conversation is a list of `Message`s, each a system text, a user turn of `UserContent` parts or
// an assistant turn of `AssistantContent` parts. The wires lower them into request bodies and
// raise replies into them; conversations, the session log and the harness store them as JSON
// (message_json.h). Every value owns its parts: copying a message copies all of it, media bytes
// and native items included.
//
// Two things set the model apart from a plain chat list. A part a provider produced may carry a
// `Native` record (the provider's own JSON for it and a fingerprint of the neutral content when
// it was recorded), replayed in place of the neutral part while that content is unchanged
// (canonical.h). And tool calls carry a `CallId`, the provider's or a locally made UUID, so that a
// call and its result pair up even when the provider gave no id.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gantry/core/completion/boxed.h"
#include "gantry/core/completion/shared_text.h"
#include "json/json.h"

namespace gantry_core::completion::message {

// Each record compares member by member: its == is defaulted in message.cpp, not inline, so that
// only the files that compare records instantiate the comparisons of their variants. The makers
// (Message::user, CallId::provider, ...) are defined there too: an inline one would have every
// file that includes this header instantiate the constructors and destructors of the whole
// message variant tree, used or not.

// An unsigned 64-bit FNV-1a hash of a canonical JSON text; written as 16 lower-case hex digits.
using Fingerprint = std::uint64_t;

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A random version-4 UUID.
  static Uuid random_v4();
  // The 36-character lower-case hyphenated form.
  std::string text() const;
  bool operator==(const Uuid&) const = default;
};

// The id of a tool call: the provider's (never empty) or one made locally when it gave none.
struct CallId {
  struct Provider {
    std::string id;
    bool operator==(const Provider&) const;
  };
  struct Local {
    Uuid id;
    bool operator==(const Local&) const;
  };
  std::variant<Provider, Local> value;

  static CallId provider(std::string id);
  static CallId local(Uuid id);
  bool is_local() const { return std::holds_alternative<Local>(value); }
  bool operator==(const CallId&) const;
};

// The provider's own form of a content part, kept for replay.
struct Native {
  json::Value item;
  Fingerprint fingerprint = 0;  // content fingerprint when the item was recorded
  // The typed canonical form of a tool call, kept when its arguments hold floats.
  Boxed<json::Value> baseline;
  bool edited = false;           // the neutral content was changed after the item was recorded
  Boxed<std::string> blob_slot;  // where the session log keeps the item out of line
  bool operator==(const Native&) const;
};

// ---- citations ----

// Byte offsets into the UTF-8 text of a part, end exclusive.
struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const Span&) const;
};

struct Range {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool operator==(const Range&) const;
};

// The part of a document a source covers. Pages and blocks have 32-bit bounds.
struct DocumentRange {
  enum class Unit : std::uint8_t { chars, pages, blocks };
  Unit unit = Unit::chars;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const DocumentRange&) const;
};

struct SourceLocation {
  struct Document {
    std::optional<std::uint32_t> index;  // the document's place in the request
    std::optional<std::string> id;
    std::optional<DocumentRange> within;
    bool operator==(const Document&) const;
  };
  struct Url {
    std::string url;
    bool operator==(const Url&) const;
  };
  struct File {
    std::string file_id;
    std::optional<std::string> filename;
    std::optional<std::string> container_id;
    bool operator==(const File&) const;
  };
  struct SearchResult {
    std::uint32_t index = 0;
    std::string source;
    std::optional<Range> blocks;
    bool operator==(const SearchResult&) const;
  };
  struct ToolOutput {
    std::string id;  // the tool call's id
    bool operator==(const ToolOutput&) const;
  };
  std::variant<Document, Url, File, SearchResult, ToolOutput> value;
  bool operator==(const SourceLocation&) const;
};

struct Source {
  SourceLocation location;
  std::optional<std::string> title;
  std::optional<std::string> cited_text;
  std::optional<float> confidence;
  bool operator==(const Source&) const;
};

struct Citation {
  std::optional<Span> span;
  std::vector<Source> sources;
  bool operator==(const Citation&) const;
};

// The citations of one text part, with the text fingerprint of the text they were made for.
struct Citations {
  Fingerprint fingerprint = 0;
  std::vector<Citation> list;
  bool operator==(const Citations&) const;
};

// ---- content parts ----

struct Text {
  std::string text;
  std::optional<Citations> citations;
  Boxed<Native> native;
  bool operator==(const Text&) const;
};

// Where media data lives.
struct DocumentSourceKind {
  struct Url {
    std::string value;
    bool operator==(const Url&) const;
  };
  struct Base64 {
    std::string value;
    bool operator==(const Base64&) const;
  };
  struct FileId {
    std::string value;
    bool operator==(const FileId&) const;
  };
  struct Raw {
    std::vector<std::uint8_t> bytes;
    bool operator==(const Raw&) const;
  };
  struct Unknown {
    bool operator==(const Unknown&) const;
  };
  std::variant<Url, Base64, FileId, Raw, Unknown> value;
  bool operator==(const DocumentSourceKind&) const;
};

// A document's data: its content as text, or a source.
struct DocumentData {
  struct Text {
    std::string value;
    bool operator==(const Text&) const;
  };
  std::variant<Text, DocumentSourceKind> value;
  bool operator==(const DocumentData&) const;
};

enum class ImageMediaType : std::uint8_t { jpeg, png, gif, webp, heic, heif, svg };
enum class AudioMediaType : std::uint8_t { wav, mp3, aiff, aac, ogg, flac, m4a, pcm16, pcm24 };
enum class VideoMediaType : std::uint8_t { avi, mp4, mpeg, mov, webm };
enum class DocumentMediaType : std::uint8_t {
  pdf,
  txt,
  rtf,
  html,
  css,
  markdown,
  csv,
  xml,
  javascript,
  python
};
enum class ImageDetail : std::uint8_t { low, high, automatic };

// The JSON names of each enumeration, in variant order.
inline constexpr std::string_view image_media_type_names[] = {"jpeg", "png",  "gif", "webp",
                                                              "heic", "heif", "svg"};
inline constexpr std::string_view audio_media_type_names[] = {"wav",  "mp3", "aiff",  "aac",  "ogg",
                                                              "flac", "m4a", "pcm16", "pcm24"};
inline constexpr std::string_view video_media_type_names[] = {"avi", "mp4", "mpeg", "mov", "webm"};
inline constexpr std::string_view document_media_type_names[] = {
    "pdf", "txt", "rtf", "html", "css", "markdown", "csv", "xml", "javascript", "python"};
inline constexpr std::string_view image_detail_names[] = {"low", "high", "auto"};

inline std::string_view name(ImageMediaType v) {
  return image_media_type_names[std::size_t(v)];
}
inline std::string_view name(AudioMediaType v) {
  return audio_media_type_names[std::size_t(v)];
}
inline std::string_view name(VideoMediaType v) {
  return video_media_type_names[std::size_t(v)];
}
inline std::string_view name(DocumentMediaType v) {
  return document_media_type_names[std::size_t(v)];
}
inline std::string_view name(ImageDetail v) {
  return image_detail_names[std::size_t(v)];
}

struct Image {
  DocumentSourceKind data;
  std::optional<ImageMediaType> media_type;
  std::optional<ImageDetail> detail;
  Boxed<Native> native;
  bool operator==(const Image&) const;
};

struct Audio {
  DocumentSourceKind data;
  std::optional<AudioMediaType> media_type;
  bool operator==(const Audio&) const;
};

struct Video {
  DocumentSourceKind data;
  std::optional<VideoMediaType> media_type;
  std::optional<json::Value> additional_params;  // passed on unchanged to the provider layers
  bool operator==(const Video&) const;
};

struct Document {
  DocumentData data;
  std::optional<DocumentMediaType> media_type;
  std::optional<json::Value> additional_params;
  bool operator==(const Document&) const;
};

// The most argument text one tool call keeps: a call whose arguments came longer keeps this
// much of them, and is refused with their size.
inline constexpr std::size_t tool_arguments_bound = 33'554'432;

struct ToolFunction {
  std::string name;
  json::Value arguments = json::Value::object();  // always a JSON object
  // The arguments as received when they could not be taken as a JSON object.
  std::optional<std::string> invalid_arguments;
  bool operator==(const ToolFunction&) const;
};

struct ToolCall {
  CallId id;
  ToolFunction function;
  Boxed<Native> native;
  bool operator==(const ToolCall&) const;
};

// The reasoning content part (the reasoning setting of a request is completion::Reasoning).
struct Reasoning {
  std::string text;       // the visible reasoning, possibly empty
  bool redacted = false;  // hidden by the provider: only the native item carries it back
  Boxed<Native> native;
  bool operator==(const Reasoning&) const;
};

// A provider item with no neutral meaning, kept whole. It is itself native and has no record.
struct Opaque {
  json::Value item;
  bool replay = false;  // sent back to the provider with later requests
  bool operator==(const Opaque&) const;
};

// A JSON value part of a tool's output.
struct Json {
  json::Value value;
  bool operator==(const Json&) const;
};

using ToolResultContent = std::variant<Text, Image, Json>;

struct ToolResult {
  CallId call;  // the call answered
  std::string name;
  std::vector<ToolResultContent> content;
  bool is_error = false;
  bool operator==(const ToolResult&) const;
};

using UserContent = std::variant<Text, ToolResult, Image, Audio, Video, Document>;
using AssistantContent = std::variant<Text, ToolCall, Reasoning, Image, Opaque>;

// ---- messages ----

// Where an assistant reply came from. The names repeat from reply to reply and are shared
// (shared_text.h); the response id is the reply's own.
struct Origin {
  SharedText api;
  SharedText provider;  // provider id of the model catalog
  SharedText model;     // the model asked for
  std::optional<SharedText> response_model;
  std::optional<std::string> response_id;
  std::optional<Fingerprint> context;
  bool operator==(const Origin&) const;
};

// Why a reply ended; `error` and `aborted` carry a text.
struct StopReason {
  enum class Kind : std::uint8_t { stop, length, tool_use, error, aborted };
  Kind kind = Kind::stop;
  std::string text;

  static StopReason error(std::string text);
  static StopReason aborted(std::string text);
  bool operator==(const StopReason&) const;
};

struct AssistantMessage {
  std::vector<AssistantContent> content;
  Boxed<Origin> origin;
  std::optional<StopReason> stop;
  bool operator==(const AssistantMessage&) const;
};

struct Message {
  struct System {
    std::string content;
    bool operator==(const System&) const;
  };
  struct User {
    std::vector<UserContent> content;
    bool operator==(const User&) const;
  };
  std::variant<System, User, AssistantMessage> value;

  static Message system(std::string text);
  static Message user(std::vector<UserContent> parts);
  static Message assistant(AssistantMessage reply);
  bool operator==(const Message&) const;
};

// ---- authors ----

struct AuthorKind {
  enum class Kind : std::uint8_t { user, agent, plugin, gantry };
  Kind kind = Kind::user;
  std::string plugin;  // the plugin's name, for Kind::plugin

  static AuthorKind of_plugin(std::string name);
  bool operator==(const AuthorKind&) const;
};

// Who wrote a stored value; the default author is the user.
struct Author {
  AuthorKind kind;
  std::optional<std::string> from;
  std::optional<std::string> request;
  std::optional<std::string> title;
  bool operator==(const Author&) const;
};

// ---- operations ----

// True when the part has nothing a wire could send; history lowering drops such parts.
bool empty_on_wire(const AssistantContent& part);

// One text for a tool result's content, as clients that show tool output as text need it.
std::string tool_result_text(std::span<const ToolResultContent> parts);

// The compact JSON text of one tool-result part: tag first, then the keys in order.
std::string write_content_json(const ToolResultContent& part);

// Facts for the Copilot upstream's request headers.
struct CopilotInitiator {
  std::string_view initiator;  // "user" or "agent"
  bool vision = false;         // a user message holds an image
  bool operator==(const CopilotInitiator&) const;
};
CopilotInitiator copilot_initiator(std::span<const std::shared_ptr<const Message>> messages);

// The `author` value of a stored record: kind first, then the texts that are present.
json::Value author_to_json(const Author& author);

}  // namespace gantry_core::completion::message
