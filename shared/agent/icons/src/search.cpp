// Icon search. The words of every icon are split and made singular again at each search, into
// buffers that live for that search only: the index keeps no word lists.
#include "agent/icons/search.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace corvella::agent {

namespace {

constexpr std::size_t default_top = 10;
constexpr std::size_t most_top = 20;
constexpr std::size_t shown_tags = 6;
constexpr std::string_view no_match_note =
    "No icon matches. Try a simpler word for something the icon would show (\"plant\" for "
    "growth, \"handshake\" for a deal).";

// The ASCII letters and digits, looked up by byte: most of the index's words are ASCII, and the
// search splits all of them at every call.
constexpr auto ascii_word_bytes = [] {
  std::array<bool, 128> table{};
  for (int c = 0; c < 128; ++c)
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return table;
}();

bool is_word_code_point(UChar32 c) {
  if (c < 0x80) return ascii_word_bytes[c];
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Appends `word` lowercased to `out`: ASCII letter by letter, anything else through ICU's full
// case mapping (which may change a word's length: "İ" becomes "i̇").
void append_lowercase(std::string& out, std::string_view word, bool ascii) {
  if (ascii) {
    const std::size_t start = out.size();
    out.append(word);
    for (std::size_t i = start; i < out.size(); ++i)
      if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(&out);
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(word.data(), static_cast<int32_t>(word.size())),
                            sink, nullptr, status);
  if (U_FAILURE(status)) out.append(word);
}

// Calls `found(word, ascii)` for each maximal run of letters and numbers of `text`.
template <class Found>
void for_each_word(std::string_view text, Found&& found) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = -1;
  bool ascii = true;
  for (int32_t at = 0; at < length;) {
    const int32_t here = at;
    UChar32 c = bytes[at];
    bool in_word;
    if (c < 0x80) {
      ++at;
      in_word = ascii_word_bytes[c];
    } else {
      U8_NEXT(bytes, at, length, c);  // ill-formed bytes give a negative code point
      in_word = c >= 0 && is_word_code_point(c);
    }
    if (in_word) {
      if (start < 0) {
        start = here;
        ascii = true;
      }
      ascii = ascii && c < 0x80;
    } else if (start >= 0) {
      found(text.substr(start, here - start), ascii);
      start = -1;
    }
  }
  if (start >= 0) found(text.substr(start), ascii);
}

// Makes the word that ends `text` from `start` on singular, in place.
void make_singular(std::string& text, std::size_t start) {
  const std::string_view word = std::string_view(text).substr(start);
  if (word.size() >= 5 && word.ends_with("ies")) {
    text.resize(text.size() - 3);
    text.push_back('y');
  } else if (word.size() >= 4 && word.ends_with('s') && !word.ends_with("ss")) {
    text.pop_back();
  }
}

// Words one after another in one buffer, so that the lists of the next icon reuse its memory.
class WordList {
 public:
  void clear() {
    text_.clear();
    ends_.clear();
  }
  // Adds each word of `text`, lowercased and made singular.
  void add_words_of(std::string_view text) {
    for_each_word(text, [&](std::string_view word, bool ascii) {
      const std::size_t start = text_.size();
      append_lowercase(text_, word, ascii);
      finish_word(start);
    });
  }
  // Adds each part of an icon name between "-" (names are lowercase already), made singular.
  void add_name_parts(std::string_view name) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t dash = name.find('-', from);
      const std::string_view part = name.substr(from, dash - from);
      if (!part.empty()) {
        const std::size_t start = text_.size();
        text_.append(part);
        finish_word(start);
      }
      if (dash == std::string_view::npos) return;
      from = dash + 1;
    }
  }
  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(start, ends_[index] - start);
  }

 private:
  void finish_word(std::size_t start) {
    make_singular(text_, start);
    if (text_.size() > start) ends_.push_back(static_cast<std::uint32_t>(text_.size()));
  }
  std::string text_;
  std::vector<std::uint32_t> ends_;
};

struct IconWords {
  WordList name;
  WordList tags;
  WordList categories;

  void fill(const Icon& icon) {
    name.clear();
    tags.clear();
    categories.clear();
    name.add_name_parts(icon.name);
    for (const auto& tag : icon.tags)
      tags.add_words_of(tag);
    for (const auto& category : icon.categories)
      categories.add_words_of(category);
  }
};

// The level of query word `q` against one list: `whole` when a word equals it, `prefix` when a
// word begins with it (q of 3 bytes or more), `stem` when it begins with a word of 5 bytes or
// more; each test over the whole list before the next.
float level(const WordList& words, std::string_view q, float whole, float prefix, float stem) {
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == q) return whole;
  if (q.size() >= 3) {
    for (std::size_t i = 0; i < words.size(); ++i)
      if (words[i].starts_with(q)) return prefix;
  }
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i].size() >= 5 && q.starts_with(words[i])) return stem;
  return 0;
}

