// The slide a run left in its job folder, read back as the code could have left it: a link to a
// deck outside, a pipe, a second name of a file outside, a package that reaches outside itself
// or holds more than one slide.
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "agent/tools/sandbox/python_run.h"
#include "agent/tools/sandbox/slide_chart_workbooks.h"
#include "agent/tools/sandbox/slide_read_back.h"
#include "chart/copied_cells.h"
#include "chart/package.h"
#include "chart/workbook_gate.h"
#include "chart/worksheet.h"

namespace corvella::sandbox {
namespace {

namespace fs = std::filesystem;

// The root element is left open; whoever uses this appends the relationships and the closing tag.
constexpr std::string_view relationships_head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
constexpr std::string_view office = "http://schemas.openxmlformats.org/officeDocument/2006/";

constexpr std::string_view empty_slide =
    "<?xml version=\"1.0\"?><p:sld "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"/>";

// A package of `slides` slides; `slide_relationships` go into the first slide's relationships,
// `first_slide` is its XML; `more` are further entries by name.
std::string package_bytes(int slides, std::string_view slide_relationships,
                          std::string_view first_slide = empty_slide,
                          std::map<std::string, std::string> more = {}) {
  // The fixed parts are written over `more`, so an extra entry can't replace one of them by
  // carrying its name.
  std::map<std::string, std::string> parts = std::move(more);
  parts["[Content_Types].xml"] =
      "<?xml version=\"1.0\"?><Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
  parts["_rels/.rels"] = std::string(relationships_head) + "<Relationship Id=\"rId1\" Type=\"" +
                         std::string(office) +
                         "relationships/officeDocument\" Target=\"ppt/presentation.xml\"/>"
                         "</Relationships>";
  std::string listed;
  std::string presentation_relationships(relationships_head);
  for (int i = 1; i <= slides; ++i) {
    const std::string n = std::to_string(i);
    // Slide ids start at 256, the lowest the format allows: slide 1 gets 256, slide 2 gets 257.
    // The `rId` here has to match the one in the presentation's relationships, which is how a
    // reader gets from the list to the slide's part.
    listed += "<p:sldId id=\"" + std::to_string(255 + i) + "\" r:id=\"rId" + n + "\"/>";
    presentation_relationships += "<Relationship Id=\"rId" + n + "\" Type=\"" +
                                  std::string(office) +
                                  "relationships/slide\" Target=\"slides/slide" + n + ".xml\"/>";
    parts["ppt/slides/slide" + n + ".xml"] = std::string(i == 1 ? first_slide : empty_slide);
  }
  parts["ppt/presentation.xml"] =
      "<?xml version=\"1.0\"?><p:presentation "
      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<p:sldIdLst>" +
      listed + "</p:sldIdLst></p:presentation>";
  parts["ppt/_rels/presentation.xml.rels"] = presentation_relationships + "</Relationships>";
  // Only the first slide gets a relationships part, and it is there even when
  // `slide_relationships` is empty.
  parts["ppt/slides/_rels/slide1.xml.rels"] =
      std::string(relationships_head) + std::string(slide_relationships) + "</Relationships>";

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
  // The archive owns its source and frees it in `zip_close`. The extra reference keeps the buffer
  // alive so the finished bytes can be read from it afterwards.
  zip_source_keep(memory);
  for (const auto& [name, text] : parts) {
    // The 0 tells libzip not to free the text, and it doesn't copy it either: it reads it in
    // `zip_close`. So `parts` must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
    zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  }
  // The archive is written only here; before this call the buffer holds no package.
  zip_close(archive);
  zip_source_open(memory);
  // The size is taken from the position at the end, then the position goes back to the start, or
  // the read below would find nothing.
  zip_source_seek(memory, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(memory);
  zip_source_seek(memory, 0, SEEK_SET);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  zip_source_read(memory, bytes.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(memory);
  // Gives back the reference taken with `zip_source_keep`.
  zip_source_free(memory);
  return bytes;
}

// Replaces what the file held, and has it closed on return, so a read right after sees all the
// bytes. It follows links: writing to a link changes the file behind it.
void put_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The Id is fixed to `rId9`, the one the shapes in the link test refer to. The target goes into
// the XML as given, so percent escapes arrive unchanged, and a quote or ampersand in it would
// break the XML.
std::string relationship(std::string_view kind, std::string_view target, bool external) {
  return "<Relationship Id=\"rId9\" Type=\"" + std::string(office) + "relationships/" +
         std::string(kind) + "\" Target=\"" + std::string(target) + "\"" +
         (external ? " TargetMode=\"External\"" : "") + "/>";
}

// Gives each test an empty job folder with a valid deck next to it, outside the job. `scratch_` is
// set in `SetUp` and has to name the same folder as the parent of `job_`, since removing it is
// what clears both.
class SlideReadBack : public ::testing::Test {
 protected:
  void SetUp() override {
    // The run limits outlast a test, so they go back to the defaults before and after each one;
    // otherwise the small limit of the size case could reach other tests.
    set_run_limits(RunLimits{});
    scratch_ = fs::path(::testing::TempDir()) / ("slide-read-back-" + std::to_string(::getpid()));
    fs::remove_all(scratch_);
    fs::create_directories(job_);
    // The outside deck is a valid package of one slide, so when a link to it is refused, the link
    // is the reason and not the contents.
    put_bytes(outside_, package_bytes(1, ""));
  }
  void TearDown() override {
    set_run_limits(RunLimits{});
    fs::remove_all(scratch_);
  }
  fs::path scratch_;
  fs::path job_ =
      fs::path(::testing::TempDir()) / ("slide-read-back-" + std::to_string(::getpid())) / "job";
  // Built from `job_`, so it must be declared after it: members are initialized in the order of
  // their declaration. Lying in the same scratch folder also keeps it on one file system with the
  // job, which a hard link needs.
  fs::path outside_ = job_.parent_path() / "users-own.pptx";
};

TEST_F(SlideReadBack, what_the_code_may_leave_at_the_slides_name_is_refused) {
  const fs::path slide = job_ / "slide.pptx";
  struct Case {
    std::string what;
    // Returns void because the pipe case uses ASSERT inside it. A failure there leaves only this
    // function, not the test.
    std::function<void()> plant;
    std::string refusal;
  };
  // Each case puts one thing at the slide's name and gives the rest of the refusal after the
  // common opening. The pipe has no writer, so code that simply opened it for reading would hang
  // here instead of failing.
  const std::vector<Case> cases = {
      {"a link to a deck outside", [&] { fs::create_symlink(outside_, slide); },
       "slide.pptx is a symbolic link"},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(slide.c_str(), 0600), 0); },
       "slide.pptx is not a regular file"},
      {"a second name of a file outside", [&] { fs::create_hard_link(outside_, slide); },
       "slide.pptx has another name (a hard link)"},
      {"nothing", [] {}, "the code left no slide.pptx"},
      {"a picture taken from outside",
       [&] {
         // The slide's XML is empty and uses no picture: the external relationship alone is enough
         // for the refusal.
         put_bytes(slide,
                   package_bytes(1, relationship("image", "file:///home/me/secret.png", true)));
       },
       "it refers to something outside it (\"file:///home/me/secret.png\"); only a hyperlink "
       "may"},
      {"a second slide", [&] { put_bytes(slide, package_bytes(2, "")); },
       "it holds 2 slides, and the runner writes one"},
      // Shapes a reader would take for paths out of the package.
      {"an entry named out of the package",
       [&] {
         put_bytes(slide, package_bytes(1, "", empty_slide, {{"../../../../slipped.txt", "x"}}));
       },
       "it holds an entry named \"../../../../slipped.txt\", which is no part's name"},
      {"a picture whose target climbs out of the package",
       [&] { put_bytes(slide, package_bytes(1, relationship("image", "../../../x.png", false))); },
       "its relationship target \"../../../x.png\" leads out of the package"},
      {"the same climb in percent escapes",
       [&] {
         // Decoded, this is `../../../x.png` again, the target of the case before, with both the
         // dots and a slash escaped. The refusal quotes the target as written, not as decoded.
         put_bytes(slide,
                   package_bytes(1, relationship("image", "..%2F%2E%2E/%2e%2e/x.png", false)));
       },
       "its relationship target \"..%2F%2E%2E/%2e%2e/x.png\" leads out of the package"},
      {"a file past the size limit",
       [&] {
         // The limit is 1048576 bytes and the file has one more. Its contents are no zip archive,
         // so the expected error also shows that the size is checked before the package is opened.
         set_run_limits(RunLimits{std::chrono::seconds(60), 1u << 20});
         put_bytes(slide, std::string((1u << 20) + 1, 'x'));
       },
       "slide.pptx is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A link or pipe from the case before would make the next one fail to be created, and
    // `put_bytes` would write through a link into the outside deck. `remove` takes away the link
    // itself, not its target.
    fs::remove(slide);
    // Has to come before `plant`, which may lower the limit for its own case.
    set_run_limits(RunLimits{});
    c.plant();
    auto read = read_back_slide(job_);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), std::string(refused_slide_text) + c.refusal);
  }
}

