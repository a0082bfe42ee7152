/*
 * Turns a tool call into the sentences for its running, done and failed states, together with an
 * icon and a clipped view of its input. tool_activity_line picks a branch by the tool's name, and
 * many branches pass three verb forms and an object phrase to verb_sentences, which ends in
 * tool_activity. Arguments are checked for type before use, and a missing or mistyped one gives a
 * general phrase instead of an error. The answer affects only the done sentence; the icon and the
 * other two sentences follow from the call alone. failed_sentence_of_running works backwards from
 * a running sentence, so it depends on the ellipsis and the verbs used here.
 */
#include "agent/chat/tool_lines.h"

#include <array>
#include <limits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "agent/chat/arguments.h"
#include "agent/tools/sandbox/python_request.h"
#include "json/utf8.h"

namespace corvella::agent {

namespace {

// Counted in code points, not bytes; the ellipsis that clip_tool_text appends comes on top of it.
constexpr std::size_t clip_characters = 4000;
// tool_activity appends this and failed_sentence_of_running strips it again, so both must use the
// same constant.
constexpr std::string_view ellipsis = "\u2026";

// Null means that args is no object or lacks the member. A member holding JSON null still gives a
// pointer, so callers test the type as well. The pointer refers into args and lasts only as long
// as args does.
const json::Value* argument(const json::Value& args, std::string_view name) {
  if (!args.is_object()) return nullptr;
  auto found = args.find(std::string(name));
  return found == args.end() ? nullptr : &*found;
}

// A string argument counts only when it is a JSON string.
std::optional<std::string_view> string_argument(const json::Value& args, std::string_view name) {
  const json::Value* value = argument(args, name);
  if (!value || !value->is_string()) return std::nullopt;
  // get_ref gives a reference to the stored string, so the view stays valid while args lives; a
  // copy taken by value here would leave it dangling.
  return std::string_view(value->get_ref<const std::string&>());
}

// The fallback covers a missing member and one of another type, but an empty string is kept as it
// is.
std::string string_or(const json::Value& args, std::string_view name, std::string_view fallback) {
  return std::string(string_argument(args, name).value_or(fallback));
}

std::string in_quotes(std::string_view text) {
  return fmt::format("\"{}\"", text);
}

// A JSON integer of at least 2 (the counts that make a plural sentence).
std::optional<std::uint64_t> plural_count(const json::Value* value) {
  if (!value) return std::nullopt;
  std::uint64_t count = 0;
  if (value->is_number_unsigned()) {
    // Unsigned values are read as such first, so a count above the signed 64-bit maximum isn't
    // forced through int64_t.
    count = value->get<std::uint64_t>();
  } else if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    count = static_cast<std::uint64_t>(value->get<std::int64_t>());
  } else {
    return std::nullopt;
  }
  // 0 and 1 give no count, so callers keep their singular or general wording: 1 page reads "a web
  // page", 3 read "3 web pages".
  if (count < 2) return std::nullopt;
  return count;
}

std::string slide_text(const ChatToolCall& call) {
  return call.slide ? fmt::format("slide {}", *call.slide) : std::string("the slide");
}

// A missing or non-array "shapes" counts as zero and reads "0 shapes".
std::string shapes_argument_text(const json::Value& args) {
  const json::Value* shapes = argument(args, "shapes");
  return shapes_text(shapes && shapes->is_array() ? shapes->size() : 0);
}

// "an oval", "a rounded rectangle", "a Oval": the article follows the kind's first byte.
std::string with_article(std::string_view kind) {
  const bool vowel =
      !kind.empty() && std::string_view("aeiou").find(kind.front()) != std::string_view::npos;
  return fmt::format("{} {}", vowel ? "an" : "a", kind);
}

// Underscores become spaces so that the command reads as words: "align_left" gives "align left".
std::string command_text(const json::Value& args) {
  std::optional<std::string_view> command = string_argument(args, "command");
  if (!command) return "a layout tool";
  std::string words(*command);
  for (char& c : words)
    if (c == '_') c = ' ';
  return words;
}

std::string icons_text(const json::Value& args) {
  const json::Value* icons = argument(args, "icons");
  // The size is read only after the array check. One icon and an unusable argument share the
  // singular phrase, while an array of three gives "3 icons".
  if (!icons || !icons->is_array() || icons->size() == 1) return "an icon";
  return fmt::format("{} icons", icons->size());
}

// The most specific wording wins: the host of a single address, then a count of two or more pages,
// then the general phrase.
std::string page_text(const json::Value& args) {
  if (std::optional<std::string_view> url = string_argument(args, "url")) return link_host(*url);
  if (std::optional<std::uint64_t> pages = plural_count(argument(args, "pages"))) {
    return fmt::format("{} web pages", *pages);
  }
  return "a web page";
}

// The same three sentences for a call that reads something, changes it, and so on.
ActivityTexts verb_sentences(ToolIcon icon, std::string_view running, std::string_view done,
                             std::string_view failed, std::string_view object) {
  return tool_activity(icon, fmt::format("{} {}", running, object),
                       fmt::format("{} {}", done, object),
                       fmt::format("Failed to {} {}", failed, object));
}

// No usable answer and an empty array are told apart: the first says nothing about the selection,
// the second states that nothing was selected.
std::string selection_done(const json::Value* answer) {
  if (!answer || !answer->is_array()) return "Read the selection";
  if (answer->empty()) return "Read the selection: nothing selected";
  return fmt::format("Read the selection: {}", shapes_text(answer->size()));
}

std::string icons_done(const json::Value* answer, std::string_view query) {
  // argument also copes with an answer that is no object, so only a null answer needs its own
  // test.
  const json::Value* icons = answer ? argument(*answer, "icons") : nullptr;
  // Without a list no number can be claimed, so the sentence says that a search took place and not
  // that it found nothing.
  if (!icons || !icons->is_array()) return fmt::format("Searched icons for {}", in_quotes(query));
  switch (icons->size()) {
    case 0:
      return fmt::format("Found no icons for {}", in_quotes(query));
    case 1:
      return fmt::format("Found 1 icon for {}", in_quotes(query));
    default:
      return fmt::format("Found {} icons for {}", icons->size(), in_quotes(query));
  }
}

std::string check_done(const json::Value* answer, std::string_view slide) {
  if (!answer || !answer->is_array())
    return fmt::format("Checked {}: nothing off the template", slide);
  if (answer->size() == 1) return fmt::format("Checked {}: 1 finding", slide);
  return fmt::format("Checked {}: {} findings", slide, answer->size());
}

// Takes the raw answer text, not parsed JSON, because result_sources also reads answers that
// aren't JSON. With 3 searches and 2 sources the result is "Searched the web 3 times: 2 sources";
// with no sources the part from the colon on is left out.
std::string web_search_done(const json::Value& args, std::optional<std::string_view> answer) {
  std::string done = "Searched the web";
  if (std::optional<std::uint64_t> searches = plural_count(argument(args, "searches"))) {
    done = fmt::format("Searched the web {} times", *searches);
  }
  if (!answer) return done;
  const std::size_t sources = result_sources(*answer).size();
  if (sources == 1)
    done += ": 1 source";
  else if (sources > 1)
    done += fmt::format(": {} sources", sources);
  return done;
}

// What plain code reads, from the markers of the helpers that read skills and attached files.
std::optional<std::string_view> plain_code_subject(std::string_view code) {
  const bool markdown = code.find("to_markdown") != std::string_view::npos;
  const bool skill = code.find("SKILL.md") != std::string_view::npos;
  const bool files = code.find("attachments/") != std::string_view::npos;
  // to_markdown alone is enough to speak of attached files, even when the code has no
  // "attachments/" path.
  if (markdown) return skill ? "a skill and the attached files" : "the attached files";
  if (skill && files) return "a skill and the attached files";
  if (skill) return "a skill";
  if (files) return "the attached files";
  return std::nullopt;
}

// The sentence follows the target that sandbox::python_request derives from the arguments: a new
// slide, an existing slide or the whole deck. Other targets are described by what the code seems
// to read, and arguments that can't be read give the plain Python sentences.
ActivityTexts python_sentences(const ChatToolCall& call, const json::Value* answer) {
  const ActivityTexts plain_python =
      tool_activity(ToolIcon::Look, "Running Python", "Ran Python", "Failed to run Python");
  // read_arguments yields a value of its own, so moving it into the request below leaves call.args
  // untouched for slide_text.
  auto python = read_arguments<Python>(call.args);
  if (!python) return plain_python;
  auto request = sandbox::python_request(std::move(*python), std::nullopt);
  if (!request) return plain_python;
  const std::string slide = slide_text(call);
  if (const auto* target = std::get_if<sandbox::NewSlide>(&request->target)) {
    const std::string& layout = target->layout;
    // The number of the new slide is known only from the answer. With 4 on the layout Title the
    // done sentence is "Built slide 4 on Title"; without a number it is "Built a slide on Title".
    const std::optional<std::int64_t> inserted = answer ? inserted_count(*answer) : std::nullopt;
    return tool_activity(ToolIcon::Slide, fmt::format("Building a slide on {}", layout),
                         inserted ? fmt::format("Built slide {} on {}", *inserted, layout)
                                  : fmt::format("Built a slide on {}", layout),
                         fmt::format("Failed to build a slide on {}", layout));
  }
  if (std::holds_alternative<sandbox::ExistingSlide>(request->target)) {
    // The presence of the "unchanged" key decides; its value isn't looked at.
    const bool unchanged = answer && argument(*answer, "unchanged");
    return tool_activity(ToolIcon::Slide, fmt::format("Editing {}", slide),
                         unchanged ? fmt::format("Ran code on {}: nothing changed", slide)
                                   : fmt::format("Edited {}", slide),
                         fmt::format("Failed to edit {}", slide));
  }
  if (std::holds_alternative<sandbox::ReadDeck>(request->target)) {
    return tool_activity(ToolIcon::Look, "Reading the deck", "Read the deck",
                         "Failed to read the deck");
  }
  if (std::optional<std::string_view> subject = plain_code_subject(request->code)) {
    return verb_sentences(ToolIcon::Look, "Reading", "Read", "read", *subject);
  }
  return plain_python;
}

}  // namespace

