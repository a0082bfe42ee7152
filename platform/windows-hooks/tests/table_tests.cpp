// The hook-target table: patterns, records, the compiled-in table and the remembered file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <thread>

#include "hook_targets/table.h"
#include "scoped_env.h"
#include "scratch_folder.h"
#include "system/file_read.h"

namespace {

using namespace corvella::hooks;

json::Value parsed(std::string_view text) {
  return json::parse(text).value();
}

std::string known_hex(const BytePattern& pattern) {
  std::string text;
  for (const auto& byte : pattern.bytes) {
    text += byte.known ? fmt::format("{:02x}", byte.value) : "??";
  }
  return text;
}

TEST(HookPatterns, ParseToBytesOrNamedProblem) {
  struct Case {
    const char* json;
    const char* expected;  // the bytes, "??" for any; or the failure text
  };
  const Case cases[] = {
      {R"("c0e803 2401")", "c0e8032401"},
      {R"("C0E803 2401")", "c0e8032401"},
      {R"("c0e8032401")", "c0e8032401"},
      {"\"c0\\te8\\n03\\f24\\r01\"", "c0e8032401"},
      {R"("4881c1 ???? 0000")", "4881c1????0000"},
      {R"("?? ??")", R"(not a pattern: "?? ??")"},
      {R"("")", R"(not a pattern: "")"},
      {R"("c0e")", R"(not a pattern: "c0e")"},
      {R"("c0?1")", R"(not a pattern: "c0?1")"},
      {R"("c0gg")", R"(not a pattern: "c0gg")"},
      {"12", "not a pattern: 12"},
      {R"(["48"])", R"(not a pattern: ["48"])"},
  };
  for (const auto& c : cases) {
    auto pattern = parse_pattern(parsed(c.json));
    EXPECT_EQ(pattern ? known_hex(*pattern) : pattern.error(), c.expected) << c.json;
  }
}

TEST(HookPatterns, ContainsItemsHoldAlternatives) {
  auto alternatives = parse_contains_item(parsed(R"(["0fb7", "66 85"])"));
  ASSERT_TRUE(alternatives);
  ASSERT_EQ(alternatives->size(), 2u);
  EXPECT_EQ(known_hex((*alternatives)[1]), "6685");
  auto never = parse_contains_item(parsed("[]"));
  ASSERT_TRUE(never);
  EXPECT_TRUE(never->empty());
  EXPECT_EQ(parse_contains_item(parsed(R"(["0fb7", 5, "zz"])")).error(), "not a pattern: 5");
}

TEST(HookRecords, ProblemsAndIgnoredMembers) {
  struct Case {
    const char* record;
    const char* problem;  // empty: accepted
  };
  const Case cases[] = {
      {R"({"contains": []})", "no contains"},
      {R"({"contains": "0fb7"})", "no contains"},
      {R"({"ordinal": 3})", "no contains"},
      {R"({"contains": ["0fb7", "??"]})", R"(not a pattern: "??")"},
      {R"({"contains": ["0fb7"], "stores_through": "R8"})",
       "stores_through: R8 isn't an argument register"},
      {R"({"contains": ["0fb7"], "stores_through": 8, "ordinal": -5, "virtual": "yes"})", ""},
      {R"({"contains": ["0fb7"], "ordinal": 3.5, "unknown": true})", ""},
  };
  for (const auto& c : cases) {
    json::Value table = json::Value::object();
    table["a.dll"]["F"] = parsed(c.record);
    auto target = parse_hook_target(table, "a.dll", "F");
    if (*c.problem == '\0') {
      ASSERT_TRUE(target) << c.record;
      EXPECT_FALSE(target->ordinal);
      EXPECT_FALSE(target->stores_through);
      EXPECT_FALSE(target->is_virtual);
    } else {
      ASSERT_FALSE(target) << c.record;
      EXPECT_EQ(target.error(), (TargetProblem{false, c.problem})) << c.record;
    }
  }
}

TEST(HookRecords, NotFoundAtEitherLevel) {
  json::Value table = parsed(R"({"a.dll": {"F": {"contains": ["00"]}, "G": 1}, "b.dll": 2})");
  for (auto [library, function] :
       {std::pair{"c.dll", "F"}, {"a.dll", "H"}, {"a.dll", "G"}, {"b.dll", "F"}}) {
    auto target = parse_hook_target(table, library, function);
    ASSERT_FALSE(target);
    EXPECT_TRUE(target.error().not_found) << library << " " << function;
  }
  EXPECT_EQ(parse_hook_table("{").error().rfind("signatures.json: ", 0), 0u);
}

TEST(HookRecords, CompiledInTableHoldsTheSevenTargets) {
  auto table = parse_hook_table(embedded_hook_table());
  ASSERT_TRUE(table) << table.error();
  auto tab = parse_hook_target(*table, "ppcore.dll", "FContextualTabSetActive");
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->contains.size(), 5u);
  EXPECT_EQ(tab->stores_through, ArgumentRegister::r8);
  EXPECT_TRUE(tab->is_virtual);
  auto adapter = parse_hook_target(*table, "Mso98Win32Client.dll", "AdapterGetValue");
  ASSERT_TRUE(adapter);
  EXPECT_EQ(adapter->ordinal, 24538u);
  auto get_value = parse_hook_target(*table, "oart.dll", "GetValue");
  ASSERT_TRUE(get_value);
  EXPECT_EQ(known_hex(get_value->contains[1][0]), "81fa??00??4074??81fa??00??40");
  int count = 0;
  for (const auto& [library, functions] : table->items())
    count += int(functions.size());
  EXPECT_EQ(count, 7);
  EXPECT_FALSE(parse_hook_target(*table, "oart.dll", "oart.dll"));
}

