/*
 * Compiles ignore lines and globs into tokens and matches paths against them. A line is stripped
 * of its markers (`!`, a trailing and a leading slash), which become flags, and the rest is turned
 * into literals, sets and wildcards. Matching then carries a set of reachable text positions from
 * token to token. IgnoreRules keeps the patterns of a file in line order and lets the last match
 * decide.
 */
#include "walk/pattern.h"

#include <array>
#include <cctype>
#include <utility>

namespace walk {

namespace {

using Token = Pattern::Token;
using Kind = Pattern::Token::Kind;

// The named classes of `[[:name:]]`, in the order of `Member::named` (from 1).
constexpr std::array<std::string_view, 12> class_names = {"alnum", "alpha", "blank", "cntrl",
                                                          "digit", "graph", "lower", "print",
                                                          "punct", "space", "upper", "xdigit"};

// Takes an unsigned char because the ctype functions are undefined for negative values other than
// EOF, which a plain char above 127 could be.
bool in_named_class(std::uint8_t named, unsigned char c) {
  switch (named) {
    case 1:
      return std::isalnum(c) != 0;
    case 2:
      return std::isalpha(c) != 0;
    case 3:
      return c == ' ' || c == '\t';
    case 4:
      return std::iscntrl(c) != 0;
    case 5:
      return std::isdigit(c) != 0;
    case 6:
      return std::isgraph(c) != 0;
    case 7:
      return std::islower(c) != 0;
    case 8:
      return std::isprint(c) != 0;
    case 9:
      return std::ispunct(c) != 0;
    case 10:
      return std::isspace(c) != 0;
    case 11:
      return std::isupper(c) != 0;
    case 12:
      return std::isxdigit(c) != 0;
    default:
      return false;
  }
}

// The first member that holds `c` settles it, and `!=` applies the negation: for `[!a-c]`, 'b' is
// a member and so refused, while 'd' is not and so accepted. Ranges compare byte values, so a
// reversed one like `z-a` holds nothing.
bool in_set(const Token& token, unsigned char c) {
  bool member = false;
  for (const Pattern::Member& m : token.members) {
    if (m.named != 0 ? in_named_class(m.named, c) : (c >= m.low && c <= m.high)) {
      member = true;
      break;
    }
  }
  return member != token.negate;
}

// Neighbouring characters share one literal token, escaped or not. The shortcuts in matches_text
// count on this: "a\*b" must be a single token to be compared as a whole.
void append_literal(std::vector<Token>& tokens, char c) {
  if (tokens.empty() || tokens.back().kind != Kind::literal) tokens.push_back({Kind::literal});
  tokens.back().text.push_back(c);
}

// The class that starts after the `[` at `at`; on success `at` is left after its `]`.
std::expected<Token, std::string> parse_class(std::string_view body, std::size_t& at) {
  Token token{Kind::set};
  std::size_t i = at;
  if (i < body.size() && (body[i] == '!' || body[i] == '^')) {
    token.negate = true;
    ++i;
  }
  bool first = true;
  while (true) {
    if (i >= body.size())
      return std::unexpected(std::string("unclosed character class; missing ']'"));
    char c = body[i];
    // A `]` in first place is a member, not the end: `[]a]` holds ']' and 'a'. The same goes for
    // the place after `!` or `^`.
    if (c == ']' && !first) break;
    first = false;
    if (c == '[' && i + 1 < body.size() && body[i + 1] == ':') {
      const std::size_t end = body.find(":]", i + 2);
      if (end == std::string_view::npos)
        return std::unexpected(std::string("unclosed character class; missing ']'"));
      const std::string_view name = body.substr(i + 2, end - i - 2);
      std::uint8_t named = 0;
      for (std::size_t k = 0; k < class_names.size(); ++k)
        if (class_names[k] == name) named = static_cast<std::uint8_t>(k + 1);
      if (named == 0) return std::unexpected("invalid character class '" + std::string(name) + "'");
      token.members.push_back({0, 0, named});
      // Skips the whole `[:name:]`. A `-` after it starts a new member and does not form a range
      // with the class.
      i = end + 2;
      continue;
    }
    if (c == '\\') {
      if (++i >= body.size())
        return std::unexpected(std::string("unclosed character class; missing ']'"));
      c = body[i];
    }
    const auto low = static_cast<unsigned char>(c);
    unsigned char high = low;
    ++i;
    // A `-` makes a range only if something other than `]` follows: `[a-c]` stores 'a' to 'c', but
    // `[a-]` stores 'a' and then '-' on the next round.
    if (i + 1 < body.size() && body[i] == '-' && body[i + 1] != ']') {
      char last = body[i + 1];
      i += 2;
      if (last == '\\') {
        if (i >= body.size())
          return std::unexpected(std::string("unclosed character class; missing ']'"));
        last = body[i++];
      }
      high = static_cast<unsigned char>(last);
    }
    token.members.push_back({low, high, 0});
  }
  // Written only on success, so a failed parse leaves the caller's position untouched.
  at = i + 1;
  return token;
}

// `strict`: a `**` that is not a whole name is refused (a caller's glob) instead of standing for
// `*` (an ignore file's line, as git reads it).
std::expected<std::vector<Token>, std::string> tokenize(std::string_view body, bool strict) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < body.size()) {
    const char c = body[i];
    if (c == '\\') {
      if (i + 1 >= body.size()) return std::unexpected(std::string("dangling '\\'"));
      append_literal(tokens, body[i + 1]);
      i += 2;
    } else if (c == '?') {
      tokens.push_back({Kind::one});
      ++i;
    } else if (c == '[') {
      ++i;
      auto set = parse_class(body, i);
      if (!set) return std::unexpected(set.error());
      tokens.push_back(std::move(*set));
    } else if (c == '*') {
      const std::size_t start = i;
      while (i < body.size() && body[i] == '*')
        ++i;
      // Only a `**` that stands alone between slashes (or at an end) crosses folders.
      const bool after_slash = start == 0 || body[start - 1] == '/';
      const bool before_slash = i == body.size() || body[i] == '/';
      if (i - start >= 2 && after_slash && before_slash) {
        if (i == body.size()) {
          tokens.push_back({Kind::any});
        } else {
          tokens.push_back({Kind::folders});
          ++i;  // the slash belongs to the run
        }
      } else if (strict && i - start >= 2) {
        return std::unexpected(std::string("invalid use of **; must be one path component"));
      } else if (tokens.empty() || tokens.back().kind != Kind::star) {
        tokens.push_back({Kind::star});
      }
    } else {
      append_literal(tokens, c);
      ++i;
    }
  }
  return tokens;
}

