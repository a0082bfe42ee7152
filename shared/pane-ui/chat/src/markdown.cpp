// Markdown to the chat's blocks. cmark-gfm parses (tables, strikethrough, task lists) and its
// iterator walks the tree as enter and exit events; the walk keeps every open list, item, link
// and table on explicit stacks, so an answer nested a hundred thousand lists deep costs memory,
// never the UI thread's stack.
#include "pane_ui/markdown.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace pane_ui {
namespace {

// U+E541, a private-use character some models leave in their text.
constexpr std::string_view private_mark = "\xEE\x95\x81";

bool is_ascii_punctuation(unsigned char c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
         (c >= 123 && c <= 126);
}

bool md_white(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool md_all_white(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return md_white(c); });
}

void md_trim_end(std::string& text) {
  while (!text.empty() && md_white(static_cast<unsigned char>(text.back())))
    text.pop_back();
}

// Characters as Unicode scalar values: every byte that does not continue a UTF-8 sequence.
int md_scalars(std::string_view text) {
  int count = 0;
  for (char c : text)
    count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

std::string without(std::string_view text, bool line_feeds) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, private_mark.size()) == private_mark) {
      i += private_mark.size() - 1;
      continue;
    }
    if (line_feeds && text[i] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// Characters that open inline markup for the reader the pane hands rich text to (the GitHub
// dialect: emphasis, code, links and images, raw HTML, entities, strikethrough, tables, and the
// permissive autolinks that need a ":" or an "@"), escaped wherever they stand. Every other
// punctuation mark is markup only at the start of a line. Escaping less than every mark matters:
// the reader lays a paragraph out again for each piece an escape splits it into.
bool opens_inline_markup(char c) {
  switch (c) {
    case '\\':
    case '`':
    case '*':
    case '_':
    case '[':
    case ']':
    case '<':
    case '>':
    case '!':
    case '&':
    case '~':
    case '|':
    case '#':
    case ':':
    case '@':
    case '$':
      return true;
    default:
      return false;
  }
}

bool is_www_before(std::string_view text, std::size_t at) {
  if (at < 3) return false;
  for (std::size_t k = at - 3; k < at; ++k) {
    if ((text[k] | 0x20) != 'w') return false;
  }
  return true;
}

// One line of `text`, from its start, onto `out`: the start may be a line's start, where a block
// marker could begin, so the first mark there is escaped, and so is the "." or ")" after leading
// digits.
void escape_line(std::string_view text, std::string& out) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    out.push_back(text[i++]);
  if (i < text.size() && is_ascii_punctuation(static_cast<unsigned char>(text[i]))) {
    out.push_back('\\');
    out.push_back(text[i++]);
  } else {
    std::size_t digits = i;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
      ++digits;
    if (digits > i && digits < text.size() && (text[digits] == '.' || text[digits] == ')')) {
      out.append(text.substr(i, digits - i));
      out.push_back('\\');
      out.push_back(text[digits]);
      i = digits + 1;
    }
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    // "www." starts a permissive autolink.
    if (opens_inline_markup(c) || (c == '.' && is_www_before(text, i))) out.push_back('\\');
    out.push_back(c);
  }
}

// `text` as Markdown that reads back as exactly this text, line by line.
std::string md_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 2);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    escape_line(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
        out);
    if (end == std::string_view::npos) break;
    out.push_back('\n');
    start = end + 1;
  }
  return out;
}

std::string literal_of(cmark_node* node) {
  const char* text = cmark_node_get_literal(node);
  return text != nullptr ? std::string(text) : std::string();
}

// The kinds of the extensions' nodes, told by their type names.
enum class Extension { none, table, table_row, table_cell, strikethrough };

Extension extension_of(cmark_node* node) {
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_DOCUMENT:
    case CMARK_NODE_BLOCK_QUOTE:
    case CMARK_NODE_LIST:
    case CMARK_NODE_ITEM:
    case CMARK_NODE_CODE_BLOCK:
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_PARAGRAPH:
    case CMARK_NODE_HEADING:
    case CMARK_NODE_THEMATIC_BREAK:
    case CMARK_NODE_TEXT:
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
    case CMARK_NODE_CODE:
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_EMPH:
    case CMARK_NODE_STRONG:
    case CMARK_NODE_LINK:
    case CMARK_NODE_IMAGE:
      return Extension::none;
    default:
      break;
  }
  const char* name = cmark_node_get_type_string(node);
  if (name == nullptr) return Extension::none;
  if (std::strcmp(name, "table") == 0) return Extension::table;
  if (std::strcmp(name, "table_header") == 0 || std::strcmp(name, "table_row") == 0)
    return Extension::table_row;
  if (std::strcmp(name, "table_cell") == 0) return Extension::table_cell;
  if (std::strcmp(name, "strikethrough") == 0) return Extension::strikethrough;
  return Extension::none;
}

// A list item of the task-list extension: its check box.
std::optional<bool> task_checked(cmark_node* item) {
  const char* name = cmark_node_get_type_string(item);
  if (name == nullptr || std::strcmp(name, "tasklist") != 0) return std::nullopt;
  return cmark_gfm_extensions_get_tasklist_item_checked(item);
}

// The number and its point: the item's text keeps its own distance (the block's 6 px).
std::string list_number(long long number) {
  return std::to_string(number) + ".";
}

// ---- tables ----

struct TableText {
  std::vector<std::vector<std::string>> rows;
  std::vector<char> alignments;  // 'l', 'c', 'r' or 0 per column
  bool header = false;
};

std::string table_text(const TableText& table) {
  std::size_t columns = table.alignments.size();
  for (const auto& row : table.rows)
    columns = std::max(columns, row.size());
  std::vector<int> widths(columns, 0);
  for (const auto& row : table.rows) {
    for (std::size_t c = 0; c < row.size(); ++c)
      widths[c] = std::max(widths[c], md_scalars(row[c]));
  }
  auto line_of = [&](const std::vector<std::string>& row) {
    std::string line;
    for (std::size_t c = 0; c < columns; ++c) {
      std::string cell = c < row.size() ? row[c] : std::string();
      const int blanks = widths[c] - md_scalars(cell);
      const char alignment = c < table.alignments.size() ? table.alignments[c] : 0;
      int before = 0;
      if (alignment == 'r') before = blanks;
      if (alignment == 'c') before = blanks / 2;
      if (c > 0) line += "  ";
      line.append(static_cast<std::size_t>(before), ' ');
      line += cell;
      line.append(static_cast<std::size_t>(blanks - before), ' ');
    }
    md_trim_end(line);
    return line + "\n";
  };
  std::string text;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    text += line_of(table.rows[r]);
    if (r == 0 && table.header && table.rows.size() > 1) {
      std::string rule;
      for (std::size_t c = 0; c < columns; ++c) {
        if (c > 0) rule += "  ";
        for (int i = 0; i < widths[c]; ++i)
          rule += "\u2500";
      }
      text += rule + "\n";
    }
  }
  return text;
}

