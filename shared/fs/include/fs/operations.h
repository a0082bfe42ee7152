// The file helper's operations: one decoded request carried out inside the workspace root.
#pragma once

#include <string_view>

#include "fs/protocol.h"

namespace fs {

// Carries out `request` under `root` (normalised at start-up); the result value as JSON text,
// or the failure. Files it creates are 0600, folders 0700.
Outcome handle_request(std::string_view root, const Request& request);

// Removes the temporary files (".NAME.PID-N.tmp") that helpers no longer running left in the
// workspace: a file a running helper writes is locked by it and stays. The helper does so at its
// start.
void remove_left_temporaries(std::string_view root);

// The helper's loop over two descriptors: reads request lines from `in` until its end and
// writes one reply line each to `out`; fatal texts go to `err`. Returns the exit code: 0 at the
// end of input, 1 after a fatal read or write failure, 2 without a workspace argument.
int fs_server_main(int argc, const char* const* argv, int in, int out, int err);

// The longest request line served; a longer one is answered and skipped to its line feed.
inline constexpr std::size_t max_line_bytes = std::size_t{64} << 20;

}  // namespace fs