// Drops trailing spaces that no backslash escapes.
std::string_view trim_trailing_spaces(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') {
    std::size_t backslashes = 0;
    for (std::size_t k = end - 1; k > 0 && line[k - 1] == '\\'; --k)
      ++backslashes;
    if (backslashes % 2 == 1) break;
    --end;
  }
  return line.substr(0, end);
}

}  // namespace

std::expected<Pattern, std::string> parse_pattern(std::string_view line) {
  return parse_line(line, false);
}

// The order of the steps matters. The trailing slash goes before the search for slashes, so
// "build/" stays unanchored and matches at any depth; the leading slash goes after it, so "/build"
// counts as anchored. "!/build/" ends as the text "build" with all three flags set. A line with
// nothing left, such as "/" or "!", is an error.
std::expected<Pattern, std::string> parse_line(std::string_view line, bool strict) {
  Pattern pattern;
  pattern.text_ = std::string(line);
  std::string_view body = trim_trailing_spaces(line);
  if (!body.empty() && body.front() == '!') {
    pattern.negated_ = true;
    body.remove_prefix(1);
  }
  if (!body.empty() && body.back() == '/') {
    pattern.folders_only_ = true;
    body.remove_suffix(1);
  }
  pattern.anchored_ = body.find('/') != std::string_view::npos;
  if (!body.empty() && body.front() == '/') body.remove_prefix(1);
  if (body.empty()) return std::unexpected(std::string("empty pattern"));
  auto tokens = tokenize(body, strict);
  if (!tokens) return std::unexpected(tokens.error());
  pattern.tokens_ = std::move(*tokens);
  return pattern;
}

// Uses the strict reading and puts the glob in the message, since the error goes back to whoever
// gave it.
std::expected<Pattern, std::string> compile_glob(std::string_view glob) {
  auto pattern = parse_line(glob, true);
  if (!pattern)
    return std::unexpected("error parsing glob '" + std::string(glob) + "': " + pattern.error());
  return pattern;
}

