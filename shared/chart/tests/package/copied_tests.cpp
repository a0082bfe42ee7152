// Reading a copied chart's package: the relationship chain, the text scanners, the failures,
// and the round trip of every kind's scratch package.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include <zip.h>

#include "chart/family.h"
#include "chart/package.h"
#include "zip_support.h"

namespace chart::copied_tests {
namespace {

constexpr std::string_view rels_head =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
constexpr std::string_view od =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string rel(std::string_view type, std::string_view target, std::string_view extra = "") {
  return "<Relationship Id=\"rIdX\" Type=\"" + std::string(od) + std::string(type) +
         "\" Target=\"" + std::string(target) + "\"" + std::string(extra) + "/>";
}

std::string rels(std::initializer_list<std::string> items) {
  std::string out(rels_head);
  for (const auto& item : items)
    out += item;
  return out + "</Relationships>";
}

// A package of the given entries, stored uncompressed so that tests can damage their bytes.
std::string stored_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  for (const auto& e : entries) {
    zip_source_t* data = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
    const auto i = zip_file_add(archive, e.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
  }
  zip_close(archive);
  zip_source_open(buffer);
  std::string out;
  char chunk[4096];
  for (zip_int64_t n; (n = zip_source_read(buffer, chunk, sizeof chunk)) > 0;) {
    out.append(chunk, static_cast<std::size_t>(n));
  }
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return out;
}

std::vector<ZipEntry> base_entries() {
  return {
      {"[Content_Types].xml", std::string(package_text::content_types)},
      {"_rels/.rels", std::string(package_text::root_rels)},
      {"clipboard/drawings/drawing1.xml", "<ignored/>"},
      {"clipboard/drawings/_rels/drawing1.xml.rels", std::string(package_text::drawing_rels)},
      {"clipboard/charts/chart1.xml", "<c:chartSpace>CHART</c:chartSpace>"},
      {"clipboard/charts/_rels/chart1.xml.rels", std::string(package_text::chart_rels)},
      {"clipboard/embeddings/Microsoft_Excel_Worksheet.xlsx", "WORKBOOK-BYTES"},
  };
}

std::vector<ZipEntry> with(std::vector<ZipEntry> entries, std::string_view name,
                           std::optional<std::string> data) {
  std::erase_if(entries, [&](const ZipEntry& e) { return e.name == name; });
  if (data) entries.push_back({std::string(name), *data});
  return entries;
}

std::string read_error(const std::vector<ZipEntry>& entries) {
  const auto result = read_copied_package(stored_zip(entries));
  return result ? "<read>" : result.error();
}

TEST(CopiedPackage, reads_the_chart_and_its_parts) {
  const auto chart = read_copied_package(stored_zip(base_entries()));
  ASSERT_TRUE(chart) << chart.error();
  EXPECT_EQ(chart->chart_path, "clipboard/charts/chart1.xml");
  EXPECT_EQ(chart->chart_xml, "<c:chartSpace>CHART</c:chartSpace>");
  EXPECT_EQ(chart->chart_rels, std::string(package_text::chart_rels));
  ASSERT_EQ(chart->parts.size(), 1u);
  EXPECT_EQ(chart->parts[0].target, "clipboard/embeddings/Microsoft_Excel_Worksheet.xlsx");
  EXPECT_EQ(chart->parts[0].content_type,
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(chart->parts[0].bytes, "WORKBOOK-BYTES");
}

TEST(CopiedPackage, failures_name_their_cause) {
  const auto base = base_entries();
  EXPECT_EQ(read_copied_package("not a zip").error().rfind("the copied chart can't be read: ", 0),
            0u);
  EXPECT_EQ(read_error(with(base, "_rels/.rels", rels({}))), "the copied chart has no drawing");
  // A thumbnail listed first is taken as the drawing.
  EXPECT_EQ(read_error(with(base, "_rels/.rels",
                            rels({rel("thumbnail", "docProps/thumb.jpeg"),
                                  rel("drawing", "clipboard/drawings/drawing1.xml")})))
                .rfind("the copied chart has no docProps/_rels/thumb.jpeg.rels: ", 0),
            0u);
  EXPECT_EQ(read_error(with(base, "clipboard/drawings/_rels/drawing1.xml.rels",
                            rels({rel("chart", "../charts/chart1.xml"),
                                  rel("chart", "../charts/chart1.xml")}))),
            "the copy holds 2 charts, not one");
  EXPECT_EQ(read_error(with(base, "clipboard/drawings/_rels/drawing1.xml.rels",
                            rels({rel("image", "../media/a.png")}))),
            "the copy holds 0 charts, not one");
  EXPECT_EQ(read_error(with(base, "clipboard/charts/chart1.xml", std::nullopt))
                .rfind("the copied chart has no clipboard/charts/chart1.xml: ", 0),
            0u);
  EXPECT_EQ(read_error(with(base, "clipboard/charts/_rels/chart1.xml.rels",
                            rels({rel("image", "../media/a")}))),
            "the copied chart's clipboard/media/a has no content type");
  EXPECT_EQ(read_error(with(base, "clipboard/charts/chart1.xml", std::string("\xC3(", 2))),
            "invalid UTF-8 at byte 0 (length 1)");
  EXPECT_EQ(read_error(with(base, "clipboard/charts/chart1.xml", std::string("ab\xE2\x82", 4))),
            "incomplete UTF-8 sequence at byte 2");
}

TEST(CopiedPackage, chart_without_relationships_has_no_parts) {
  const auto chart = read_copied_package(
      stored_zip(with(base_entries(), "clipboard/charts/_rels/chart1.xml.rels", std::nullopt)));
  ASSERT_TRUE(chart) << chart.error();
  EXPECT_TRUE(chart->parts.empty());
  EXPECT_FALSE(chart->chart_rels);
}

TEST(CopiedPackage, damaged_entry_fails_with_the_reader_text) {
  std::string bytes = stored_zip(base_entries());
  const auto at = bytes.find("WORKBOOK-BYTES");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'X';  // the stored CRC-32 no longer matches
  const auto result = read_copied_package(bytes);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "CRC error");
}

TEST(CopiedPackage, an_entry_inflating_beyond_the_bound_fails) {
  auto entries =
      with(base_entries(), "clipboard/charts/chart1.xml", std::string(max_part_bytes + 1, ' '));
  const auto bytes = zip_package(entries);  // deflated: a few hundred kilobytes
  ASSERT_TRUE(bytes);
  ASSERT_LT(bytes->size(), 1u << 20);
  const auto result = read_copied_package(*bytes);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "clipboard/charts/chart1.xml inflates to more than 67108864 bytes");
}

// Sixty relationships to one entry of 60 MiB: the entry is inflated once, and the result may not
// hold sixty copies of it. Read in a child process under a 1 GiB address-space limit (a sanitizer
// build reserves more than that for itself, so it runs the read without the limit).
TEST(CopiedPackage, many_relationships_to_one_large_entry_stay_within_one_budget) {
  std::string chart_rels(rels_head);
  for (int i = 0; i < 60; ++i)
    chart_rels += rel("package", "../embeddings/Microsoft_Excel_Worksheet.xlsx");
  chart_rels += "</Relationships>";
  auto entries = with(base_entries(), "clipboard/charts/_rels/chart1.xml.rels", chart_rels);
  entries = with(entries, "clipboard/embeddings/Microsoft_Excel_Worksheet.xlsx",
                 std::string(60u << 20, 'A'));
  const auto bytes = zip_package(entries);
  ASSERT_TRUE(bytes);
  ASSERT_LT(bytes->size(), 1u << 20);

  const auto started = std::chrono::steady_clock::now();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const rlimit cap{1ull << 30, 1ull << 30};
    ::setrlimit(RLIMIT_AS, &cap);
#endif
    std::string text;
    try {
      const auto result = read_copied_package(*bytes);
      text = result ? "<read>" : result.error();
    } catch (const std::exception& e) {
      text = e.what();
    }
    (void)!::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char chunk[256];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the read ended with status " << status;
  EXPECT_EQ(text, "the copied chart can't be read: its parts inflate to more than 134217728 bytes");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  // Two relationships to one small part still give two parts with its bytes.
  const auto twice = read_copied_package(
      stored_zip(with(base_entries(), "clipboard/charts/_rels/chart1.xml.rels",
                      rels({rel("package", "../embeddings/Microsoft_Excel_Worksheet.xlsx"),
                            rel("image", "../embeddings/Microsoft_Excel_Worksheet.xlsx")}))));
  ASSERT_TRUE(twice) << twice.error();
  ASSERT_EQ(twice->parts.size(), 2u);
  EXPECT_EQ(twice->parts[0].bytes, "WORKBOOK-BYTES");
  EXPECT_EQ(twice->parts[1].bytes, "WORKBOOK-BYTES");
  EXPECT_EQ(twice->parts[1].rel_type, std::string(od) + "image");
}

TEST(CopiedPackage, relationship_scan_and_target_resolution) {
  const std::string text = rels({
      rel("a", "../embeddings/Book1.xlsx"),
      rel("b", "http://x/", R"( TargetMode="External")"),
      rel("c", "../../../x.xml", R"( TargetMode="external")"),
      "<Relationship Id=\"r\" Target=\"no-type.xml\"/>",
      rel("d", "/xl/a.xml"),
  });
  const auto found = read_relationships(text, "clipboard/charts/chart1.xml");
  const std::vector<PackageRelationship> expected = {
      {std::string(od) + "a", "clipboard/embeddings/Book1.xlsx"},
      {std::string(od) + "c", "x.xml"},
      {std::string(od) + "d", "xl/a.xml"}};
  EXPECT_EQ(found, expected);
  EXPECT_EQ(resolve_target("p/q.xml", "./a//b.xml"), "p/a/b.xml");
  EXPECT_EQ(resolve_target("", "chart1.xml"), "chart1.xml");
}

TEST(CopiedPackage, attribute_scanner_cases) {
  struct Case {
    std::string_view element, name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {R"( Type = 'x' )", "Type", "x"},
      {R"( xType="a" Type="b")", "Type", "b"},
      {R"( xType="a")", "Type", std::nullopt},
      {R"( Type=b)", "Type", std::nullopt},
      {R"( Type="a>b")", "Type", std::nullopt},
      {R"( Type="a&amp;lt;b")", "Type", "a&lt;b"},
      {R"( Type="&quot;&apos;&lt;&gt;&amp;&#65;")", "Type", "\"'<>&&#65;"},
      {R"(Type="first")", "Type", "first"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(xml_attribute(c.element, c.name), c.value) << c.element;
}

TEST(CopiedPackage, content_types_by_override_then_default) {
  const std::string types =
      R"(<Types><Default Extension="XLSX" ContentType="sheet"/><Default Extension="xml" ContentType="xml"/>)"
      R"(<Override PartName="/CLIPBOARD/CHARTS/CHART1.XML" ContentType="chart"/>)"
      R"(<Override PartName="/a/b.xml"/><Override PartName="/a/b.xml" ContentType="late"/></Types>)";
  EXPECT_EQ(content_type_of(types, "clipboard/charts/chart1.xml"), "chart");
  EXPECT_EQ(content_type_of(types, "e/Book.xlsx"), "sheet");
  EXPECT_EQ(content_type_of(types, "a/b.xml"), "xml");
  EXPECT_EQ(content_type_of(types, "a/noext"), std::nullopt);
}

TEST(CopiedPackage, every_kind_reads_back_from_its_scratch_package) {
  for (int k = 0; k <= static_cast<int>(ChartKind::bubble); ++k) {
    const auto kind = static_cast<ChartKind>(k);
    SCOPED_TRACE(k);
    ChartData data = family_of(kind).sample_sheet();
    data.kind = kind;
    ChartPlot plot;
    plot.kind = kind;
    const SheetCells sheet = build_sheet_cells(data, plot);
    const std::string chart_xml = "<c:chartSpace>" + std::to_string(k) + "</c:chartSpace>";
    const auto bytes = write_clipboard_package(chart_xml, sheet, 360, 216);
    ASSERT_TRUE(bytes);
    const auto back = read_copied_package(*bytes);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->chart_xml, chart_xml);
    ASSERT_EQ(back->parts.size(), 1u);
    EXPECT_EQ(back->parts[0].rel_type, package_text::package_rel_type);
    EXPECT_EQ(back->parts[0].bytes, *write_workbook(sheet.rows));
  }
}

}  // namespace
}  // namespace chart::copied_tests
