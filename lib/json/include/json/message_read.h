// How a message of another program is read: a JSON-RPC line of a peer (an editor, an MCP server,
// an agent program), an MCP server's answer over HTTP, a child program's event line.
#pragma once

#include "json/json.h"

namespace json {

// A lone surrogate escape, which a program that cuts its texts by UTF-16 units writes, reads as
// U+FFFD, as a model's streamed reply does: the message is still read and answered rather than
// left unread.
constexpr ReadOptions message_read_options(Duplicates duplicates = Duplicates::keep_last) {
  return {.duplicates = duplicates, .lone_surrogates_as_replacement = true};
}

}  // namespace json
