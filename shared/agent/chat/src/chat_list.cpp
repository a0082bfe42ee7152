#include "agent/chat/chat_list.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include "json/utf8.h"
#include "text.h"

namespace corvella::agent {

namespace {

constexpr std::string_view list_select =
    "SELECT id, title, deck, deck_title, deck_tag, updated FROM chats";
constexpr std::string_view list_filter =
    " WHERE id IN (SELECT id FROM search WHERE search MATCH ?1) OR title LIKE ?2 ESCAPE '\\' ";
constexpr std::string_view list_order = "ORDER BY updated DESC, id DESC";

// The words of a search: runs of text between Unicode white space.
std::vector<std::string_view> search_words(std::string_view search) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  std::size_t word_start = std::string_view::npos;
  while (at < search.size()) {
    const std::size_t start = at;
    const char32_t c = json::utf8::next_code_point(search, at);
    if (json::utf8::is_white_space(c)) {
      if (word_start != std::string_view::npos)
        words.push_back(search.substr(word_start, start - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = start;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(search.substr(word_start));
  return words;
}

sqlite::Result<ChatRow> read_row(const sqlite::Statement& statement) {
  ChatRow row;
  std::string* texts[] = {&row.id, &row.title, &row.deck, &row.deck_title, &row.deck_tag};
  for (int column = 0; column < 5; ++column) {
    auto text = statement.column_text(column);
    if (!text) return std::unexpected(std::move(text.error()));
    *texts[column] = std::move(*text);
  }
  auto updated = statement.column_int64(5);
  if (!updated) return std::unexpected(std::move(updated.error()));
  row.updated = *updated;
  return row;
}

sqlite::Result<std::vector<ChatRow>> query_chats(sqlite::Connection& db, std::string_view search) {
  const std::string expression = fts_match_query(search);
  std::string sql(list_select);
  if (expression.empty()) {
    sql += ' ';
  } else {
    sql += list_filter;
  }
  sql += list_order;
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (!expression.empty()) {
    if (auto bound = statement->bind_text(1, expression); !bound) {
      return std::unexpected(std::move(bound.error()));
    }
    if (auto bound = statement->bind_text(2, title_like_pattern(search)); !bound) {
      return std::unexpected(std::move(bound.error()));
    }
  }
  std::vector<ChatRow> rows;
  for (;;) {
    auto stepped = statement->step();
    if (!stepped) return std::unexpected(std::move(stepped.error()));
    if (!*stepped) return rows;
    auto row = read_row(*statement);
    if (!row) return std::unexpected(std::move(row.error()));
    rows.push_back(std::move(*row));
  }
}

// The chats kept beside chats.db that this store waits to move in are listed as the move-in
// will list them: a chat chats.db lists already with its later time, one it doesn't as its kept
// row says, none deleted since. A kept file that can't be read adds nothing.
void add_kept_chats(ChatStore::Locked& locked, ChatStore& store, std::string_view search,
                    std::vector<ChatRow>& rows) {
  const std::vector<std::filesystem::path> files = locked.waiting_kept_files();
  if (files.empty()) return;
  const auto deleted = deleted_chat_ids(locked.connection());
  bool added = false;
  for (const std::filesystem::path& file : files) {
    auto db = sqlite::Connection::open(file);
    if (!db) continue;
    (void)db->set_busy_timeout(std::chrono::milliseconds(50));
    auto kept = query_chats(*db, search);
    if (!kept) continue;
    for (ChatRow& row : *kept) {
      if (store.chat_deleted(row.id) || (deleted && deleted->contains(row.id))) continue;
      // Renamed while it waits: listed under its new name.
      if (std::optional<std::string> renamed = locked.waiting_rename(row.id))
        row.title = std::move(*renamed);
      auto listed = std::ranges::find(rows, row.id, &ChatRow::id);
      if (listed == rows.end()) {
        rows.push_back(std::move(row));
      } else {
        listed->updated = std::max(listed->updated, row.updated);
      }
      added = true;
    }
  }
  if (!added) return;
  std::ranges::sort(rows, [](const ChatRow& a, const ChatRow& b) {
    return a.updated != b.updated ? a.updated > b.updated : a.id > b.id;
  });
}

}  // namespace

std::string fts_match_query(std::string_view search) {
  std::string expression;
  for (const std::string_view word : search_words(search)) {
    // Without its double quotes no character of the word can end the phrase it is written in;
    // a NUL would end the expression's text itself, failing the whole listing.
    std::string bare;
    for (const char c : word) {
      if (c != '"' && c != '\0') bare += c;
    }
    if (bare.empty()) continue;
    if (!expression.empty()) expression += ' ';
    expression += '"';
    expression += bare;
    expression += "\"*";
  }
  return expression;
}

std::string title_like_pattern(std::string_view search) {
  std::string pattern = "%";
  for (const char c : detail::trim_white_space(search)) {
    if (c == '\\' || c == '%' || c == '_') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

std::expected<std::vector<ChatRow>, std::string> list_chats(ChatStore& store,
                                                            std::string_view search) {
  // The row of a chat just started is written on the store's writer: the list waits for it
  // (briefly: only another program's lock keeps it longer, which the read would meet too).
  (void)store.wait_for_rows(chat_row_read_wait);
  auto locked = store.lock();
  // What another copy of the program kept beside chats.db since this store opened it is listed
  // too: moved in now, or read from its file while it waits.
  locked.take_in_kept_since();
  auto rows = query_chats(locked.connection(), search);
  // A damaged file is set aside and a new one made: its list is the new file's.
  if (!rows && store.replace_if_damaged(locked, rows.error(), ""))
    rows = query_chats(locked.connection(), search);
  if (!rows) return std::unexpected("the chats couldn't be listed: " + rows.error().message);
  add_kept_chats(locked, store, search, *rows);
  return std::move(*rows);
}

}  // namespace corvella::agent
