// Python literals of sample arguments, the call code, and the title-only layout rule.
#include "agent/library/call_code.h"

#include "json/json.h"

#include <charconv>
#include <cmath>

namespace corvella::agent {

namespace {

// A JSON string literal is also a Python one: the same escapes, and invalid UTF-8 replaced, which
// a Python source could not hold either.
void append_python_string(std::string& out, std::string_view text) {
  // The escaping and the surrounding quotes come from the JSON writer, so the callers add neither.
  json::write_string(out, text);
}

// The shortest digits that read back as `value` (not negative, finite), laid out positionally
// for decimal exponents -5 to 15 and in scientific form otherwise.
void append_python_double(std::string& out, double value) {
  // The sign bit is tested instead of `value < 0` so that negative zero keeps its sign and comes
  // out as "-0.0".
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  // Zero has no leading significant digit to lay out, so it is answered before the digit work
  // below.
  if (value == 0) {
    out += "0.0";
    return;
  }
  char buffer[64];
  // Without a precision argument `to_chars` gives the fewest digits that still read back as the
  // same double, so 1234.5 becomes "1.2345e+03".
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, written.ptr - buffer);
  const auto e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits += c;
  // At least one digit must stay, because the scientific form below reads `digits[0]`.
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();
  int exponent = 0;
  // `from_chars` accepts a minus sign but no plus sign, so a '+' after the 'e' is stepped over:
  // "e+03" is read from "03", "e-02" from "-02".
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  if (exponent >= -5 && exponent <= 15) {
    // The point stands before the first digit here: 0.05 has digits "5" and exponent -2, so one
    // zero goes between "0." and "5".
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      // An exponent of n puts n + 1 digits before the point. For 1234.5 that is 4 of the digits
      // "12345", and for 100.0 the single digit "1" is padded with two zeros. The ".0" added there
      // keeps the value a Python float rather than an int.
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, whole);
        out += '.';
        out += digits.substr(whole);
      }
    }
    return;
  }
  // Scientific form keeps one digit before the point and writes the exponent without padding:
  // 1.5e-7 gives "1.5e-7".
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += exponent < 0 ? "e-" : "e+";
  out += std::to_string(exponent < 0 ? -exponent : exponent);
}

// Appends to one shared string and calls itself for list elements and dict values, so nesting in
// the text follows nesting in the value.
void append_python_literal(std::string& out, const json::Value& value) {
  switch (value.type()) {
    case json::Value::value_t::null:
      out += "None";
      break;
    case json::Value::value_t::boolean:
      out += value.get<bool>() ? "True" : "False";
      break;
    // Unsigned and signed integers are read apart because an unsigned value above the signed
    // 64-bit maximum would not fit the other type.
    case json::Value::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      break;
    case json::Value::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      break;
    case json::Value::value_t::number_float: {
      const double number = value.get<double>();
      if (std::isfinite(number))
        append_python_double(out, number);
      else
        out += "None";  // JSON has no such numbers; a value built in code may
      break;
    }
    case json::Value::value_t::string:
      append_python_string(out, value.get_ref<const std::string&>());
      break;
    case json::Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const json::Value& element : value) {
        if (!first) out += ", ";
        first = false;
        append_python_literal(out, element);
      }
      out += ']';
      break;
    }
    case json::Value::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, element] : value.items()) {
        if (!first) out += ", ";
        first = false;
        append_python_string(out, key);
        out += ": ";
        append_python_literal(out, element);
      }
      out += '}';
      break;
    }
    default:
      out += "None";
      break;  // binary values never come from JSON text
  }
}

}  // namespace

std::string python_literal(const json::Value& value) {
  std::string out;
  append_python_literal(out, value);
  return out;
}

// Each member of `inputs` becomes a keyword argument and the look's `kind` comes last, as in
// `name(items=[...], kind="...")`. Component and argument names are written as they stand, so they
// must be valid Python identifiers; only values pass through the literal writer. Inputs that are
// not an object add no arguments.
std::string component_call_code(const LibraryComponent& component, const LibraryLook& look,
                                const LibrarySize& size) {
  std::string arguments;
  const auto add = [&](std::string_view name, const json::Value& value) {
    if (!arguments.empty()) arguments += ", ";
    arguments += name;
    arguments += '=';
    append_python_literal(arguments, value);
  };
  if (size.inputs.is_object())
    for (const auto& [name, value] : size.inputs.items())
      add(name, value);
  if (look.kind) add("kind", json::Value(*look.kind));
  return "from components import " + component.name + "\n" + component.name + "(" + arguments +
         ")\n";
}

// Comparing the lengths first keeps `layout.name[i]` within the name and rules out longer names:
// "Title Only" matches, "Title Only 2" does not. The layout type is compared with its case intact.
bool matches_title_only_layout(const templates::Layout& layout) {
  constexpr std::string_view title_only = "title only";
  bool named = layout.name.size() == title_only.size();
  for (std::size_t i = 0; named && i < title_only.size(); ++i) {
    char c = layout.name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    named = c == title_only[i];
  }
  return named || layout.kind == "titleOnly";
}

}  // namespace corvella::agent
