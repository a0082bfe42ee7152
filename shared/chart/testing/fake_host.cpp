#include "chart/testing/fake_host.h"

#include <algorithm>
#include <utility>

namespace chart::testing {

namespace {

constexpr std::string_view frame_text = R"({"p":"frame"})";

std::size_t slot_index(HostSlot slot) {
  return static_cast<std::size_t>(slot);
}

}  // namespace

std::string shape_not_found(ChartId id) {
  return "the shape " + std::to_string(id) + " is not on the slide";
}

FakeHost::FakeHost() {
  // An office-like palette: dark and light text and background, then six accents.
  colors = {{{0, 0, 0},
             {255, 255, 255},
             {68, 84, 106},
             {231, 230, 230},
             {68, 114, 196},
             {237, 125, 49},
             {165, 165, 165},
             {255, 192, 0},
             {91, 155, 213},
             {112, 173, 71}}};
}

void FakeHost::fail(HostSlot slot, std::optional<std::string> error) {
  failures[slot_index(slot)] = std::move(error);
}

std::size_t FakeHost::call_count(HostSlot slot) const {
  return calls[slot_index(slot)];
}

std::optional<std::string> FakeHost::enter(HostSlot slot) {
  ++calls[slot_index(slot)];
  return failures[slot_index(slot)];
}

FakeShape& FakeHost::add_chart(ChartId id, ChartData data, ShapeBox box,
                               std::optional<std::string> tag) {
  FakeShape shape;
  shape.id = id;
  shape.box = box;
  shape.chart = std::move(data);
  if (tag) shape.tags[std::string(chart_tag_name)] = *tag;
  shapes.push_back(std::move(shape));
  return shapes.back();
}

FakeShape* FakeHost::find(ChartId id) {
  auto it = std::ranges::find(shapes, id, &FakeShape::id);
  return it == shapes.end() ? nullptr : &*it;
}

std::int32_t FakeHost::next_id() const {
  std::int32_t id = 0;
  for (const auto& shape : shapes)
    id = std::max(id, shape.id);
  return id + 1;
}

HostResult<SlideSetup> FakeHost::slide_setup() {
  if (auto error = enter(HostSlot::slide_setup)) return std::unexpected(*error);
  return SlideSetup{{}, {}, slide_width, slide_height};
}

HostResult<ShapeBox> FakeHost::host_shape_by_id(ChartId id) {
  if (auto error = enter(HostSlot::host_shape_by_id)) return std::unexpected(*error);
  const FakeShape* shape = find(id);
  if (!shape) return std::unexpected(shape_not_found(id));
  return shape->box;
}

HostResult<corvella::core::ThemePalette> FakeHost::host_theme_colors() {
  if (auto error = enter(HostSlot::host_theme_colors)) return std::unexpected(*error);
  return colors;
}

HostResult<PastedChart> FakeHost::paste_chart(const Bytes& package, const ShapeBox& box,
                                              std::optional<ChartId> replaces,
                                              std::string_view tag_json) {
  if (auto error = enter(HostSlot::paste_chart)) return std::unexpected(*error);
  pasted.push_back(package);
  std::optional<ChartData> data;
  if (replaces) {
    auto it = std::ranges::find(shapes, *replaces, &FakeShape::id);
    if (it == shapes.end()) return std::unexpected(shape_not_found(*replaces));
    data = it->chart;
    shapes.erase(it);
  }
  FakeShape& shape = add_chart(next_id(), data.value_or(ChartData{}), box, std::string(tag_json));
  return PastedChart{shape.id};
}

HostResult<Bytes> FakeHost::host_copied_chart(ChartId id) {
  if (auto error = enter(HostSlot::host_copied_chart)) return std::unexpected(*error);
  auto it = copied_packages.find(id);
  if (it == copied_packages.end()) return std::unexpected(shape_not_found(id));
  return it->second;
}

void FakeHost::host_log(std::string_view text) {
  enter(HostSlot::host_log);
  log.push_back("chart: " + std::string(text));
}

HostResult<ChartData> FakeHost::read_chart_data(ChartId id) {
  if (auto error = enter(HostSlot::read_chart_data)) return std::unexpected(*error);
  const FakeShape* shape = find(id);
  if (!shape || !shape->chart) return std::unexpected(shape_not_found(id));
  return *shape->chart;
}

HostResult<std::optional<std::string>> FakeHost::read_chart_tag(ChartId id) {
  if (auto error = enter(HostSlot::read_chart_tag)) return std::unexpected(*error);
  const FakeShape* shape = find(id);
  if (!shape) return std::unexpected(shape_not_found(id));
  auto it = shape->tags.find(std::string(chart_tag_name));
  if (it == shape->tags.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

HostResult<void> FakeHost::write_chart_tag(ChartId id, std::string_view json) {
  if (auto error = enter(HostSlot::write_chart_tag)) return std::unexpected(*error);
  FakeShape* shape = find(id);
  if (!shape) return std::unexpected(shape_not_found(id));
  shape->tags[std::string(chart_tag_name)] = std::string(json);
  return {};
}

HostResult<NativeAxisSettings> FakeHost::native_label_positions(ChartId id, ChartKind) {
  if (auto error = enter(HostSlot::native_label_positions)) return std::unexpected(*error);
  auto it = axis_settings.find(id);
  if (it == axis_settings.end()) return std::unexpected(shape_not_found(id));
  return it->second;
}

HostResult<std::vector<float>> FakeHost::master_text_styles() {
  if (auto error = enter(HostSlot::master_text_styles)) return std::unexpected(*error);
  return master_sizes;
}

std::shared_ptr<const ThemeFonts> FakeHost::theme_fonts() {
  enter(HostSlot::theme_fonts);  // never fails
  if (!last_fonts_ || last_fonts_->major != major_font || last_fonts_->minor != minor_font)
    last_fonts_ =
        std::make_shared<const ThemeFonts>(ThemeFonts{major_font, minor_font, font_families});
  return last_fonts_;
}

HostResult<PlotGeometry> FakeHost::native_plot_area(ChartId id) {
  if (auto error = enter(HostSlot::native_plot_area)) return std::unexpected(*error);
  auto it = plot_areas.find(id);
  if (it == plot_areas.end()) return std::unexpected(shape_not_found(id));
  return it->second;
}

HostResult<NativeLabels> FakeHost::native_point_positions(ChartId id) {
  if (auto error = enter(HostSlot::native_point_positions)) return std::unexpected(*error);
  auto it = native_labels.find(id);
  if (it == native_labels.end()) return std::unexpected(shape_not_found(id));
  return it->second;
}

HostResult<std::vector<std::uint8_t>> FakeHost::native_chart_value(
    ChartId id, const std::vector<SeriesPoint>& points) {
  if (auto error = enter(HostSlot::native_chart_value)) return std::unexpected(*error);
  if (!find(id)) return std::unexpected(shape_not_found(id));
  std::vector<std::uint8_t> flags;
  for (const auto& point : points)
    flags.push_back(std::ranges::find(moved_points, point) != moved_points.end() ? 1 : 0);
  return flags;
}

HostResult<std::vector<ChartId>> FakeHost::slide_shape_list() {
  if (auto error = enter(HostSlot::slide_shape_list)) return std::unexpected(*error);
  std::vector<ChartId> ids;
  for (const auto& shape : shapes)
    if (shape.chart) ids.push_back(shape.id);
  return ids;
}

HostResult<std::vector<ShapeFrame>> FakeHost::slide_shape_frames() {
  if (auto error = enter(HostSlot::slide_shape_frames)) return std::unexpected(*error);
  std::vector<ShapeFrame> frames;
  for (const auto& shape : shapes)
    frames.push_back({shape.chart.has_value(), shape.chart ? shape.id : 0, shape.box,
                      shape.chart && shape.locked});
  return frames;
}

bool FakeHost::chart_locked(ChartId id) {
  if (enter(HostSlot::chart_locked)) return false;
  const FakeShape* shape = find(id);
  return shape && shape->locked;
}

HostResult<std::vector<GroupItem>> FakeHost::group_item_texts(ChartId id) {
  if (auto error = enter(HostSlot::group_item_texts)) return std::unexpected(*error);
  const FakeShape* chart = find(id);
  if (!chart) return std::unexpected(shape_not_found(id));
  std::vector<GroupItem> items;
  if (!chart->group) return items;
  for (const auto& shape : shapes) {
    if (shape.id == id || shape.group != chart->group) continue;
    auto tag = shape.tags.find(std::string(part_tag_name));
    if (tag != shape.tags.end() && tag->second == frame_text) continue;
    GroupItem item;
    item.tag_text = tag == shape.tags.end() ? std::string() : tag->second;
    item.shape_id = shape.id;
    if (shape.text)
      item.content = *shape.text;
    else
      item.content = shape.points;
    items.push_back(std::move(item));
  }
  return items;
}

HostResult<void> FakeHost::update_part_shapes(ChartId id, const std::vector<PartEdit>& edits) {
  if (auto error = enter(HostSlot::update_part_shapes)) return std::unexpected(*error);
  if (!find(id)) return std::unexpected(shape_not_found(id));
  drawn.emplace_back(id, edits);
  log.push_back("chart: " + std::to_string(edits.size()) + " annotation shape(s) drawn in 0 ms");
  return {};
}

HostResult<bool> FakeHost::ensure_chart_frame(ChartId id) {
  if (auto error = enter(HostSlot::ensure_chart_frame)) return std::unexpected(*error);
  FakeShape* chart = find(id);
  if (!chart) return std::unexpected(shape_not_found(id));
  if (chart->group) {
    for (const auto& shape : shapes) {
      auto tag = shape.tags.find(std::string(part_tag_name));
      if (shape.group == chart->group && tag != shape.tags.end() && tag->second == frame_text)
        return false;
    }
  }
  const std::int32_t group = chart->group.value_or(next_id() + 1000);
  chart->group = group;
  FakeShape frame;
  frame.id = next_id();
  frame.box = chart->box;
  frame.group = group;
  frame.tags[std::string(part_tag_name)] = std::string(frame_text);
  shapes.push_back(std::move(frame));
  log.push_back("chart: shape " + std::to_string(id) + " grouped with its frame in 0 ms");
  return true;
}

HostResult<std::vector<ChartId>> FakeHost::edit_chart_group(const std::vector<ChartId>& ids,
                                                            const ShapeCommand& command) {
  if (auto error = enter(HostSlot::edit_chart_group)) return std::unexpected(*error);
  group_commands.emplace_back(ids, command);
  return ids;
}

HostResult<void> FakeHost::group_item_frames(ChartId id, const ShapeBox& box) {
  if (auto error = enter(HostSlot::group_item_frames)) return std::unexpected(*error);
  FakeShape* chart = find(id);
  if (!chart) return std::unexpected(shape_not_found(id));
  chart->box = box;
  if (!chart->group) return {};
  for (auto& shape : shapes) {
    auto tag = shape.tags.find(std::string(part_tag_name));
    if (shape.group == chart->group && tag != shape.tags.end() && tag->second == frame_text)
      shape.box = box;
  }
  return {};
}

HostResult<ShapeBox> FakeHost::group_items_of(ChartId id) {
  if (auto error = enter(HostSlot::group_items_of)) return std::unexpected(*error);
  const FakeShape* chart = find(id);
  if (!chart) return std::unexpected(shape_not_found(id));
  if (!chart->group) return chart->box;
  float left = chart->box.left, top = chart->box.top;
  float right = left + chart->box.width, bottom = top + chart->box.height;
  for (const auto& shape : shapes) {
    if (shape.group != chart->group) continue;
    left = std::min(left, shape.box.left);
    top = std::min(top, shape.box.top);
    right = std::max(right, shape.box.left + shape.box.width);
    bottom = std::max(bottom, shape.box.top + shape.box.height);
  }
  return ShapeBox{left, top, right - left, bottom - top};
}

HostResult<std::vector<SlideGuide>> FakeHost::theme_of_slide() {
  if (auto error = enter(HostSlot::theme_of_slide)) return std::unexpected(*error);
  return guides;
}

HostResult<NativeChart> FakeHost::native_chart_object(ChartId id) {
  if (auto error = enter(HostSlot::native_chart_object)) return std::unexpected(*error);
  auto it = native_charts.find(id);
  if (it == native_charts.end()) return std::unexpected(shape_not_found(id));
  return it->second;
}

}  // namespace chart::testing