// Rebuilds the failed sentence when only the running one is at hand: "Reading notes.md…" loses its
// ellipsis, "Reading" maps to "read", and the result is "Failed to read notes.md". Text without
// the ellipsis, without a space or with an unknown first word gives nullopt.
std::optional<std::string> failed_sentence_of_running(std::string_view running) {
  // The verbs the running sentences begin with, and the form the failed ones take.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> verbs = {{
      {"Adding", "add"},
      {"Building", "build"},
      {"Changing", "change"},
      {"Checking", "check"},
      {"Deleting", "delete"},
      {"Editing", "edit"},
      {"Listing", "list"},
      {"Moving", "move"},
      {"Reading", "read"},
      {"Running", "run"},
      {"Searching", "search"},
      {"Writing", "write"},
  }};
  if (!running.ends_with(ellipsis)) return std::nullopt;
  running.remove_suffix(ellipsis.size());
  const std::size_t space = running.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view verb = running.substr(0, space);
  for (const auto& [ing, base] : verbs) {
    // The rest is taken from the space onwards, so the format string has no space between its two
    // placeholders.
    if (verb == ing) return fmt::format("Failed to {}{}", base, running.substr(space));
  }
  return std::nullopt;
}

// Callers pass the running text without an ellipsis; it is added here and only to that sentence.
ActivityTexts tool_activity(ToolIcon icon, std::string running, std::string done,
                            std::string failed) {
  running += ellipsis;
  return ActivityTexts{std::move(running), std::move(done), std::move(failed), icon};
}

