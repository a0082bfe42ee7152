// The public writers of the message encoding over the templates of write_support.h.
#include "gantry/core/completion/message_json.h"
#include "write_support.h"

namespace gantry_core::completion::message {

// Both overloads call the same put_message template, so a change to the encoding reaches the text
// form and the JSON value form together.
void write_message(json::Writer& out, const Message& message) {
  detail::put_message(out, message);
}

void write_message(json::ValueWriter& out, const Message& message) {
  detail::put_message(out, message);
}

// The wrapper sits between put_message and the real writer and changes only the form of the
// output. read_reasoning_body does the reverse on reading, when it puts a reasoning part's text
// back into its native item.
void write_logged_message(json::Writer& out, const Message& message) {
  detail::LeavingNativeTextOut form(out);
  detail::put_message(form, message);
}

// The writer works on text by reference, so text is declared first and outlives it.
std::string message_json(const Message& message) {
  std::string text;
  json::Writer out(text);
  detail::put_message(out, message);
  return text;
}

json::Value call_id_value(const CallId& id) {
  json::ValueWriter out;
  detail::put_call_id(out, id);
  return out.take();
}

// Builds the JSON value directly, with no detour through text and a parse; take() then hands over
// the finished value.
json::Value message_value(const Message& message) {
  json::ValueWriter out;
  detail::put_message(out, message);
  return out.take();
}

void write_user_content(json::Writer& out, const UserContent& part) {
  detail::put_user_content(out, part);
}

void write_assistant_content(json::Writer& out, const AssistantContent& part) {
  detail::put_assistant_content(out, part);
}

void write_tool_result_content(json::Writer& out, const ToolResultContent& part) {
  detail::put_tool_result_content(out, part);
}

void write_tool_result_list(json::Writer& out, std::span<const ToolResultContent> parts) {
  detail::put_tool_result_list(out, parts);
}

void write_author(json::Writer& out, const Author& author) {
  detail::put_author(out, author);
}

json::Value author_to_json(const Author& author) {
  json::ValueWriter out;
  detail::put_author(out, author);
  return out.take();
}

std::string write_content_json(const ToolResultContent& part) {
  std::string text;
  json::Writer out(text);
  detail::put_tool_result_content(out, part);
  return text;
}

// ---- values ----

json::Value write_tool_result_contents(std::span<const ToolResultContent> parts) {
  json::ValueWriter out;
  detail::put_tool_result_list(out, parts);
  return out.take();
}

// The caller chooses the tag's key and its name, so one body writer serves encodings that label a
// text part differently.
json::Value write_text_part(const Text& text, std::string_view tag_key, std::string_view name) {
  json::ValueWriter out;
  detail::put_text_body(out, text, tag_key, name);
  return out.take();
}

json::Value write_image_part(const Image& image, std::string_view tag_key, std::string_view name) {
  json::ValueWriter out;
  detail::put_image_body(out, image, tag_key, name);
  return out.take();
}

json::Value tool_execution_error_value(const ToolExecutionError& error) {
  json::ValueWriter out;
  detail::put_tool_execution_error(out, error);
  return out.take();
}

// Assigning through the key adds "value" or replaces one that is already there; the object's other
// keys stay.
void write_tool_execution_error(json::Value& object, const ToolExecutionError& error) {
  object["value"] = tool_execution_error_value(error);
}

// The status comes from the variant's index, so statuses must keep the order of the alternatives
// in disposition.value: index 1 is written as "error". The "value" key holds either a content list
// or an error, depending on the outcome.
json::Value tool_disposition_value(const ToolDisposition& disposition) {
  static constexpr std::string_view statuses[] = {"success", "error", "refused", "skipped"};
  json::Value object = json::Value::object();
  object.get_ref<json::Value::object_t&>().reserve(2);  // "status" and "value"
  object["status"] = std::string(statuses[disposition.value.index()]);
  std::visit(
      [&](const auto& outcome) {
        using T = std::decay_t<decltype(outcome)>;
        // Success and Skipped carry output. Any other alternative takes the else branch and must
        // have an error member, or this does not compile.
        if constexpr (std::is_same_v<T, ToolDisposition::Success> ||
                      std::is_same_v<T, ToolDisposition::Skipped>) {
          object["value"] = write_tool_result_contents(outcome.output);
        } else {
          write_tool_execution_error(object, outcome.error);
        }
      },
      disposition.value);
  return object;
}

// The edited flag is passed separately as well as inside the native record, because put_native
// takes it as its own argument.
json::Value native_value(const Native& native) {
  json::ValueWriter out;
  detail::put_native(out, native, native.edited);
  return out.take();
}

json::Value source_kind_value(const DocumentSourceKind& data) {
  json::ValueWriter out;
  detail::put_source_kind(out, data);
  return out.take();
}

}  // namespace gantry_core::completion::message
