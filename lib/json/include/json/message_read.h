// How a message of another program is read: a JSON-RPC line of a peer (an editor, an MCP server,
// an agent program), an MCP server's answer over HTTP, a child program's event line.
#pragma once

#include <string>
#include <string_view>

#include "json/json.h"
#include "json/utf8.h"

namespace json {

// A lone surrogate escape, which a program that cuts its texts by UTF-16 units writes, reads as
// U+FFFD, as a model's streamed reply does: the message is still read and answered rather than
// left unread.
constexpr ReadOptions message_read_options(Duplicates duplicates = Duplicates::keep_last) {
  return {.duplicates = duplicates, .lone_surrogates_as_replacement = true};
}

// Reads a message of another program with those options; its ill-formed UTF-8 (a raw byte of
// another encoding) reads as U+FFFD, each ill-formed part as one, as the event stream's decoder
// reads it, so that a message reads alike on every road it comes by.
inline Result<Value> parse_message(std::string_view text,
                                   Duplicates duplicates = Duplicates::keep_last) {
  if (utf8::is_valid(text)) return parse(text, message_read_options(duplicates));
  std::string well_formed;
  utf8::append_lossy(well_formed, text);
  return parse(well_formed, message_read_options(duplicates));
}

}  // namespace json