TEST_F(SlideReadBack, a_slide_with_a_hyperlink_comes_back_as_a_private_copy) {
  // The layout's target also climbs with `..`, but from `ppt/slides` it ends in
  // `ppt/slideLayouts`, inside the package, so it is allowed. The package has no such part, and
  // that alone is no reason to refuse the slide.
  const std::string bytes =
      package_bytes(1, relationship("hyperlink", "https://example.com/", true) +
                           relationship("slideLayout", "../slideLayouts/slideLayout1.xml", false));
  put_bytes(job_ / "slide.pptx", bytes);
  std::string copied_path;
  {
    // The inner block bounds the life of the result: the copy's file goes away with it, which the
    // check after the block relies on. That is why the path is taken out as a string.
    auto read = read_back_slide(job_);
    ASSERT_TRUE(read.has_value()) << read.error();
    copied_path = read->path().string();
    EXPECT_FALSE(copied_path.starts_with(job_.string()));
    EXPECT_EQ(read->bytes().value_or(""), bytes);
    struct stat entry {};
    // `lstat` doesn't follow links, so a link in place of a real copy would be noticed.
    ASSERT_EQ(::lstat(read->path().c_str(), &entry), 0);
    EXPECT_TRUE(S_ISREG(entry.st_mode));
    // Readable and writable by its owner alone, whatever mode the job's file had.
    EXPECT_EQ(entry.st_mode & 0777, 0600u);
    // The job folder's own file can change now: the copy does not.
    put_bytes(job_ / "slide.pptx", "changed");
    EXPECT_EQ(read->bytes().value_or(""), bytes);
  }
  EXPECT_FALSE(fs::exists(copied_path));
}

