// Icon search: ranks the icons of the index against a few words, by their names, tags and
// categories, with one fixed scoring scheme (no stored word index, no spelling correction, no
// synonyms beyond the set's own tags).
//
// For each query word the best of three levels counts: the name (3 for a whole word, 1.5 when a
// name word begins with it, 0.75 when it begins with a name word of five bytes or more), the tags
// (2, 1, 0.5 on the same tests) and the categories (0.5 for a whole word). The name equal to the
// query's words joined with "-" adds 5, every word of a longer query found adds 2, and brand marks
// count 0.3 of their score unless the name is that slug and "-logo":
//
//   find_icons("rocket", 10)  ->  rocket (8), rocket-launch (3)
//
// Every search scans all icons and splits their words afresh; it reads the shared index only, so
// calls on any threads need no lock.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/icons/index.h"
#include "json/json.h"

namespace corvella::agent {

// The words of a text: maximal runs of letters and numbers (the Unicode Alphabetic property and
// the categories Nd, Nl and No), each lowercased with full Unicode case mapping.
std::vector<std::string> icon_words(std::string_view text);

// A word's singular form: "batteries" gives "battery", "users" gives "user"; "glass", "bus" and
// words shorter than that stay as they are.
std::string singular_word(std::string_view word);

// The score of one icon for query words already made singular, and the query's slug (its words
// as written, joined with "-"). Scores are 32-bit floats, summed in that precision.
float match_icons(const Icon& icon, std::span<const std::string> query_words,
                  std::string_view slug);

// At most `limit` icons of `index` (the program's own by default), best first: higher score, then
// fewer name words, then the name in byte order. A query without words finds nothing and does
// not read the index.
std::vector<const Icon*> find_icons(std::string_view query, std::size_t limit);
std::vector<const Icon*> find_icons(const IconIndex& index, std::string_view query,
                                    std::size_t limit);

// One `search_icons` call with its `query` and `top` arguments: {"icons":[{"icon":name,"tags":
// "first, six, tags"}...]}, or with no match {"icons":[],"note":...}; an empty query fails with
// "give what the icon should show".
std::expected<json::Value, std::string> run_search_icons(std::string_view query,
                                                         std::optional<std::size_t> top);

}  // namespace corvella::agent
