// Pasting a chart package in place of a chart: the package reaches the presentation through the
// clipboard (the user's clipboard kept and put back) or, with the clipboard hook attached, through
// a data object handed to the hooked paste; the new chart is tagged and takes the old chart's
// place, box, z-order, group, texts, animations and selection.
#include "slide_chart/paste.h"
#include "slide_chart/package_data_object.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <base/addin_log.h>
#include <base/host_neighbours.h>
#include <bridge/object_model.h>
#include <bridge/shapes.h>
#include <clipboard/clipboard.h>
#include <desktop/clipboard.h>
#include <fmt/format.h>
#include <oleauto/com_object.h>
#include <oleauto/data_transfer.h>

#include "chart_caches.h"
#include "slide_chart/chart_reads.h"

namespace corvella::windows {

namespace {

constexpr int paste_attempts = 6;
constexpr int max_backward_steps = 500;

UINT chart_format() {
  return RegisterClipboardFormatW(oleauto::to_utf16(chart_clip_format).c_str());
}

using Step = std::expected<void, std::string>;
template <class T>
using Got = std::expected<T, std::string>;

std::string message_of(DispatchError error) {
  return error.message();
}

template <class T>
Got<T> got(DispatchResult<T> r) {
  if (!r) return std::unexpected(message_of(std::move(r.error())));
  return std::move(*r);
}

Got<ComPtr<IDispatch>> as_object(DispatchResult<Variant> r) {
  if (!r) return std::unexpected(message_of(std::move(r.error())));
  return got(object_from_variant(std::move(*r)));
}

Got<std::optional<ComPtr<IDispatch>>> search(IDispatch* shapes, std::int32_t id) {
  return got(search_shapes_by_id(shapes, id));
}

std::string text_or_empty(IDispatch* object, std::string_view member) {
  return dispatch_get_string(object, member).value_or(std::string());
}

// Pastes with the clipboard hook attached: the hooked paste answers from the pending clip.
Got<ComPtr<IDispatch>> paste_through_hook(IDispatch* shapes,
                                          std::span<const std::uint8_t> package) {
  auto clip = make_chart_package_data_object(package, chart_format());
  if (!clip) return std::unexpected(std::move(clip.error()));
  set_pending_paste_clip(std::move(*clip));
  auto pasted = dispatch_call(shapes, "Paste", invoke_method);
  set_pending_paste_clip({});
  return as_object(std::move(pasted));
}

void keep_refused_clip(std::span<const std::uint8_t> package) {
  const std::filesystem::path path = refused_clip_path();
  std::error_code failed;
  std::filesystem::create_directories(path.parent_path(), failed);
  // Private (0600) and close-on-exec, so that a child started on another thread meanwhile never
  // holds it.
  const int fd = failed ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    std::size_t written = 0;
    while (written < package.size()) {
      const ssize_t wrote = ::write(fd, package.data() + written, package.size() - written);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) break;
      written += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
  }
  write_addin_log(fmt::format("chart: PowerPoint refused the clip, kept at {}", path.string()));
}

// One attempt through the real clipboard.
Got<ComPtr<IDispatch>> paste_attempt(IDispatch* shapes, std::span<const std::uint8_t> package) {
  const UINT format = chart_format();
  if (format == 0 || !open_clipboard_retrying()) {
    wait_for_clipboard_holder();
    return std::unexpected(std::string("the clipboard couldn't be opened"));
  }
  EmptyClipboard();
  const bool accepted = put_clipboard_bytes(format, package);
  static constexpr std::u16string_view markers[] = {u"ExcludeClipboardContentFromMonitorProcessing",
                                                    u"CanIncludeInClipboardHistory",
                                                    u"CanUploadToCloudClipboard"};
  for (std::u16string_view marker : markers) {
    const UINT marker_format = RegisterClipboardFormatW(std::u16string(marker).c_str());
    const std::uint8_t zero[4] = {0, 0, 0, 0};
    if (marker_format != 0) (void)put_clipboard_bytes(marker_format, zero);
  }
  CloseClipboard();
  wait_for_clipboard_holder();
  if (!accepted) return std::unexpected(std::string("the clipboard couldn't be opened"));
  return as_object(dispatch_call(shapes, "Paste", invoke_method));
}

Got<ComPtr<IDispatch>> paste_through_clipboard(IDispatch* shapes,
                                               std::span<const std::uint8_t> package) {
  KeptClipboard kept = keep_clipboard();
  std::string last_error;
  for (int attempt = 0; attempt < paste_attempts; ++attempt) {
    auto pasted = paste_attempt(shapes, package);
    if (pasted) {
      if (attempt > 0) write_addin_log(fmt::format("chart: pasted after {} retries", attempt));
      put_back_clipboard(std::move(kept));
      return pasted;
    }
    last_error = std::move(pasted.error());
  }
  keep_refused_clip(package);
  put_back_clipboard(std::move(kept));
  return std::unexpected(std::move(last_error));
}

// What the old chart leaves behind for the new one.
struct OldPlace {
  bool deleted = false;
  std::int32_t z_position = 0;
  std::string name, title, alternative_text;
  std::optional<std::string> group_name;  // set when it sat in a group
  std::vector<std::int32_t> group_members;
  std::vector<Effect> effects;
};

// Steps 12 to 16: the old chart's animations, group, texts and z-order, then its deletion.
Step take_old_place(IDispatch* application, IDispatch* shapes, std::int32_t old_id,
                    OldPlace& place) {
  auto found = search(shapes, old_id);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return {};
  ComPtr<IDispatch> old = std::move(**found);
  std::optional<ComPtr<IDispatch>> parent = shape_child(old.get());
  IDispatch* top = parent ? parent->get() : old.get();
  auto own_id = got(dispatch_get_i32(old.get(), "Id"));
  if (!own_id) return std::unexpected(std::move(own_id.error()));
  auto top_id = got(dispatch_get_i32(top, "Id"));
  if (!top_id) return std::unexpected(std::move(top_id.error()));
  place.effects = read_chart_animations(application, *own_id, *top_id);

  if (dispatch_get_i32(old.get(), "Child").value_or(0) == -1) {
    auto group = got(dispatch_get_object(old.get(), "ParentGroup"));
    if (!group) return std::unexpected(std::move(group.error()));
    place.group_name = text_or_empty(group->get(), "Name");
    auto range = as_object(dispatch_call(group->get(), "Ungroup", invoke_method));
    if (!range) return std::unexpected(std::move(range.error()));
    auto members = got(dispatch_collection_items(range->get()));
    if (!members) return std::unexpected(std::move(members.error()));
    place.group_members = shape_ids_except(*members, *own_id);
    auto again = search(shapes, old_id);
    if (!again) return std::unexpected(std::move(again.error()));
    if (!*again) return std::unexpected(std::string("the chart went with its group"));
    old = std::move(**again);
  }
  if (dispatch_get_i32(old.get(), "HasChart").value_or(0) == -1) {
    place.name = text_or_empty(old.get(), "Name");
    place.title = text_or_empty(old.get(), "Title");
    place.alternative_text = text_or_empty(old.get(), "AlternativeText");
  }
  auto z = got(dispatch_get_i32(old.get(), "ZOrderPosition"));
  if (!z) return std::unexpected(std::move(z.error()));
  place.z_position = *z;
  if (auto deleted = dispatch_call(old.get(), "Delete", invoke_method); !deleted)
    return std::unexpected(message_of(std::move(deleted.error())));
  place.deleted = true;
  return {};
}

Step send_back_to(IDispatch* shape, std::int32_t position) {
  for (int step = 0; step < max_backward_steps; ++step) {
    auto z = got(dispatch_get_i32(shape, "ZOrderPosition"));
    if (!z) return std::unexpected(std::move(z.error()));
    if (*z <= position) return {};
    const Variant backward[] = {Variant::i4(3)};
    if (auto sent = dispatch_call(shape, "ZOrder", invoke_method, backward); !sent)
      return std::unexpected(message_of(std::move(sent.error())));
  }
  return {};
}

ComPtr<IDispatch> top_shape_of(IDispatch* shape) {
  if (auto parent = shape_child(shape)) return std::move(*parent);
  return ComPtr<IDispatch>(shape);
}

struct PasteRun {
  IDispatch* application;
  std::span<const std::uint8_t> package;
  const chart::ShapeBox& box;
  std::string_view tag_json;
  std::optional<std::int32_t> old_id;
  StepTimer& timer;
};

Got<std::int32_t> paste_in_place(PasteRun& run, IDispatch* shapes, bool select_after) {
  auto pasted = clipboard_redirected() ? paste_through_hook(shapes, run.package)
                                       : paste_through_clipboard(shapes, run.package);
  if (!pasted) return std::unexpected(std::move(pasted.error()));
  mark_step(run.timer, "paste");
  const Variant first[] = {Variant::i4(1)};
  auto shape = as_object(dispatch_call(pasted->get(), "Item", invoke_get, first));
  if (!shape) return std::unexpected(std::move(shape.error()));
  if (dispatch_get_i32(shape->get(), "HasChart").value_or(0) != -1) {
    if (auto deleted = dispatch_call(pasted->get(), "Delete", invoke_method); !deleted)
      return std::unexpected(message_of(std::move(deleted.error())));
    return std::unexpected(std::string("the paste brought no chart"));
  }
  auto tags = got(dispatch_get_object(shape->get(), "Tags"));
  if (!tags) return std::unexpected(std::move(tags.error()));
  const Variant tag[] = {Variant::text(chart_tag_name), Variant::text(run.tag_json)};
  if (auto added = dispatch_call(tags->get(), "Add", invoke_method, tag); !added)
    return std::unexpected(message_of(std::move(added.error())));

  OldPlace place;
  if (run.old_id) {
    if (auto taken = take_old_place(run.application, shapes, *run.old_id, place); !taken)
      return std::unexpected(std::move(taken.error()));
  }
  for (auto [member, value] :
       {std::pair{"Left", run.box.left}, std::pair{"Top", run.box.top},
        std::pair{"Width", run.box.width}, std::pair{"Height", run.box.height}}) {
    if (auto put = dispatch_put_f32(shape->get(), member, value); !put)
      return std::unexpected(message_of(std::move(put.error())));
  }
  if (place.deleted) {
    if (auto sent = send_back_to(shape->get(), place.z_position); !sent)
      return std::unexpected(sent.error());
    for (auto [member, text] : {std::pair{"Name", &place.name}, std::pair{"Title", &place.title},
                                std::pair{"AlternativeText", &place.alternative_text}}) {
      if (!text->empty()) (void)dispatch_put(shape->get(), member, Variant::text(*text));
    }
  }
  mark_step(run.timer, "place");
  if (place.group_name) {
    auto grouped =
        got(group_chart_with_shapes(shapes, shape->get(), place.group_members, *place.group_name));
    if (!grouped) return std::unexpected(std::move(grouped.error()));
    mark_step(run.timer, "group");
  }
  if (!place.effects.empty()) {
    restore_chart_animations(run.application, top_shape_of(shape->get()).get(), place.effects);
    mark_step(run.timer, "animate");
  }
  if (select_after) {
    if (auto selected = dispatch_call(top_shape_of(shape->get()).get(), "Select", invoke_method);
        !selected)
      return std::unexpected(message_of(std::move(selected.error())));
    mark_step(run.timer, "select");
  }
  return got(dispatch_get_i32(shape->get(), "Id"));
}

}  // namespace

