// The JSON encoding of the completion messages, shared by every path that stores or exchanges
// them: the saved conversation state, the memory log, the inbox and the harness.
//
// Writers put out one form: objects with their keys in declaration order, the tag first in a
// tagged part ("role" of a message; "type" of a content part, a source location and a media
// source; "unit" of a document range), absent optionals and false flags left out. Readers take
// that form back and a few looser shapes: the tag at any place, the positional array form of a
// record, null for an absent optional, the single-key object form of a unit enum member, tool
// arguments given as text. They refuse everything else with one error whose text names the type,
// field or variant that failed ("missing field `text`", "unknown variant `Text`, expected one of
// ...", "a provider call id cannot be empty"), and never return a partly read value.
//
// Readers work on parsed values. The text entry points parse with every repeated key kept
// (json::Duplicates::keep_all), so that a repeated field of a record is refused as the forms
// require, while the records that are read as parsed values (citations, sources, native records)
// take the last of a repeated key.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/completion/message.h"
#include "json/json.h"

namespace gantry_core::completion::message {

// Every JSON value that a message or a saved conversation stores as it came (tool arguments,
// native and opaque items, tool output, media parameters, aside values, a tool's parameter
// schema) nests at most this many levels. The forms that embed such a value put up to eight
// levels around it (a saved conversation: state, messages, a message, its content, a tool
// result, its content, a part, a native record), and readers stop at 127, so this leaves room
// for those and for the records that carry a message in turn. Values are bounded where they
// enter: the readers refuse a deeper one ("recursion limit exceeded"), and tool arguments deeper
// than this are kept as their received text, as arguments that are not an object are.
inline constexpr std::uint32_t max_stored_depth = 100;
inline bool fits_stored_depth(const json::Value& value) {
  return json::within_depth(value, max_stored_depth);
}

// The three readers accept one form and part in two points.
struct ReadMode {
  // Buffered content (the general path and the type-erased decoder): an unsigned integer also
  // selects a variant of a tagged part by its position. JSON text and parsed values take names.
  bool variant_indexes = true;
  // The memory log: citations or a native record that fail to read fail their text or image part
  // instead of being dropped.
  bool strict_records = false;
  // The tag of a content part (user, assistant, tool result) may also be its position. The memory
  // log's text takes names only for the role, but reads the parts as the general path does.
  bool part_indexes = true;

  static constexpr ReadMode general() { return {true, false, true}; }
  static constexpr ReadMode values() { return {false, false, false}; }  // the harness's values
  static constexpr ReadMode logged() { return {false, true, true}; }    // the memory log's text
};

// ---- messages ----

json::Result<Message> read_message(const json::Value& value, ReadMode mode = ReadMode::general());
// Takes the tree's texts and values instead of copying them.
json::Result<Message> read_message(json::Value&& value, ReadMode mode = ReadMode::general());
// Parses the text (JSON syntax errors carry their line and column) and reads it.
json::Result<Message> read_message_text(std::string_view text, ReadMode mode = ReadMode::general());

void write_message(json::Writer& out, const Message& message);
void write_message(json::ValueWriter& out, const Message& message);
// The memory log's form: as `write_message`, but a native item that left its text part's text
// out keeps it out (the text is written once, in its part); read back in the logged mode, the
// message is the one written.
void write_logged_message(json::Writer& out, const Message& message);
std::string message_json(const Message& message);
json::Value message_value(const Message& message);

json::Result<Origin> read_origin(const json::Value& value);
// Whether a provider's reply text reads as {"responseId": text} (other members skipped, the id
// once) or ["text"], with nothing but white space after it. Invalid UTF-8 is replaced first.
bool read_response_id_only(std::string_view text);
json::Result<StopReason> read_stop_reason(const json::Value& value);

// ---- content parts ----

json::Result<UserContent> read_user_content(const json::Value& value,
                                            ReadMode mode = ReadMode::general());
// An attachment handed over by the harness as a parsed value: tags are names only.
json::Result<UserContent> read_user_content_for_ask(const json::Value& value);
json::Result<AssistantContent> read_assistant_content(const json::Value& value,
                                                      ReadMode mode = ReadMode::general());
json::Result<std::vector<ToolResultContent>> read_tool_result_list(
    const json::Value& value, ReadMode mode = ReadMode::general());

void write_user_content(json::Writer& out, const UserContent& part);
// A tool call is written with its native record marked edited when the call no longer
// matches it; the stored call is left as it is.
void write_assistant_content(json::Writer& out, const AssistantContent& part);
void write_tool_result_content(json::Writer& out, const ToolResultContent& part);
void write_tool_result_list(json::Writer& out, std::span<const ToolResultContent> parts);

// ---- text parts and citations ----

// Drops every citation whose span is reversed, past the end of the text or inside a multi-byte
// character; no citations remain absent.
Text text_from_repr(Text repr);
json::Result<Citations> read_citations(const json::Value& value);
json::Result<std::vector<Citation>> read_citation_list(const json::Value& value);
json::Result<Span> read_span(const json::Value& value);
json::Result<std::vector<Source>> read_sources(const json::Value& value);
json::Result<SourceLocation> read_source_location(const json::Value& value);
json::Result<Native> read_native(const json::Value& value);

// ---- fingerprints, ids, functions, media ----

// Any unsigned hexadecimal number of at most 64 bits (either case, an optional leading plus);
// anything else fails with "a fingerprint is 16 hex digits".
json::Result<Fingerprint> read_fingerprint(const json::Value& value);
json::Result<CallId> read_call_id(const json::Value& value);
// {"provider": text} or {"local": the UUID's 36-character text}.
json::Value call_id_value(const CallId& id);
// The standard text forms: 32 hex digits, hyphenated, in braces, or behind "urn:uuid:".
json::Result<Uuid> parse_uuid(std::string_view text);
json::Result<ToolFunction> read_tool_function(const json::Value& value);

// The arguments as read (null, an object, a text or anything else) made into a function; never
// fails. Text is parsed, and repaired when it was cut off (parse_arguments_text). An object that
// nests deeper than max_stored_depth is taken as arguments that are not an object: an empty
// object, with its compact text (or the text received) as the invalid arguments.
ToolFunction tool_function_from_repr(std::string name, json::Value arguments);
struct ParsedArguments {
  json::Value arguments = json::Value::object();
  std::optional<std::string> invalid;  // the received text, when it was no JSON object
};
ParsedArguments parse_arguments_text(std::string_view text);
// The refusal of an argument text that names a member of one object twice ("duplicate field
// `x`"), read as the tools' own readers read it: the text itself, or the text a JSON string
// holds. None for any other text, whether it reads or not.
std::optional<std::string> repeated_member(std::string_view text);

// The short text that names a value in "expected {}, got {}" messages of the argument checks:
// "an array", "an object", "a string" for a text of more than 40 characters, and otherwise the
// value's compact JSON text.
std::string describe_json_value(const json::Value& value);

json::Result<DocumentSourceKind> read_source_kind(const json::Value& value);
json::Result<DocumentData> read_document_data(const json::Value& value);

// ---- authors ----

json::Result<Author> read_author(const json::Value& value, ReadMode mode = ReadMode::general());
void write_author(json::Writer& out, const Author& author);

}  // namespace gantry_core::completion::message
