// Reading a chart command back from its text. The reader follows the record it expects: each
// field is read in its written order and with its own type, so a text reads back exactly when the
// writer could have written it. White space between tokens is free and a trailing comma before
// a closing bracket is taken, which lets the multi-line form read back too.
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "chart/command_text.h"
#include "command_names.h"

namespace chart {
namespace command_reader {
namespace {

namespace names = command_names;

// `Each` holds commands; a text nested deeper than this is refused before it can exhaust the
// stack.
constexpr std::size_t deepest_each = 16;

// A cursor over the text that the record functions below share. Each read moves `at_` past what it
// took, and the first failure makes all later reads empty, so those functions need no checks after
// each field. The text is only viewed and must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // The first failure is kept; every read after it reads nothing and gives a default value, so
  // the walk ends quickly without a command.
  void fail(std::string message) {
    // The position is recorded at this moment, which is why callers set `at_` back to the start of
    // a bad token before they fail.
    if (!error_) error_ = CommandTextError{std::move(message), at_};
  }
  bool failed() const { return error_.has_value(); }
  const std::optional<CommandTextError>& error() const { return error_; }

  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }

  bool at_end() {
    skip_space();
    return at_ >= text_.size();
  }

  // Gives false after a failure even if the character is there. `take` and the loop in `list` rely
  // on this to stop moving.
  bool peek(char c) {
    if (failed()) return false;
    skip_space();
    return at_ < text_.size() && text_[at_] == c;
  }

  bool take(char c) {
    if (!peek(c)) return false;
    ++at_;
    return true;
  }

  void expect(char c) {
    // `found` runs before `fail` and skips white space, so the recorded position is that of the
    // unexpected character and not of the blank before it.
    if (!take(c)) fail(fmt::format("expected \"{}\" {}", c, found()));
  }

  // What stands at the reading position, for a failure text.
  std::string found() {
    skip_space();
    if (at_ >= text_.size()) return "at the end of the text";
    return fmt::format("at byte {}", at_);
  }

  // Takes names and numbers as one kind of token: `-1.5e+3` comes back whole, while `Some(3)`
  // gives `Some` and stops at the bracket. The caller decides what the word means.
  std::string_view word() {
    if (failed()) return {};
    skip_space();
    const std::size_t start = at_;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      const bool part = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '+' || c == '-';
      if (!part) break;
      ++at_;
    }
    // An empty word is a failure, so an empty result is seen only together with `failed()`.
    // Without this, an empty name could match an unfilled entry of a name list.
    if (start == at_) {
      fail(fmt::format("expected a name or a number {}", found()));
      return {};
    }
    return text_.substr(start, at_ - start);
  }

  void expect_word(std::string_view wanted) {
    const std::size_t start = at_;
    const std::string_view got = word();
    if (failed()) return;
    if (got != wanted) {
      // Back to before the word, so that the failure points at it and not behind it.
      at_ = start;
      fail(fmt::format("expected {} {}", wanted, found()));
    }
  }

  // The name a record starts with, left unread when it is not one of `table`.
  template <std::size_t N>
  std::size_t choice(const std::array<std::string_view, N>& table, std::string_view what) {
    skip_space();
    const std::size_t start = at_;
    const std::string_view got = word();
    // Zero is also a valid position, so a failed choice looks like the first entry. Callers may
    // carry on with it because the final result is dropped once the reader has failed.
    if (failed()) return 0;
    if (const auto index = names::index_of(table, got)) return *index;
    at_ = start;
    fail(fmt::format("unknown {} \"{}\" {}", what, got, found()));
    return 0;
  }

  template <class Enum, std::size_t N>
  Enum enumerated(const std::array<std::string_view, N>& table, std::string_view what) {
    // The cast is right only while the list stands in the order of the enumeration.
    return static_cast<Enum>(choice(table, what));
  }

  bool boolean() {
    const std::size_t start = at_;
    const std::string_view got = word();
    if (got == "true") return true;
    // A failed `word` leaves here too, which keeps the position where the failure happened.
    if (got == "false" || failed()) return false;
    at_ = start;
    fail(fmt::format("expected true or false {}", found()));
    return false;
  }

