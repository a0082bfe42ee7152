// Reading the system's trust store: whether it can serve, and its text where a store is made of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gantry/http/error.h"
#include "transfer.h"

namespace {

using gantry_http_client::detail::read_roots_file;

constexpr std::string_view marker = "-----BEGIN CERTIFICATE-----";

class RootsFile : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/roots-file-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string write(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string folder_;
};

// A certificate's first line wherever it falls: at the start, cut by the end of a read block
// (16 KiB), one byte on either side of that, or far into a large file.
TEST_F(RootsFile, a_bundle_is_usable_wherever_its_first_certificate_starts) {
  const std::size_t block = 16384;
  const std::size_t starts[] = {0,     100,       block - marker.size(), block - 10, block - 1,
                                block, block + 1, 5 * block - 3,         300'000};
  for (std::size_t start : starts) {
    const std::string text = std::string(start, '#') + std::string(marker) + "\nMIIB\n";
    const std::string path = write("bundle.pem", text);
    auto checked = read_roots_file(path, false);
    EXPECT_TRUE(checked.has_value()) << "certificate at " << start;
    auto kept = read_roots_file(path, true);
    ASSERT_TRUE(kept.has_value()) << "certificate at " << start;
    EXPECT_EQ(*kept, text) << "certificate at " << start;
  }
}

// A marker whose two halves are apart (split over blocks with bytes between) is no certificate.
TEST_F(RootsFile, a_bundle_without_a_whole_marker_names_no_certificate) {
  const std::size_t block = 16384;
  const std::string half(marker.substr(0, 13));
  const std::string cut = std::string(block - half.size(), '#') + half + "x" +
                          std::string(marker.substr(13)) + std::string(40'000, '-');
  const struct {
    const char* name;
    std::string text;
  } cases[] = {{"empty", ""}, {"cut", cut}, {"almost", std::string(marker.substr(1))}};
  for (const auto& c : cases) {
    const std::string path = write(c.name, c.text);
    for (bool keep : {false, true}) {
      auto read = read_roots_file(path, keep);
      ASSERT_FALSE(read.has_value()) << c.name;
      EXPECT_EQ(
          gantry_http::error_chain_text(*read.error()),
          "the system's certificate store could not be read: " + path + ": no certificate in it")
          << c.name;
    }
  }
}

TEST_F(RootsFile, a_missing_file_or_a_folder_cannot_be_the_store) {
  const std::string missing = folder_ + "/missing.pem";
  auto read = read_roots_file(missing, false);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(gantry_http::error_chain_text(*read.error()),
            "the system's certificate store could not be read: " + missing +
                ": No such file or directory");
  auto folder = read_roots_file(folder_, true);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(
      gantry_http::error_chain_text(*folder.error()),
      "the system's certificate store could not be read: " + folder_ + ": no certificate in it");
}

}  // namespace
