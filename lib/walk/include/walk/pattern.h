// Patterns in git's ignore-file syntax, and rule sets of them.
//
//   auto glob = walk::compile_glob("src/**/*.md");          // or its error text
//   glob->matches("src/a/b/notes.md", /*is_folder=*/false);  // true
//
//   walk::IgnoreRules rules;
//   rules.add_file("*.log\n!keep.log\nbuild/\n");            // one file's lines, in order
//   rules.decide("sub/keep.log", false);                    // Decision::allowed
//
// The syntax is git's: `*` and `?` stay within one name, `[...]` is a class (`!` or `^` negates
// it, ranges, `[:alpha:]` and its siblings), `**` spans folders when it stands between slashes
// (or at either end), `\` takes the next character literally, a leading `!` negates, a trailing
// `/` matches folders only, and a slash anywhere else anchors the pattern to the folder the rules
// are rooted at; without one, a pattern matches a name at any depth. Case counts.
//
// Paths given to the matchers are relative to that folder, with `/` between names and neither a
// leading nor a trailing slash.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace walk {

// One pattern, compiled. A pattern that cannot be compiled (an unclosed class, a backslash at the
// end) has no `Pattern`: `compile_glob` explains why, and an ignore file simply drops the line,
// as git does.
class Pattern {
 public:
  // Whether the pattern matches `path`, a file or a folder; negation is not looked at.
  bool matches(std::string_view path, bool is_folder) const;
  bool negated() const { return negated_; }
  bool folders_only() const { return folders_only_; }
  const std::string& text() const { return text_; }

  // A member of a class: a byte range (one byte when `low` equals `high`), or a named class
  // (`named` not zero: the ctype test's index, see pattern.cpp).
  struct Member {
    unsigned char low = 0;
    unsigned char high = 0;
    std::uint8_t named = 0;
  };
  struct Token {
    // literal: `text` itself; one: any byte but `/`; star: a run within one name; any: a run
    // across names; folders: nothing, or a run that ends with `/` (a `**/`); set: a class.
    enum class Kind : std::uint8_t { literal, one, star, any, folders, set };
    Kind kind = Kind::literal;
    std::string text;
    std::vector<Member> members;
    bool negate = false;
  };

 private:
  friend std::expected<Pattern, std::string> parse_line(std::string_view line, bool strict);
  bool matches_text(std::string_view text) const;

  std::string text_;  // the line as written
  std::vector<Token> tokens_;
  bool negated_ = false;
  bool folders_only_ = false;
  bool anchored_ = false;  // matched against the whole path, not just the last name
};

// The pattern of one line of an ignore file (a leading `!` negating, a trailing `/` for folders,
// trailing unescaped spaces dropped), or why it cannot be compiled. Blank lines and comments are
// not patterns: the caller skips them.
std::expected<Pattern, std::string> parse_pattern(std::string_view line);

// The pattern as a glob given by a caller: the same syntax, except that a `**` must be a whole
// name; an error reads "error parsing glob '[a': unclosed character class; missing ']'".
std::expected<Pattern, std::string> compile_glob(std::string_view glob);

// `parse_pattern` (`strict` false) and `compile_glob` (true) without the glob's error framing.
std::expected<Pattern, std::string> parse_line(std::string_view line, bool strict);

enum class Decision : std::uint8_t { none, ignored, allowed };

// The patterns of one or more ignore files rooted at one folder, in order; the last pattern that
// matches a path decides it.
class IgnoreRules {
 public:
  // Adds every pattern of an ignore file's text; lines that are blank, comments or faulty add
  // nothing.
  void add_file(std::string_view text);
  void add(Pattern pattern) { patterns_.push_back(std::move(pattern)); }
  // Adds another rule set's patterns after these, so that they decide over them.
  void append(const IgnoreRules& other) {
    patterns_.insert(patterns_.end(), other.patterns_.begin(), other.patterns_.end());
  }
  Decision decide(std::string_view path, bool is_folder) const;
  bool empty() const { return patterns_.empty(); }

 private:
  std::vector<Pattern> patterns_;
};

}  // namespace walk