  template <class Integer>
  Integer integer() {
    skip_space();
    const std::size_t start = at_;
    const std::string_view got = word();
    if (failed()) return Integer{};
    Integer value{};
    // `from_chars` checks the range of the field's own type, so 300 is refused for an eight-bit
    // field and -1 for an unsigned one. It also takes no leading plus sign.
    const auto [end, error] = std::from_chars(got.data(), got.data() + got.size(), value);
    // The end check refuses a word that is only partly a number, such as `12px` or `1.5`.
    if (error != std::errc{} || end != got.data() + got.size()) {
      at_ = start;
      fail(fmt::format("expected a whole number that fits its field {}", found()));
      return Integer{};
    }
    return value;
  }

  template <class Float>
  Float floating() {
    skip_space();
    const std::size_t start = at_;
    const std::string_view got = word();
    if (failed()) return Float{};
    // The three special values are matched by these exact spellings before the general parse.
    if (got == "NaN") return std::numeric_limits<Float>::quiet_NaN();
    if (got == "inf") return std::numeric_limits<Float>::infinity();
    if (got == "-inf") return -std::numeric_limits<Float>::infinity();
    Float value{};
    const auto [end, error] = std::from_chars(got.data(), got.data() + got.size(), value);
    // A number too large for the type, such as `1e999`, is an error here and does not become
    // infinity.
    if (error != std::errc{} || end != got.data() + got.size()) {
      at_ = start;
      fail(fmt::format("expected a number {}", found()));
      return Float{};
    }
    return value;
  }

  std::string quoted() {
    if (failed()) return {};
    // White space before the opening quote is skipped. From there on bytes are read directly, so
    // blanks inside the text are kept.
    if (!take('"')) {
      fail(fmt::format("expected a quoted text {}", found()));
      return {};
    }
    std::string out;
    while (true) {
      if (at_ >= text_.size()) {
        fail("the text ends inside a quoted text");
        return {};
      }
      const char c = text_[at_++];
      if (c == '"') return out;
      if (c != '\\') {
        // Bytes are copied as they stand, which carries UTF-8 through unchanged. A raw line break
        // is taken as well.
        out += c;
        continue;
      }
      if (at_ >= text_.size()) {
        fail("the text ends inside a quoted text");
        return {};
      }
      const char escaped = text_[at_++];
      switch (escaped) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case '0':
          out += '\0';
          break;
        case 'u':
          // `at_` already stands behind the `u`, where the opening brace is expected.
          out += unicode_escape();
          break;
        default:
          // Steps back so that the message and the recorded position both name the unknown
          // character.
          --at_;
          fail(fmt::format("unknown escape in a quoted text at byte {}", at_));
      }
      // The loop does not test for failure itself, so a bad escape must end it here.
      if (failed()) return {};
    }
  }

  // `\u{XX}` as the writer writes a control character; other code points as UTF-8.
  std::string unicode_escape() {
    if (at_ >= text_.size() || text_[at_] != '{') {
      fail(fmt::format("expected \"{{\" at byte {}", at_));
      return {};
    }
    ++at_;
    const std::size_t start = at_;
    // Six hexadecimal digits are enough for the largest code point, 10FFFF. With a seventh, the
    // walk stops before the closing brace and the check below refuses it.
    while (at_ < text_.size() && text_[at_] != '}' && at_ - start < 6)
      ++at_;
    std::uint32_t code = 0;
    const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at_, code, 16);
    // The end of the text is tested first, so that the brace is not looked up past it. Surrogates,
    // D800 to DFFF, are refused because UTF-8 has no valid form for them.
    if (at_ >= text_.size() || text_[at_] != '}' || start == at_ || error != std::errc{} ||
        end != text_.data() + at_ || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      fail(fmt::format("bad \\u escape at byte {}", start));
      return {};
    }
    ++at_;
    std::string out;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      // E9 shows the split: the upper bits give 3 and the first byte C3, the lower six give 29 and
      // the second byte A9.
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      // For 1F600 the four bytes come out as F0 9F 98 80. The limit of 10FFFF above keeps the
      // first byte at F4 or below.
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
  }

  // ---- brackets ----

  // `Some(value)` or `None`.
  template <class Read>
  auto optional(Read read) -> std::optional<decltype(read())> {
    const std::size_t start = at_;
    const std::string_view got = word();
    // An absent value and a failure both give an empty optional; only `failed()` tells them apart.
    if (got == "None" || failed()) return std::nullopt;
    if (got != "Some") {
      at_ = start;
      fail(fmt::format("expected Some or None {}", found()));
    }
    // Also reached after a wrong word. The reads that follow then do nothing, and the default
    // value they return is discarded with the command.
    expect('(');
    auto value = read();
    close(')');
    return value;
  }

  template <class Read>
  auto list(Read read) -> std::vector<decltype(read())> {
    std::vector<decltype(read())> out;
    expect('[');
    if (take(']')) return out;
    // After a failure `take` never succeeds, so without this condition a missing bracket would
    // keep the loop adding default values forever.
    while (!failed()) {
      out.push_back(read());
      if (take(']')) return out;
      expect(',');
      // Takes the trailing comma: in `[1, 2,]` the bracket follows the comma after 2 and ends the
      // list. A lone comma, `[,]`, still fails because a value is read first.
      if (take(']')) return out;
    }
    return out;
  }

  // The end of a bracket, after an optional trailing comma.
  void close(char c) {
    take(',');
    expect(c);
  }

  // Between two values inside a bracket.
  void next() { expect(','); }

  // `name: ` of a named field, in its written order.
  void field(std::string_view name, bool first) {
    // The first field has no comma before it. All others need one, so `first` must be true exactly
    // once per record.
    if (!first) next();
    expect_word(name);
    expect(':');
  }

  void open_named(std::string_view name) {
    expect_word(name);
    expect('{');
  }

  // Reads `(0, 100)`. Callers that want it optional therefore see two brackets, `Some((0, 100))`.
  NumberPair pair() {
    expect('(');
    NumberPair out{};
    out[0] = floating<double>();
    next();
    out[1] = floating<double>();
    close(')');
    return out;
  }

  // A value axis's (minimum, maximum): a minimum at or above the maximum draws no plot and is
  // refused; a bound that is not finite is read and left to the command to drop.
  NumberPair scale_range() {
    skip_space();
    // Taken after the blanks, so a refused range is reported at its opening bracket.
    const std::size_t start = at_;
    const NumberPair out = pair();
    // Equal bounds are refused too: `(5, 5)` fails while `(0, inf)` passes, since the comparison
    // is made only between finite bounds.
    if (!failed() && std::isfinite(out[0]) && std::isfinite(out[1]) && !(out[0] < out[1])) {
      at_ = start;
      fail(fmt::format("expected a minimum below the maximum {}", found()));
    }
    return out;
  }

  // How many `Each` commands are open at the reading position. It lives in the reader so that the
  // recursive calls of `command` share it.
  std::size_t depth = 0;

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::optional<CommandTextError> error_;
};

