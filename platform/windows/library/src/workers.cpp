#include "library/workers.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "library/looks.h"
#include "sandbox/sandbox.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;

std::int64_t whole_ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

bool is_title_only(const templates::Layout& layout) {
  return ascii_equal_ignoring_case(layout.name, "title only") || layout.kind == "titleOnly";
}

bool is_title_kind(std::string_view kind) {
  return kind == "ctrTitle" || kind == "title";
}

bool has_title_placeholder(const templates::Layout& layout) {
  return std::ranges::any_of(layout.placeholders, [](const templates::Placeholder& placeholder) {
    return is_title_kind(placeholder.kind);
  });
}

// The date, footer and slide number: a new slide leaves them off, so they never cover a graphic.
bool is_footer_kind(std::string_view kind) {
  return kind == "dt" || kind == "ftr" || kind == "sldNum";
}

bool is_content_kind(std::string_view kind) {
  return kind == "obj" || kind == "body";
}

// The area of the layout's one content placeholder when the layout is a title and that
// placeholder only (besides footers); none for any other layout.
std::optional<float> title_and_content_area(const templates::Layout& layout) {
  std::size_t titles = 0;
  const templates::Placeholder* content = nullptr;
  for (const templates::Placeholder& placeholder : layout.placeholders) {
    if (is_footer_kind(placeholder.kind)) continue;
    if (is_title_kind(placeholder.kind)) {
      ++titles;
    } else if (is_content_kind(placeholder.kind) && content == nullptr) {
      content = &placeholder;
    } else {
      return std::nullopt;
    }
  }
  if (titles != 1 || content == nullptr) return std::nullopt;
  if (!content->frame) return 0.0f;
  return content->frame->width * content->frame->height;
}

bool is_blank(const templates::Layout& layout) {
  return std::ranges::all_of(layout.placeholders, [](const templates::Placeholder& placeholder) {
    return is_footer_kind(placeholder.kind);
  });
}

float overlap(const templates::Frame& a, const templates::Frame& b) {
  const float width = std::min(a.left + a.width, b.left + b.width) - std::max(a.left, b.left);
  const float height = std::min(a.top + a.height, b.top + b.height) - std::max(a.top, b.top);
  return width > 0 && height > 0 ? width * height : 0.0f;
}

// The layout's content area below its title, as the component is placed: a title that reaches
// into the area moves its top to `title_gap` below the title, never past the area's middle.
std::optional<templates::Frame> area_below_title(const templates::Layout& layout) {
  if (!layout.content_area) return std::nullopt;
  templates::Frame area = layout.content_area->value;
  for (const templates::Placeholder& placeholder : layout.placeholders) {
    if (!is_title_kind(placeholder.kind) || !placeholder.frame) continue;
    const templates::Frame& title = *placeholder.frame;
    const float end = title.top + title.height;
    if (area.top >= end + title_gap || end >= area.top + area.height) continue;
    const float top = std::min(end + title_gap, area.top + area.height / 2);
    area.height -= top - area.top;
    area.top = top;
  }
  return area;
}

float content_area_size(const templates::Layout& layout) {
  const std::optional<templates::Frame> area = area_below_title(layout);
  return area ? area->width * area->height : 0.0f;
}

// The part of the layout's content area that its own and its master's shapes and pictures leave
// clear (one that covers most of the slide is its background); 0 when the index gives no area.
float clear_content_area(const templates::TemplateIndex& index, const templates::Master& master,
                         const templates::Layout& layout) {
  const std::optional<templates::Frame> below_title = area_below_title(layout);
  if (!below_title) return 0.0f;
  const templates::Frame& area = *below_title;
  const float slide = index.slide_size.width * index.slide_size.height;
  float clear = area.width * area.height;
  auto leave_out = [&](const std::vector<templates::Decoration>& decorations) {
    for (const templates::Decoration& decoration : decorations) {
      if (!decoration.frame) continue;
      const templates::Frame& frame = *decoration.frame;
      if (slide > 0 && frame.width * frame.height >= 0.8f * slide) continue;
      clear -= overlap(area, frame);
    }
  };
  leave_out(layout.decorations);
  if (layout.shows_master_shapes) leave_out(master.decorations);
  return std::max(clear, 0.0f);
}