ActivityTexts tool_activity_line(const ChatToolCall& call, std::optional<std::string_view> answer) {
  // The answer is read as JSON only by the tools whose done sentence looks into it.
  std::optional<json::Value> parsed;
  // Parses on first use and keeps the value in parsed, so the returned pointer is valid until
  // tool_activity_line returns. Null stands for both no answer and text that isn't JSON, and the
  // done helpers treat the two alike. When a key occurs twice, its last value counts.
  auto answer_value = [&]() -> const json::Value* {
    if (!answer) return nullptr;
    if (!parsed) {
      auto value = json::parse(*answer, {.duplicates = json::Duplicates::keep_last});
      if (!value) return nullptr;
      parsed = std::move(*value);
    }
    return &*parsed;
  };
  const json::Value& args = call.args;
  const std::string_view name = call.name;

  if (name == "read") {
    return verb_sentences(ToolIcon::Look, "Reading", "Read", "read",
                          string_or(args, "path", "a file"));
  }
  if (name == "write") {
    return verb_sentences(ToolIcon::Edit, "Writing", "Wrote", "write",
                          string_or(args, "path", "a file"));
  }
  if (name == "edit") {
    return verb_sentences(ToolIcon::Edit, "Editing", "Edited", "edit",
                          string_or(args, "path", "a file"));
  }
  if (name == "delete") {
    return verb_sentences(ToolIcon::Edit, "Deleting", "Deleted", "delete",
                          string_or(args, "path", "a file"));
  }
  if (name == "move") {
    return verb_sentences(
        ToolIcon::Edit, "Moving", "Moved", "move",
        fmt::format("{} to {}", string_or(args, "from", "a file"), string_or(args, "to", "?")));
  }
  if (name == "list") {
    // Without a path the object is "the workspace"; with the path "notes" it becomes "the
    // workspace's notes".
    return verb_sentences(ToolIcon::Look, "Listing", "Listed", "list",
                          workspace_place(string_argument(args, "path"), "the workspace"));
  }
  if (name == "search") {
    return verb_sentences(
        ToolIcon::Search, "Searching", "Searched", "search",
        fmt::format("the workspace for {}", in_quotes(string_or(args, "pattern", "?"))));
  }
  if (name == "get_slide") {
    return verb_sentences(ToolIcon::Look, "Reading", "Read", "read", slide_text(call));
  }
  if (name == "get_selection") {
    return tool_activity(ToolIcon::Look, "Reading the selection", selection_done(answer_value()),
                         "Failed to read the selection");
  }
  if (name == "get_layout") {
    return verb_sentences(ToolIcon::Look, "Reading", "Read", "read",
                          fmt::format("the {} layout", in_quotes(string_or(args, "layout", "?"))));
  }
  if (name == "edit_shapes") {
    const json::Value* remove = argument(args, "delete");
    const std::string shapes = shapes_argument_text(args);
    // Only a JSON true selects the deleting sentences; a string "true" or a number falls through
    // to the changing ones.
    if (remove && remove->is_boolean() && remove->get<bool>()) {
      return verb_sentences(ToolIcon::Edit, "Deleting", "Deleted", "delete", shapes);
    }
    return verb_sentences(ToolIcon::Edit, "Changing", "Changed", "change", shapes);
  }
  if (name == "add_shape") {
    return verb_sentences(ToolIcon::Edit, "Adding", "Added", "add",
                          with_article(string_or(args, "kind", "shape")));
  }
  if (name == "arrange") {
    return verb_sentences(ToolIcon::Edit, "Running", "Ran", "run",
                          fmt::format("{} on {}", command_text(args), shapes_argument_text(args)));
  }
  if (name == "search_icons") {
    const std::string query = string_or(args, "query", "?");
    return tool_activity(ToolIcon::Look, fmt::format("Searching icons for {}", in_quotes(query)),
                         icons_done(answer_value(), query),
                         fmt::format("Failed to search icons for {}", in_quotes(query)));
  }
  if (name == "insert_icon") {
    return verb_sentences(ToolIcon::Edit, "Adding", "Added", "add",
                          fmt::format("{} to {}", icons_text(args), slide_text(call)));
  }
  if (name == "check_slide") {
    const std::string slide = slide_text(call);
    return tool_activity(ToolIcon::Check, fmt::format("Checking {}", slide),
                         check_done(answer_value(), slide),
                         fmt::format("Failed to check {}", slide));
  }
  if (name == "web_search") {
    // With a query the sentences name it and the answer isn't consulted; the counts of searches
    // and sources appear only when no query string was given.
    if (std::optional<std::string_view> query = string_argument(args, "query")) {
      return verb_sentences(ToolIcon::Search, "Searching", "Searched", "search",
                            fmt::format("the web for {}", in_quotes(*query)));
    }
    return tool_activity(ToolIcon::Search, "Searching the web", web_search_done(args, answer),
                         "Failed to search the web");
  }
  if (name == "web_fetch") {
    return verb_sentences(ToolIcon::Web, "Reading", "Read", "read", page_text(args));
  }
  if (name == "python") return python_sentences(call, answer_value());
  // A tool without a branch above is shown under its own name, as in "Ran some_tool".
  return verb_sentences(ToolIcon::Look, "Running", "Ran", "run", name);
}

