// The file helper's operations: one decoded request carried out inside the workspace root.
#pragma once

#include <string_view>

#include "fs/protocol.h"

namespace fs {

// Carries out `request` under `root` (normalised at start-up); the result value as JSON text,
// or the failure. Files it creates are 0600, folders 0700.
Outcome handle_request(std::string_view root, const Request& request);

// The extended attribute a write's temporary file carries while it is one: the file's own name.
inline constexpr std::string_view temporary_mark = "user.corvella.fs_temporary";

// Removes the temporary files (".NAME.PID-N-TAG.tmp" with the helper's mark) that helpers no
// longer running left in the workspace: a file a running helper writes is locked by it and stays,
// and a file without the mark under its own name is never touched, whatever its name. The helper
// does so beside its first requests.
void remove_left_temporaries(std::string_view root);

// The helper's loop over two descriptors: reads request lines from `in` until its end and
// writes one reply line each to `out`; fatal texts go to `err`. Returns the exit code: 0 at the
// end of input, 1 after a fatal read or write failure, 2 without a workspace argument.
int fs_server_main(int argc, const char* const* argv, int in, int out, int err);

// The longest request line served; a longer one is answered and skipped to its line feed.
inline constexpr std::size_t max_line_bytes = std::size_t{64} << 20;

}  // namespace fs
