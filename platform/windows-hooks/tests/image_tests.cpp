// The scanner over built images: header checks, reads at the edges, patterns, chained unwind
// data, ordinals, the first store through a register and pointer counts.
#include <gtest/gtest.h>

#include <regex>

#include "hook_targets/image.h"
#include "loaded_library.h"

namespace {

using namespace corvella::hooks;
using corvella::hooks::testing::Bytes;
using corvella::hooks::testing::PeBuilder;
using hook_tests::LoadedLibrary;

HookTarget target_of(std::string_view record) {
  json::Value table = json::Value::object();
  table["x.dll"]["F"] = json::parse(record).value();
  return parse_hook_target(table, "x.dll", "F").value();
}

BytePattern pattern_of(std::string_view text) {
  return parse_pattern(json::Value(std::string(text))).value();
}

// Timings vary; the texts are compared with every number of milliseconds as "N".
std::string without_times(const std::string& text) {
  std::string out = text;
  static const std::regex ms_part(R"(\(ms: [^)]*\))");
  std::smatch found;
  if (std::regex_search(out, found, ms_part)) {
    std::string times = found.str();
    times = std::regex_replace(times, std::regex(R"( [0-9]+(?=[,)]))"), " N");
    out = found.prefix().str() + times + found.suffix().str();
  }
  return out;
}

TEST(ImageHeaders, EachCheckFailsWithItsText) {
  struct Case {
    const char* name;
    void (*spoil)(PeBuilder&, Bytes&);
    const char* expected;
  };
  const Case cases[] = {
      {"e_lfanew 937", [](PeBuilder& b, Bytes&) { b.header().e_lfanew = 937; }, "not a PE image"},
      {"headers 0x3ff", [](PeBuilder& b, Bytes&) { b.header().size_of_headers = 0x3FF; },
       "not a PE image"},
      {"no MZ", [](PeBuilder&, Bytes& f) { f[1] = 'X'; }, "not a PE image"},
      {"no PE", [](PeBuilder&, Bytes& f) { f[0x82] = 1; }, "not a PE image"},
      {"32-bit", [](PeBuilder& b, Bytes&) { b.header().machine = 0x14c; },
       "not an x64 image (machine 0x14c)"},
      {"PE32", [](PeBuilder& b, Bytes&) { b.header().magic = 0x10B; }, "not a PE32+ image"},
      {"section headers past SizeOfHeaders",
       [](PeBuilder& b, Bytes&) { b.header().extra_sections = 11; }, "a section header cut off"},
  };
  for (const auto& c : cases) {
    PeBuilder builder;
    builder.add_function({0xc3});
    Bytes none(0x1000);  // the file spoils fall on this before the build
    c.spoil(builder, none);
    Bytes file = builder.build();
    c.spoil(builder, file);
    LoadedLibrary library(u"headers.dll", file, LoadedLibrary::as_it_stands);
    auto image = parse_loaded_image(library.base());
    ASSERT_FALSE(image) << c.name;
    EXPECT_EQ(image.error(), c.expected) << c.name;
  }
}

TEST(ImageHeaders, MemoryShorterThanTheHeadersIsNoImage) {
  PeBuilder builder;
  builder.add_function({0xc3});
  Bytes file = builder.build();
  // Only 200 bytes of the headers are there: every read stays inside them.
  Bytes head(file.begin(), file.begin() + 200);
  HMODULE module = desktop::register_module_memory(u"short.dll", head.data(), head.size());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(parse_loaded_image(reinterpret_cast<std::uintptr_t>(module)).error(), "not a PE image");
  desktop::unregister_module(module);
}

TEST(ImageHeaders, TooFewDataDirectoriesLeaveNoPdata) {
  PeBuilder builder;
  builder.add_function({0x0f, 0xb7, 0x41, 0x10, 0xc3});
  builder.header().number_of_rva_and_sizes = 2;
  LoadedLibrary library(u"dirs.dll", builder.build());
  LoadedImage image = library.image();
  EXPECT_EQ(image.exceptions.size, 0u);
  EXPECT_EQ(scan_pe_image(target_of(R"({"contains": ["0fb74110"]})"), image).error(), "no .pdata");
}

TEST(ImageReads, StopAtTheEdgesOfTheHeaderAreaAndSections) {
  PeBuilder builder;
  std::uint32_t code = builder.add_function({0x90, 0x90, 0x90, 0xc3});
  builder.header().time_date_stamp = 0x5F3A2B1C;
  LoadedLibrary library(u"edges.dll", builder.build());
  LoadedImage image = library.image();
  EXPECT_EQ(image.key.substr(0, 8), "5F3A2B1C");
  EXPECT_EQ(image.key, fmt::format("5F3A2B1C{:X}", image.image_size));
  EXPECT_EQ(image_bytes_at(image, image.header_size - 4, 16).size(), 4u);
  EXPECT_EQ(image_bytes_at(image, 0x1008, 4).size(), 0u);  // between .data and .text
  EXPECT_EQ(image_bytes_at(image, code + 3, 16).size(), 1u);
  EXPECT_EQ(image_bytes_at(image, image.image_size + 10, 1).size(), 0u);
}

TEST(ImageReads, VirtualSizeClampedToTheImage) {
  PeBuilder builder;
  builder.add_function({0xc3});
  builder.header().code_virtual_size_extra = 0x7FFF0000;
  LoadedLibrary library(u"clamped.dll", builder.build());
  LoadedImage image = library.image();
  const ImageSection& code = image.sections[1];
  EXPECT_LE(std::size_t(code.rva) + code.size, image.image_size);
  auto tail = image_bytes_at(image, code.rva, 0x7FFF0000);
  EXPECT_EQ(tail.size(), image.image_size - code.rva);
  // Reading all of it touches only mapped memory.
  std::size_t sum = 0;
  for (auto byte : tail)
    sum += byte;
  EXPECT_GT(sum, 0u);
}

TEST(BytePatterns, AnchoredOnTheFirstLongestRunWithoutOverlaps) {
  struct Case {
    const char* pattern;
    Bytes region;
    std::vector<std::uint32_t> matches;
  };
  const Case cases[] = {
      {"0000", {0x00, 0x00, 0x00}, {100}},
      {"0000??01", {0x00, 0x00, 0x00, 0x01}, {100}},
      // The anchor 00 00 is met at 0 and 2 only; the run at 1 is not seen.
      {"0000??01", {0x00, 0x00, 0x00, 0x00, 0x01}, {}},
      // The anchor (48 81 c1) lies 0 bytes in; the wildcards match anything.
      {"4881c1 ???? 0000",
       {0x48, 0x81, 0xc1, 0x18, 0x01, 0x00, 0x00, 0x48, 0x81, 0xc1, 0x00},
       {100}},
      // Anchored on the first 81 fa: an occurrence closer to the start than its offset fails.
      {"81fa ??00??40 74?? 81fa ??00??40",
       {0x81, 0xfa, 0x01, 0x00, 0x02, 0x40, 0x74, 0x08, 0x81, 0xfa, 0x03, 0x00, 0x04, 0x40},
       {100}},
      {"??81fa", {0x81, 0xfa, 0xcc, 0x81, 0xfa}, {102}},
      {"c0e803 2401", {0xc0, 0xe8, 0x03, 0x24}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_pattern(pattern_of(c.pattern), c.region, 100), c.matches) << c.pattern;
  }
}

TEST(BytePatterns, SearchedBlockByBlockAsInOnePass) {
  // Past the first 64 KB block: a match across the boundary, and anchors resumed across it.
  Bytes region(70001, 0x00);
  const Bytes shr = {0xc0, 0xe8, 0x03, 0x24, 0x01};
  std::copy(shr.begin(), shr.end(), region.begin() + 65533);
  auto zeros = pattern_of("0000");
  auto shr_pattern = pattern_of("c0e803 2401");
  const BytePattern* both[] = {&zeros, &shr_pattern};
  auto found = find_patterns(both, region, 0x1000);
  EXPECT_EQ(found[1], std::vector<std::uint32_t>{0x1000 + 65533});
  EXPECT_EQ(found[0], find_pattern(zeros, region, 0x1000));
  // 65533 zeros, the five bytes, then 4463 zeros: 32766 pairs before and 2231 after.
  EXPECT_EQ(found[0].size(), 32766u + 2231u);
  EXPECT_EQ(found[0][32765], 0x1000u + 65530);
  EXPECT_EQ(found[0][32766], 0x1000u + 65538);
}

TEST(FunctionTable, ChainedFragmentsCountForTheirPrimaryFunction) {
  PeBuilder builder;
  std::uint32_t hot = builder.add_function({0x0f, 0xb7, 0x41, 0x10, 0xc3});
  builder.add_fragment(hot, {0xc0, 0xe8, 0x03, 0x24, 0x01, 0xc3}, 1);
  std::uint32_t other = builder.add_function({0x0f, 0xb7, 0x41, 0x10, 0x90, 0xc3});
  std::uint32_t cold = builder.add_fragment(other, {0xb8, 0x00, 0x10, 0x00, 0x00, 0xc3}, 2, true);
  builder.add_loose_code({0x66, 0x85, 0x41, 0x10});
  LoadedLibrary library(u"chains.dll", builder.build());
  LoadedImage image = library.image();

  FunctionTable table = read_function_table(image);
  ASSERT_EQ(table.entries.size(), 4u);
  EXPECT_EQ(primary_function(image, *table.starting_at(cold)), other);
  EXPECT_EQ(table.containing(cold + 2)->begin, cold);

  auto found = scan_pe_image(target_of(R"({"contains": ["0fb74110", "c0e803 2401"]})"), image);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->rva, hot);
  EXPECT_EQ(without_times(found->how), "by signature (ms: .pdata N, pattern 1 N, pattern 2 N)");
  EXPECT_EQ(scan_pe_image(target_of(R"({"contains": ["0fb74110", "b800100000"]})"), image)->rva,
            other);
  // Code outside every entry counts for nothing.
  EXPECT_EQ(
      without_times(
          scan_pe_image(target_of(R"({"contains": ["0fb74110", "66854110"]})"), image).error()),
      "not one function: 0 contain its patterns (ms: .pdata N, pattern 1 N, pattern 2 N)");
}