// ---- records ----

Paint paint(Reader& r) {
  Paint out;
  // Records are filled field by field in text order, as in `Paint { theme: 4, row: 2 }`. A
  // missing, renamed or swapped field is a failure, so writer and reader must change together.
  r.open_named("Paint");
  r.field("theme", true);
  out.theme = r.integer<corvella::core::ThemeColorSlot>();
  r.field("row", false);
  out.row = r.integer<std::uint8_t>();
  r.close('}');
  return out;
}

// An unset part is still written, for example `Line { paint: None, weight: Some(1.5), dash:
// Some(Dash) }`.
Line line(Reader& r) {
  Line out;
  r.open_named("Line");
  r.field("paint", true);
  out.paint = r.optional([&] { return paint(r); });
  r.field("weight", false);
  out.weight = r.optional([&] { return r.floating<float>(); });
  r.field("dash", false);
  out.dash = r.optional([&] { return r.enumerated<Dash>(names::dashes, "dash"); });
  r.close('}');
  return out;
}

Font font(Reader& r) {
  Font out;
  r.open_named("Font");
  r.field("family", true);
  out.family = r.optional([&] { return r.quoted(); });
  r.field("size", false);
  out.size = r.optional([&] { return r.floating<float>(); });
  r.field("bold", false);
  // Three states are kept apart: `None` leaves bold unset, while `Some(false)` sets it to off.
  out.bold = r.optional([&] { return r.boolean(); });
  r.field("italic", false);
  out.italic = r.optional([&] { return r.boolean(); });
  r.field("color", false);
  out.color = r.optional([&] { return paint(r); });
  r.close('}');
  return out;
}

