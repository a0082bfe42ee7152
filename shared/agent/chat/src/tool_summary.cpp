/*
 * Builds the finished line for a tool call from its reply, and the JSON form of a check finding.
 * tool_result_summary joins the reply's text, tries to parse it and lets summary_of choose a
 * layout by tool name, then clips the summary and passes it to tool_line. A reply that isn't JSON
 * is still usable, since its text is then shown as it came.
 */
#include "agent/chat/tool_summary.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/chat/tool_lines.h"
#include "deck_host/deck_host.h"
#include "json/base64.h"
#include "text.h"

namespace corvella::agent {

namespace {

// finding_json indexes this by the numeric value of finding.kind, so order and length must match
// that enumeration.
constexpr std::array<std::string_view, 4> rule_labels = {"Font", "Color", "Title position",
                                                         "Off the slide"};

const json::Value* member_of(const json::Value& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(std::string(name));
  return found == value.end() ? nullptr : &*found;
}

std::string string_or_json(const json::Value& value) {
  if (value.is_string()) return value.get<std::string>();
  return json::write(value);
}

// Findings as the user reads them: one bullet line per finding of an array, a sentence as it is.
std::string finding_text(const json::Value& findings) {
  if (findings.is_string()) return findings.get<std::string>();
  if (!findings.is_array()) return json::write(findings);
  std::string text;
  bool first = true;
  for (const json::Value& finding : findings) {
    const json::Value* name = member_of(finding, "name");
    const json::Value* message = member_of(finding, "message");
    if (!first) text += '\n';
    first = false;
    text += "\u2022 ";
    text += name && name->is_string() ? name->get_ref<const std::string&>() : "?";
    text += ": ";
    if (message && message->is_string()) text += message->get_ref<const std::string&>();
  }
  return text;
}

std::string joined_blocks(const std::vector<std::string>& blocks) {
  std::string text;
  for (const std::string& block : blocks) {
    // Compares addresses, not contents, so two equal blocks still get a blank line between them.
    // The loop variable must stay a reference for this to work.
    if (&block != &blocks.front()) text += "\n\n";
    text += block;
  }
  return text;
}

std::string notes_block(const json::Value& notes) {
  return "Notes: " + string_or_json(notes);
}

// The blocks come in a fixed order: printed output, the remark on cut output, check findings,
// notes. The first is always there, with a placeholder when the output is missing or only white
// space; the others appear only if the answer has them.
std::string python_summary(const json::Value& answer) {
  std::vector<std::string> blocks;
  const json::Value* printed = member_of(answer, "printed");
  std::string_view output = printed && printed->is_string()
                                ? detail::trim_white_space(printed->get_ref<const std::string&>())
                                : std::string_view{};
  blocks.emplace_back(output.empty() ? std::string_view("(the code printed nothing)") : output);
  if (const json::Value* cut = member_of(answer, "cut"); cut && cut->is_string()) {
    blocks.push_back("(" + cut->get<std::string>() + ")");
  }
  if (const json::Value* check = member_of(answer, "check")) {
    blocks.push_back("Check: " + finding_text(*check));
  }
  if (const json::Value* notes = member_of(answer, "notes")) blocks.push_back(notes_block(*notes));
  return joined_blocks(blocks);
}

std::string web_summary(std::string_view text, const std::optional<json::Value>& answer) {
  const std::vector<WebSource> sources = result_sources(text);
  if (sources.empty()) {
    // A "sources" member that yields no usable link gets its own sentence; without that member the
    // tool's text is shown unchanged.
    if (answer && member_of(*answer, "sources")) return "The provider didn't say which pages.";
    return std::string(text);
  }
  std::vector<std::string> blocks;
  for (const WebSource& source : sources) {
    blocks.push_back(source.title.empty() ? source.url : source.title + "\n" + source.url);
  }
  return joined_blocks(blocks);
}

std::string icon_insert_summary(const json::Value& answer) {
  const json::Value* check = member_of(answer, "check");
  std::vector<std::string> blocks = {"Check: " + finding_text(check ? *check : json::Value())};
  if (const json::Value* notes = member_of(answer, "notes")) blocks.push_back(notes_block(*notes));
  return joined_blocks(blocks);
}

std::string icon_search_summary(const json::Value& answer) {
  const json::Value* icons = member_of(answer, "icons");
  // An empty or missing list falls through to the answer's "note", which then stands in for the
  // results.
  if (icons && icons->is_array() && !icons->empty()) {
    std::string text;
    for (const json::Value& entry : *icons) {
      const json::Value* icon = member_of(entry, "icon");
      const json::Value* tags = member_of(entry, "tags");
      if (&entry != &icons->front()) text += '\n';
      text += icon && icon->is_string() ? icon->get_ref<const std::string&>() : "?";
      text += " (";
      if (tags && tags->is_string()) text += tags->get_ref<const std::string&>();
      text += ')';
    }
    return text;
  }
  const json::Value* note = member_of(answer, "note");
  return string_or_json(note ? *note : json::Value());
}

std::string summary_of(std::string_view tool, std::string_view text,
                       const std::optional<json::Value>& answer) {
  // The web tools come before the JSON test because result_sources also reads plain text answers.
  if (tool == "web_fetch" || tool == "web_search") return web_summary(text, answer);
  if (answer) {
    if (tool == "python") return python_summary(*answer);
    if (tool == "check_slide") return finding_text(*answer);
    if (tool == "insert_icon") return icon_insert_summary(*answer);
    if (tool == "search_icons") return icon_search_summary(*answer);
    // Only arrays and objects are laid out again; a bare number, string or boolean keeps the exact
    // text of the reply.
    if (answer->is_array() || answer->is_object()) return json::write(*answer, {.pretty = true});
  }
  return std::string(text);
}

bool has_readable_picture(const std::vector<ContentItem>& parts) {
  for (const ContentItem& part : parts) {
    const auto* image = std::get_if<ImageItem>(&part);
    if (!image) continue;
    if (image->source == ImageItem::Source::bytes) return true;
    // Base64 data counts only if it decodes, so the summary doesn't announce a picture that can't
    // be read. Images from other kinds of source are not counted.
    if (image->source == ImageItem::Source::base64 && json::decode_base64(image->data)) return true;
  }
  return false;
}

}  // namespace

// A failed reply takes its output from the error text and its title from the failed sentence;
// nothing is parsed on that path.
ToolLine tool_result_summary(const ChatToolCall& call, const ToolReply& outcome) {
  if (!outcome) {
    return tool_line(call, ToolLineState::Failed, tool_activity_line(call, std::nullopt).failed,
                     clip_tool_text(outcome.error()));
  }
  const std::string text = join_text_items(*outcome);
  std::optional<json::Value> answer;
  // A failed parse leaves answer empty, which summary_of takes as plain text.
  if (auto parsed = json::parse(text, {.duplicates = json::Duplicates::keep_last})) {
    answer = std::move(*parsed);
  }
  std::string summary = summary_of(call.name, text, answer);
  if (has_readable_picture(*outcome)) summary += "\n\n(and a picture)";
  return tool_line(call, ToolLineState::Done, tool_activity_line(call, text).done,
                   clip_tool_text(summary));
}

// slide_id matters only when with_ref is set, because it goes into the shape reference and nowhere
// else.
json::Value finding_json(const CheckFinding& finding, bool with_ref, std::int32_t slide_id) {
  json::Value object = json::Value::object();
  object["rule"] = std::string(rule_labels[static_cast<std::size_t>(finding.kind)]);
  object["shape"] = finding.shape_id;
  object["name"] = finding.shape_name;
  object["message"] = finding.message;
  // Any alternative of fix other than NoFix makes the finding fixable.
  object["fixable"] = !std::holds_alternative<NoFix>(finding.fix);
  if (with_ref) {
    // Shape ids are the object model's 32-bit Id, which is never negative.
    object["ref"] =
        windows::format_shape_ref(slide_id, static_cast<std::int32_t>(finding.shape_id));
  }
  return object;
}

}  // namespace corvella::agent
