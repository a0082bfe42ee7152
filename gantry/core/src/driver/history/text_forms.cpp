/*
 * Builds the plain-text and JSON forms in which parts of a history are written for wires that
 * cannot take them natively, and the fingerprint of a request's context. Tool calls, tool results
 * and documents become text, and system messages are moved or rewritten to suit the placement a
 * wire allows. Forms that depend on keys or names sort them byte-wise first, so that equal input
 * in another order gives equal output. The functions keep no state between calls.
 */
#include "gantry/core/driver/history/text_forms.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <algorithm>

#include "gantry/core/completion/canonical.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/conversation/pairing.h"
#include "icu_calls/icu_calls.h"
#include "json/utf8.h"
#include "omission_notes.h"

namespace gantry_core::completion::history {

namespace msg = message;

namespace {

std::string compact(const json::Value& value) {
  return json::write(value);
}

bool is_system(const msg::Message& m) {
  return std::holds_alternative<msg::Message::System>(m.value);
}

bool printable(UChar32 c) {
  if (c == ' ') return true;
  switch (icu_calls::char_type(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
    case U_UNASSIGNED:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
      return false;
    default:
      return true;
  }
}

}  // namespace

// White space is Unicode's White_Space property, as ICU's u_isUWhiteSpace has it; the JSON
// library's table of its 25 code points answers without loading ICU, which a session's first
// prompt would otherwise load for this check alone.
bool is_blank(std::string_view text) {
  // Empty text never enters the loop and so counts as blank.
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    // U8_NEXT gives a negative value for bytes that are not valid UTF-8, which makes the text not
    // blank.
    if (c < 0 || !json::utf8::is_white_space(static_cast<char32_t>(c))) return false;
  }
  return true;
}

// Objects are rebuilt at every depth with their keys in byte order, while arrays keep theirs:
// {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}.
json::Value canonical_json(const json::Value& value) {
  if (value.is_array()) {
    json::Value out = json::Value::array();
    for (const auto& element : value)
      out.push_back(canonical_json(element));
    return out;
  }
  if (value.is_object()) {
    std::vector<const std::string*> keys;
    keys.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it)
      keys.push_back(&it.key());
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) {
      return std::string_view(*a) < std::string_view(*b);  // byte-wise, a prefix first
    });
    json::Value out = json::Value::object();
    for (const std::string* key : keys)
      out[*key] = canonical_json(value.at(*key));
    return out;
  }
  return value;
}

// Items are joined by line breaks behind a short header: a result of tool `grep` with texts `x`
// and `y` gives `[tool grep result] x`, then `y` on the next line. Without items only the header
// and its trailing space remain.
std::string tool_result_text(const msg::ToolResult& result) {
  std::string content;
  for (std::size_t i = 0; i < result.content.size(); ++i) {
    if (i > 0) content += '\n';
    const auto& item = result.content[i];
    if (const auto* text = std::get_if<msg::Text>(&item)) {
      content += text->text;
    } else if (std::holds_alternative<msg::Image>(item)) {
      content += tool_image_omitted;
    } else {
      content += compact(std::get<msg::Json>(item).value);
    }
  }
  return fmt::format("[tool {} {}] {}", result.name, result.is_error ? "error" : "result", content);
}

// The arguments go through canonical_json, so two calls that differ only in key order read the
// same: `[called tool add with {"a":1,"b":2}]`.
std::string tool_call_text(const msg::ToolFunction& function) {
  return fmt::format("[called tool {} with {}]", function.name,
                     compact(canonical_json(function.arguments)));
}

// Joins neighbouring user messages by appending the later one's parts to the earlier: user [a],
// user [b], assistant, user [c] becomes user [a, b], assistant, user [c].
std::vector<msg::Message> merge_user_runs(std::vector<msg::Message> messages) {
  std::vector<msg::Message> out;
  out.reserve(messages.size());
  for (auto& message : messages) {
    auto* user = std::get_if<msg::Message::User>(&message.value);
    if (user && !out.empty()) {
      auto* last = std::get_if<msg::Message::User>(&out.back().value);
      // A user message without parts is neither merged nor dropped; it stays as its own entry and
      // also ends the run before it.
      if (last && !last->content.empty() && !user->content.empty()) {
        for (auto& part : user->content)
          last->content.push_back(std::move(part));
        continue;
      }
    }
    out.push_back(std::move(message));
  }
  return out;
}

