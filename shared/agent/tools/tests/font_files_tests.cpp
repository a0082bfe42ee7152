// The font list on real folders: the project's free faces and small made-up font files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agent/tools/font_files.h"
#include "hostsim/addin_loader.h"

namespace corvella::agent {
namespace {

namespace fs = std::filesystem;

// Only the low 16 bits are kept, high byte first: 0x0102 gives the bytes 01 02. Font files store
// their numbers big-endian, so the host's byte order must not show through.
std::string be16(std::uint32_t value) {
  return {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}
// The high half goes first, so 0x00010000 becomes 00 01 00 00.
std::string be32(std::uint32_t value) {
  return be16(value >> 16) + be16(value & 0xFFFF);
}

// Code units are written as they come, with no check that surrogates are paired. The test with a
// lone 0xD800 needs it to reach the table unchanged.
std::string utf16_be(std::u16string_view text) {
  std::string bytes;
  for (const char16_t unit : text)
    bytes += be16(unit);
  return bytes;
}

// `bytes` holds the text already encoded for its platform, so its size is the byte length that the
// table records.
struct NameRecord {
  std::uint16_t platform;
  std::uint16_t name_id;
  std::string bytes;
};

// Platform 3 is Windows in the OpenType name table, where names are UTF-16BE. Name ID 1 is the
// family name; a test passes 16, the typographic family.
NameRecord windows_name(std::u16string_view text, std::uint16_t name_id = 1) {
  return {3, name_id, utf16_be(text)};
}
// Platform 1 is Macintosh. The text is stored byte for byte, unlike the two-byte units of a
// Windows name.
NameRecord mac_name(std::string text) {
  return {1, 1, std::move(text)};
}

// The header takes 6 bytes and each record 12, and the strings follow. With two records the
// storage therefore starts at 6 + 12 * 2 = 30, the third number of the header.
std::string name_table(const std::vector<NameRecord>& records) {
  std::string table = be16(0) + be16(static_cast<std::uint32_t>(records.size())) +
                      be16(static_cast<std::uint32_t>(6 + 12 * records.size()));
  std::string storage;
  for (const NameRecord& record : records) {
    // A record's offset counts from the start of the string storage, so it must be taken before
    // the record's own bytes are appended. For "Box" and "BOX", 6 bytes each, the offsets are 0
    // and 6.
    table += be16(record.platform) + be16(record.platform == 3 ? 1 : 0) + be16(0) +
             be16(record.name_id) + be16(static_cast<std::uint32_t>(record.bytes.size())) +
             be16(static_cast<std::uint32_t>(storage.size()));
    storage += record.bytes;
  }
  return table + storage;
}

// One face placed at `at` in its file: the table directory with one `name` table after it.
// `claimed` overrides the table's recorded length.
std::string face(const std::vector<NameRecord>& names, std::uint32_t at = 0,
                 std::optional<std::uint32_t> claimed = {}) {
  const std::string table = name_table(names);
  const std::uint32_t length = claimed.value_or(static_cast<std::uint32_t>(table.size()));
  // The fixed header is 12 bytes and the single directory entry 16, which puts the name table 28
  // bytes after the face. The offset counts from the start of the file, not of the face, so `at`
  // is added.
  return be32(0x00010000) + be16(1) + be16(0) + be16(0) + be16(0) + "name" + be32(0) +
         be32(at + 28) + be32(length) + table;
}

// A complete 12-byte header that announces no tables, so the file is well formed but has no name
// to read.
std::string face_without_tables() {
  return be32(0x00010000) + be16(0) + std::string(6, '\0');
}

// `claimed_count` changes only the number written in the header. The offsets and bodies still
// follow the real faces, which lets a test announce more faces than the file holds.
std::string collection(const std::vector<std::vector<NameRecord>>& faces,
                       std::optional<std::uint32_t> claimed_count = {}) {
  const auto count = static_cast<std::uint32_t>(faces.size());
  std::string header = "ttcf" + be32(0x00010000) + be32(claimed_count.value_or(count));
  // The bodies start after the 12-byte header and one 4-byte offset per face: with three faces, at
  // 12 + 4 * 3 = 24.
  std::uint32_t at = 12 + 4 * count;
  std::string bodies;
  for (const auto& names : faces) {
    // The offset listed here and the one given to face() must be the same number, so both are
    // worked out before `bodies` grows.
    header += be32(at + static_cast<std::uint32_t>(bodies.size()));
    bodies += face(names, at + static_cast<std::uint32_t>(bodies.size()));
  }
  return header + bodies;
}

// Each test works in a temporary folder of its own, so the fonts one test writes are not found in
// another's folders.
class FontFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable string, and `pattern`
    // holds the real folder name only after the call.
    std::string pattern = (fs::temp_directory_path() / "font-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // With an error code given, a removal that fails does not throw out of the teardown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // Missing parents are created too, and a folder that already exists is accepted, so a test may
  // ask for the same one twice.
  fs::path folder(std::string_view name) const {
    fs::create_directories(root_ / name);
    return root_ / name;
  }
  // The stream closes at the end of the statement, so the bytes are in the file before the next
  // search. Writing to an existing path replaces its content without making a new directory entry.
  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static json::Value entry(const fs::path& path, int face) {
    return json::Value::array({path.string(), face});
  }

 private:
  fs::path root_;
};

TEST_F(FontFolders, the_free_faces_are_found_under_their_own_names) {
  const fs::path free_faces = "/usr/share/fonts/truetype/crosextra";
  if (!fs::exists(free_faces / "Carlito-Regular.ttf")) GTEST_SKIP() << "no Carlito installed";
  const fs::path fonts = folder("Fonts");
  for (const char* name : {"Carlito-Regular.ttf", "Carlito-Bold.ttf", "Caladea-Regular.ttf"})
    fs::create_symlink(free_faces / name, fonts / name);
  const std::vector<fs::path> folders{fonts};
  const json::Value list = find_font_files(folders);
  ASSERT_TRUE(list.contains("carlito")) << list.dump();
  // Regular and Bold share one family name, so both files are listed under it.
  EXPECT_EQ(list["carlito"].size(), 2u);
  // The path listed is the link's own, not that of the file it points to.
  EXPECT_EQ(list["caladea"], json::Value::array({entry(fonts / "Caladea-Regular.ttf", 0)}));
}

TEST_F(FontFolders, files_faces_and_names_are_read_as_their_tables_say) {
  const fs::path fonts = folder("Fonts");
  // The upper-case extension counts, and the Windows and Mac records with the same name give one
  // entry, not two.
  write(fonts / "Arial.TTF", face({windows_name(u"Arial"), mac_name("Arial")}));
  write(fonts / ".ttf", face({windows_name(u"Hidden")}));
  write(fonts / "font.woff", face({windows_name(u"Web")}));
  write(fonts / "trio.ttc", collection({{windows_name(u"Trio")},
                                        {windows_name(u"Trio"), windows_name(u"Trio Wide", 16)},
                                        {windows_name(u"  Trio Light  ")}}));
  // Names are compared in lower case, so these two fall together and the file is listed once under
  // "box".
  write(fonts / "cases.otf", face({windows_name(u"Box"), windows_name(u"BOX")}));
  // Lowering reaches past ASCII, turning É into é. The lone surrogate comes out as U+FFFD, the
  // bytes EF BF BD. The literal is split because a "b" straight after \xD800 would be read as
  // another hex digit.
  write(fonts / "Ünïcode.ttf", face({windows_name(u"\u00C9t\u00E9"), windows_name(u"a\xD800"
                                                                                  u"b")}));
  write(fonts / "nameless.ttf", face_without_tables());
  // The name table claims 4000 bytes, far past the end of the file, so its name must not be listed
  // even though its text is there.
  write(fonts / "truncated.ttf", face({windows_name(u"Cut")}, 0, 4000));
  // Nine tables are announced, which would need 12 + 9 * 16 = 156 bytes, but the file ends after
  // 16.
  write(fonts / "directory.ttf", be32(0x00010000) + be16(9) + std::string(6, '\0') + "name");
  write(fonts / "tiny.ttf", "ab");

  const std::vector<fs::path> folders{fonts};
  const json::Value list = find_font_files(folders);
  EXPECT_EQ(list["arial"], json::Value::array({entry(fonts / "Arial.TTF", 0)}));
  EXPECT_EQ(list["trio"],
            json::Value::array({entry(fonts / "trio.ttc", 0), entry(fonts / "trio.ttc", 1)}));
  EXPECT_EQ(list["trio wide"], json::Value::array({entry(fonts / "trio.ttc", 1)}));
  EXPECT_EQ(list["trio light"], json::Value::array({entry(fonts / "trio.ttc", 2)}));
  EXPECT_EQ(list["box"], json::Value::array({entry(fonts / "cases.otf", 0)}));
  EXPECT_EQ(list["été"], json::Value::array({entry(fonts / "Ünïcode.ttf", 0)}));
  EXPECT_TRUE(
      list.contains("a\xEF\xBF\xBD"
                    "b"));
  for (const char* absent : {"hidden", "web", "cut"})
    EXPECT_FALSE(list.contains(absent)) << absent;
  // The seven are arial, trio, trio wide, trio light, box, été and the name with the replacement
  // character. The damaged and nameless files add nothing.
  EXPECT_EQ(list.size(), 7u) << list.dump();
}

TEST_F(FontFolders, a_collection_keeps_its_first_64_faces) {
  const fs::path fonts = folder("Fonts");
  std::vector<std::vector<NameRecord>> faces;
  for (int at = 0; at < 70; ++at)
    faces.push_back({windows_name(u"Many")});
  write(fonts / "many.ttc", collection(faces));
  // A count far past the file is cut to 64 before anything is read, and then found short.
  write(fonts / "liar.ttc", collection({{windows_name(u"Liar")}}, 0xFFFFFFFF));
  const std::vector<fs::path> folders{fonts};
  const json::Value list = find_font_files(folders);
  ASSERT_TRUE(list.contains("many"));
  EXPECT_EQ(list["many"].size(), 64u);
  // Faces are numbered from 0, so the 64th and last one kept has index 63.
  EXPECT_EQ(list["many"].back(), entry(fonts / "many.ttc", 63));
  EXPECT_FALSE(list.contains("liar"));
}

TEST_F(FontFolders, folders_count_in_order_and_the_list_is_kept_until_one_changes) {
  const fs::path system = folder("Windows/Fonts");
  const fs::path user = folder("Local/Microsoft/Windows/Fonts");
  write(system / "a.ttf", face({windows_name(u"Shared")}));
  write(user / "b.ttf", face({windows_name(u"Shared")}));
  // The last folder does not exist, and must be passed over without spoiling the others.
  const std::vector<fs::path> folders{system, user, folder("missing") / "nothing"};
  const json::Value first = find_font_files(folders);
  EXPECT_EQ(first["shared"],
            json::Value::array({entry(system / "a.ttf", 0), entry(user / "b.ttf", 0)}));

  // Rewriting a file in place leaves its folder's time alone: the cached list is answered.
  write(system / "a.ttf", face({windows_name(u"Renamed")}));
  EXPECT_EQ(find_font_files(folders), first);

  // A font added changes the folder, and the folder is read again.
  write(user / "c.ttf", face({windows_name(u"Added")}));
  // Only the user folder changed, yet the system folder's rewritten font now shows as "renamed":
  // one changed folder has the whole list read again.
  const json::Value second = find_font_files(folders);
  EXPECT_TRUE(second.contains("renamed"));
  EXPECT_TRUE(second.contains("added"));
  EXPECT_EQ(second["shared"], json::Value::array({entry(user / "b.ttf", 0)}));
}

TEST_F(FontFolders, the_environment_names_the_windows_and_user_folders) {
  const fs::path windows = folder("Windows");
  const fs::path local = folder("Local");
  ::setenv("WINDIR", windows.c_str(), 1);
  ::setenv("LOCALAPPDATA", local.c_str(), 1);
  const auto folders = font_folders();
  ASSERT_GE(folders.size(), 5u);
  EXPECT_EQ(folders[0], windows / "Fonts");
  EXPECT_EQ(folders[1], local / "Microsoft/Windows/Fonts");
  EXPECT_EQ(folders[2], "/System/Library/Fonts");

  // This is the same folder as folders[0] above, so the search without arguments must get its
  // folders from the environment.
  write(folder("Windows/Fonts") / "w.ttf", face({windows_name(u"Profile Face")}));
  EXPECT_TRUE(find_font_files().contains("profile face"));
  ::unsetenv("WINDIR");
  ::unsetenv("LOCALAPPDATA");
  EXPECT_EQ(font_folders()[0], fs::path("C:\\Windows") / "Fonts");
}

TEST_F(FontFolders, a_hostsim_profile_lists_the_panes_faces) {
  if (!fs::exists("/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf"))
    GTEST_SKIP() << "no Carlito installed";
  // The profile's variables are the process's: keep them for the tests after this one.
  std::vector<std::pair<std::string, std::optional<std::string>>> kept;
  for (const char* name : {"USERPROFILE", "APPDATA", "LOCALAPPDATA", "TEMP", "TMP", "WINDIR"}) {
    // The value is copied at once, since later changes to the environment may invalidate getenv's
    // pointer. An unset variable is kept as nullopt, so it is unset again rather than left empty.
    const char* value = std::getenv(name);
    kept.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  hostsim::AddinOptions options;
  options.profile_dir = folder("profile");
  hostsim::set_addin_environment(options);
  // The list must be taken while the profile's variables are in place. The assertions wait until
  // they are restored, because a failing ASSERT returns at once and would skip the restoring.
  const json::Value list = find_font_files();
  for (const auto& [name, value] : kept) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  const fs::path fonts = options.profile_dir / "Windows" / "Fonts";
  ASSERT_TRUE(list.contains("carlito")) << list.dump();
  EXPECT_TRUE(list.contains("noto sans"));
  EXPECT_TRUE(list.contains("liberation sans"));
  // rfind with position 0 can match only at the start, so a result of 0 means the path begins with
  // the profile's font folder.
  EXPECT_EQ(list["carlito"][0][0].get<std::string>().rfind(fonts.string(), 0), 0u);
}

TEST(FontBytes, reads_only_inside_the_file) {
  // The file is unlinked as soon as it is open. The descriptor keeps its content alive, and
  // nothing is left to remove afterwards.
  char name[] = "/tmp/font-bytes-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::unlink(name);
  ASSERT_EQ(::write(fd, "0123456789", 10), 10);
  const OpenFontFile file(fd);
  EXPECT_EQ(read_font_bytes(file, 2, 3), "234");
  // Reading nothing exactly at the end is allowed and gives an empty string. Offset 11 is refused
  // below even for zero bytes, and 8 + 3 = 11 runs past the ten bytes.
  EXPECT_EQ(read_font_bytes(file, 10, 0), "");
  EXPECT_FALSE(read_font_bytes(file, 8, 3));
  EXPECT_FALSE(read_font_bytes(file, 11, 0));
  // 2^63 does not fit a signed 64-bit number, so a bounds check that went through one could see a
  // negative length and let it pass.
  EXPECT_FALSE(read_font_bytes(file, 4, std::uint64_t{1} << 63));
}

}  // namespace
}  // namespace corvella::agent
