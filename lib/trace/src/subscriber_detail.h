// What span.cpp needs to know of the thread's scoped subscriber.
#pragma once

namespace trace::detail {

inline constexpr int no_scoped_level = -2;
// The scoped subscriber's maximum level on this thread, or `no_scoped_level`.
int scoped_max_level();

}  // namespace trace::detail