class InlineRenderer;

// A table being read: its rows, and the cell whose plain text is being gathered.
struct TableReader {
  cmark_node* node = nullptr;
  TableText table;
  std::unique_ptr<InlineRenderer> cell;
  void event(cmark_event_type event, cmark_node* at);
};

// ---- the inline renderer ----

// Builds one block's restricted Markdown and, beside it, its plain text.
class InlineRenderer {
 public:
  explicit InlineRenderer(bool in_item) : in_item_(in_item) {}

  std::string md;
  std::string plain;

  void event(cmark_event_type event, cmark_node* node);
  void write_text(std::string_view text);
  // A task's check box: the item's first paragraph follows on the same line.
  void write_task_box(bool checked) {
    write_text(checked ? "\u2611 " : "\u2610 ");
    line_start_ = true;
    after_marker_ = true;
  }

 private:
  void line_break();
  void block_break();
  void inline_code(std::string_view text);
  void code_lines(std::string_view code);
  void mark(std::string_view marker) {
    if (image_depth_ == 0) md += marker;
  }

  struct OpenList {
    bool ordered = false;
    long long next = 1;
  };
  std::string indent_;
  std::vector<std::size_t> prefix_lengths_;
  std::vector<OpenList> lists_;
  std::vector<std::optional<std::string>> links_;
  std::unique_ptr<TableReader> table_;
  bool line_start_ = true;
  bool blank_line_ = false;
  bool after_marker_ = false;  // nothing written since an item's marker
  bool in_item_;
  int image_depth_ = 0;
};

void TableReader::event(cmark_event_type event, cmark_node* at) {
  const Extension kind = extension_of(at);
  if (kind == Extension::table_row && event == CMARK_EVENT_ENTER) {
    if (table.rows.empty()) table.header = cmark_gfm_extensions_get_table_row_is_header(at) != 0;
    table.rows.emplace_back();
    return;
  }
  if (kind == Extension::table_cell) {
    if (event == CMARK_EVENT_ENTER) {
      cell = std::make_unique<InlineRenderer>(false);
    } else if (cell != nullptr && !table.rows.empty()) {
      std::string text = cell->plain;
      std::replace(text.begin(), text.end(), '\n', ' ');
      table.rows.back().push_back(std::move(text));
      cell.reset();
    }
    return;
  }
  if (cell != nullptr) cell->event(event, at);
}

std::unique_ptr<TableReader> start_table(cmark_node* node) {
  auto reader = std::make_unique<TableReader>();
  reader->node = node;
  const std::uint16_t columns = cmark_gfm_extensions_get_table_columns(node);
  const std::uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node);
  for (std::uint16_t c = 0; c < columns; ++c)
    reader->table.alignments.push_back(alignments != nullptr ? static_cast<char>(alignments[c])
                                                             : '\0');
  return reader;
}

void InlineRenderer::line_break() {
  if (line_start_) return;
  md += '\n';
  md += indent_;
  plain += '\n';
  plain += indent_;
  line_start_ = true;
}

// A paragraph, quote, heading or HTML block inside other content starts on a new line, after an
// empty line unless it is inside a list item.
void InlineRenderer::block_break() {
  if (md.empty() && plain.empty()) return;
  line_break();
  if (!in_item_ && prefix_lengths_.empty() && !blank_line_) {
    md += '\n';
    plain += '\n';
    blank_line_ = true;
  }
}

void InlineRenderer::write_text(std::string_view text) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    std::string line = without(text.substr(start, end - start), false);
    if (!line.empty()) {
      md += md_escaped(line);
      plain += line;
      line_start_ = false;
      blank_line_ = false;
      after_marker_ = false;
    }
    if (end == std::string_view::npos) break;
    line_break();
    start = end + 1;
  }
}

void InlineRenderer::inline_code(std::string_view text) {
  const std::string code = without(text, true);
  if (code.empty()) return;
  if (md_all_white(code) || image_depth_ > 0) {
    md += image_depth_ > 0 ? md_escaped(code) : code;
  } else {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char c : code) {
      run = c == '`' ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    const std::string fence(longest + 1, '`');
    md += fence + " " + code + " " + fence;
  }
  plain += code;
  line_start_ = false;
  blank_line_ = false;
  after_marker_ = false;
}

void InlineRenderer::code_lines(std::string_view code) {
  std::string text(code);
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  line_break();
  std::size_t start = 0;
  bool first = true;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!first) line_break();
    inline_code(line);
    first = false;
    start = end + 1;
  }
}

void InlineRenderer::event(cmark_event_type event, cmark_node* node) {
  if (table_ != nullptr) {
    if (event == CMARK_EVENT_EXIT && node == table_->node) {
      const std::string text = table_text(table_->table);
      table_.reset();
      code_lines(text);
    } else {
      table_->event(event, node);
    }
    return;
  }
  const bool enter = event == CMARK_EVENT_ENTER;
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_TEXT:
      write_text(literal_of(node));
      return;
    case CMARK_NODE_HTML_INLINE:
      write_text(literal_of(node));
      return;
    case CMARK_NODE_HTML_BLOCK: {
      block_break();
      std::string html = literal_of(node);
      md_trim_end(html);
      write_text(html);
      return;
    }
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
      line_break();
      return;
    case CMARK_NODE_CODE:
      inline_code(literal_of(node));
      return;
    case CMARK_NODE_CODE_BLOCK:
      code_lines(literal_of(node));
      return;
    case CMARK_NODE_THEMATIC_BREAK:
      return;
    case CMARK_NODE_EMPH:
      mark("*");
      return;
    case CMARK_NODE_STRONG:
      mark("**");
      return;
    case CMARK_NODE_PARAGRAPH:
    case CMARK_NODE_BLOCK_QUOTE:
      if (enter) block_break();
      return;
    case CMARK_NODE_HEADING:
      if (enter) block_break();
      mark("**");
      return;
    case CMARK_NODE_LINK: {
      if (enter) {
        const char* url = cmark_node_get_url(node);
        std::string address = url != nullptr ? url : "";
        std::string lower = address;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
          return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        });
        const bool shown = lower.starts_with("https://") || lower.starts_with("http://") ||
                           lower.starts_with("mailto:");
        if (shown && image_depth_ == 0) {
          // Inside <...> only a backslash still escapes: doubled, it stays itself.
          std::string target;
          for (char c : address) {
            if (c == '\n' || c == '<' || c == '>') continue;
            if (c == '\\') target += '\\';
            target += c;
          }
          md += '[';
          links_.emplace_back(std::move(target));
        } else {
          links_.emplace_back(std::nullopt);
        }
      } else if (!links_.empty()) {
        if (links_.back()) md += "](<" + *links_.back() + ">)";
        links_.pop_back();
      }
      return;
    }
    case CMARK_NODE_IMAGE:
      image_depth_ += enter ? 1 : -1;
      return;
    case CMARK_NODE_LIST:
      if (enter) {
        lists_.push_back({cmark_node_get_list_type(node) == CMARK_ORDERED_LIST,
                          cmark_node_get_list_start(node)});
      } else if (!lists_.empty()) {
        lists_.pop_back();
      }
      return;
    case CMARK_NODE_ITEM: {
      if (!enter) {
        if (!prefix_lengths_.empty()) {
          indent_.resize(indent_.size() - prefix_lengths_.back());
          prefix_lengths_.pop_back();
        }
        return;
      }
      if (after_marker_) {
        // An item that opens inside another's first line still starts a line of its own.
        md += '\n' + indent_;
        plain += '\n' + indent_;
      }
      line_break();
      std::string marker = "- ";
      if (!lists_.empty() && lists_.back().ordered)
        marker = list_number(lists_.back().next++) + " ";
      md += marker;
      plain += marker;
      // Past the depth limit an item's lines keep the limit's indent.
      const std::size_t grow =
          prefix_lengths_.size() < static_cast<std::size_t>(markdown_depth_limit)
              ? static_cast<std::size_t>(md_scalars(marker))
              : 0;
      prefix_lengths_.push_back(grow);
      indent_.append(grow, ' ');
      line_start_ = true;
      blank_line_ = false;
      after_marker_ = true;
      if (std::optional<bool> checked = task_checked(node)) write_task_box(*checked);
      return;
    }
    default:
      break;
  }
  switch (extension_of(node)) {
    case Extension::strikethrough:
      mark("~~");
      return;
    case Extension::table:
      if (enter) table_ = start_table(node);
      return;
    default:
      return;
  }
}