Rule rule(Reader& r) {
  Rule out;
  r.open_named("Rule");
  r.field("over", true);
  out.over = r.boolean();
  r.field("value", false);
  out.value = r.floating<double>();
  r.field("paint", false);
  out.paint = paint(r);
  r.close('}');
  return out;
}

// Prefix and suffix are plain texts and not optional, so an absent one is written as a pair of
// quotes with nothing between.
Signs signs(Reader& r) {
  Signs out;
  r.open_named("Signs");
  r.field("plus", true);
  out.plus = r.boolean();
  r.field("negatives", false);
  out.negatives = r.enumerated<Negatives>(names::negatives, "negatives");
  r.field("prefix", false);
  out.prefix = r.quoted();
  r.field("suffix", false);
  out.suffix = r.quoted();
  r.close('}');
  return out;
}

// All nine fields must be present, even when most are `None`. The nested records use the same
// readers as they do elsewhere, so a paint looks alike in every place.
Format format(Reader& r) {
  Format out;
  r.open_named("Format");
  r.field("fill", true);
  out.fill = r.optional([&] { return paint(r); });
  r.field("line", false);
  out.line = r.optional([&] { return line(r); });
  r.field("font", false);
  out.font = r.optional([&] { return font(r); });
  r.field("label_box", false);
  out.label_box = r.optional([&] { return paint(r); });
  r.field("fill_style", false);
  out.fill_style =
      r.optional([&] { return r.enumerated<FillStyle>(names::fill_styles, "fill style"); });
  r.field("rule", false);
  out.rule = r.optional([&] { return rule(r); });
  r.field("turned", false);
  out.turned = r.optional([&] { return r.boolean(); });
  r.field("content", false);
  out.content = r.optional(
      [&] { return r.enumerated<LabelContent>(names::label_contents, "label content"); });
  r.field("signs", false);
  out.signs = r.optional([&] { return signs(r); });
  r.close('}');
  return out;
}

AxisKind axis_kind(Reader& r) {
  return r.enumerated<AxisKind>(names::axis_kinds, "axis");
}

Element element(Reader& r) {
  const std::size_t kind = r.choice(names::elements, "element");
  // Reads the `series` field that the braced kinds begin with; the kind's own case has already
  // taken the brace.
  const auto series_field = [&](bool first) {
    r.field("series", first);
    return r.integer<std::uint64_t>();
  };
  Element out;
  switch (kind) {
    // Kinds without fields return at once, while the braced ones break out to the shared closing
    // brace below. A failed choice also lands here, as zero, and leaves without reading on.
    case 0:
      out.kind = Element::Chart{};
      return out;
    case 1: {
      r.expect('{');
      out.kind = Element::Series{series_field(true)};
      break;
    }
    case 2: {
      r.expect('{');
      Element::Point point;
      point.series = series_field(true);
      r.field("category", false);
      point.category = r.integer<std::uint64_t>();
      out.kind = point;
      break;
    }
    case 3: {
      r.expect('{');
      out.kind = Element::Labels{series_field(true)};
      break;
    }
    case 4: {
      r.expect('{');
      r.field("axis", true);
      out.kind = Element::Axis{axis_kind(r)};
      break;
    }
    case 5:
      out.kind = Element::Gridlines{};
      return out;
    case 6:
      out.kind = Element::Connectors{};
      return out;
    case 7:
      out.kind = Element::Trendline{};
      return out;
    case 8:
      out.kind = Element::LeaderLines{};
      return out;
    // The last name, written with parentheses as `Annotation(Cagr)`. It closes its own bracket and
    // must not reach the brace below.
    default: {
      r.expect('(');
      out.kind = Element::Annotation{
          r.enumerated<AnnotationKind>(names::annotation_kinds, "annotation kind")};
      r.close(')');
      return out;
    }
  }
  r.close('}');
  return out;
}

DifferenceMode mode(Reader& r) {
  return r.enumerated<DifferenceMode>(names::difference_modes, "difference mode");
}
Corner corner(Reader& r) {
  return r.enumerated<Corner>(names::corners, "corner");
}