// A slide whose shape (`use`) refers to the relationship rId9.
std::string slide_using(std::string_view use) {
  // `use` lands inside an open `p:cNvPr`, where a link element can stand as it is. Anything else
  // has to close the open elements first and open the same ones again, so that the fixed ending
  // still matches.
  return "<?xml version=\"1.0\"?><p:sld "
         "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<p:cSld><p:spTree><p:pic><p:nvPicPr><p:cNvPr id=\"2\" name=\"P\">" +
         std::string(use) + "</p:cNvPr></p:nvPicPr></p:pic></p:spTree></p:cSld></p:sld>";
}

TEST_F(SlideReadBack, an_outside_target_is_taken_only_as_a_link_the_user_follows) {
  // Closes the first shape's properties, adds the picture's fill, then opens a second set of
  // properties for the ending in `slide_using` to close. `r:embed` asks for the picture from the
  // package, `r:link` below for one from elsewhere; both name `rId9`.
  const std::string picture_use =
      "</p:cNvPr></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId9\"/>"
      "</p:blipFill><p:nvPicPr><p:cNvPr id=\"3\" name=\"Q\">";
  const std::string linked_picture =
      "</p:cNvPr></p:nvPicPr><p:blipFill><a:blip r:link=\"rId9\"/>"
      "</p:blipFill><p:nvPicPr><p:cNvPr id=\"3\" name=\"Q\">";
  const std::string click = "<a:hlinkClick r:id=\"rId9\"/>";
  const std::string hover = "<a:hlinkHover r:id=\"rId9\"/>";
  struct Case {
    std::string target;
    std::string use;
    const char* refusal;  // none when taken
  };
  // Every relationship here is of the hyperlink kind, so the kind alone doesn't decide. The scheme
  // is compared without regard to case, and a relationship no shape uses is taken. One proper use
  // doesn't excuse another: `click + picture_use` is refused. For the file address used as a
  // picture both reasons apply, and the one about the address is given.
  const Case cases[] = {
      {"https://example.com/", click, nullptr},
      {"HTTP://example.com/", hover, nullptr},
      {"mailto:ada@example.com", click, nullptr},
      {"https://example.com/", "", nullptr},
      {"file:///etc/passwd", picture_use,
       "the slide from the code was refused: its link \"file:///etc/passwd\" is no web or mail "
       "address"},
      {"https://example.com/a.png", linked_picture,
       "the slide from the code was refused: it uses an outside target "
       "(\"https://example.com/a.png\") other than as a link to follow"},
      {"https://example.com/", click + picture_use,
       "the slide from the code was refused: it uses an outside target (\"https://example.com/\") "
       "other than as a link to follow"},
      {"file:///home/ada/deck.pptx", click,
       "the slide from the code was refused: its link \"file:///home/ada/deck.pptx\" is no web "
       "or mail address"},
      {"javascript:alert(1)", hover,
       "the slide from the code was refused: its link \"javascript:alert(1)\" is no web or mail "
       "address"},
  };
  for (const Case& c : cases) {
    put_bytes(job_ / "slide.pptx",
              package_bytes(1, relationship("hyperlink", c.target, true), slide_using(c.use)));
    auto read = read_back_slide(job_);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(read) << c.target << " " << c.use << ": " << read.error();
    } else {
      ASSERT_FALSE(read) << c.target << " " << c.use;
      EXPECT_EQ(read.error(), c.refusal);
    }
  }
}

}  // namespace
}  // namespace corvella::sandbox