// ---- the balance check ----

// Whether the renderer's own spans close in order: "**", "~~" and "*" pairs, code spans with
// their fence, links to their ")". Escaped characters, code and link targets are skipped.
bool balanced(std::string_view md) {
  std::vector<std::string_view> open;
  std::size_t i = 0;
  while (i < md.size()) {
    const char c = md[i];
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c == '`') {
      std::size_t run = 0;
      while (i + run < md.size() && md[i + run] == '`')
        ++run;
      std::size_t at = i + run;
      bool closed = false;
      while (at < md.size()) {
        const std::size_t next = md.find('`', at);
        if (next == std::string_view::npos) break;
        std::size_t other = 0;
        while (next + other < md.size() && md[next + other] == '`')
          ++other;
        if (other == run) {
          closed = true;
          at = next + other;
          break;
        }
        at = next + other;
      }
      if (!closed) return false;
      i = at;
      continue;
    }
    if (md.substr(i, 3) == "](<") {
      const std::size_t end = md.find(">)", i + 3);
      if (end == std::string_view::npos || open.empty() || open.back() != "[") return false;
      open.pop_back();
      i = end + 2;
      continue;
    }
    if (c == '*' || c == '~') {
      std::size_t run = 0;
      while (i + run < md.size() && md[i + run] == c)
        ++run;
      i += run;
      if (c == '~') {
        if (run % 2 != 0) return false;
        for (; run > 0; run -= 2) {
          if (!open.empty() && open.back() == "~~") {
            open.pop_back();
          } else {
            open.push_back("~~");
          }
        }
        continue;
      }
      // A run of stars first closes what is open, innermost first; the rest opens.
      while (run > 0 && !open.empty()) {
        if (open.back() == "*") {
          open.pop_back();
          run -= 1;
        } else if (open.back() == "**" && run >= 2) {
          open.pop_back();
          run -= 2;
        } else {
          break;
        }
      }
      if (run % 2 != 0) open.push_back("*");
      for (; run >= 2; run -= 2)
        open.push_back("**");
      continue;
    }
    if (c == '[') open.push_back("[");
    ++i;
  }
  return open.empty();
}

// ---- blocks ----

struct Block {
  std::string label;
  std::string md;
  std::string plain;
  int kind = 0;
  int depth = 0;
  int marker_chars = 0;
};

MessagePart part_of(const Block& block) {
  MessagePart part;
  part.label = QString::fromStdString(block.label);
  part.text = QString::fromStdString(block.plain);
  part.kind = block.kind;
  part.depth = block.depth;
  part.marker_chars = block.marker_chars;
  if (block.kind != static_cast<int>(PartKind::code) &&
      block.kind != static_cast<int>(PartKind::rule)) {
    part.rich_text =
        QString::fromStdString(balanced(block.md) ? block.md : md_escaped(block.plain));
  }
  return part;
}

// A paragraph longer than this is shown in parts of at most `long_part_bytes` bytes, cut at
// spaces, after a notice and without its formatting: laid out whole, one such paragraph would
// take seconds and hundreds of megabytes, and in parts only those near the view are made. The
// view makes an answer's parts sixteen at a time, so a part holds about as much text as the
// blocks of a structured answer do: sixteen parts of 4 KB were 64 KB laid out at each move of
// the thumb onto them.
constexpr std::size_t long_paragraph_bytes = 64 * 1024;
constexpr std::size_t long_part_bytes = 512;
constexpr std::string_view long_paragraph_notice =
    "This paragraph is very long: it is shown below in parts, without its formatting.";

// Where a part of `text` from `start` may end: at the last space within `long_part_bytes`, else
// at the last character boundary within it.
std::size_t long_part_end(std::string_view text, std::size_t start) {
  if (text.size() - start <= long_part_bytes) return text.size();
  const std::size_t limit = start + long_part_bytes;
  const std::size_t space = text.rfind(' ', limit);
  if (space != std::string_view::npos && space > start) return space + 1;
  std::size_t end = limit;
  while (end > start + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return end;
}

// The part of a very long paragraph's plain text from `start` to `end`, unless it is all white.
void append_long_part(std::string_view text, std::size_t start, std::size_t end,
                      std::vector<MessagePart>& parts) {
  Block piece;
  piece.kind = static_cast<int>(PartKind::paragraph);
  piece.plain = std::string(text.substr(start, end - start));
  md_trim_end(piece.plain);
  piece.md = md_escaped(piece.plain);
  if (!md_all_white(piece.plain)) parts.push_back(part_of(piece));
}

// The parts of a very long paragraph's plain text after its notice.
void append_long_parts(std::string_view text, std::vector<MessagePart>& parts) {
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = long_part_end(text, start);
    append_long_part(text, start, end, parts);
    start = end;
  }
}

MessagePart long_paragraph_notice_part() {
  Block notice;
  notice.kind = static_cast<int>(PartKind::paragraph);
  notice.plain = std::string(long_paragraph_notice);
  notice.md = md_escaped(notice.plain);
  return part_of(notice);
}