// Calls and results are paired first, then turned into text when tools are off, and only then are
// system messages placed. The empty optionals in the input are left to the pairing step.
std::vector<msg::Message> tools_as_text(std::vector<std::optional<msg::Message>> messages,
                                        SystemPlacement placement, bool chained, bool tools) {
  auto list =
      merge_user_runs(conversation::pair_calls_and_results(std::move(messages), chained, tools));
  if (!tools) {
    for (auto& message : list) {
      if (auto* user = std::get_if<msg::Message::User>(&message.value)) {
        for (auto& part : user->content) {
          if (const auto* result = std::get_if<msg::ToolResult>(&part)) {
            // `result` points into the part being replaced, so the text has to be finished before
            // the assignment destroys it; the same holds for `call` below.
            part = msg::Text{tool_result_text(*result), std::nullopt, std::nullopt};
          }
        }
      } else if (auto* reply = std::get_if<msg::AssistantMessage>(&message.value)) {
        for (auto& part : reply->content) {
          if (const auto* call = std::get_if<msg::ToolCall>(&part)) {
            part = msg::Text{tool_call_text(call->function), std::nullopt, std::nullopt};
          }
        }
      }
    }
    list = merge_user_runs(std::move(list));
  }
  switch (placement) {
    case SystemPlacement::anywhere:
      return list;
    case SystemPlacement::front_only: {
      auto first_other = std::find_if_not(list.begin(), list.end(), is_system);
      // System messages that all stand at the front are left as separate entries. Joining starts
      // only when one follows another kind of message: S1, U1, S2, U2 becomes one system message
      // with both texts, then one user message.
      if (std::find_if(first_other, list.end(), is_system) == list.end()) return list;
      std::string joined;
      std::vector<msg::Message> others;
      bool first = true;
      for (auto& message : list) {
        if (auto* system = std::get_if<msg::Message::System>(&message.value)) {
          if (!first) joined += "\n\n";
          joined += system->content;
          first = false;
        } else {
          others.push_back(std::move(message));
        }
      }
      std::vector<msg::Message> out;
      out.reserve(others.size() + 1);
      out.push_back(msg::Message::system(std::move(joined)));
      // Taking a system message out from between two user messages makes them neighbours, so runs
      // are merged again.
      for (auto& message : merge_user_runs(std::move(others)))
        out.push_back(std::move(message));
      return out;
    }
    case SystemPlacement::later_as_user: {
      bool leading = true;
      for (auto& message : list) {
        if (auto* system = std::get_if<msg::Message::System>(&message.value)) {
          // System messages before the first other message keep their kind; a later one becomes a
          // user message in the same place, and the merge below joins it to user messages beside
          // it.
          if (!leading) {
            std::vector<msg::UserContent> parts;
            parts.emplace_back(msg::Text{std::move(system->content), std::nullopt, std::nullopt});
            message = msg::Message::user(std::move(parts));
          }
        } else {
          leading = false;
        }
      }
      return merge_user_runs(std::move(list));
    }
  }
  return list;
}

std::string quoted_text(std::string_view value) {
  std::string out = "\"";
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(value.size());
  while (i < length) {
    std::int32_t start = i;
    UChar32 c;
    U8_NEXT(value.data(), i, length, c);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case 0:
        out += "\\0";
        continue;
      default:
        break;
    }
    // This test comes before the category lookup because a negative value is no code point.
    if (c < 0) {
      out += "\\u{fffd}";  // a byte that is not UTF-8 stands as the replacement character
    } else if (!printable(c)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      // `start` and `i` enclose the bytes of this one character, so it is copied without being
      // encoded again.
      out.append(
          value.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  out += '"';
  return out;
}

std::optional<msg::Message> documents_message(const std::vector<RequestDocument>& documents) {
  if (documents.empty()) return std::nullopt;
  std::vector<msg::UserContent> parts;
  parts.reserve(documents.size());
  for (const auto& document : documents) {
    std::string body;
    if (document.metadata.empty()) {
      body = document.body;
    } else {
      std::vector<const std::pair<std::string, std::string>*> sorted;
      for (const auto& property : document.metadata)
        sorted.push_back(&property);
      // Sorting makes the text independent of the order of the metadata, and the stable sort keeps
      // repeated keys in their given order. Properties b=2 and a=1 are written as `a: "1" b: "2"`.
      std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
        return std::string_view(a->first) < std::string_view(b->first);
      });
      std::string meta;
      for (const auto* property : sorted) {
        if (!meta.empty()) meta += ' ';
        meta += property->first;
        meta += ": ";
        meta += quoted_text(property->second);
      }
      body = fmt::format("<metadata {} />\n{}", meta, document.body);
    }
    msg::Document part;
    part.data.value =
        msg::DocumentData::Text{fmt::format("<file id: {}>\n{}\n</file>\n", document.id, body)};
    part.media_type = msg::DocumentMediaType::txt;
    parts.emplace_back(std::move(part));
  }
  return msg::Message::user(std::move(parts));
}