namespace corvella::sandbox {
namespace {

// The chart of a slide the code changed with `replace_data`: its part names the table at A1 of
// "Sheet1" (three categories, two series), its workbook holds the user's total row at A6:C6 and
// a note at E1 beside it.
struct ChartSlide {
  std::string workbook;
  std::string package;
};

// North counts up from `first`, South from 10: `table(3, 1)` gives 1, 2, 3 and 10, 11, 12, while
// `table(4, 40)` gives 40 to 43 and 10 to 13. A changed `first` therefore shows up in North only.
chart::ChartData table(std::size_t categories, double first) {
  chart::ChartData data;
  data.kind = chart::ChartKind::clustered;
  for (std::size_t k = 0; k < categories; ++k)
    data.categories.push_back("Q" + std::to_string(k + 1));
  data.series = {{"North", {}}, {"South", {}}};
  for (std::size_t k = 0; k < categories; ++k) {
    data.series[0].values.emplace_back(first + static_cast<double>(k));
    data.series[1].values.emplace_back(10 + static_cast<double>(k));
  }
  return data;
}

// Names are written without escaping, so they may hold no quotes or backslashes, and each value
// must be present because it is dereferenced. Numbers come out with six decimals, 1 as `1.000000`.
std::string table_json(const chart::ChartData& data) {
  std::string out = "{\"categories\": [";
  for (std::size_t k = 0; k < data.categories.size(); ++k)
    out += (k ? ", \"" : "\"") + data.categories[k] + "\"";
  out += "], \"series\": [";
  for (std::size_t p = 0; p < data.series.size(); ++p) {
    out +=
        (p ? ", " : "") + std::string("{\"name\": \"") + data.series[p].name + "\", \"values\": [";
    for (std::size_t k = 0; k < data.series[p].values.size(); ++k)
      out += (k ? ", " : "") + std::to_string(*data.series[p].values[k]);
    out += "]}";
  }
  return out + "]}";
}

// `categories` changes only the ranges the chart's part names. The workbook inside always starts
// with the table of three, as it stood before the change: the part already shows the new data and
// the workbook doesn't yet.
ChartSlide chart_slide(std::size_t categories) {
  const chart::SheetCells cells = chart::data_block_cells(table(3, 1));
  auto book = chart::write_workbook(cells.rows);
  // Rows and columns count from 0 here: `users[0][4]` is E1 and `users[5]` is row 6. The table
  // takes rows 1 to 4, which leaves row 5 free above the total.
  std::vector<std::vector<chart::SheetCell>> users(6);
  users[0].resize(5);
  users[0][4] = chart::SheetText{"Note: in millions"};
  // Each formula carries its stored result: 1 + 2 + 3 = 6 for North and 10 + 11 + 12 = 33 for
  // South.
  users[5] = {chart::SheetText{"Total"}, chart::NumberFormula{"SUM(B2:B4)", 6},
              chart::NumberFormula{"SUM(C2:C4)", 33}};
  auto with_users = chart::edit_workbook_cells(*book, {}, users);
  // Row 1 holds the headings, so the last row of data is one more than the number of categories:
  // four categories end in row 5.
  const std::string last = std::to_string(categories + 1);
  const std::string part =
      "<?xml version=\"1.0\"?><c:chartSpace "
      "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart><c:plotArea>"
      "<c:barChart><c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:tx><c:strRef><c:f>Sheet1!$B$1"
      "</c:f></c:strRef></c:tx><c:cat><c:strRef><c:f>Sheet1!$A$2:$A$" +
      last + "</c:f></c:strRef></c:cat><c:val><c:numRef><c:f>Sheet1!$B$2:$B$" + last +
      "</c:f></c:numRef></c:val></c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>";
  // The part has no `c:externalData` element, so this relationship is its only tie to the
  // workbook.
  const std::string rels = std::string(relationships_head) + "<Relationship Id=\"rId1\" Type=\"" +
                           std::string(office) +
                           "relationships/package\" Target=\"../embeddings/"
                           "Microsoft_Excel_Sheet1.xlsx\"/></Relationships>";
  return {*with_users,
          package_bytes(1, "", empty_slide,
                        {{"ppt/charts/chart1.xml", part},
                         {"ppt/charts/_rels/chart1.xml.rels", rels},
                         {"ppt/embeddings/Microsoft_Excel_Sheet1.xlsx", *with_users}})};
}

// Returns the workbook's bytes out of a slide's package, or an empty string when the package can't
// be opened or has no such entry.
std::string embedded_workbook(const fs::path& slide) {
  std::ifstream in(slide, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  zip_error_t error;
  zip_error_init(&error);
  // libzip reads straight from `bytes` without copying or freeing it, so the string has to outlive
  // the archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (archive == nullptr) return {};
  std::string out;
  if (zip_file_t* file = zip_fopen(archive, "ppt/embeddings/Microsoft_Excel_Sheet1.xlsx", 0)) {
    char chunk[4096];
    // `zip_fread` gives 0 at the end and a negative number on an error; both end the loop.
    for (zip_int64_t n; (n = zip_fread(file, chunk, sizeof chunk)) > 0;)
      out.append(chunk, static_cast<std::size_t>(n));
    zip_fclose(file);
  }
  // Closes the archive without writing anything back.
  zip_discard(archive);
  return out;
}

// The slide code's data change is written by the one gate of charts' workbooks on the slide's
// read-back: in place, the user's total row and note kept; a change growing over the total row
// is refused naming it, the slide not taken.
TEST_F(SlideReadBack, a_charts_data_change_goes_into_its_own_workbook_through_the_gate) {
  const fs::path slide = job_ / "slide.pptx";
  // The total stands in row 6. Four categories fill rows 2 to 5 and just fit; five would need row
  // 6, so the change is refused with the cells in the way; three keep the table's size and change
  // only its values.
  for (const auto& [categories, refused] :
       std::vector<std::pair<std::size_t, std::string>>{{4, ""}, {5, "A6:C6"}, {3, ""}}) {
    SCOPED_TRACE(categories);
    const ChartSlide made = chart_slide(categories);
    put_bytes(slide, made.package);
    // The file of changes lies beside the slide in the job folder. `before` is the table the
    // workbook still holds, `after` the one to be written. Both files are replaced on each turn,
    // so nothing carries over from the case before.
    put_bytes(job_ / std::string(slide_chart_changes_file),
              "{\"changes\": [{\"part\": \"/ppt/charts/chart1.xml\", \"before\": " +
                  table_json(table(3, 1)) + ", \"after\": " + table_json(table(categories, 40)) +
                  "}]}");
    auto read = read_back_slide(job_);
    if (!refused.empty()) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(),
                std::string(refused_slide_text) + chart::cells_in_the_way_text(refused, "Sheet1"));
      continue;
    }
    ASSERT_TRUE(read) << read.error();
    const std::string book = embedded_workbook(read->path());
    auto grid = chart::read_workbook_grid(book);
    ASSERT_TRUE(grid) << grid.error();
    // Rows and cells beyond what the grid holds count as empty, so the checks below can't read
    // past its end. Both indexes start at 0: `at(1, 1)` is B2, the first North value.
    const auto at = [&](std::size_t r, std::size_t c) {
      return r < grid->size() && c < (*grid)[r].size() ? (*grid)[r][c] : chart::CellValue();
    };
    EXPECT_EQ(at(1, 1), chart::CellValue(40.0));
    EXPECT_EQ(at(0, 4), chart::CellValue(std::string("Note: in millions")));
    // Still in row 6: the table grew into the free row without pushing the total down.
    EXPECT_EQ(at(5, 0), chart::CellValue(std::string("Total")));
    // The stored result from before the change. B2:B4 now add up to 40 + 41 + 42 = 123, but
    // neither the edit nor this reading recalculates the formula, so 6 shows that the user's cell
    // was left alone.
    EXPECT_EQ(at(5, 1), chart::CellValue(6.0));
    // A5 is the row only a fourth category reaches; with three it has to stay empty.
    EXPECT_EQ(at(4, 0), categories > 3 ? chart::CellValue(std::string("Q4")) : chart::CellValue());
    if (categories == 3) {
      // The total in row 6 means the grid must reach past row 5, and the line below indexes that
      // row directly.
      ASSERT_LT(4u, grid->size());
      EXPECT_TRUE((*grid)[4].empty() || std::holds_alternative<std::monostate>(at(4, 0)));
    }
  }
}

}  // namespace
}  // namespace corvella::sandbox