// The parts of `block`: one, or a very long paragraph's notice and parts.
void append_parts(const Block& block, std::vector<MessagePart>& parts) {
  if (block.kind != static_cast<int>(PartKind::paragraph) ||
      block.plain.size() <= long_paragraph_bytes) {
    parts.push_back(part_of(block));
    return;
  }
  parts.push_back(long_paragraph_notice_part());
  append_long_parts(block.plain, parts);
}

struct ListFrame {
  cmark_node* list = nullptr;
  int depth = 0;
  bool ordered = false;
  long long next = 1;
  cmark_node* item = nullptr;  // the item being read
  std::vector<std::size_t> blocks;
};

// The item block being read: its renderer, marker and depth.
struct ItemBlock {
  InlineRenderer renderer{true};
  std::string marker;
  int depth = 0;
};

class Converter {
 public:
  void event(cmark_event_type event, cmark_node* node);
  std::vector<Block> blocks;

 private:
  void finish_block();
  void finish_item();
  void start_item(cmark_node* item, bool with_marker);
  void push_list(cmark_node* list, int depth);

  // A top-level paragraph, heading or quote being read, with the node that ends it.
  std::optional<InlineRenderer> block_;
  cmark_node* block_end_ = nullptr;
  int block_kind_ = 0;
  int block_level_ = 0;
  std::unique_ptr<TableReader> table_;
  std::vector<ListFrame> lists_;
  std::optional<ItemBlock> item_;
};

void Converter::finish_block() {
  InlineRenderer& r = *block_;
  Block block;
  block.kind = block_kind_;
  block.depth = block_level_;
  block.plain = std::move(r.plain);
  if (block_kind_ == static_cast<int>(PartKind::heading)) {
    md_trim_end(r.md);
    block.md = "**" + r.md + "**";
  } else {
    block.md = std::move(r.md);
  }
  const bool keep = block_kind_ == static_cast<int>(PartKind::quote) || !md_all_white(block.plain);
  if (keep) blocks.push_back(std::move(block));
  block_.reset();
  block_end_ = nullptr;
}

void Converter::start_item(cmark_node* item, bool with_marker) {
  ListFrame& frame = lists_.back();
  item_.emplace();
  item_->depth = frame.depth;
  if (with_marker) {
    if (frame.ordered) {
      item_->marker = list_number(frame.next++);
    } else {
      item_->marker = frame.depth == 0 ? "\u2022" : "\u25E6";
    }
    if (std::optional<bool> checked = task_checked(item)) item_->renderer.write_task_box(*checked);
  }
}

void Converter::finish_item() {
  if (!item_) return;
  Block block;
  block.kind = static_cast<int>(PartKind::list_item);
  block.label = std::move(item_->marker);
  block.depth = item_->depth;
  block.md = std::move(item_->renderer.md);
  block.plain = std::move(item_->renderer.plain);
  md_trim_end(block.md);
  md_trim_end(block.plain);
  item_.reset();
  if (block.label.empty() && md_all_white(block.plain)) return;
  lists_.back().blocks.push_back(blocks.size());
  blocks.push_back(std::move(block));
}

void Converter::push_list(cmark_node* list, int depth) {
  ListFrame frame;
  frame.list = list;
  frame.depth = depth;
  frame.ordered = cmark_node_get_list_type(list) == CMARK_ORDERED_LIST;
  frame.next = cmark_node_get_list_start(list);
  lists_.push_back(std::move(frame));
}

void Converter::event(cmark_event_type event, cmark_node* node) {
  const bool enter = event == CMARK_EVENT_ENTER;
  if (table_ != nullptr) {
    if (!enter && node == table_->node) {
      Block block;
      block.kind = static_cast<int>(PartKind::code);
      block.plain = table_text(table_->table);
      block.depth = 1;  // a table: its lines kept whole
      while (!block.plain.empty() && block.plain.back() == '\n')
        block.plain.pop_back();
      blocks.push_back(std::move(block));
      table_.reset();
    } else {
      table_->event(event, node);
    }
    return;
  }
  if (block_) {
    if (!enter && node == block_end_) {
      finish_block();
    } else {
      block_->event(event, node);
    }
    return;
  }
  const cmark_node_type type = cmark_node_get_type(node);
  if (!lists_.empty()) {
    ListFrame& frame = lists_.back();
    if (type == CMARK_NODE_ITEM && enter && cmark_node_parent(node) == frame.list) {
      frame.item = node;
      start_item(node, true);
      return;
    }
    if (type == CMARK_NODE_ITEM && !enter && node == frame.item) {
      finish_item();
      frame.item = nullptr;
      return;
    }
    // A list nested past the depth limit stays at the limit: each of its items is a block of
    // its own there, as deep as the one before.
    if (type == CMARK_NODE_LIST && enter && frame.item != nullptr &&
        cmark_node_parent(node) == frame.item) {
      finish_item();
      push_list(node, std::min(frame.depth + 1, markdown_depth_limit));
      return;
    }
    if (type == CMARK_NODE_LIST && !enter && node == frame.list) {
      int widest = 0;
      for (std::size_t at : frame.blocks)
        widest = std::max(widest, md_scalars(blocks[at].label));
      for (std::size_t at : frame.blocks)
        blocks[at].marker_chars = widest;
      lists_.pop_back();
      // The rest of the enclosing item after its nested list: a further block without a marker.
      if (!lists_.empty() && lists_.back().item != nullptr) start_item(lists_.back().item, false);
      return;
    }
    if (item_) item_->renderer.event(event, node);
    return;
  }
  if (!enter) return;
  switch (type) {
    case CMARK_NODE_DOCUMENT:
      return;
    case CMARK_NODE_HEADING: {
      const int level = cmark_node_get_heading_level(node);
      block_.emplace(false);
      block_end_ = node;
      block_kind_ = static_cast<int>(PartKind::heading);
      block_level_ = std::clamp(level, 1, 3);
      return;
    }
    case CMARK_NODE_BLOCK_QUOTE:
      block_.emplace(false);
      block_end_ = node;
      block_kind_ = static_cast<int>(PartKind::quote);
      block_level_ = 0;
      return;
    case CMARK_NODE_CODE_BLOCK: {
      Block block;
      block.kind = static_cast<int>(PartKind::code);
      int length = 0;
      int offset = 0;
      char fence = 0;
      if (cmark_node_get_fenced(node, &length, &offset, &fence) != 0) {
        const char* info = cmark_node_get_fence_info(node);
        std::string_view words = info != nullptr ? info : "";
        while (!words.empty() && md_white(static_cast<unsigned char>(words.front())))
          words.remove_prefix(1);
        std::size_t end = 0;
        while (end < words.size() && !md_white(static_cast<unsigned char>(words[end])))
          ++end;
        block.label = std::string(words.substr(0, end));
      }
      block.plain = literal_of(node);
      while (!block.plain.empty() && block.plain.back() == '\n')
        block.plain.pop_back();
      blocks.push_back(std::move(block));
      return;
    }
    case CMARK_NODE_LIST:
      push_list(node, 0);
      return;
    case CMARK_NODE_THEMATIC_BREAK: {
      Block block;
      block.kind = static_cast<int>(PartKind::rule);
      blocks.push_back(std::move(block));
      return;
    }
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_TEXT:
    case CMARK_NODE_CODE:
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
      // A leaf outside any block: a paragraph of that one item.
      block_.emplace(false);
      block_kind_ = static_cast<int>(PartKind::paragraph);
      block_level_ = 0;
      block_->event(event, node);
      finish_block();
      return;
    default:
      break;
  }
  if (extension_of(node) == Extension::table) {
    table_ = start_table(node);
    return;
  }
  block_.emplace(false);
  block_end_ = node;
  block_kind_ = static_cast<int>(PartKind::paragraph);
  block_level_ = 0;
}

