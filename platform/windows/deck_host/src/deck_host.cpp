// The deck host's operations over the object model: the deck's identity, the slide shown and a
// slide's number, the selection's descriptions, the agents' shape edits, their one new shape, a
// slide tool run on chosen shapes, and the log line; replacing a slide from a file waits for its
// owner and says so. The slide library's operations are in slide_operations.cpp.
#include "deck_host/deck_host.h"

#include "deck_host/program_input.h"

#include <fmt/format.h>

#include <filesystem>

#include "base/addin_log.h"
#include "bridge/application.h"
#include "bridge/known_folders.h"
#include "bridge/object_model.h"
#include "bridge/shapes.h"
#include "slide_tools/dispatcher.h"
#include "system/file_read.h"

namespace corvella::windows {
namespace {

constexpr std::int32_t group_type = 6;
constexpr std::int32_t horizontal_orientation = 1;
constexpr std::int32_t rectangle_shape = 1;
constexpr std::int32_t rounded_rectangle_shape = 5;
constexpr std::int32_t oval_shape = 9;
constexpr std::string_view deck_tag_name = "CORVELLA_DECK";

std::string missing_shape_text(std::int32_t slide_id, std::int32_t shape_id) {
  return fmt::format("there is no shape {}", format_shape_ref(slide_id, shape_id));
}

// The slide's `Shapes`, which must be an object.
DeckResult<ComPtr<IDispatch>> slide_shapes(IDispatch* slide) {
  auto shapes = dispatch_get_object(slide, "Shapes");
  if (!shapes) return std::unexpected(powerpoint_error(std::move(shapes.error())));
  return std::move(*shapes);
}

// The application, the slide and its `Shapes`: the common start of the operations on one slide.
struct SlideAccess {
  ComPtr<IDispatch> application;
  ComPtr<IDispatch> slide;
  ComPtr<IDispatch> shapes;
};

DeckResult<SlideAccess> open_slide(std::int32_t slide_id) {
  auto application = current_application();
  if (!application) return std::unexpected(std::move(application.error()));
  auto slide = slide_by_id(application->get(), slide_id);
  if (!slide) return std::unexpected(std::move(slide.error()));
  auto shapes = slide_shapes(slide->get());
  if (!shapes) return std::unexpected(std::move(shapes.error()));
  return SlideAccess{std::move(*application), std::move(*slide), std::move(*shapes)};
}

// Calls a method of `Shapes` that adds the shape of the kind; the new shape must be an object.
DispatchResult<ComPtr<IDispatch>> add_shape_of_kind(IDispatch* shapes, const NewShape& request) {
  const float left = request.left.value_or(0);
  const float top = request.top.value_or(0);
  const float width = request.width.value_or(0);
  const float height = request.height.value_or(0);
  auto add = [&](std::string_view member, std::int32_t kind_number) {
    const Variant args[] = {Variant::i4(kind_number), Variant::r4(left), Variant::r4(top),
                            Variant::r4(width), Variant::r4(height)};
    return dispatch_call(shapes, member, invoke_method, args);
  };
  DispatchResult<Variant> added = [&]() -> DispatchResult<Variant> {
    switch (request.kind) {
      case NewKind::text_box:
        return add("AddTextbox", horizontal_orientation);
      case NewKind::rectangle:
        return add("AddShape", rectangle_shape);
      case NewKind::rounded_rectangle:
        return add("AddShape", rounded_rectangle_shape);
      case NewKind::oval:
        return add("AddShape", oval_shape);
      case NewKind::line: {
        // The two ends of the line.
        const Variant args[] = {Variant::r4(left), Variant::r4(top), Variant::r4(left + width),
                                Variant::r4(top + height)};
        return dispatch_call(shapes, "AddLine", invoke_method, args);
      }
    }
    return std::unexpected(DispatchError{E_INVALIDARG, {}});
  }();
  if (!added) return std::unexpected(std::move(added.error()));
  return object_from_variant(std::move(*added));
}

// The looks saved for a template are the file "styles-" + the fingerprint as 16 lower-case
// hexadecimal digits + ".json" in the templates folder. A file that is missing, unreadable, too
// large for a settings file or not a record gives no settings.
constexpr std::size_t styles_file_limit = 64 * 1024;

Styles parse_look_roles(const std::filesystem::path& folder, std::uint64_t fingerprint) {
  const std::filesystem::path file = folder / fmt::format("styles-{:016x}.json", fingerprint);
  auto text = corvella_system::read_file(file, styles_file_limit);
  if (!text) return {};
  auto styles = templates::read_styles_text(*text);
  return styles ? std::move(*styles) : Styles{};
}

}  // namespace

std::string not_available_yet(std::string_view operation) {
  return fmt::format("{} is not available yet", operation);
}

std::string format_shape_ref(std::int32_t slide_id, std::int32_t shape_id) {
  return fmt::format("s{}:{}", slide_id, shape_id);
}

DeckResult<void> goto_slide(IDispatch* application, std::int32_t number) {
  auto window = dispatch_get_object(application, "ActiveWindow");
  if (!window) return std::unexpected(powerpoint_error(std::move(window.error())));
  auto view = dispatch_get_object(window->get(), "View");
  if (!view) return std::unexpected(powerpoint_error(std::move(view.error())));
  const Variant index[] = {Variant::i4(number)};
  auto shown = dispatch_call(view->get(), "GotoSlide", invoke_method, index);
  if (!shown) return std::unexpected(powerpoint_error(std::move(shown.error())));
  return {};
}

DispatchResult<std::optional<ComPtr<IDispatch>>> find_shape_in(IDispatch* shapes,
                                                               std::int32_t shape_id) {
  auto count = dispatch_get_i32(shapes, "Count");
  if (!count) return std::unexpected(std::move(count.error()));
  for (std::int32_t i = 1; i <= *count; ++i) {
    auto shape = dispatch_item(shapes, i);
    if (!shape) return std::unexpected(std::move(shape.error()));
    auto id = dispatch_get_i32(shape->get(), "Id");
    if (!id) return std::unexpected(std::move(id.error()));
    if (*id == shape_id) return std::optional<ComPtr<IDispatch>>(std::move(*shape));
    auto type = dispatch_get_i32(shape->get(), "Type");
    if (!type) return std::unexpected(std::move(type.error()));
    if (*type != group_type) continue;
    auto items = dispatch_get_object(shape->get(), "GroupItems");
    if (!items) return std::unexpected(std::move(items.error()));
    auto inner = find_shape_in(items->get(), shape_id);
    if (!inner || *inner) return inner;
  }
  return std::nullopt;
}

// ---- the operations of the shape edits, the new shape, the tool run and the log ----

DeckResult<std::vector<std::string>> BridgeDeckHost::replace_slide_shapes(
    const std::vector<ShapeEdit>& edits) const {
  auto application = current_application();
  if (!application) return std::unexpected(std::move(application.error()));

  // Each slide is resolved once, in order of first appearance.
  std::map<std::int32_t, ComPtr<IDispatch>> slide_shapes_by_id;
  for (const ShapeEdit& edit : edits) {
    if (slide_shapes_by_id.contains(edit.slide_id)) continue;
    auto slide = slide_by_id(application->get(), edit.slide_id);
    if (!slide) return std::unexpected(std::move(slide.error()));
    auto shapes = slide_shapes(slide->get());
    if (!shapes) return std::unexpected(std::move(shapes.error()));
    slide_shapes_by_id.emplace(edit.slide_id, std::move(*shapes));
  }

  start_undo_entry(application->get());
  std::vector<std::string> notes;
  for (const ShapeEdit& edit : edits) {
    const std::string ref = format_shape_ref(edit.slide_id, edit.shape_id);
    auto found = find_shape_in(slide_shapes_by_id.at(edit.slide_id).get(), edit.shape_id);
    if (!found) return std::unexpected(powerpoint_error(std::move(found.error())));
    if (!*found) {
      notes.push_back(missing_shape_text(edit.slide_id, edit.shape_id));
      continue;
    }
    IDispatch* shape = (*found)->get();
    if (edit.delete_shape) {
      if (auto deleted = dispatch_call(shape, "Delete", invoke_method); !deleted) {
        notes.push_back(
            fmt::format("shape {}: {}", ref, powerpoint_error(std::move(deleted.error()))));
      }
      continue;
    }
    auto applied = apply_look(shape, edit.look);
    if (!applied) {
      notes.push_back(
          fmt::format("shape {}: {}", ref, powerpoint_error(std::move(applied.error()))));
      continue;
    }
    for (const std::string& note : *applied)
      notes.push_back(fmt::format("shape {}: {}", ref, note));
  }
  return notes;
}

DeckResult<ShapeDescription> BridgeDeckHost::insert_new_shapes(std::int32_t slide_id,
                                                               const NewShape& request) const {
  auto access = open_slide(slide_id);
  if (!access) return std::unexpected(std::move(access.error()));
  start_undo_entry(access->application.get());

  auto shape = add_shape_of_kind(access->shapes.get(), request);
  if (!shape) return std::unexpected(powerpoint_error(std::move(shape.error())));
  if (request.name) {
    auto named = dispatch_put(shape->get(), "Name", Variant::text(*request.name));
    if (!named) return std::unexpected(powerpoint_error(std::move(named.error())));
  }
  // Its notes (a text for a line, say) are not passed on.
  auto applied = apply_look(shape->get(), request.look);
  if (!applied) return std::unexpected(powerpoint_error(std::move(applied.error())));
  return describe_shape(shape->get());
}

DeckResult<ToolRunResult> BridgeDeckHost::select_on_slide(
    std::int32_t slide_id, const std::vector<std::int32_t>& shape_ids,
    std::string_view tool_command) const {
  auto access = open_slide(slide_id);
  if (!access) return std::unexpected(std::move(access.error()));
  IDispatch* application = access->application.get();

  std::vector<ComPtr<IDispatch>> chosen;
  chosen.reserve(shape_ids.size());
  for (std::int32_t id : shape_ids) {
    auto found = find_shape_in(access->shapes.get(), id);
    if (!found) return std::unexpected(powerpoint_error(std::move(found.error())));
    if (!*found) return std::unexpected(missing_shape_text(slide_id, id));
    chosen.push_back(std::move(**found));
  }

  auto shown = active_slide_id(application);
  if (!shown || *shown != slide_id) {
    auto number = dispatch_get_i32(access->slide.get(), "SlideIndex");
    if (!number) return std::unexpected(powerpoint_error(std::move(number.error())));
    if (auto moved = goto_slide(application, *number); !moved) {
      return std::unexpected(std::move(moved.error()));
    }
  }

  if (auto selected = select_shapes(chosen); !selected) {
    return std::unexpected(powerpoint_error(std::move(selected.error())));
  }
  ToolRun run = run_tool_command(application, tool_command);
  if (!run.result) return std::unexpected(powerpoint_error(std::move(run.result.error())));

  ToolRunResult result;
  result.message = std::move(run.notice);
  if (auto selection = selected_shapes(application)) {
    std::vector<ComPtr<IDispatch>> shapes;
    for (SelectedShape& entry : *selection)
      shapes.push_back(std::move(entry.shape));
    result.ids = windows::shape_ids(shapes);
  }
  return result;
}

DeckResult<void> BridgeDeckHost::undo_last_change() const {
  auto application = current_application();
  if (!application) return std::unexpected(std::move(application.error()));
  auto bars = dispatch_get_object(application->get(), "CommandBars");
  if (!bars) return std::unexpected(powerpoint_error(std::move(bars.error())));
  const Variant command[] = {Variant::text("Undo")};
  if (auto undone = dispatch_call(bars->get(), "ExecuteMso", invoke_method, command); !undone)
    return std::unexpected(powerpoint_error(std::move(undone.error())));
  return {};
}

void BridgeDeckHost::deck_log(std::string_view text) const {
  write_addin_log(text);
}

// ---- the deck and selection readers ----

std::optional<DeckIdentity> BridgeDeckHost::deck_identity() const {
  auto application = current_application();
  if (!application) return std::nullopt;
  auto presentation = dispatch_get_object(application->get(), "ActivePresentation");
  if (!presentation) return std::nullopt;
  auto full_name = dispatch_get_string(presentation->get(), "FullName");
  if (!full_name) return std::nullopt;

  DeckIdentity identity;
  identity.full_name = std::move(*full_name);
  auto name = dispatch_get_string(presentation->get(), "Name");
  identity.name = name ? std::move(*name) : identity.full_name;
  if (auto tags = dispatch_get_object(presentation->get(), "Tags")) {
    const Variant tag_name[] = {Variant::text(deck_tag_name)};
    if (auto value = dispatch_call(tags->get(), "Item", invoke_get, tag_name)) {
      if (auto text = variant_text(*value)) identity.tag = std::move(*text);
    }
  }
  return identity;
}

std::optional<SavedDeckMark> BridgeDeckHost::saved_deck_mark() const {
  auto application = current_application();
  if (!application) return std::nullopt;
  auto presentation = dispatch_get_object(application->get(), "ActivePresentation");
  if (!presentation) return std::nullopt;
  // msoTrue: nothing changed since the deck was opened or last saved.
  auto saved = dispatch_get_i32(presentation->get(), "Saved");
  if (!saved) return std::nullopt;
  SavedDeckMark mark;
  if (*saved != -1) {
    // Changed since: as it was only while the program took no input for its windows.
    const std::optional<std::uint64_t> input = program_input_count();
    if (!input) return std::nullopt;
    mark.saved = false;
    mark.program_input = *input;
  }
  auto full_name = dispatch_get_string(presentation->get(), "FullName");
  if (!full_name) return std::nullopt;
  mark.full_name = std::move(*full_name);
  // A save after a change leaves `Saved` true again, but a new file behind it.
  std::error_code error;
  const std::filesystem::path file(mark.full_name);
  if (std::filesystem::is_regular_file(file, error)) {
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (!error) mark.file_size = size;
    const auto written = std::filesystem::last_write_time(file, error);
    if (!error) mark.file_time = written.time_since_epoch().count();
  }
  return mark;
}

Styles BridgeDeckHost::template_look_roles(std::uint64_t template_fingerprint) const {
  std::optional<std::filesystem::path> folder = templates_folder();
  if (!folder) return {};
  return parse_look_roles(*folder, template_fingerprint);
}

DeckResult<std::int32_t> BridgeDeckHost::current_slide_index() const {
  auto application = current_application();
  if (!application) return std::unexpected(std::move(application.error()));
  auto window = dispatch_get_object(application->get(), "ActiveWindow");
  if (!window) return std::unexpected(std::string(powerpoint_not_available_text));
  auto view = dispatch_get_object(window->get(), "View");
  if (!view) return std::unexpected(powerpoint_error(std::move(view.error())));
  auto slide = dispatch_get_object(view->get(), "Slide");
  if (!slide) return std::unexpected(powerpoint_error(std::move(slide.error())));
  auto number = dispatch_get_i32(slide->get(), "SlideIndex");
  if (!number) return std::unexpected(powerpoint_error(std::move(number.error())));
  return *number;
}

DeckResult<std::vector<ShapeDescription>> BridgeDeckHost::describe_selection() const {
  auto application = current_application();
  if (!application) return std::unexpected(std::move(application.error()));
  auto selection = selected_shapes(application->get());
  if (!selection) return std::unexpected(powerpoint_error(std::move(selection.error())));
  std::vector<ShapeDescription> descriptions;
  descriptions.reserve(selection->size());
  for (const SelectedShape& entry : *selection)
    descriptions.push_back(describe_shape(entry.shape.get()));
  return descriptions;
}

DeckResult<std::int32_t> BridgeDeckHost::slide_index(std::int32_t slide_id) const {
  auto application = current_application();
  if (!application) return std::unexpected(std::move(application.error()));
  auto slide = slide_by_id(application->get(), slide_id);
  if (!slide) return std::unexpected(std::move(slide.error()));
  auto number = dispatch_get_i32(slide->get(), "SlideIndex");
  if (!number) return std::unexpected(powerpoint_error(std::move(number.error())));
  return *number;
}

DeckResult<std::int32_t> BridgeDeckHost::slide_at_index(std::int32_t number) const {
  auto application = current_application();
  if (!application) return std::unexpected(std::move(application.error()));
  auto presentation = dispatch_get_object(application->get(), "ActivePresentation");
  if (!presentation) return std::unexpected(powerpoint_error(std::move(presentation.error())));
  auto slides = dispatch_get_object(presentation->get(), "Slides");
  if (!slides) return std::unexpected(powerpoint_error(std::move(slides.error())));
  auto count = dispatch_get_i32(slides->get(), "Count");
  if (!count) return std::unexpected(powerpoint_error(std::move(count.error())));
  if (number < 1 || number > *count) {
    return std::unexpected(fmt::format("there is no slide {}; the deck has {}", number, *count));
  }
  auto slide = dispatch_item(slides->get(), number);
  if (!slide) return std::unexpected(powerpoint_error(std::move(slide.error())));
  auto id = dispatch_get_i32(slide->get(), "SlideID");
  if (!id) return std::unexpected(powerpoint_error(std::move(id.error())));
  return *id;
}

}  // namespace corvella::windows