std::string refused_clip_path() {
  std::error_code failed;
  std::filesystem::path temp = std::filesystem::temp_directory_path(failed);
  if (failed) temp = "/tmp";
  return (temp / "Corvella" / "refused-clip.zip").string();
}

DispatchResult<Variant> index_array_variant(const std::vector<std::int32_t>& indexes) {
  SAFEARRAYBOUND bound{static_cast<ULONG>(indexes.size()), 1};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
  if (array == nullptr) return std::unexpected(DispatchError{E_OUTOFMEMORY, {}});
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    LONG at = static_cast<LONG>(i + 1);
    Variant value = Variant::i4(indexes[i]);
    if (HRESULT hr = SafeArrayPutElement(array, &at, value.get()); FAILED(hr)) {
      SafeArrayDestroy(array);
      return std::unexpected(DispatchError{hr, {}});
    }
  }
  return Variant::array(array, VT_VARIANT);
}

DispatchResult<ComPtr<IDispatch>> group_chart_with_shapes(IDispatch* slide_shapes,
                                                          IDispatch* chart_shape,
                                                          const std::vector<std::int32_t>& ids,
                                                          std::string_view name) {
  auto chart_id = dispatch_get_i32(chart_shape, "Id");
  if (!chart_id) return std::unexpected(std::move(chart_id.error()));
  auto count = dispatch_get_i32(slide_shapes, "Count");
  if (!count) return std::unexpected(std::move(count.error()));
  std::vector<std::int32_t> positions;
  for (std::int32_t i = 1; i <= *count; ++i) {
    auto item = dispatch_item(slide_shapes, i);
    if (!item) return std::unexpected(std::move(item.error()));
    auto id = dispatch_get_i32(item->get(), "Id");
    if (!id) continue;
    if (*id == *chart_id || std::ranges::find(ids, *id) != ids.end()) positions.push_back(i);
  }
  auto indexes = index_array_variant(positions);
  if (!indexes) return std::unexpected(std::move(indexes.error()));
  const Variant args[] = {std::move(*indexes)};
  auto range = dispatch_call(slide_shapes, "Range", invoke_method, args);
  if (!range) return std::unexpected(std::move(range.error()));
  auto range_object = object_from_variant(std::move(*range));
  if (!range_object) return std::unexpected(std::move(range_object.error()));
  auto group = dispatch_call(range_object->get(), "Group", invoke_method);
  if (!group) return std::unexpected(std::move(group.error()));
  auto group_object = object_from_variant(std::move(*group));
  if (!group_object) return group_object;
  if (!name.empty()) (void)dispatch_put((*group_object).get(), "Name", Variant::text(name));
  return group_object;
}