struct ParserDeleter {
  void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IterDeleter {
  void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

}  // namespace

namespace {

// One conversion, and where the text may be cut for a later, longer text (see GrowingMarkdown).
struct Conversion {
  std::vector<MessagePart> parts;  // without their space above
  // Where the last top-level block that starts a fresh block structure begins (0 when none does
  // past the start), and how many parts come before it.
  std::size_t cut = 0;
  std::size_t parts_before_cut = 0;
  // The plain words that end the text (see last_words_of), or empty.
  std::string last_words;
};

// Whether `c` may stand in a run of plain words: an ASCII letter, digit or space, or a mark that
// is markup neither within a line to the parser nor to the pane's reader (which escapes only a
// "." after "www" among them).
bool plain_word_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) return true;
  switch (c) {
    case ' ':
    case ',':
    case '.':
    case ';':
    case '\'':
    case '"':
    case '?':
    case '(':
    case ')':
    case '-':
    case '%':
    case '+':
    case '/':
    case '=':
      return true;
    default:
      return false;
  }
}

// The last line of `text` without its trailing spaces.
std::string_view last_line_of(std::string_view text) {
  const std::size_t line_feed = text.rfind('\n');
  std::string_view line = text.substr(line_feed == std::string_view::npos ? 0 : line_feed + 1);
  while (!line.empty() && line.back() == ' ')
    line.remove_suffix(1);
  return line;
}

// The words that end `text` when its last line ends a paragraph (of the document or of list
// items) with them, one text node of plain word characters that starts with a letter, and
// nothing stands before them on the line but spaces and list markers; else empty. Plain words
// added to the end of such a text only lengthen that node: nothing before it on the line can
// take them into a span, an entity or an escape, and no block starts or ends on the line.
std::string last_words_of(cmark_node* document, std::string_view text) {
  cmark_node* node = cmark_node_last_child(document);
  while (node != nullptr && (cmark_node_get_type(node) == CMARK_NODE_LIST ||
                             cmark_node_get_type(node) == CMARK_NODE_ITEM))
    node = cmark_node_last_child(node);
  if (node == nullptr || cmark_node_get_type(node) != CMARK_NODE_PARAGRAPH) return {};
  const auto lines = 1 + std::count(text.begin(), text.end(), '\n');
  if (cmark_node_get_end_line(node) != lines) return {};
  cmark_node* last = cmark_node_last_child(node);
  if (last == nullptr || cmark_node_get_type(last) != CMARK_NODE_TEXT) return {};
  const char* literal = cmark_node_get_literal(last);
  const std::string_view words = literal != nullptr ? literal : "";
  if (words.empty() ||
      !((words[0] >= 'a' && words[0] <= 'z') || (words[0] >= 'A' && words[0] <= 'Z')) ||
      !std::all_of(words.begin(), words.end(), plain_word_char))
    return {};
  const std::string_view line = last_line_of(text);
  if (!line.ends_with(words)) return {};
  const std::string_view lead = line.substr(0, line.size() - words.size());
  if (!std::all_of(lead.begin(), lead.end(), [](char c) {
        return c == ' ' || c == '-' || c == '+' || c == '*' || c == '.' || c == ')' ||
               (c >= '0' && c <= '9');
      }))
    return {};
  return std::string(words);
}

// Whether a line starting at `at` opens a new top-level block whatever follows, once every block
// before it is closed: it comes after an empty line and starts with a letter or "#" (a
// paragraph, a table's header row or a heading), which no list, quote, table, setext underline
// or lazy line can continue.
bool starts_fresh_block(std::string_view text, std::size_t at) {
  if (at < 2 || at >= text.size() || text[at - 1] != '\n' || text[at - 2] != '\n') return false;
  const auto c = static_cast<unsigned char>(text[at]);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#';
}

// The document of `text`, parsed with the extensions the chat reads; null when the parser fails.
std::unique_ptr<cmark_node, NodeDeleter> parse_document(std::string_view text) {
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  if (parser == nullptr) return nullptr;
  for (const char* name : {"table", "strikethrough", "tasklist"}) {
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser.get(), extension);
  }
  cmark_parser_feed(parser.get(), text.data(), text.size());
  return std::unique_ptr<cmark_node, NodeDeleter>(cmark_parser_finish(parser.get()));
}

Conversion convert(std::string_view text) {
  Conversion result;
  std::unique_ptr<cmark_node, NodeDeleter> document = parse_document(text);
  if (document == nullptr) return result;
  std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document.get()));
  Converter converter;
  // The line the scan of `text` has reached (from 1) and where it starts.
  int line = 1;
  std::size_t line_start = 0;
  // The last line of the top-level blocks so far. A table split off a paragraph's end reports
  // the paragraph's first line as its start and leaves the paragraph before it without a place:
  // once a block starts no later than the blocks before it end, places are not trusted and no
  // later cut is taken. Only paragraphs and headings are cut before.
  int before_end = 0;
  bool places_hold = true;
  cmark_event_type event;
  while ((event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    if (event == CMARK_EVENT_ENTER && cmark_node_parent(node) == document.get()) {
      const int start = cmark_node_get_start_line(node);
      if (start <= before_end) places_hold = false;
      const cmark_node_type type = cmark_node_get_type(node);
      if (places_hold && (type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING) &&
          cmark_node_get_start_column(node) == 1) {
        while (line < start && line_start < text.size()) {
          const std::size_t end = text.find('\n', line_start);
          line_start = end == std::string_view::npos ? text.size() : end + 1;
          ++line;
        }
        if (line == start && starts_fresh_block(text, line_start)) {
          result.cut = line_start;
          result.parts_before_cut = converter.blocks.size();
        }
      }
      before_end = std::max({before_end, start, cmark_node_get_end_line(node)});
    }
    converter.event(event, node);
  }
  result.last_words = last_words_of(document.get(), text);
  result.parts.reserve(converter.blocks.size());
  std::size_t parts_before_cut = 0;
  for (std::size_t i = 0; i < converter.blocks.size(); ++i) {
    if (i == result.parts_before_cut) parts_before_cut = result.parts.size();
    append_parts(converter.blocks[i], result.parts);
  }
  if (result.parts_before_cut >= converter.blocks.size()) parts_before_cut = result.parts.size();
  result.parts_before_cut = parts_before_cut;
  return result;
}

bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The marks that open a span (emphasis, strikethrough, a link or image, a code span, an autolink
// or raw HTML): left standing as text in a segment, one could still be closed by text after it.
constexpr std::string_view span_openers = "*_~[`<";

// The byte of the text beside `node` (after it or before it) as a delimiter run's flanking reads
// it: a line break, or the paragraph's edge (a segment's edge is a space in the whole), as a
// space; none when another kind of node stands there.
std::optional<unsigned char> byte_beside(cmark_node* node, bool after) {
  cmark_node* next = after ? cmark_node_next(node) : cmark_node_previous(node);
  if (next == nullptr) {
    cmark_node* parent = cmark_node_parent(node);
    if (parent != nullptr && cmark_node_get_type(parent) == CMARK_NODE_PARAGRAPH) return ' ';
    return std::nullopt;
  }
  switch (cmark_node_get_type(next)) {
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
      return ' ';
    case CMARK_NODE_TEXT: {
      const char* literal = cmark_node_get_literal(next);
      if (literal == nullptr || *literal == '\0') return std::nullopt;
      const std::string_view text(literal);
      return static_cast<unsigned char>(after ? text.front() : text.back());
    }
    default:
      return std::nullopt;
  }
}

// Whether a mark that opens a span, standing as text in `node`, could still open one that text
// after the segment closes. The parser joins the text around such marks into one node. A
// backtick or bracket left as text always could. A run of "*", "_" or "~" opens nothing when it
// is not left-flanking (a space or tab after it, or a mark after it and a letter or digit
// before it), nor "_" between letters or digits; a "<" nothing when no tag name, "/", "!" or
// "?" follows it. What stands beside a run at the node's edges is the node beside it (a line
// break or the paragraph's edge as a space; any other node could open). Where the segment holds
// an escape or an entity, the text no longer shows the bytes beside each mark: every mark could.
bool may_open_span(cmark_node* node, bool exact_text) {
  const char* held = cmark_node_get_literal(node);
  const std::string_view literal = held != nullptr ? held : "";
  for (std::size_t at = literal.find_first_of(span_openers); at != std::string_view::npos;
       at = literal.find_first_of(span_openers, at + 1)) {
    const char mark = literal[at];
    if (!exact_text || mark == '`' || mark == '[') return true;
    std::size_t end = at + 1;
    while (mark != '<' && end < literal.size() && literal[end] == mark)
      ++end;
    const std::optional<unsigned char> after =
        end < literal.size() ? static_cast<unsigned char>(literal[end]) : byte_beside(node, true);
    if (!after || *after >= 0x80) return true;
    if (mark == '<') {
      if (ascii_letter(char(*after)) || *after == '/' || *after == '!' || *after == '?')
        return true;
      continue;
    }
    at = end - 1;  // the run is one mark
    if (*after == ' ' || *after == '\t') continue;
    const std::size_t run_start = [&] {
      std::size_t first = end - 1;
      while (first > 0 && literal[first - 1] == mark)
        --first;
      return first;
    }();
    const std::optional<unsigned char> before =
        run_start > 0 ? static_cast<unsigned char>(literal[run_start - 1])
                      : byte_beside(node, false);
    if (!before || *before >= 0x80) return true;
    const bool before_word = ascii_letter(char(*before)) || (*before >= '0' && *before <= '9');
    if (is_ascii_punctuation(*after) ? before_word : (mark == '_' && before_word)) continue;
    return true;
  }
  return false;
}

// The plain text of `segment` read as a paragraph of its own: none unless it is one paragraph and
// nothing else. With `closed`, none too when a mark that opens a span stands in it as text and
// could still open one (may_open_span).
std::optional<std::string> segment_plain(std::string_view segment, bool closed) {
  std::unique_ptr<cmark_node, NodeDeleter> document = parse_document(segment);
  if (document == nullptr) return std::nullopt;
  cmark_node* paragraph = cmark_node_first_child(document.get());
  if (paragraph == nullptr || paragraph != cmark_node_last_child(document.get()) ||
      cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH)
    return std::nullopt;
  const bool exact_text = segment.find_first_of("\\&") == std::string_view::npos;
  std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document.get()));
  Converter converter;
  cmark_event_type event;
  while ((event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    if (closed && event == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_TEXT &&
        may_open_span(node, exact_text))
      return std::nullopt;
    converter.event(event, node);
  }
  if (converter.blocks.size() != 1 ||
      converter.blocks[0].kind != static_cast<int>(PartKind::paragraph))
    return std::nullopt;
  return std::move(converter.blocks[0].plain);
}

// The last place before `limit` where a paragraph's source may be cut into segments: after a
// space, before a letter (no block starts with one, no span or line break lies across it).
std::size_t last_segment_cut(std::string_view source, std::size_t limit) {
  for (std::size_t at = std::min(limit, source.size() - 1); at > 0; --at) {
    if (source[at - 1] == ' ' && ascii_letter(source[at])) return at;
  }
  return std::string_view::npos;
}

// The space above each part of the list from `first` on.
void space_list_parts(QList<MessagePart>& parts, qsizetype first) {
  for (qsizetype i = std::max<qsizetype>(first, 1); i < parts.size(); ++i) {
    const bool items = parts[i].kind == static_cast<int>(PartKind::list_item) &&
                       parts[i - 1].kind == static_cast<int>(PartKind::list_item);
    parts[i].space_above = items ? 3.0f : 8.0f;
  }
}

void space_parts(std::vector<MessagePart>& parts) {
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const bool items = parts[i].kind == static_cast<int>(PartKind::list_item) &&
                       parts[i - 1].kind == static_cast<int>(PartKind::list_item);
    parts[i].space_above = items ? 3.0f : 8.0f;
  }
}

}  // namespace

std::vector<MessagePart> markdown_blocks(std::string_view text) {
  std::vector<MessagePart> parts = convert(text).parts;
  space_parts(parts);
  return parts;
}

bool GrowingMarkdown::converted_whole(std::string_view text) {
  // A link reference definition (it always holds "]:") may be used by any block before or after
  // it, and a carriage return ends lines where the scan for cuts would not see it: such a text
  // is converted whole.
  if (text.find("]:") == std::string_view::npos && text.find('\r') == std::string_view::npos)
    return false;
  kept_text_.clear();
  kept_parts_.clear();
  last_words_.clear();
  return true;
}

std::size_t GrowingMarkdown::kept_length(std::string_view text) {
  if (!kept_text_.empty() && text.starts_with(kept_text_) &&
      starts_fresh_block(text, kept_text_.size()))
    return kept_text_.size();
  kept_text_.clear();
  kept_parts_.clear();
  return 0;
}