std::string clip_tool_text(std::string_view text) {
  // A character takes at least one byte: a text of few bytes has few characters.
  if (text.size() <= clip_characters) return std::string(text);
  std::size_t at = 0;
  // Stepping by whole code points leaves at on a character boundary, so the cut can't split a
  // multi-byte sequence. The loop ends at the limit or at the end of the text, whichever comes
  // first.
  for (std::size_t count = 0; count < clip_characters && at < text.size(); ++count)
    (void)json::utf8::next_code_point(text, at);
  // More bytes than the limit need not mean more characters: 5000 bytes of two-byte characters are
  // 2500 characters and come back whole. A text of 4001 ASCII characters keeps 4000 and gains the
  // ellipsis.
  if (at == text.size()) return std::string(text);
  std::string clipped(text.substr(0, at));
  clipped += ellipsis;
  return clipped;
}

// The input is clipped here but the output is stored as passed, so the caller must clip it
// beforehand, as tool_result_summary does.
ToolLine tool_line(const ChatToolCall& call, ToolLineState state, std::string title,
                   std::string output) {
  std::string input;
  // Python code is shown bare, as the user would read a script. Other arguments become one "key:
  // value" line each, with strings unquoted and other values written as JSON, and arguments that
  // are no object leave the input empty.
  const json::Value* code = call.name == "python" ? argument(call.args, "code") : nullptr;
  if (code && code->is_string()) {
    input = code->get<std::string>();
  } else if (call.args.is_object()) {
    bool first = true;
    for (const auto& [key, value] : call.args.items()) {
      if (!first) input += '\n';
      first = false;
      input += key;
      input += ": ";
      if (value.is_string())
        input += value.get_ref<const std::string&>();
      else
        input += json::write(value);
    }
  }
  return ToolLine{call.id,
                  tool_activity_line(call, std::nullopt).icon,
                  state,
                  std::move(title),
                  clip_tool_text(input),
                  std::move(output)};
}