Annotation annotation(Reader& r) {
  using A = Annotation;
  const std::size_t kind = r.choice(names::annotations, "annotation");
  const auto index = [&](std::string_view name, bool first) {
    r.field(name, first);
    return r.integer<std::uint64_t>();
  };
  const auto number = [&](std::string_view name, bool first) {
    r.field(name, first);
    return r.floating<double>();
  };
  Annotation out;
  // Kinds written as a bare name must return before the opening brace is expected. A new kind
  // without fields belongs in this switch, one with fields in the next.
  switch (kind) {
    case 0:
      out.kind = A::Totals{};
      return out;
    case 10:
      out.kind = A::Hundred{};
      return out;
    case 11:
      out.kind = A::Break{};
      return out;
    case 15:
      out.kind = A::Names{};
      return out;
    default:
      break;
  }
  r.expect('{');
  switch (kind) {
    case 1: {
      A::Cagr a;
      // Reads `Cagr { from: 0, to: 4, series: 1 }`. The helpers take the field name and the value
      // in one step, so the order of these statements is the order in the text.
      a.from = index("from", true);
      a.to = index("to", false);
      a.series = index("series", false);
      out.kind = a;
      break;
    }
    case 2: {
      A::Difference a;
      a.from = index("from", true);
      a.to = index("to", false);
      // The mode stands before the series here but after both series in `LevelDifference`. Making
      // the two alike would break the reading of existing texts.
      r.field("mode", false);
      a.mode = mode(r);
      a.series = index("series", false);
      out.kind = a;
      break;
    }
    case 3: {
      A::Level a;
      a.at = index("at", true);
      a.series = index("series", false);
      out.kind = a;
      break;
    }
    case 4: {
      A::Value a;
      a.value = number("value", true);
      a.series = index("series", false);
      out.kind = a;
      break;
    }
    case 5:
      out.kind = A::Average{index("series", true)};
      break;
    case 6: {
      A::LevelDifference a;
      a.from = index("from", true);
      a.to = index("to", false);
      a.from_series = index("from_series", false);
      a.to_series = index("to_series", false);
      r.field("mode", false);
      a.mode = mode(r);
      out.kind = a;
      break;
    }
    case 7:
      out.kind = A::SeriesConnector{index("series", true)};
      break;
    case 8: {
      // The fields are grouped by end, first the three of `from` and then the three of `to`,
      // whatever the order in the struct.
      A::Connector a;
      a.from = index("from", true);
      a.from_series = index("from_series", false);
      r.field("from_corner", false);
      a.from_corner = corner(r);
      a.to = index("to", false);
      a.to_series = index("to_series", false);
      r.field("to_corner", false);
      a.to_corner = corner(r);
      out.kind = a;
      break;
    }
    case 9: {
      A::SeriesCagr a;
      a.from = index("from", true);
      a.to = index("to", false);
      out.kind = a;
      break;
    }
    case 12:
      out.kind = A::Gap{index("after", true)};
      break;
    case 13: {
      A::Partition a;
      r.field("from", true);
      // Each end is a pair of numbers in parentheses, not an index as in the kinds above.
      a.from = r.pair();
      r.field("to", false);
      a.to = r.pair();
      r.field("shade", false);
      a.shade = r.enumerated<Shade>(names::shades, "shade");
      out.kind = a;
      break;
    }
    // Position 14, the only one left without a case. A braced name added to the list would be read
    // as a size legend until it gets its own case.
    default:
      out.kind = A::SizeLegend{number("value", true)};
      break;
  }
  r.close('}');
  return out;
}

Break break_record(Reader& r) {
  Break out;
  r.open_named("Break");
  r.field("from", true);
  out.from = r.floating<double>();
  r.field("to", false);
  out.to = r.floating<double>();
  r.field("share", false);
  out.share = r.floating<double>();
  r.close('}');
  return out;
}

DateAxis date_axis(Reader& r) {
  DateAxis out;
  r.open_named("DateAxis");
  r.field("format", true);
  out.format =
      r.optional([&] { return r.enumerated<DateFormat>(names::date_formats, "date format"); });
  r.field("every", false);
  // The step is an unnamed pair inside the optional, so the text has two brackets: `Some((3,
  // Months))`.
  out.every = r.optional([&] {
    DateStep step;
    r.expect('(');
    step.count = r.integer<std::uint32_t>();
    r.next();
    step.unit = r.enumerated<DateUnit>(names::date_units, "date unit");
    r.close(')');
    return step;
  });
  r.field("off", false);
  out.off = r.boolean();
  r.close('}');
  return out;
}