std::vector<MessagePart> GrowingMarkdown::blocks(std::string_view text) {
  forget_grown();
  if (converted_whole(text)) return markdown_blocks(text);
  if (grow_last_words(text)) return last_parts_;
  const std::size_t from = kept_length(text);
  if (std::optional<std::vector<MessagePart>> unsettled = long_paragraph(text, from)) {
    std::vector<MessagePart> parts;
    parts.reserve(kept_parts_.size() + 1 + para_parts_.size() + unsettled->size());
    parts = kept_parts_;
    parts.push_back(long_paragraph_notice_part());
    parts.insert(parts.end(), para_parts_.begin(), para_parts_.end());
    parts.insert(parts.end(), std::make_move_iterator(unsettled->begin()),
                 std::make_move_iterator(unsettled->end()));
    space_parts(parts);
    last_words_.clear();
    return parts;
  }
  Conversion rest = convert(text.substr(from));
  std::vector<MessagePart> parts;
  parts.reserve(kept_parts_.size() + rest.parts.size());
  parts = kept_parts_;
  parts.insert(parts.end(), rest.parts.begin(), rest.parts.end());
  if (rest.cut > 0) {
    kept_text_.append(text.substr(from, rest.cut));
    kept_parts_.insert(kept_parts_.end(), rest.parts.begin(),
                       rest.parts.begin() + static_cast<std::ptrdiff_t>(rest.parts_before_cut));
  }
  space_parts(parts);
  last_words_ = std::move(rest.last_words);
  last_shown_words_.clear();
  last_escaped_words_.clear();
  if (!last_words_.empty()) {
    last_text_ = text;
    last_parts_ = parts;
  }
  return parts;
}

void GrowingMarkdown::keep(std::string_view text) {
  forget_grown();
  if (converted_whole(text)) return;
  // No last words are kept: the next text is converted from the cut.
  last_words_.clear();
  last_shown_words_.clear();
  last_escaped_words_.clear();
  const std::size_t from = kept_length(text);
  Conversion rest = convert(text.substr(from));
  if (rest.cut == 0) return;
  kept_text_.append(text.substr(from, rest.cut));
  kept_parts_.insert(kept_parts_.end(), std::make_move_iterator(rest.parts.begin()),
                     std::make_move_iterator(rest.parts.begin() +
                                             static_cast<std::ptrdiff_t>(rest.parts_before_cut)));
}

std::vector<MessagePart> GrowingMarkdown::take_blocks(std::string_view text) {
  forget_grown();
  std::vector<MessagePart> parts;
  if (converted_whole(text)) {
    parts = markdown_blocks(text);
  } else if (grow_last_words(text)) {
    parts = std::move(last_parts_);
  } else {
    const std::size_t from = kept_length(text);
    Conversion rest = convert(text.substr(from));
    parts = std::move(kept_parts_);
    parts.insert(parts.end(), std::make_move_iterator(rest.parts.begin()),
                 std::make_move_iterator(rest.parts.end()));
    space_parts(parts);
  }
  *this = GrowingMarkdown{};
  return parts;
}

std::optional<std::vector<MessagePart>> GrowingMarkdown::long_paragraph(std::string_view text,
                                                                        std::size_t from) {
  const std::string_view paragraph = text.substr(from);
  if (from != para_from_ || !paragraph.starts_with(para_source_)) {
    para_from_ = from;
    para_source_.clear();
    para_plain_.clear();
    para_parts_.clear();
    para_parts_end_ = 0;
    para_retry_at_ = 0;
    grown_para_parts_ = -1;
  }
  // A character of the source is at most three bytes of the plain text (a NUL read as U+FFFD):
  // a shorter paragraph is never past the long size.
  if (paragraph.size() * 3 <= long_paragraph_bytes || !ascii_letter(paragraph[0]))
    return std::nullopt;
  std::string_view rest = paragraph.substr(para_source_.size());
  // One paragraph as long as each line after its first starts with a letter: no block starts
  // there, no setext underline or table delimiter row turns it into another.
  for (std::size_t at = rest.find('\n'); at != std::string_view::npos;
       at = rest.find('\n', at + 1)) {
    if (at + 1 < rest.size() && !ascii_letter(rest[at + 1])) return std::nullopt;
  }
  // The head of the rest is read as a segment of its own when nothing in it is left open: cut
  // at the rest's last place, or else before the last mark that opens a span. A rest that
  // cannot be cut so is tried again once it has grown by half.
  if (paragraph.size() >= para_retry_at_ && !rest.empty()) {
    std::size_t limit = rest.size();
    bool cut_taken = false;
    for (int tries = 0; tries < 2 && !cut_taken; ++tries) {
      const std::size_t cut = last_segment_cut(rest, limit);
      if (cut == std::string_view::npos) break;
      const std::string_view head = rest.substr(0, cut);
      if (std::optional<std::string> plain = segment_plain(head, true)) {
        para_source_.append(head);
        para_plain_.append(*plain);
        // The spaces that end the head, which its own reading drops as a paragraph's end, stand
        // inside the whole paragraph.
        para_plain_.append(head.substr(head.find_last_not_of(" \t") + 1));
        // The parts that no text after it changes: their end is found within the plain text.
        while (para_parts_end_ + long_part_bytes < para_plain_.size()) {
          const std::size_t end = long_part_end(para_plain_, para_parts_end_);
          append_long_part(para_plain_, para_parts_end_, end, para_parts_);
          para_parts_end_ = end;
        }
        rest = rest.substr(cut);
        cut_taken = true;
      } else {
        limit = head.find_last_of(span_openers);
        if (limit == std::string_view::npos) break;
      }
    }
    para_retry_at_ = cut_taken ? 0 : paragraph.size() + rest.size() / 2;
  }
  if (!rest.empty() && rest.back() == '\n') return std::nullopt;
  std::optional<std::string> tail = rest.empty() ? std::string() : segment_plain(rest, false);
  if (!tail || para_plain_.size() + tail->size() <= long_paragraph_bytes) return std::nullopt;
  std::string unsettled = para_plain_.substr(para_parts_end_);
  unsettled += *tail;
  std::vector<MessagePart> parts;
  append_long_parts(unsettled, parts);
  return parts;
}

bool GrowingMarkdown::grow_last_words(std::string_view text) {
  if (last_parts_.empty()) return false;
  if (!grow_words(text, 0, last_text_, last_parts_.back())) return false;
  last_text_ = text;
  return true;
}

void GrowingMarkdown::forget_grown() {
  if (grown_.isEmpty()) return;
  // The grown list's kept blocks become the ones `blocks` and `keep` go on from (spaced again
  // there, as theirs are).
  kept_parts_.assign(grown_.cbegin(), grown_.cbegin() + grown_kept_);
  grown_ = {};
  grown_kept_ = 0;
  grown_para_parts_ = -1;
  grown_tail_.clear();
  last_words_.clear();
}