TEST(Exports, ByOrdinalAndNoExport) {
  PeBuilder builder;
  std::uint32_t first =
      builder.add_function({0x0f, 0xb7, 0x41, 0x10, 0xc0, 0xe8, 0x03, 0x24, 0x01, 0xc3});
  std::uint32_t second = builder.add_function({0xc3});
  builder.add_export(10600, first);
  builder.add_export(10602, second);
  LoadedLibrary library(u"exports.dll", builder.build());
  LoadedImage image = library.image();
  EXPECT_EQ(export_by_ordinal(image, 10600), first);
  EXPECT_EQ(export_by_ordinal(image, 10599), std::nullopt);  // below Base
  EXPECT_EQ(export_by_ordinal(image, 10601), std::nullopt);  // its slot is zero
  EXPECT_EQ(export_by_ordinal(image, 10603), std::nullopt);
  EXPECT_EQ(exported_functions(image), (std::unordered_set<std::uint32_t>{first, second}));

  auto found = scan_pe_image(
      target_of(R"({"contains": ["0fb74110", "c0e803 2401"], "ordinal": 10600})"), image);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->rva, first);
  EXPECT_EQ(without_times(found->how), "by ordinal 10600 (ms: .pdata N, its function N)");
}

TEST(Exports, AnOrdinalThatLostAPatternFallsBackToTheSignature) {
  PeBuilder builder;
  std::uint32_t old_one = builder.add_function({0x0f, 0xb7, 0x41, 0x10, 0xc3});
  std::uint32_t moved =
      builder.add_function({0x0f, 0xb7, 0x41, 0x10, 0xc0, 0xe8, 0x03, 0x24, 0x01, 0xc3});
  builder.add_function(
      {0x0f, 0xb7, 0x41, 0x10, 0xc0, 0xe8, 0x03, 0x24, 0x01, 0x90, 0xc3});  // not exported
  builder.add_export(10600, old_one);
  builder.add_export(10601, moved);
  LoadedLibrary library(u"moved.dll", builder.build());
  auto target = target_of(R"({"contains": ["0fb74110", "c0e803 2401"], "ordinal": 10600})");
  auto found = scan_pe_image(target, library.image());
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->rva, moved);
  EXPECT_EQ(without_times(found->how),
            "by signature (ms: .pdata N, its function N, pattern 1 N, pattern 2 N, exports N)");

  auto missing = scan_pe_image(
      target_of(R"({"contains": ["0fb74110", "c0e803 2401"], "ordinal": 7})"), library.image());
  ASSERT_TRUE(missing);
  auto none =
      scan_pe_image(target_of(R"({"contains": ["0fb74110", "c0e803 2401", "ffff"], "ordinal": 7})"),
                    library.image());
  EXPECT_EQ(
      without_times(none.error()),
      "not one function: 0 contain its patterns, no function at ordinal 7, 0 of them exported "
      "(ms: .pdata N, its function N, pattern 1 N, pattern 2 N, pattern 3 N, exports N)");
}