namespace corvella::sandbox {
namespace {

// A chart whose data is an Excel 97-2003 embedding (as the presentation program keeps charts
// made in older versions): the slide code's data change can't be written into it, so the slide
// is refused with the reason, not taken with caches its workbook doesn't hold.
TEST_F(SlideReadBack, a_charts_data_change_into_an_xls_embedding_is_refused_with_the_reason) {
  const fs::path slide = job_ / "slide.pptx";
  // Apart from its first bytes this is plain text, so the refusal can't depend on reading any
  // cells from it.
  const std::string xls = "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1 an Excel 97-2003 workbook";
  const std::string part =
      "<?xml version=\"1.0\"?><c:chartSpace "
      "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><c:chart>"
      "<c:plotArea><c:barChart><c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:tx><c:strRef>"
      "<c:f>Sheet1!$B$1</c:f></c:strRef></c:tx><c:cat><c:strRef><c:f>Sheet1!$A$2:$A$4</c:f>"
      "</c:strRef></c:cat><c:val><c:numRef><c:f>Sheet1!$B$2:$B$4</c:f></c:numRef></c:val>"
      "</c:ser></c:barChart></c:plotArea></c:chart><c:externalData r:id=\"rId1\"/>"
      "</c:chartSpace>";
  // The relationship is of the `oleObject` kind, where the other chart has `package`, and its Id
  // is the one `c:externalData` names in the part.
  const std::string rels = std::string(relationships_head) + "<Relationship Id=\"rId1\" Type=\"" +
                           std::string(office) +
                           "relationships/oleObject\" Target=\"../embeddings/"
                           "Microsoft_Excel_97-2003_Worksheet1.xls\"/></Relationships>";
  put_bytes(slide, package_bytes(1, "", empty_slide,
                                 {{"ppt/charts/chart1.xml", part},
                                  {"ppt/charts/_rels/chart1.xml.rels", rels},
                                  {"ppt/embeddings/Microsoft_Excel_97-2003_Worksheet1.xls", xls}}));
  // The table keeps its three categories and there is no total row to run into, so the kind of the
  // embedding is the only thing in the way of this change.
  put_bytes(job_ / std::string(slide_chart_changes_file),
            "{\"changes\": [{\"part\": \"/ppt/charts/chart1.xml\", \"before\": " +
                table_json(table(3, 1)) + ", \"after\": " + table_json(table(3, 40)) + "}]}");
  auto read = read_back_slide(job_);
  ASSERT_FALSE(read);
  // Only this piece of the message is checked. It names the embedding by its file name, without
  // the folder, so the user can tell which one is meant.
  EXPECT_NE(read.error().find("Excel 97-2003 workbook or another embedding "
                              "(Microsoft_Excel_97-2003_Worksheet1.xls), which can't be edited"),
            std::string::npos)
      << read.error();
}

}  // namespace
}  // namespace corvella::sandbox