qsizetype GrowingMarkdown::grow(std::string_view text, QList<MessagePart>& parts) {
  // An empty list shares its nothing with every other: only a list with blocks carries on.
  const bool carries_on = !grown_.isEmpty() && parts.isSharedWith(grown_);
  qsizetype spaced = 0;
  if (!carries_on) {
    // Any other list starts from the blocks kept by `blocks` or `keep`, if any.
    forget_grown();
    parts = QList<MessagePart>(kept_parts_.begin(), kept_parts_.end());
    grown_kept_ = parts.size();
    kept_parts_.clear();
    last_words_.clear();
    spaced = 1;
  }
  // Let go before the list changes: held here as well, it would be copied whole.
  grown_ = {};
  if (converted_whole(text)) {
    std::vector<MessagePart> whole = markdown_blocks(text);
    parts = QList<MessagePart>(std::make_move_iterator(whole.begin()),
                               std::make_move_iterator(whole.end()));
    grown_kept_ = 0;
    grown_tail_.clear();
    return 0;
  }
  const std::size_t head = kept_text_.size();
  if (carries_on && !grown_tail_.empty() && text.starts_with(kept_text_)) {
    // The last part is changed in a copy of it, and the list's entries are copied only if shared.
    MessagePart last = parts.constLast();
    if (grow_words(text, head, grown_tail_, last)) {
      parts.back() = std::move(last);
      grown_tail_ = text.substr(head);
      grown_ = parts;
      return parts.size() - 1;
    }
  }
  const std::size_t from = kept_length(text);
  const qsizetype kept = from == 0 ? 0 : grown_kept_;
  // The list's first `count` entries, copied once (without the others) when another copy
  // shares it, with room for more.
  const auto keep_first = [&parts](qsizetype count, qsizetype size) {
    if (parts.isDetached()) {
      parts.resize(std::min(count, parts.size()));
      // Room for more than the new ones (a reserve of exactly as many would move every entry
      // again on each piece).
      if (size > parts.capacity()) parts.reserve(std::max(size, parts.capacity() * 2));
    } else {
      QList<MessagePart> copy;
      copy.reserve(size);
      for (qsizetype i = 0; i < count; ++i)
        copy.push_back(parts.at(i));
      parts = std::move(copy);
    }
  };
  if (std::optional<std::vector<MessagePart>> unsettled = long_paragraph(text, from)) {
    // A last paragraph past the long size: the kept blocks, its notice and the parts the list
    // already holds stay.
    const qsizetype settled = qsizetype(para_parts_.size());
    const bool holds = carries_on && grown_para_parts_ >= 0 && grown_kept_ == kept &&
                       kept + 1 + grown_para_parts_ <= parts.size();
    const qsizetype same = holds ? kept + 1 + grown_para_parts_ : kept;
    const qsizetype size = kept + 1 + settled + qsizetype(unsettled->size());
    keep_first(same, size);
    if (!holds) parts.push_back(long_paragraph_notice_part());
    for (qsizetype i = same - (holds ? kept + 1 : kept); i < settled; ++i)
      parts.push_back(para_parts_[std::size_t(i)]);
    for (MessagePart& part : *unsettled)
      parts.push_back(std::move(part));
    space_list_parts(parts, spaced > 0 ? spaced : same);
    grown_kept_ = kept;
    grown_para_parts_ = settled;
    last_words_.clear();
    last_shown_words_.clear();
    last_escaped_words_.clear();
    grown_tail_.clear();
    grown_ = parts;
    return carries_on ? same : 0;
  }
  grown_para_parts_ = -1;
  Conversion rest = convert(text.substr(from));
  // The kept blocks stay; a shared list is copied once, without its other entries, into room
  // for the new ones.
  keep_first(kept, kept + qsizetype(rest.parts.size()));
  for (MessagePart& part : rest.parts)
    parts.push_back(std::move(part));
  space_list_parts(parts, spaced > 0 ? spaced : kept);
  grown_kept_ = kept;
  if (rest.cut > 0) {
    kept_text_.append(text.substr(from, rest.cut));
    grown_kept_ = kept + qsizetype(rest.parts_before_cut);
  }
  last_words_ = std::move(rest.last_words);
  last_shown_words_.clear();
  last_escaped_words_.clear();
  grown_tail_.clear();
  if (!last_words_.empty()) grown_tail_ = text.substr(kept_text_.size());
  grown_ = parts;
  // The kept blocks before the ones made now were neither made again nor spaced again.
  return carries_on ? kept : 0;
}

bool GrowingMarkdown::grow_words(std::string_view text, std::size_t head,
                                 std::string_view last_tail, MessagePart& last) {
  const std::size_t last_size = head + last_tail.size();
  if (last_words_.empty() || text.size() <= last_size || !text.substr(head).starts_with(last_tail))
    return false;
  const std::string_view added = text.substr(last_size);
  if (!std::all_of(added.begin(), added.end(), plain_word_char)) return false;
  const bool paragraph = last.kind == static_cast<int>(PartKind::paragraph);
  if (!paragraph && last.kind != static_cast<int>(PartKind::list_item)) return false;
  // The part ends in the words, as the renderer wrote them (plain, and escaped alone).
  if (last_shown_words_.isEmpty()) {
    last_shown_words_ = QString::fromStdString(last_words_);
    last_escaped_words_ = QString::fromStdString(md_escaped(last_words_));
    // What comes before the words stays as the words grow: its size is taken once.
    last_lead_bytes_ =
        last.text.endsWith(last_shown_words_)
            ? std::size_t(QStringView(last.text).chopped(last_shown_words_.size()).toUtf8().size())
            : 0;
  }
  if (!last.text.endsWith(last_shown_words_) || !last.rich_text.endsWith(last_escaped_words_))
    return false;
  // The words now: from where they started on the line to the text's end, without its trailing
  // spaces. The last line lies in the tail: the head ends where a line starts.
  const std::string_view line = last_line_of(last_tail);
  const std::size_t words_end = head + std::size_t(line.data() - last_tail.data()) + line.size();
  std::string grown(text.substr(words_end - last_words_.size()));
  md_trim_end(grown);
  // A paragraph past the long size is shown in parts: converted again.
  if (paragraph && last_lead_bytes_ + grown.size() > long_paragraph_bytes) return false;
  QString shown = QString::fromStdString(grown);
  QString escaped = QString::fromStdString(md_escaped(grown));
  last.text.chop(last_shown_words_.size());
  last.text += shown;
  last.rich_text.chop(last_escaped_words_.size());
  last.rich_text += escaped;
  last_words_ = std::move(grown);
  last_shown_words_ = std::move(shown);
  last_escaped_words_ = std::move(escaped);
  return true;
}

}  // namespace pane_ui