std::string workspace_place(std::optional<std::string_view> path, std::string_view fallback) {
  if (!path) return std::string(fallback);
  return fmt::format("the workspace's {}", *path);
}

std::string link_host(std::string_view url) {
  std::string_view host = url;
  if (std::size_t scheme = host.find("://"); scheme != std::string_view::npos) {
    host.remove_prefix(scheme + 3);
  }
  host = host.substr(0, host.find_first_of("/?#"));
  if (host.size() >= 4 && host.starts_with("www.")) host.remove_prefix(4);
  return std::string(host);
}

namespace {

// Entries that are no object or have no string "url" are skipped, so the result can be shorter
// than the array. A title that is missing or no string becomes empty, which web_summary takes as a
// cue to show the address alone. Order and repeated links are kept.
std::vector<WebSource> links_of(const json::Value& links) {
  std::vector<WebSource> sources;
  for (const json::Value& link : links) {
    if (!link.is_object()) continue;
    const json::Value* url = argument(link, "url");
    if (!url || !url->is_string()) continue;
    const json::Value* title = argument(link, "title");
    sources.push_back(WebSource{title && title->is_string() ? title->get<std::string>() : "",
                                url->get<std::string>()});
  }
  return sources;
}

}  // namespace

// Reads two answer forms: a JSON document with a "sources" array, and plain text in which one line
// starts with "Links: " followed by a JSON array. Text that parses as JSON is never searched for
// that line.
std::vector<WebSource> result_sources(std::string_view text) {
  const json::ReadOptions lenient{.duplicates = json::Duplicates::keep_last};
  if (auto value = json::parse(text, lenient)) {
    const json::Value* links = argument(*value, "sources");
    if (!links || !links->is_array()) return {};
    return links_of(*links);
  }
  constexpr std::string_view marker = "Links: ";
  std::size_t start = 0;
  // start may equal the size when the text ends in a newline; the line is then empty and the
  // search ends through last.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    std::string_view line = text.substr(start, last ? std::string_view::npos : end - start);
    // A carriage return is removed only where a newline followed it, so both line ending styles
    // match.
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(marker)) {
      auto links = json::parse(line.substr(marker.size()), lenient);
      // The first line with the marker decides, and later ones aren't tried even if its array
      // can't be read.
      if (!links || !links->is_array()) return {};
      return links_of(*links);
    }
    if (last) break;
    start = end + 1;
  }
  return {};
}

std::size_t source_count(const std::vector<ContentItem>& content) {
  return result_sources(join_text_items(content)).size();
}

std::optional<std::int64_t> inserted_count(const json::Value& value) {
  const json::Value* inserted = argument(value, "inserted");
  if (!inserted) return std::nullopt;
  if (inserted->is_number_unsigned()) {
    const auto count = inserted->get<std::uint64_t>();
    // An unsigned value above the int64_t maximum has no signed equivalent and is treated as
    // absent instead of wrapping to a negative number.
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(count);
  }
  if (inserted->is_number_integer()) return inserted->get<std::int64_t>();
  return std::nullopt;
}

std::string shapes_text(std::size_t count) {
  if (count == 1) return "1 shape";
  return fmt::format("{} shapes", count);
}

}  // namespace corvella::agent
