// Python literals (each read back by Python's own literal reader), the call code of the shipped
// samples, and the title-only layout rule.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent/library/call_code.h"

namespace corvella::agent {
namespace {

// Runs `script` with the system's Python 3 and returns what it printed.
std::string run_python(const std::string& script) {
  // mkdtemp writes the unique suffix over the six X characters in place, so the template has to be
  // a writable array, and each run gets a directory of its own.
  char dir_template[] = "/tmp/library-literals-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (!dir) return "mkdtemp failed";
  const std::filesystem::path file = std::filesystem::path(dir) / "check.py";
  // The stream is a temporary that is flushed and closed at the end of this statement, so the
  // script is complete on disk before the interpreter opens it.
  std::ofstream(file, std::ios::binary) << script;
  // Standard error is folded into the output, so a Python traceback reaches the caller's
  // comparison and shows up in the failed expectation.
  const std::string command = std::string(CORVELLA_PYTHON3) + " " + file.string() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  // A count of zero, at the end of the output or on a read error, ends the loop; appending by
  // length keeps a short last block exact.
  while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
    out.append(buffer, n);
  pclose(pipe);
  std::filesystem::remove_all(dir);
  return out;
}

// A Python bytes literal of `text`, so that the checking script holds it byte for byte.
std::string bytes_literal(std::string_view text) {
  std::string out = "b'";
  // The bytes must be unsigned: a negative char would widen to a negative int and print as
  // ffffffe2 instead of e2.
  for (unsigned char c : text) {
    // Four characters and the terminator, as in \xe2, fill this exactly.
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", c);
    out += escape;
  }
  return out + "'";
}

// Each value is checked twice: its literal against the expected spelling, then in Python, where
// the literal and the value's JSON text must read back as the same thing. The cases gather in one
// script, so the interpreter starts once.
TEST(LibraryCallCode, LiteralsOfTheEdgeValues) {
  // Whole floats keep their ".0", so they stay floats in Python. The switch to an exponent is
  // pinned from both sides at the small end: 0.00001 is written out, 0.000001 becomes 1e-6.
  const std::pair<json::Value, std::string_view> cases[] = {
      {json::Value::parse("2"), "2"},
      {json::Value::parse("-3"), "-3"},
      {json::Value::parse("2.0"), "2.0"},
      {json::Value::parse("0.82"), "0.82"},
      {json::Value::parse("1e16"), "1e+16"},
      {json::Value::parse("1.5e16"), "1.5e+16"},
      {json::Value::parse("0.000001"), "1e-6"},
      {json::Value::parse("1.25e-7"), "1.25e-7"},
      {json::Value::parse("0.00001"), "0.00001"},
      {json::Value::parse("100.0"), "100.0"},
      {json::Value::parse("123456789012345.6"), "123456789012345.6"},
      {json::Value::parse("-0.0"), "-0.0"},
      {json::Value::parse("0.0"), "0.0"},
      {json::Value::parse("-0.5"), "-0.5"},
      {json::Value::parse("null"), "None"},
      {json::Value::parse("[true,false]"), "[True, False]"},
      {json::Value::parse("[]"), "[]"},
      {json::Value::parse("{}"), "{}"},
      {json::Value::parse(R"("say \"hi\"")"), R"("say \"hi\"")"},
      {json::Value::parse(R"("a\nb\\c/d")"), R"("a\nb\\c/d")"},
      {json::Value::parse(R"("\u0001\u001f\b\f\r\t")"), R"("\u0001\u001f\b\f\r\t")"},
      {json::Value::parse(R"("€XX.Xm")"), R"("€XX.Xm")"},
      {json::Value::parse(R"([{"title":"Title 1"},{"title":"Title 2"}])"),
       R"([{"title": "Title 1"}, {"title": "Title 2"}])"},
      {json::Value::parse(R"([["Group 1",3],["Group 2",2]])"),
       R"([["Group 1", 3], ["Group 2", 2]])"},
      {json::Value::parse(R"({"b":1,"a":2})"), R"({"b": 1, "a": 2})"},
      {json::Value::parse("18446744073709551615"), "18446744073709551615"},
      {json::Value::parse("-9223372036854775808"), "-9223372036854775808"},
  };
  std::string script = "import ast, json, math\nfailed = 0\n";
  for (const auto& [value, literal] : cases) {
    EXPECT_EQ(python_literal(value), literal) << value.dump();
    // The literal travels as escaped bytes, so its own quotes, backslashes and non-ASCII
    // characters can't be changed by the syntax of the script around it.
    script += "v = ast.literal_eval(" + bytes_literal(python_literal(value)) + ".decode())\n";
    script += "w = json.loads(" + bytes_literal(value.dump()) + ".decode())\n";
    // Comparing with == would miss differences, since Python holds 2 == 2.0, True == 1 and 0.0 ==
    // -0.0 and ignores the order of dict keys; repr tells all of these apart.
    script += "if repr(v) != repr(w): print('differs:', repr(v), repr(w)); failed += 1\n";
  }
  script += "print('failed', failed)\n";
  EXPECT_EQ(run_python(script), "failed 0\n");
}

TEST(LibraryCallCode, DoublesReadBackExactly) {
  std::string script = "import ast\nfailed = 0\n";
  // Among these are the smallest subnormal and the largest finite double, and values just below
  // 1e16 and 1e-5, near where the notation changes.
  const double values[] = {0.1,
                           1.0 / 3,
                           2.0 / 3 * 1e15,
                           1e15,
                           9.999999999999999e15,
                           1e-5,
                           9.99e-6,
                           5e-324,
                           1.7976931348623157e308,
                           0.27,
                           12.5,
                           4.2e21};
  for (double value : values) {
    const std::string literal = python_literal(json::Value(value));
    script += "x = ast.literal_eval(" + bytes_literal(literal) + ".decode())\n";
    // The expected value goes over in hexadecimal, 12.5 as 0x1.9p+3 for example, which is exact,
    // so no decimal rounding can hide a lost bit.
    script += "if x != float.fromhex('" +
              [&] {
                char hex[64];
                std::snprintf(hex, sizeof hex, "%a", value);
                return std::string(hex);
              }() +
              "'): print('differs:', repr(x), " + bytes_literal(literal) + "); failed += 1\n";
  }
  script += "print('failed', failed)\n";
  EXPECT_EQ(run_python(script), "failed 0\n");
}

TEST(LibraryCallCode, EverySampleOfTheCatalogueIsPythonItReadsBack) {
  std::string script = "import ast\nfailed = 0\n";
  std::size_t samples = 0;
  for (const LibraryComponent& component : library_components())
    for (const LibraryLook& look : component.looks)
      for (const LibrarySize& size : look.sizes) {
        const std::string code = component_call_code(component, look, size);
        // A failed assertion leaves the test at once, so the script runs only when the text of
        // every sample has the right frame.
        ASSERT_TRUE(code.starts_with("from components import " + component.name + "\n" +
                                     component.name + "("));
        ASSERT_TRUE(code.ends_with(")\n"));
        script += "tree = ast.parse(" + bytes_literal(code) + ".decode())\n";
        // The first statement of the body is the import and the second the call expression, whose
        // value is the call node.
        script += "call = tree.body[1].value\n";
        // literal_eval raises on anything but a literal, so an argument that is a name or a call
        // ends the script with a traceback before its last line.
        script += "[ast.literal_eval(k.value) for k in call.keywords]\n";
        ++samples;
      }
  script += "print('read', " + std::to_string(samples) + ")\n";
  // The number is counted on the C++ side; printing it shows that the script got through every
  // sample. It has to change whenever the catalogue gains or loses a size.
  EXPECT_EQ(run_python(script), "read 249\n");

  const auto& components = library_components();
  const LibraryComponent& agenda = components.front();
  EXPECT_EQ(
      component_call_code(agenda, agenda.looks[0], agenda.looks[0].sizes[0]),
      "from components import agenda\n"
      R"(agenda(items=[{"title": "Title 1"}, {"title": "Title 2"}, {"title": "Title 3"}, {"title": "Title 4"}]))"
      "\n");
  // Components and looks are picked by position here, so reordering the catalogue breaks these
  // expectations even if the generated code is right.
  const LibraryComponent& columns = components[2];
  const LibraryLook& cards = columns.looks[1];
  EXPECT_TRUE(component_call_code(columns, cards, cards.sizes[0])
                  .ends_with(", emphasis=1, kind=\"cards\")\n"));
}

// Either the name or the kind is enough: "Title" matches through "titleOnly", and "title only"
// matches despite the kind "obj". The name is compared without regard to case, the kind with it,
// and a no-break space does not count as the space in the name.
TEST(LibraryCallCode, TitleOnlyLayout) {
  struct Case {
    std::string name;
    std::optional<std::string> kind;
    bool matches;
  };
  const Case cases[] = {
      {"Title Only", std::nullopt, true}, {"TITLE ONLY", std::nullopt, true},
      {"title only", "obj", true},        {"Title Only 2", std::nullopt, false},
      {"Title", std::nullopt, false},     {"Title", "titleOnly", true},
      {"Heading", "titleonly", false},    {"Title\xc2\xa0Only", std::nullopt, false},
  };
  for (const Case& c : cases) {
    templates::Layout layout;
    layout.name = c.name;
    layout.kind = c.kind;
    EXPECT_EQ(matches_title_only_layout(layout), c.matches) << c.name;
  }
}

}  // namespace
}  // namespace corvella::agent
