// The hook-target table and the remembered finds.
//
// The table (`signatures.json`, compiled in) says for each hooked function of the presentation
// program's libraries how to recognise its machine code: byte patterns it must contain, the
// export ordinal it had, the argument register it stores through first, and whether it is a
// virtual method. `office-hooks.json` in LOCALAPPDATA/Corvella remembers where each function was
// found in each build of each library, so a later run confirms it with a byte comparison.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace corvella::hooks {

// One byte of a pattern: known, or any byte ("??", value meaningless).
struct PatternByte {
  bool known = false;
  std::uint8_t value = 0;
  bool operator==(const PatternByte&) const = default;
};

// A run of consecutive bytes, some of them any byte; at least one is known.
struct BytePattern {
  std::vector<PatternByte> bytes;
  bool operator==(const BytePattern&) const = default;
};

// The x64 argument registers in their order of the calling convention.
enum class ArgumentRegister { rcx, rdx, r8, r9 };

// "RCX", "RDX", "R8", "R9".
std::string_view register_name(ArgumentRegister reg);

struct HookTarget {
  // Every entry must be found; an entry is found when any of its alternatives is. An entry without
  // alternatives can never be found.
  std::vector<std::vector<BytePattern>> contains;
  std::optional<std::uint32_t> ordinal;
  std::optional<ArgumentRegister> stores_through;
  bool is_virtual = false;
};

// The text of the compiled-in table.
std::string_view embedded_hook_table();

// The table document, or "signatures.json: {}" with the reader's message.
std::expected<json::Value, std::string> parse_hook_table(std::string_view text);

// What parse_hook_target answers besides a record: the library or the function is not in the
// table, or a problem text of the record ("no contains", "not a pattern: {}",
// "stores_through: {} isn't an argument register").
struct TargetProblem {
  bool not_found = false;
  std::string text;  // empty when not_found
  bool operator==(const TargetProblem&) const = default;
};

std::expected<HookTarget, TargetProblem> parse_hook_target(const json::Value& table,
                                                           std::string_view library,
                                                           std::string_view function);
// One entry of "contains": a string is one pattern, an array one alternative per element.
std::expected<std::vector<BytePattern>, std::string> parse_contains_item(const json::Value& value);
// One pattern string, or "not a pattern: {}" with the value's compact JSON text.
std::expected<BytePattern, std::string> parse_pattern(const json::Value& value);

// LOCALAPPDATA/Corvella/office-hooks.json, or none when LOCALAPPDATA is unset or empty.
std::optional<std::filesystem::path> remembered_hooks_path();
// The largest remembered file read: a few libraries' builds of seven functions take a few
// kilobytes, so a larger file is damaged and counts as empty (the next find starts it afresh).
inline constexpr std::uintmax_t remembered_hooks_limit = 256 * 1024;
// The whole remembered file; empty when there is no path, it cannot be read or it is larger
// than the limit.
std::string read_remembered_hooks();

// Records a find in the remembered file: under the process's lock of the file and the file
// lock beside it, re-reads the file (anything but a JSON object, or a file above the limit,
// counts as empty), sets library / key / function to {"rva", "bytes"}, drops the library's other
// builds (only the loaded one is on the machine), writes office-hooks.json.new (0600, in a 0700
// folder made when missing) and renames it over the file. Every failure is silent.
void remember_hook_find(std::string_view library, std::string_view key, std::string_view function,
                        std::uint32_t rva, std::string_view bytes_hex);

// Two lower-case hexadecimal digits a byte.
std::string hex_bytes(std::string_view bytes);

}  // namespace corvella::hooks
