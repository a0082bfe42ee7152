// Reading the hook-target table: records, their "contains" lists and byte patterns.
#include <fmt/format.h>

#include "hook_targets/table.h"

namespace corvella::hooks {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string not_a_pattern(const json::Value& value) {
  return fmt::format("not a pattern: {}", json::write(value));
}

}  // namespace

std::string_view register_name(ArgumentRegister reg) {
  switch (reg) {
    case ArgumentRegister::rcx:
      return "RCX";
    case ArgumentRegister::rdx:
      return "RDX";
    case ArgumentRegister::r8:
      return "R8";
    case ArgumentRegister::r9:
      return "R9";
  }
  return "RCX";
}

std::expected<json::Value, std::string> parse_hook_table(std::string_view text) {
  auto table = json::parse(text);
  if (!table) return std::unexpected(fmt::format("signatures.json: {}", table.error().text()));
  return std::move(*table);
}

std::expected<BytePattern, std::string> parse_pattern(const json::Value& value) {
  if (!value.is_string()) return std::unexpected(not_a_pattern(value));
  const auto& text = value.get_ref<const std::string&>();
  std::string digits;
  for (char c : text) {
    if (!is_blank(c)) digits.push_back(c);
  }
  if (digits.size() % 2 != 0) return std::unexpected(not_a_pattern(value));
  BytePattern pattern;
  bool any_known = false;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    char high = digits[i], low = digits[i + 1];
    if (high == '?' && low == '?') {
      pattern.bytes.push_back({false, 0});
      continue;
    }
    int h = hex_digit(high), l = hex_digit(low);
    if (h < 0 || l < 0) return std::unexpected(not_a_pattern(value));
    pattern.bytes.push_back({true, static_cast<std::uint8_t>(h * 16 + l)});
    any_known = true;
  }
  if (!any_known) return std::unexpected(not_a_pattern(value));
  return pattern;
}

std::expected<std::vector<BytePattern>, std::string> parse_contains_item(const json::Value& value) {
  std::vector<BytePattern> alternatives;
  if (!value.is_array()) {
    auto pattern = parse_pattern(value);
    if (!pattern) return std::unexpected(pattern.error());
    alternatives.push_back(std::move(*pattern));
    return alternatives;
  }
  for (const auto& element : value) {
    auto pattern = parse_pattern(element);
    if (!pattern) return std::unexpected(pattern.error());
    alternatives.push_back(std::move(*pattern));
  }
  return alternatives;
}

std::expected<HookTarget, TargetProblem> parse_hook_target(const json::Value& table,
                                                           std::string_view library,
                                                           std::string_view function) {
  auto problem = [](std::string text) {
    return std::unexpected(TargetProblem{false, std::move(text)});
  };
  if (!table.is_object()) return std::unexpected(TargetProblem{true, {}});
  auto library_at = table.find(library);
  if (library_at == table.end() || !library_at->is_object()) {
    return std::unexpected(TargetProblem{true, {}});
  }
  auto record_at = library_at->find(function);
  if (record_at == library_at->end() || !record_at->is_object()) {
    return std::unexpected(TargetProblem{true, {}});
  }
  const json::Value& record = *record_at;

  HookTarget target;
  auto contains = record.find("contains");
  if (contains == record.end() || !contains->is_array() || contains->empty()) {
    return problem("no contains");
  }
  for (const auto& requirement : *contains) {
    auto alternatives = parse_contains_item(requirement);
    if (!alternatives) return problem(alternatives.error());
    target.contains.push_back(std::move(*alternatives));
  }

  if (auto stores = record.find("stores_through"); stores != record.end() && stores->is_string()) {
    const auto& name = stores->get_ref<const std::string&>();
    if (name == "rcx") {
      target.stores_through = ArgumentRegister::rcx;
    } else if (name == "rdx") {
      target.stores_through = ArgumentRegister::rdx;
    } else if (name == "r8") {
      target.stores_through = ArgumentRegister::r8;
    } else if (name == "r9") {
      target.stores_through = ArgumentRegister::r9;
    } else {
      return problem(fmt::format("stores_through: {} isn't an argument register", name));
    }
  }

  if (auto ordinal = record.find("ordinal"); ordinal != record.end()) {
    if (ordinal->is_number_unsigned()) {
      target.ordinal = static_cast<std::uint32_t>(ordinal->get<std::uint64_t>());
    } else if (ordinal->is_number_integer() && ordinal->get<std::int64_t>() >= 0) {
      target.ordinal = static_cast<std::uint32_t>(ordinal->get<std::int64_t>());
    }
  }

  if (auto is_virtual = record.find("virtual"); is_virtual != record.end()) {
    if (is_virtual->is_boolean()) target.is_virtual = is_virtual->get<bool>();
  }
  return target;
}

std::string hex_bytes(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 15]);
  }
  return text;
}

}  // namespace corvella::hooks
