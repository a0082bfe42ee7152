// Fuzz entry for the ignore-pattern parser: any bytes, read as an ignore file and as a glob,
// either compile or are refused with a text; the rules then decide a few paths without failing,
// and a glob that compiled compiles again to a pattern that decides the same way.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "walk/pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  walk::IgnoreRules rules;
  rules.add_file(text);
  const std::string_view newline_free = text.substr(0, text.find('\n'));
  const std::string_view paths[] = {"a", "a/b.txt", ".git/x", "src/deep/er/file.md", newline_free};
  for (std::string_view path : paths) {
    (void)rules.decide(path, false);
    (void)rules.decide(path, true);
  }
  auto glob = walk::compile_glob(text);
  if (!glob) {
    if (glob.error().empty()) std::abort();
    return 0;
  }
  auto again = walk::compile_glob(text);
  if (!again) std::abort();
  for (std::string_view path : paths)
    if (glob->matches(path, false) != again->matches(path, false)) std::abort();
  return 0;
}