Layout layout(Reader& r) {
  Layout out;
  r.open_named("Layout");
  r.field("plot", true);
  out.plot = r.optional([&] {
    Margins margins;
    // The text gives left, right, top, bottom, while the frame edges in align.cpp run left, top,
    // right, bottom. Assigning by name keeps the two orders from mixing.
    r.open_named("Margins");
    r.field("left", true);
    margins.left = r.floating<double>();
    r.field("right", false);
    margins.right = r.floating<double>();
    r.field("top", false);
    margins.top = r.floating<double>();
    r.field("bottom", false);
    margins.bottom = r.floating<double>();
    r.close('}');
    return margins;
  });
  r.field("keep_plot_width", false);
  out.keep_plot_width = r.boolean();
  r.close('}');
  return out;
}

Pie pie(Reader& r) {
  Pie out;
  r.open_named("Pie");
  r.field("angle", true);
  out.angle = r.integer<std::uint16_t>();
  r.field("hole", false);
  out.hole = r.integer<std::uint8_t>();
  r.field("out", false);
  // A list of whole numbers of any length; `[]` gives an empty one.
  out.out = r.list([&] { return r.integer<std::uint64_t>(); });
  r.field("title", false);
  out.title = r.quoted();
  r.close('}');
  return out;
}

Scatter scatter(Reader& r) {
  Scatter out;
  r.open_named("Scatter");
  r.field("markers", true);
  out.markers = r.list([&] { return r.enumerated<Marker>(names::markers, "marker"); });
  r.field("labels", false);
  // Read as a list of free length, since the brackets are the same, and counted afterwards. Each
  // entry is optional, as in `[Some(X), None]`.
  const auto labels = r.list([&] {
    return r.optional(
        [&] { return r.enumerated<LabelColumn>(names::label_columns, "label column"); });
  });
  if (labels.size() == 2) {
    out.labels = {labels[0], labels[1]};
  } else {
    // May also run after an earlier failure has cut the list short; `fail` then keeps the first
    // message.
    r.fail("the scatter labels take two entries");
  }
  r.field("diameter", false);
  out.diameter = r.boolean();
  r.field("scale", false);
  out.scale = r.integer<std::uint16_t>();
  r.field("trends", false);
  out.trends = r.list([&] {
    Trend trend;
    r.expect_word("Trend");
    // A trend is either the bare word `Trend` or `Trend { group: Some(1) }`. Looking without
    // taking leaves the brace for the read, and the bare form keeps the default group.
    if (r.peek('{')) {
      r.expect('{');
      r.field("group", true);
      trend.group = r.optional([&] { return r.integer<std::uint64_t>(); });
      r.close('}');
    }
    return trend;
  });
  r.field("x_axis", false);
  out.x_axis = r.optional([&] { return r.pair(); });
  r.close('}');
  return out;
}

TextAt text_at(Reader& r) {
  // Returns 0 for a label and 1 for an annotation. After a failure it is 0, so the label branch
  // runs without reading anything.
  const std::size_t start_kind =
      r.choice(std::array<std::string_view, 2>{"Label", "Annotation"}, "text place");
  TextAt out;
  if (start_kind == 1) {
    r.expect('(');
    out.kind = TextAt::Annotation{r.integer<std::uint64_t>()};
    r.close(')');
    return out;
  }
  TextAt::Label label;
  r.expect('{');
  r.field("series", true);
  label.series = r.integer<std::uint64_t>();
  r.field("category", false);
  label.category = r.integer<std::uint64_t>();
  r.close('}');
  out.kind = label;
  return out;
}

// The text calls this record `Rect`, not by its type. The four entries are left, top, width and
// height, so the last two are sizes and not edges.
FrameBox rect(Reader& r) {
  FrameBox out{};
  r.open_named("Rect");
  r.field("left", true);
  out[0] = r.floating<float>();
  r.field("top", false);
  out[1] = r.floating<float>();
  r.field("width", false);
  out[2] = r.floating<float>();
  r.field("height", false);
  out[3] = r.floating<float>();
  r.close('}');
  return out;
}

ChartCommand command(Reader& r);