// Puts the documents ahead of the first message that is not a system one. If that is a user
// message with parts, both become one message with the documents first; otherwise the documents
// stand as their own message, at the end when only system messages exist. `documents` must be a
// user message, as documents_message makes it.
void insert_documents(std::vector<std::shared_ptr<const msg::Message>>& history,
                      msg::Message documents) {
  auto first =
      std::find_if(history.begin(), history.end(), [](const auto& m) { return !is_system(*m); });
  if (first != history.end()) {
    const auto* user = std::get_if<msg::Message::User>(&(*first)->value);
    if (user && !user->content.empty()) {
      auto& parts = std::get<msg::Message::User>(documents.value).content;
      // The history's messages are const and may be shared, so the user's parts are copied into
      // the new message and the old one is left unchanged.
      parts.insert(parts.end(), user->content.begin(), user->content.end());
      *first = std::make_shared<const msg::Message>(std::move(documents));
      return;
    }
  }
  history.insert(first, std::make_shared<const msg::Message>(std::move(documents)));
}

void gemini_content_object(json::Value& contents, std::string_view role,
                           std::vector<json::Value> parts) {
  // With no parts nothing is appended, so no object with an empty `parts` list arises.
  if (parts.empty()) return;
  json::Value object = json::Value::object();
  object["parts"] = json::Value(std::move(parts));
  object["role"] = std::string(role);
  contents.push_back(std::move(object));
}

// Condenses the system texts and tool definitions into one fingerprint. Tools are sorted by name,
// so listing them in another order changes nothing as long as their names differ.
msg::Fingerprint context_fingerprint(const CompletionRequest& request, SystemPlacement placement) {
  std::vector<const ToolDefinition*> tools;
  tools.reserve(request.tools.size());
  for (const auto& tool : request.tools)
    tools.push_back(tool.get());
  std::stable_sort(tools.begin(), tools.end(), [](const auto* a, const auto* b) {
    return std::string_view(a->name) < std::string_view(b->name);
  });

  json::Value systems = json::Value::array();
  // Here system messages anywhere in the history count, joined as tools_as_text joins them but
  // without the blank ones: texts `a`, blank and `b` give a single entry with `a` and `b` a blank
  // line apart.
  if (placement == SystemPlacement::front_only) {
    std::vector<const std::string*> texts;
    for (const auto& message : request.messages) {
      const auto* system = std::get_if<msg::Message::System>(&message->value);
      if (system && !is_blank(system->content)) texts.push_back(&system->content);
    }
    if (texts.size() == 1) {
      systems.push_back(*texts.front());
    } else if (texts.size() > 1) {
      std::string joined;
      for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) joined += "\n\n";
        joined += *texts[i];
      }
      systems.push_back(std::move(joined));
    }
  } else {
    for (const auto& message : request.messages) {
      const auto* system = std::get_if<msg::Message::System>(&message->value);
      // Under the other placements only the leading system messages count, so one added later in
      // the conversation leaves the fingerprint as it was.
      if (!system) break;
      if (!is_blank(system->content)) systems.push_back(system->content);
    }
  }

  json::Value definitions = json::Value::array();
  for (const auto* tool : tools)
    definitions.push_back(tool_definition_to_json(*tool));

  json::Value value = json::Value::array({"context", std::move(systems), std::move(definitions)});
  if (request.additional_params && request.additional_params->is_object()) {
    auto it = request.additional_params->find("tools");
    // An empty `tools` array adds nothing, so it gives the same fingerprint as having no such key.
    if (it != request.additional_params->end() && it->is_array() && !it->empty()) {
      value.push_back(*it);
    }
  }
  return msg::value_fingerprint(value);
}

}  // namespace gantry_core::completion::history
