// The list of saved chats, newest first, for a search text that may be empty.
//
// A chat is listed for a search when one of its indexed turns holds every word of the search as
// the start of one of its words (case and diacritics ignored), or when its title holds the
// trimmed search text as it stands (SQLite's LIKE: case ignored for ASCII letters only). Every
// word goes to the full-text engine as a quoted prefix phrase and the title pattern escapes "%",
// "_" and "\", so nothing the user types acts as query syntax.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "agent/chat/chat_store.h"

namespace corvella::agent {

// One listed chat: the columns of `chats` but `started`.
struct ChatRow {
  std::string id;
  std::string title;
  std::string deck;
  std::string deck_title;
  std::string deck_tag;
  std::int64_t updated = 0;  // ms since 1970-01-01 UTC
  bool operator==(const ChatRow&) const = default;
};

// The full-text expression for a search text: each word (split at Unicode white space, double
// quotes and NUL characters removed, empty ones dropped) as "word"*, joined by single spaces;
// empty when no word is left.
std::string fts_match_query(std::string_view search);

// The LIKE pattern for titles: the search text trimmed, "\" doubled, "%" and "_" escaped with
// "\", and "%" on both sides.
std::string title_like_pattern(std::string_view search);

// The chats in display order: by `updated`, latest first, then by id, greater first; every chat
// for a search without words. Holds the store's connection lock for its whole run. Any failure
// (a column of the wrong type, an expression the engine refuses) is "the chats couldn't be
// listed: " + the error, and no rows.
std::expected<std::vector<ChatRow>, std::string> list_chats(ChatStore& store,
                                                            std::string_view search);

}  // namespace corvella::agent