float category_level(const WordList& words, std::string_view q) {
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == q) return 0.5F;
  return 0;
}

float score_icon(const Icon& icon, const IconWords& words, std::span<const std::string> query,
                 std::string_view slug) {
  float score = 0;
  bool every_word_found = true;
  for (const auto& q : query) {
    const float best =
        std::max({level(words.name, q, 3.0F, 1.5F, 0.75F), level(words.tags, q, 2.0F, 1.0F, 0.5F),
                  category_level(words.categories, q)});
    score += best;
    every_word_found = every_word_found && best > 0;
  }
  if (icon.name == slug) score += 5.0F;
  if (every_word_found && query.size() >= 2) score += 2.0F;
  const bool brand = std::ranges::find(icon.categories, "brands") != icon.categories.end();
  // A brand mark ranks below the icons of the idea, unless the query names that brand.
  const bool names_the_brand = icon.name.size() == slug.size() + 5 && icon.name.starts_with(slug) &&
                               icon.name.ends_with("-logo");
  if (brand && !names_the_brand) score *= 0.3F;
  return score;
}

std::size_t name_word_count(std::string_view name) {
  return static_cast<std::size_t>(std::ranges::count(name, '-')) + 1;
}

std::string_view trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto start = static_cast<int32_t>(0);
  auto end = static_cast<int32_t>(text.size());
  while (start < end) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, end, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(start, end - start);
}

std::string shown_tag_text(const Icon& icon) {
  std::string text;
  const std::size_t count = std::min(icon.tags.size(), shown_tags);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    text += icon.tags[i];
  }
  return text;
}

std::vector<const Icon*> rank_icons(const IconIndex& index, std::vector<std::string> query_words,
                                    std::size_t limit) {
  if (query_words.empty()) return {};
  std::string slug;
  for (auto& word : query_words) {
    if (!slug.empty()) slug += '-';
    slug += word;
    word = singular_word(word);
  }

  struct Scored {
    float score;
    const Icon* icon;
  };
  std::vector<Scored> kept;
  IconWords words;
  for (const auto& icon : index.icons) {
    words.fill(icon);
    const float score = score_icon(icon, words, query_words, slug);
    if (score > 0) kept.push_back({score, &icon});
  }
  std::ranges::stable_sort(kept, [](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    const std::size_t a_words = name_word_count(a.icon->name);
    const std::size_t b_words = name_word_count(b.icon->name);
    if (a_words != b_words) return a_words < b_words;
    return a.icon->name < b.icon->name;
  });

  std::vector<const Icon*> found;
  found.reserve(std::min(limit, kept.size()));
  for (const auto& scored : kept) {
    if (found.size() == limit) break;
    found.push_back(scored.icon);
  }
  return found;
}

}  // namespace

std::vector<std::string> icon_words(std::string_view text) {
  std::vector<std::string> words;
  for_each_word(text, [&](std::string_view word, bool ascii) {
    std::string lowered;
    append_lowercase(lowered, word, ascii);
    if (!lowered.empty()) words.push_back(std::move(lowered));
  });
  return words;
}

std::string singular_word(std::string_view word) {
  std::string singular(word);
  make_singular(singular, 0);
  return singular;
}

float match_icons(const Icon& icon, std::span<const std::string> query_words,
                  std::string_view slug) {
  IconWords words;
  words.fill(icon);
  return score_icon(icon, words, query_words, slug);
}

std::vector<const Icon*> find_icons(std::string_view query, std::size_t limit) {
  std::vector<std::string> query_words = icon_words(query);
  // A query without words leaves the index unread (and undecoded).
  if (limit == 0 || query_words.empty()) return {};
  return rank_icons(icon_index(), std::move(query_words), limit);
}

std::vector<const Icon*> find_icons(const IconIndex& index, std::string_view query,
                                    std::size_t limit) {
  if (limit == 0) return {};
  return rank_icons(index, icon_words(query), limit);
}

std::expected<json::Value, std::string> run_search_icons(std::string_view given_query,
                                                         std::optional<std::size_t> top) {
  const std::string_view query = trim_white_space(given_query);
  if (query.empty()) return std::unexpected(std::string("give what the icon should show"));
  std::size_t limit = default_top;
  if (top) limit = *top == 0 ? 1 : std::min(*top, most_top);

  json::Value answer = json::Value::object();
  json::Value& icons = answer["icons"] = json::Value::array();
  for (const Icon* icon : find_icons(query, limit)) {
    json::Value entry = json::Value::object();
    entry["icon"] = icon->name;
    entry["tags"] = shown_tag_text(*icon);
    icons.push_back(std::move(entry));
  }
  if (icons.empty()) answer["note"] = no_match_note;
  return answer;
}

}  // namespace corvella::agent