// Keeps the worker's deck copy exactly as long as the run needs it.
void drop_deck(DeckCopy& deck) {
  DeckCopy gone = std::move(deck);
}

std::optional<core::Rgb> described_rgb(const json::Value& text) {
  if (!text.is_string()) return std::nullopt;
  const std::string& rgb = text.get_ref<const std::string&>();
  if (rgb.size() != 7 || rgb[0] != '#') return std::nullopt;
  return core::parse_hex_color(rgb);
}

std::vector<DescribedRole> described_roles(const json::Value& roles) {
  std::vector<DescribedRole> found;
  if (!roles.is_object()) return found;
  for (std::size_t at = 0; at < templates::look_role_words.size(); ++at) {
    auto member = roles.find(templates::look_role_words[at]);
    if (member == roles.end() || !member->is_object()) continue;
    auto name = member->find("name");
    auto rgb = member->find("rgb");
    if (name == member->end() || !name->is_string() || rgb == member->end()) continue;
    std::optional<core::Rgb> colour = described_rgb(*rgb);
    if (!colour) continue;
    found.push_back({static_cast<templates::LookRole>(at), name->get<std::string>(), *colour});
  }
  return found;
}

// A "shadow" or "look" member: missing or null is none, else its word.
template <class T>
std::expected<std::optional<T>, std::string> described_word(
    const json::Value& described, std::string_view key,
    std::expected<T, json::Error> (*word)(std::string_view)) {
  auto member = described.find(key);
  if (member == described.end() || member->is_null()) return std::optional<T>();
  if (!member->is_string())
    return std::unexpected(fmt::format("the template's {}: {}", key,
                                       json::errors::invalid_type(*member, "a string").text()));
  auto value = word(member->get_ref<const std::string&>());
  if (!value)
    return std::unexpected(fmt::format("the template's {}: {}", key, value.error().text()));
  return std::optional<T>(*value);
}

}  // namespace