ChartResult<std::int32_t> paste_chart(IDispatch* application, IDispatch* slide,
                                      std::span<const std::uint8_t> package,
                                      const chart::ShapeBox& box, std::string_view tag_json,
                                      std::optional<std::int32_t> old_id) {
  forget_cached_shapes();
  StepTimer timer;
  auto current = current_slide(application);
  if (!current) return std::unexpected(powerpoint_error(std::move(current.error())));
  auto shapes = dispatch_get_object(current->get(), "Shapes");
  if (!shapes) return std::unexpected(powerpoint_error(std::move(shapes.error())));

  PasteRun run{application, package, box, tag_json, old_id, timer};
  Got<std::int32_t> result = [&]() -> Got<std::int32_t> {
    bool select_after = true;
    bool replacing_chart = false;
    if (old_id) {
      auto found = search(shapes->get(), *old_id);
      if (!found) return std::unexpected(std::move(found.error()));
      replacing_chart = *found && dispatch_get_i32((*found)->get(), "HasChart").value_or(0) == -1;
      if (replacing_chart) select_after = chart_in_selection(application, *old_id);
    }
    if (!replacing_chart) start_undo_entry(application);
    return paste_in_place(run, shapes->get(), select_after);
  }();

  forget_cached_shapes();
  write_addin_log(fmt::format("chart: pasted in {}", show_step_timer(timer)));
  const std::optional<std::int32_t> slide_id = slide_id_of(application, slide);
  forget_chart_reads();
  if (!result) return std::unexpected("PowerPoint: " + result.error());
  if (slide_id)
    detail::cached_chart_package() = detail::CachedChartPackage{
        *slide_id, *result, std::vector<std::uint8_t>(package.begin(), package.end())};
  return *result;
}

}  // namespace corvella::windows
