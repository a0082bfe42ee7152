// The slide library's two workers, each a thread for one request so that the UI thread never
// waits for Python:
//
// | thread              | does                                                | sends, posts          |
// |---------------------|-----------------------------------------------------|-----------------------|
// | "corvella-library"  | builds the picked component's slide on a layout of   | `InsertOutcome`,      |
// |                     | the template with the Python runner                  | WM_APP+1              |
// | "corvella-styles"   | asks the runner for the template's own look, which   | `StylesOutcome`,      |
// |                     | Colors & Styles shows as what "Automatic" gives      | WM_APP+2              |
//
// Each sends exactly one message on its channel and then posts to the library window, whose
// procedure takes the result on the UI thread. A failed send or post is ignored.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/tools/sandbox/python_run.h"
#include "agent/tools/sandbox/slide_read_back.h"
#include "bridge/deck_copy.h"
#include "core/theme_colors.h"
#include "desktop/win32.h"
#include "library/channel.h"
#include "library/component_layouts.h"
#include "template/styles.h"
#include "template/template_index.h"

namespace corvella::windows {

inline constexpr UINT library_insert_done = WM_APP + 1;
inline constexpr UINT library_styles_done = WM_APP + 2;

// A run's job folder, removed when dropped.
class JobFolder {
 public:
  JobFolder() = default;
  explicit JobFolder(std::filesystem::path path) : path_(std::move(path)) {}
  JobFolder(JobFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  JobFolder& operator=(JobFolder&& other) noexcept;
  JobFolder(const JobFolder&) = delete;
  JobFolder& operator=(const JobFolder&) = delete;
  ~JobFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A built slide: the run (its job folder holds "slide.pptx"), its notes and the milliseconds from
// the worker's start to the end of the run. Dropping it removes the job folder.
struct BuiltSlide {
  sandbox::RunOutput run;
  JobFolder folder;
  std::vector<std::string> notes;
  std::int64_t build_ms = 0;
  // The private copy of the job folder's "slide.pptx", which is what the program inserts.
  sandbox::JobFileCopy slide;
  // The layout the slide was built on, and whether the component fit there at its floors (when
  // it fit on none of the layouts tried, it is on the last).
  std::string layout;
  bool fits = true;
  // Where it fit on none: what left its words unreadable there (a run under 9 pt, words drawn
  // over other words), as the runner's judge says it.
  std::vector<std::string> unreadable;
};
using InsertOutcome = std::expected<BuiltSlide, std::string>;

// One colour role the runner described: the swatch's name as the picker names it and its colour.
struct DescribedRole {
  templates::LookRole role = templates::LookRole::primary;
  std::string name;
  core::Rgb rgb;
  bool operator==(const DescribedRole&) const = default;
};

// The template's own look, as the runner's design module describes it.
struct TemplateLook {
  float radius = 0;
  std::optional<templates::ShadowLevel> shadow;
  std::optional<templates::LookKind> look;
  std::vector<DescribedRole> roles;  // primary, secondary, tertiary, text; the well-described ones
  bool operator==(const TemplateLook&) const = default;
};
using StylesOutcome = std::expected<TemplateLook, std::string>;

// The code the styles worker runs (a read of the current slide: no slide is written).
inline constexpr std::string_view describe_style_code =
    "import json\nimport design\nprint(json.dumps(design.describe_style()))";

// The line the build runs first on a blank layout's slide: the master's title placed on it.
inline constexpr std::string_view add_title_code =
    "from design.boxes import add_title; add_title()\n";

// The code the runner takes for the chosen layout: the call code, after `add_title_code` when
// the slide needs a title.
std::string component_build_code(const ComponentLayout& layout, std::string code);

// The look from the runner's printed text: "reading the template's look: {}" when it isn't JSON,
// "the template's {}: {}" for a shadow or look that doesn't decode.
StylesOutcome decode_template_look(std::string_view printed);

// The "notes" texts of a run's result object.
std::vector<std::string> run_notes(const json::Value& result);

struct LibraryBuild {
  OneShotSender<InsertOutcome> outcome;
  DeckCopy deck;
  std::shared_ptr<const templates::TemplateIndex> index;
  std::string code;
  templates::Styles saved;
  HWND window = nullptr;
};
// Builds the slide, deletes a deck copy as soon as the run has read it, sends, posts WM_APP+1.
void library_worker(LibraryBuild build);

struct StylesRead {
  OneShotSender<StylesOutcome> outcome;
  DeckCopy deck;
  std::int32_t read_index = 0;  // the current slide, 0 when it couldn't be read
  HWND window = nullptr;
};
// Reads the template's look, sends, posts WM_APP+2; the deck copy goes with the worker.
void styles_worker(StylesRead read);

}  // namespace corvella::windows