JobFolder& JobFolder::operator=(JobFolder&& other) noexcept {
  if (this != &other) {
    JobFolder gone(std::move(*this));
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

JobFolder::~JobFolder() {
  if (path_.empty()) return;
  // The run's code may have left folders of any mode in it.
  (void)sandbox::remove_tree(path_);
}

std::expected<ComponentLayout, std::string> choose_component_layout(
    const templates::TemplateIndex& index) {
  // A title master's title-only layout stands between its shapes: the component goes on the
  // title-only layout whose content area leaves the most room clear of them, the first of equals.
  const templates::Layout* title_only = nullptr;
  float title_only_area = -1;
  for (const templates::Master& master : index.masters)
    for (const templates::Layout& layout : master.layouts) {
      if (!is_title_only(layout)) continue;
      const float area = clear_content_area(index, master, layout);
      if (area > title_only_area) {
        title_only = &layout;
        title_only_area = area;
      }
    }
  const templates::Layout* roomiest = nullptr;
  float roomiest_area = -1;
  for (const templates::Master& master : index.masters)
    for (const templates::Layout& layout : master.layouts)
      if (std::optional<float> area = title_and_content_area(layout);
          area && *area > roomiest_area) {
        roomiest = &layout;
        roomiest_area = *area;
      }
  // A title-only layout whose content area is much smaller than a title and content layout's
  // content placeholder (a title master's, whose content area is its master's body between its
  // shapes) would squeeze the component: it goes below the title of the roomier layout then.
  if (title_only != nullptr &&
      (roomiest == nullptr || roomiest_area <= roomier_by * content_area_size(*title_only)))
    return ComponentLayout{title_only, false};
  if (roomiest != nullptr) return ComponentLayout{roomiest, false};
  for (const templates::Master& master : index.masters)
    for (const templates::Layout& layout : master.layouts)
      if (is_blank(layout)) return ComponentLayout{&layout, true};
  const templates::Layout* fewest = nullptr;
  for (const templates::Master& master : index.masters)
    for (const templates::Layout& layout : master.layouts)
      if (has_title_placeholder(layout) &&
          (fewest == nullptr || layout.placeholders.size() < fewest->placeholders.size()))
        fewest = &layout;
  if (fewest != nullptr) return ComponentLayout{fewest, false};
  for (const templates::Master& master : index.masters)
    if (!master.layouts.empty()) return ComponentLayout{&master.layouts.front(), false};
  return std::unexpected(std::string("the template has no layouts"));
}

std::string component_build_code(const ComponentLayout& layout, std::string code) {
  if (!layout.add_title) return code;
  return std::string(add_title_code) + code;
}

StylesOutcome decode_template_look(std::string_view printed) {
  const auto first = printed.find_first_not_of(" \t\r\n\f\v");
  const auto last = printed.find_last_not_of(" \t\r\n\f\v");
  const std::string_view trimmed = first == std::string_view::npos
                                       ? std::string_view()
                                       : printed.substr(first, last - first + 1);
  json::Result<json::Value> described = json::parse(trimmed);
  if (!described)
    return std::unexpected(
        fmt::format("reading the template's look: {}", described.error().text()));
  static const json::Value no_members = json::Value::object();
  const json::Value& object = described->is_object() ? *described : no_members;
  TemplateLook look;
  if (auto radius = object.find("radius"); radius != object.end() && radius->is_number())
    look.radius = radius->get<float>();
  auto shadow =
      described_word<templates::ShadowLevel>(object, "shadow", templates::shadow_level_word);
  if (!shadow) return std::unexpected(shadow.error());
  look.shadow = *shadow;
  auto kind = described_word<templates::LookKind>(object, "look", templates::look_kind_word);
  if (!kind) return std::unexpected(kind.error());
  look.look = *kind;
  if (auto roles = object.find("roles"); roles != object.end())
    look.roles = described_roles(*roles);
  return look;
}

std::vector<std::string> run_notes(const json::Value& result) {
  std::vector<std::string> notes;
  if (!result.is_object()) return notes;
  auto list = result.find("notes");
  if (list == result.end() || !list->is_array()) return notes;
  for (const json::Value& note : *list)
    if (note.is_string()) notes.push_back(note.get<std::string>());
  return notes;
}

void library_worker(LibraryBuild build) {
  const auto start = std::chrono::steady_clock::now();
  InsertOutcome outcome = [&]() -> InsertOutcome {
    std::expected<ComponentLayout, std::string> layout = choose_component_layout(*build.index);
    if (!layout) return std::unexpected(std::move(layout.error()));
    templates::Styles settings = check_picker_colors(build.index->masters, std::move(build.saved));
    auto run = sandbox::run_python_code(build.deck.path,
                                        sandbox::RunTarget{"layout", layout->layout->part},
                                        component_build_code(*layout, std::move(build.code)),
                                        sandbox::OwnWorkspace{}, std::move(settings), std::nullopt);
    if (!run) return std::unexpected(std::move(run.error()));
    BuiltSlide built{*run, JobFolder(run->job_folder), run_notes(run->result), 0, {}};
    // What the code left at the slide's name goes to the program only as a checked copy.
    auto slide = sandbox::read_back_slide(built.folder.path());
    if (!slide) return std::unexpected(std::move(slide.error()));
    built.slide = std::move(*slide);
    return built;
  }();
  drop_deck(build.deck);
  if (outcome) outcome->build_ms = whole_ms_since(start);
  build.outcome.send(std::move(outcome));
  PostMessageW(build.window, library_insert_done, 0, 0);
}

void styles_worker(StylesRead read) {
  StylesOutcome outcome = [&]() -> StylesOutcome {
    auto run = sandbox::run_python_code(read.deck.path, sandbox::RunTarget{"read", read.read_index},
                                        std::string(describe_style_code), sandbox::OwnWorkspace{},
                                        templates::Styles{}, std::nullopt);
    if (!run) return std::unexpected(std::move(run.error()));
    JobFolder folder(run->job_folder);
    return decode_template_look(run->printed);
  }();
  read.outcome.send(std::move(outcome));
  PostMessageW(read.window, library_styles_done, 0, 0);
}

}  // namespace corvella::windows