// The one unnamed field of a command, in parentheses.
template <class Read>
auto single(Reader& r, Read read) {
  r.expect('(');
  auto value = read();
  r.close(')');
  return value;
}

// Picks the reader by the command's position in `names::commands`, so the case numbers follow that
// list. It always returns a command, after a failure a meaningless one, and calls itself for the
// entries of `Each`.
ChartCommand command(Reader& r) {
  using C = ChartCommand;
  const std::size_t variant = r.choice(names::commands, "command");
  // For the commands whose whole content is one truth value, such as `Labels(true)`.
  const auto flag = [&] { return single(r, [&] { return r.boolean(); }); };
  const auto index = [&] { return r.integer<std::uint64_t>(); };
  switch (variant) {
    case 0:
      return {
          C::Kind{single(r, [&] { return r.enumerated<ChartKind>(names::kinds, "chart kind"); })}};
    case 1: {
      r.expect('(');
      C::Color c;
      // Fields in parentheses have no names and are told apart by place alone, as in `Color(2,
      // Paint { theme: 4, row: 2 })`.
      c.index = index();
      r.next();
      c.paint = paint(r);
      r.close(')');
      return {c};
    }
    case 2:
      return {C::Labels{flag()}};
    case 3:
      return {C::Decimals{single(r, [&] { return r.integer<std::uint8_t>(); })}};
    case 4:
      return {C::Magnitude{
          single(r, [&] { return r.enumerated<Magnitude>(names::magnitudes, "magnitude"); })}};
    case 5:
      return {C::Gap{single(r, [&] { return r.integer<std::int32_t>(); })}};
    case 6:
      return {C::Legend{single(
          r, [&] { return r.enumerated<LegendPlace>(names::legend_places, "legend place"); })}};
    case 7:
      return {C::CategoryOrder{single(
          r, [&] { return r.enumerated<CategorySort>(names::category_sorts, "category order"); })}};
    case 8:
      // Has no brackets at all. Anything written after it is caught by the enclosing bracket or by
      // the end check in `read_command_text`.
      return {C::Adopt{}};
    case 9:
      return {C::Annotate{single(r, [&] { return annotation(r); })}};
    case 10:
      return {C::RemoveAnnotation{single(r, index)}};
    case 11: {
      r.expect('(');
      C::Replace c;
      c.index = index();
      r.next();
      c.annotation = annotation(r);
      r.close(')');
      return {c};
    }
    case 12:
      // `Scale(Some((0, 100)))` passes through three readers, one per bracket: the single field,
      // the optional and the range. `Scale(None)` stops at the optional.
      return {C::Scale{single(r, [&] { return r.optional([&] { return r.scale_range(); }); })}};
    case 13: {
      C::MoveLabel c;
      r.expect('{');
      r.field("series", true);
      c.series = index();
      r.field("category", false);
      c.category = index();
      r.field("offset", false);
      // The offset is an unnamed pair of floats, read here because `pair` gives doubles.
      c.offset = r.optional([&] {
        r.expect('(');
        std::array<float, 2> offset{};
        offset[0] = r.floating<float>();
        r.next();
        offset[1] = r.floating<float>();
        r.close(')');
        return offset;
      });
      r.field("on", false);
      c.on = r.boolean();
      r.close('}');
      return {c};
    }
    case 14:
      return {C::Separator{flag()}};
    case 15:
      return {C::ValueAxis{flag()}};
    case 16:
      return {C::AxisRight{flag()}};
    case 17:
      return {C::Ticks{
          single(r, [&] { return r.enumerated<TickMarks>(names::tick_marks, "tick marks"); })}};
    case 18:
      return {C::AxisTitle{single(r, [&] { return r.quoted(); })}};
    case 19:
    // Both commands hold a number and a switch and differ only in the name of the first field, so
    // one body reads them and the position decides which is built.
    case 24: {
      r.expect('{');
      r.field(variant == 19 ? "series" : "after", true);
      const std::uint64_t at = index();
      r.field("on", false);
      const bool on = r.boolean();
      r.close('}');
      if (variant == 19) return {C::SecondAxis{at, on}};
      return {C::CategoryBreak{at, on}};
    }
    case 20:
      return {
          C::SecondScale{single(r, [&] { return r.optional([&] { return r.scale_range(); }); })}};
    case 21:
      return {C::Break{single(r, [&] { return r.optional([&] { return break_record(r); }); })}};
    case 22:
      return {C::TickSpacing{
          single(r, [&] { return r.optional([&] { return r.floating<double>(); }); })}};
    case 23:
      return {C::Upright{flag()}};
    case 25:
      return {C::DateAxis{single(r, [&] { return date_axis(r); })}};
    case 26:
      return {C::Swap{}};
    case 27: {
      r.expect('(');
      C::Order c;
      c.series = index();
      r.next();
      c.later = r.boolean();
      r.close(')');
      return {c};
    }
    case 28: {
      r.expect('(');
      C::Format c;
      c.element = element(r);
      r.next();
      c.format = format(r);
      r.close(')');
      return {c};
    }
    case 29:
      return {C::ClearFormat{single(r, [&] { return element(r); })}};
    case 30: {
      r.expect('(');
      C::Unset c;
      // The element says what is formatted, the name after it which single part of the format is
      // meant.
      c.element = element(r);
      r.next();
      c.field = r.enumerated<FormatField>(names::format_fields, "format part");
      r.close(')');
      return {c};
    }
    case 31:
      // Entries are optional so that a gap keeps its place: in `[None, Some(...)]` the paint stays
      // at position 1.
      return {C::Colors{
          single(r, [&] { return r.list([&] { return r.optional([&] { return paint(r); }); }); })}};
    case 32: {
      // Sixteen levels are accepted and the seventeenth fails. The failure also ends the descent,
      // because the list below then reads no entry and `command` is not called again.
      if (++r.depth > deepest_each) r.fail("commands nested too deeply");
      C::Each c{single(r, [&] { return r.list([&] { return command(r); }); })};
      // Taken back on the way out, so neighbours in a list do not add up and only true nesting
      // counts.
      --r.depth;
      return {std::move(c)};
    }
    case 33: {
      C::Resize c;
      r.expect('{');
      r.field("frame", true);
      // The text has the frame before the layout, while align.cpp builds the same command with the
      // layout first. Setting the members by name makes that difference harmless.
      c.frame = rect(r);
      r.field("layout", false);
      c.layout = layout(r);
      r.close('}');
      return {c};
    }
    case 34:
      return {C::Layout{single(r, [&] { return layout(r); })}};
    case 35:
      return {C::Pie{single(r, [&] { return pie(r); })}};
    case 36:
      return {C::Scatter{single(r, [&] { return scatter(r); })}};
    case 37:
      return {C::Hole{single(r, [&] { return r.integer<std::uint8_t>(); })}};
    case 38:
      return {C::CentreTitle{single(r, [&] { return r.quoted(); })}};
    case 39:
      return {C::ChartSigns{single(r, [&] { return signs(r); })}};
    case 40: {
      C::TypeText c;
      r.expect('{');
      r.field("at", true);
      c.at = text_at(r);
      r.field("text", false);
      c.text = r.quoted();
      // `over` may be left out, so `field` cannot be used: it would insist on the name. The comma
      // is taken first, and a closing brace after it means that the text ended without `over`.
      r.take(',');
      if (!r.peek('}')) {
        r.expect_word("over");
        r.expect(':');
        c.over = r.quoted();
      }
      r.close('}');
      return {c};
    }
    case 41:
      return {C::Other{
          single(r, [&] { return r.optional([&] { return r.integer<std::uint64_t>(); }); })}};
    // Position 42, the last name. A command added to the list would be read as this one until it
    // gets its own case.
    default:
      return {C::MoveToOther{
          single(r, [&] { return r.list([&] { return r.integer<std::uint64_t>(); }); })}};
  }
}

}  // namespace
}  // namespace command_reader

std::expected<ChartCommand, CommandTextError> read_command_text(std::string_view text) {
  using namespace command_reader;
  command_reader::Reader reader(text);
  // The result means nothing until the reader has been asked whether it failed.
  ChartCommand read = command(reader);
  // White space may follow the command but nothing else, so `Swap Swap` is refused at the second
  // word.
  if (!reader.failed() && !reader.at_end()) {
    reader.fail(fmt::format("text follows the command {}", reader.found()));
  }
  // Any failure discards the whole command; a partly read one is not handed out.
  if (reader.failed()) return std::unexpected(*reader.error());
  return read;
}

}  // namespace chart