class RememberedFile : public ::testing::Test {
 protected:
  std::filesystem::path root_ =
      test_support::scratch_folder(std::string("remembered-hooks-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  test_support::ScopedEnv env_{"LOCALAPPDATA", root_.string()};
  std::filesystem::path file_ = root_ / "Corvella" / "office-hooks.json";
};

TEST_F(RememberedFile, WrittenPrettyThroughTheNewFileAndKeepingOtherEntries) {
  EXPECT_EQ(remembered_hooks_path(), file_);
  EXPECT_EQ(read_remembered_hooks(), "");
  remember_hook_find("oart.dll", "5F3A2B1C1D4000", "GetValue", 0x1234, "4881c1");
  remember_hook_find("oart.dll", "5F3A2B1C1D4000", "FApplyFontFace", 16, "41b8");
  remember_hook_find("ppcore.dll", "0000000110000", "FContextualTabSetActive", 7, "");
  EXPECT_EQ(read_remembered_hooks(),
            "{\n"
            "  \"oart.dll\": {\n"
            "    \"5F3A2B1C1D4000\": {\n"
            "      \"GetValue\": {\n"
            "        \"rva\": 4660,\n"
            "        \"bytes\": \"4881c1\"\n"
            "      },\n"
            "      \"FApplyFontFace\": {\n"
            "        \"rva\": 16,\n"
            "        \"bytes\": \"41b8\"\n"
            "      }\n"
            "    }\n"
            "  },\n"
            "  \"ppcore.dll\": {\n"
            "    \"0000000110000\": {\n"
            "      \"FContextualTabSetActive\": {\n"
            "        \"rva\": 7,\n"
            "        \"bytes\": \"\"\n"
            "      }\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_FALSE(std::filesystem::exists(root_ / "Corvella" / "office-hooks.json.new"));
  struct stat info {};
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RememberedFile, AnythingButAnObjectIsReplacedAndLevelsOfOtherTypesToo) {
  std::filesystem::create_directories(file_.parent_path());
  for (const char* before : {"[1, 2]", "{not json", R"({"oart.dll": 5, "x.dll": {"K": 1}})"}) {
    std::ofstream(file_) << before;
    remember_hook_find("oart.dll", "K", "F", 1, "00");
    auto document = json::parse(read_remembered_hooks()).value();
    EXPECT_EQ(json::write(document["oart.dll"]), R"({"K":{"F":{"rva":1,"bytes":"00"}}})") << before;
  }
  EXPECT_TRUE(json::parse(read_remembered_hooks()).value().contains("x.dll"));
}

TEST_F(RememberedFile, OnlyTheLoadedBuildOfALibraryIsKept) {
  remember_hook_find("oart.dll", "OLD", "GetValue", 1, "00");
  remember_hook_find("ppcore.dll", "P", "F", 2, "00");
  remember_hook_find("oart.dll", "NEW", "GetValue", 3, "00");
  auto document = json::parse(read_remembered_hooks()).value();
  EXPECT_EQ(json::write(document["oart.dll"]), R"({"NEW":{"GetValue":{"rva":3,"bytes":"00"}}})");
  EXPECT_TRUE(document["ppcore.dll"].contains("P"));
}

TEST_F(RememberedFile, AFileAboveTheLimitIsDamagedAndStartedAfresh) {
  std::filesystem::create_directories(file_.parent_path());
  // Valid JSON, but far more than any number of finds could make.
  std::string big = R"({"x.dll": {"K": {"F": {"rva": 1, "bytes": ")";
  big += std::string(remembered_hooks_limit, 'a');
  big += R"("}}}})";
  std::ofstream(file_) << big;
  EXPECT_EQ(read_remembered_hooks(), "");
  remember_hook_find("a.dll", "K", "F", 1, "00");
  const std::string text = read_remembered_hooks();
  EXPECT_LT(text.size(), 200u);
  auto document = json::parse(text).value();
  EXPECT_FALSE(document.contains("x.dll"));
  EXPECT_EQ(document["a.dll"]["K"]["F"]["rva"], 1);
}

TEST_F(RememberedFile, ALinkLeftAsTheNewFileIsReplacedNotWrittenThrough) {
  std::filesystem::create_directories(file_.parent_path());
  auto elsewhere = root_ / "someone-elses.txt";
  std::ofstream(elsewhere) << "theirs";
  std::filesystem::create_symlink(elsewhere, root_ / "Corvella" / "office-hooks.json.new");
  remember_hook_find("a.dll", "K", "F", 1, "00");
  EXPECT_EQ(corvella_system::read_file(elsewhere).value(), "theirs");
  EXPECT_EQ(json::parse(read_remembered_hooks()).value()["a.dll"]["K"]["F"]["rva"], 1);
}

TEST_F(RememberedFile, ConcurrentFindsKeepEachOther) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i] { remember_hook_find("a.dll", "K", fmt::format("F{}", i), i, "00"); });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(json::parse(read_remembered_hooks()).value()["a.dll"]["K"].size(), 8u);
}

TEST(RememberedFileWithoutLocalAppData, NeitherReadNorWritten) {
  test_support::ScopedEnv env{"LOCALAPPDATA", std::nullopt};
  EXPECT_FALSE(remembered_hooks_path());
  EXPECT_EQ(read_remembered_hooks(), "");
  remember_hook_find("a.dll", "K", "F", 1, "00");  // nowhere to write: nothing happens
}

}  // namespace