TEST(StoresThroughFirst, FollowsCopiesAndStopsAtCallsAndOverwrites) {
  struct Case {
    const char* name;
    Bytes code;
    ArgumentRegister reg;
    bool expected;
  };
  const Case cases[] = {
      {"copy then store",
       {0x4d, 0x8b, 0xd0, 0x49, 0x89, 0x52, 0x08, 0xc3},
       ArgumentRegister::r8,
       true},
      {"loaded from rdx first",
       {0x4c, 0x8b, 0x02, 0x49, 0x89, 0x00, 0xc3},
       ArgumentRegister::r8,
       false},
      {"a call first",
       {0xe8, 0x00, 0x00, 0x00, 0x00, 0x49, 0x89, 0x00, 0xc3},
       ArgumentRegister::r8,
       false},
      {"an indexed store", {0x49, 0x89, 0x14, 0xc0, 0xc3}, ArgumentRegister::r8, false},
      {"compares, tests and pushes keep it",
       {0x49, 0x83, 0xf8, 0x00, 0x4d, 0x85, 0xc0, 0x41, 0x50, 0x49, 0x89, 0x00, 0xc3},
       ArgumentRegister::r8,
       true},
      {"a 32-bit store through rcx", {0x89, 0x01, 0xc3}, ArgumentRegister::rcx, true},
      {"another register's store", {0x89, 0x02, 0xc3}, ArgumentRegister::rcx, false},
      {"returns first", {0xc3, 0x89, 0x01}, ArgumentRegister::rcx, false},
      {"a short sequence that ends", {0x90}, ArgumentRegister::r9, false},
      {"the copy overwritten",
       {0x4d, 0x8b, 0xd0, 0x4d, 0x31, 0xd2, 0x4d, 0x31, 0xc0, 0x49, 0x89, 0x02, 0xc3},
       ArgumentRegister::r8,
       false},
  };
  PeBuilder builder;
  std::vector<std::uint32_t> at;
  for (const auto& c : cases)
    at.push_back(builder.add_function(c.code));
  LoadedLibrary library(u"stores.dll", builder.build());
  LoadedImage image = library.image();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(stores_through_first(image, at[i], cases[i].reg), cases[i].expected) << cases[i].name;
  }
}

