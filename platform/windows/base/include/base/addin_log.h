// The add-in's one log: `addin.log` in the folder `Corvella` of the local application-data folder.
//
// Every part of the add-in appends its events here through `write_addin_log`, which never fails
// towards its caller, so it can be used on failure paths and from the fault hook alike. Each
// record is "[" + seconds since 1970 + "] " + text + LF, written with one open, one append and one
// close, so a record is on disk as soon as the call returns.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace corvella::windows {

// The most of a text one record keeps: a longer text is cut there (at a character's start) and
// ends " [cut: N more bytes]".
inline constexpr std::size_t addin_log_line_bytes = 8192;

// Appends one record. Nothing is written when LOCALAPPDATA is unset; every failure is swallowed.
void write_addin_log(std::string_view text) noexcept;

// The same with the clock reading given, so a test can write at any time (before 1970 too).
void write_addin_log_at(std::string_view text, std::chrono::system_clock::time_point now) noexcept;

}  // namespace corvella::windows