// An unanchored pattern sees only the last name, so "*.o" matches "a/b/x.o"; an anchored one must
// match the whole path. Negation is not applied here: a caller asks `negated()` itself.
bool Pattern::matches(std::string_view path, bool is_folder) const {
  if (folders_only_ && !is_folder) return false;
  if (anchored_) return matches_text(path);
  const std::size_t slash = path.rfind('/');
  return matches_text(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The set of positions of `text` that the tokens so far can reach, advanced token by token:
// linear in the text for each token, so that no pattern backtracks.
bool Pattern::matches_text(std::string_view text) const {
  // A plain name and the "*.o" shape are answered without the position table. For the second, the
  // part before the tail must hold no slash, because a star does not cross one.
  if (tokens_.size() == 1 && tokens_[0].kind == Kind::literal) return text == tokens_[0].text;
  if (tokens_.size() == 2 && tokens_[0].kind == Kind::star && tokens_[1].kind == Kind::literal) {
    const std::string& tail = tokens_[1].text;
    return text.size() >= tail.size() && text.ends_with(tail) &&
           text.substr(0, text.size() - tail.size()).find('/') == std::string_view::npos;
  }
  const std::size_t n = text.size();
  std::vector<char> reach(n + 1, 0);
  std::vector<char> next(n + 1, 0);
  // `reach[i]` says that the tokens so far can consume exactly the first `i` bytes. For "a?c" on
  // "abc" the set goes from {0} to {1}, {2} and {3}, and 3 is the end, so it matches.
  reach[0] = 1;
  for (const Token& token : tokens_) {
    std::fill(next.begin(), next.end(), 0);
    bool any_reached = false;
    switch (token.kind) {
      case Kind::literal: {
        const std::size_t length = token.text.size();
        for (std::size_t i = 0; i + length <= n; ++i)
          if (reach[i] && text.compare(i, length, token.text) == 0) next[i + length] = 1;
        break;
      }
      case Kind::one:
      case Kind::set:
        for (std::size_t i = 0; i < n; ++i) {
          // A slash is refused before the set is asked, so not even `[!a]` can step over one.
          if (!reach[i] || text[i] == '/') continue;
          if (token.kind == Kind::one || in_set(token, static_cast<unsigned char>(text[i])))
            next[i + 1] = 1;
        }
        break;
      case Kind::star: {
        bool run = false;
        for (std::size_t j = 0; j <= n; ++j) {
          run = run || reach[j];
          // Set before the slash check, so the star may stop in front of a slash but not pass it:
          // "a*" on "ab/c" reaches 1 and 2.
          next[j] = run;
          if (j < n && text[j] == '/') run = false;
        }
        break;
      }
      case Kind::any: {
        bool run = false;
        for (std::size_t j = 0; j <= n; ++j) {
          run = run || reach[j];
          next[j] = run;
        }
        break;
      }
      case Kind::folders: {
        bool earlier = false;
        for (std::size_t j = 0; j <= n; ++j) {
          if (reach[j] || (earlier && text[j - 1] == '/')) next[j] = 1;
          earlier = earlier || reach[j];
        }
        break;
      }
    }
    for (const char r : next)
      any_reached = any_reached || r;
    // With no position left, later tokens cannot match either.
    if (!any_reached) return false;
    std::swap(reach, next);
  }
  return reach[n] != 0;
}

// `text` moves past the line before it is judged, so the skips below cannot stall the loop. A last
// line without a newline counts too, and a CR before the newline is removed. Lines that do not
// parse, including ones made of spaces, are left out without affecting the others.
void IgnoreRules::add_file(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (auto pattern = parse_pattern(line)) patterns_.push_back(std::move(*pattern));
  }
}

// Searched from the back because later lines override earlier ones: with "*.log" then "!keep.log",
// "keep.log" is allowed. `allowed` differs from `none` in that it also stops the caller from
// asking weaker rules.
Decision IgnoreRules::decide(std::string_view path, bool is_folder) const {
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it)
    if (it->matches(path, is_folder)) return it->negated() ? Decision::allowed : Decision::ignored;
  return Decision::none;
}

}  // namespace walk