TEST(VirtualTargets, PointedToOnceAmongStoresAndVtables) {
  const Bytes ids = {0xb8, 0x20, 0x6a, 0x00, 0x00, 0xb9, 0x74, 0x36, 0x00, 0x00, 0xc3};
  auto with_prefix = [&](Bytes prefix) {
    prefix.insert(prefix.end(), ids.begin(), ids.end());
    return prefix;
  };
  PeBuilder builder;
  std::uint32_t no_store = builder.add_function(with_prefix({0xe8, 0x00, 0x00, 0x00, 0x00}));
  std::uint32_t twice = builder.add_function(with_prefix({0x49, 0x89, 0x10}));
  std::uint32_t once = builder.add_function(with_prefix({0x4d, 0x8b, 0xd0, 0x49, 0x89, 0x12}));
  builder.add_vtable({no_store, twice});
  builder.add_vtable({twice, once});
  LoadedLibrary library(u"vtables.dll", builder.build());
  LoadedImage image = library.image();
  EXPECT_EQ(count_pointers_to(image, twice), 2u);
  EXPECT_EQ(count_pointers_to(image, once), 1u);

  auto target = target_of(
      R"({"contains": ["206a0000", "74360000"], "stores_through": "r8", "virtual": true})");
  auto found = scan_pe_image(target, image);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->rva, once);
  EXPECT_EQ(without_times(found->how),
            "by signature (ms: .pdata N, pattern 1 N, pattern 2 N, stores N, vtables N)");

  PeBuilder none_once;
  std::uint32_t a = none_once.add_function(with_prefix({0x49, 0x89, 0x10}));
  none_once.add_function(with_prefix({0xe8, 0x00, 0x00, 0x00, 0x00}));
  none_once.add_function(with_prefix({0x90}));
  none_once.add_vtable({a, a});
  LoadedLibrary second(u"vtables2.dll", none_once.build());
  EXPECT_EQ(without_times(scan_pe_image(target, second.image()).error()),
            "not one function: 3 contain its patterns, 1 store through R8 first, 0 pointed to once "
            "(ms: .pdata N, pattern 1 N, pattern 2 N, stores N, vtables N)");
}

TEST(EmptyAlternatives, AnItemWithoutPatternsIsNeverFound) {
  PeBuilder builder;
  builder.add_function({0x0f, 0xb7, 0x41, 0x10, 0xc3});
  LoadedLibrary library(u"never.dll", builder.build());
  auto found = scan_pe_image(target_of(R"({"contains": ["0fb74110", []]})"), library.image());
  EXPECT_EQ(without_times(found.error()),
            "not one function: 0 contain its patterns (ms: .pdata N, pattern 1 N, pattern 2 N)");
}

}  // namespace
