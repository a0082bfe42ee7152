// The deck host's operations of the slide library: tagging the deck of a new chat, the deck's
// template, a slide's facts and picture, its template findings, a copy of the deck to build from,
// a slide inserted from a file, and the id of a slide by its number; with the shape descriptions
// with the templates' reader and check behind them.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "base/addin_log.h"
#include "bridge/application.h"
#include "bridge/object_model.h"
#include "bridge/shapes.h"
#include "deck_host/deck_host.h"
#include "system/file_read.h"
#include "system/process_temp.h"

namespace corvella::windows {
namespace {

constexpr std::string_view chat_deck_tag = "CORVELLA_DECK";
constexpr std::int32_t automation_true = -1;
// What a slide file of a code run is called in a failure told to the agent.
constexpr std::string_view made_slide_name = "the slide the code made";

template <class T>
DeckResult<T> object_model_failure(DispatchError error) {
  return std::unexpected(powerpoint_error(std::move(error)));
}

// The object model's failure to take a slide file in. A file of the process's private temporary
// folder (the slide a code run made) is named as what it is: where the user's temporary folder
// lies is nothing the agent is told.
template <class T>
DeckResult<T> slide_file_failure(DispatchError error, std::string_view file_path) {
  std::string text = powerpoint_error(std::move(error));
  const auto temp = corvella_system::process_temp_folder();
  const std::string private_folder = temp ? (*temp / "").string() : std::string();
  if (private_folder.size() > 1 && file_path.starts_with(private_folder)) {
    for (std::size_t at = text.find(file_path); at != std::string::npos;
         at = text.find(file_path, at))
      text.replace(at, file_path.size(), made_slide_name);
  }
  return std::unexpected(std::move(text));
}

// A file-system failure in the form of the object model's ("PowerPoint: " and the system's text).
std::string file_failure_text(const std::error_code& error) {
  return fmt::format("PowerPoint: {}", error.message());
}

// The selection list a slide's shapes are described with: the selection's ids when the slide
// is the one shown, nothing when the selection can't be read, and an empty list otherwise.
std::optional<std::vector<std::int32_t>> selection_for(IDispatch* application,
                                                       std::int32_t slide_id) {
  if (active_slide_id(application) != slide_id) return std::vector<std::int32_t>{};
  auto selection = selected_shapes(application);
  if (!selection) return std::nullopt;
  return selected_shape_ids(*selection);
}

// `Name` of a member object of the slide (`CustomLayout`, `Design`); "" when either can't be read.
std::string member_name(IDispatch* slide, std::string_view member) {
  auto object = dispatch_get_object(slide, member);
  if (!object) return {};
  auto name = object_name(std::move(*object));
  return name ? std::move(*name) : std::string();
}

}  // namespace

std::vector<ShapeDescription> describe_slide_shapes(
    std::span<const ComPtr<IDispatch>> shapes,
    std::optional<std::span<const std::int32_t>> selected_ids) {
  std::vector<ShapeDescription> descriptions;
  descriptions.reserve(shapes.size());
  for (const ComPtr<IDispatch>& shape : shapes)
    descriptions.push_back(describe_shape(shape.get(), selected_ids));
  return descriptions;
}

std::int32_t slide_picture_height(std::int32_t width, float slide_width, float slide_height) {
  const double height =
      std::round(static_cast<double>(width) * slide_height / std::max(double{slide_width}, 1.0));
  if (std::isnan(height)) return 0;
  constexpr double lowest = std::numeric_limits<std::int32_t>::min();
  constexpr double highest = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(height, lowest, highest));
}

DeckResult<void> BridgeDeckHost::tag_new_chat_deck(std::string_view tag) const {
  auto application = current_application();
  if (!application) return std::unexpected(std::move(application.error()));
  auto presentation = dispatch_get_object(application->get(), "ActivePresentation");
  if (!presentation) return object_model_failure<void>(std::move(presentation.error()));
  // Adding the tag marks the deck changed; a deck that was saved stays marked saved.
  const std::int32_t saved = dispatch_get_i32(presentation->get(), "Saved").value_or(0);
  auto tags = dispatch_get_object(presentation->get(), "Tags");
  if (!tags) return object_model_failure<void>(std::move(tags.error()));
  const Variant tag_args[] = {Variant::text(chat_deck_tag), Variant::text(tag)};
  if (auto added = dispatch_call(tags->get(), "Add", invoke_method, tag_args); !added) {
    return object_model_failure<void>(std::move(added.error()));
  }
  if (saved != 0) {
    auto kept = dispatch_put(presentation->get(), "Saved", Variant::i4(automation_true));
    if (!kept) return object_model_failure<void>(std::move(kept.error()));
  }
  return {};
}

std::optional<templates::SharedTemplateIndex> BridgeDeckHost::current_deck_template() const {
  auto application = current_application();
  if (!application) return std::nullopt;
  auto presentation = dispatch_get_object(application->get(), "ActivePresentation");
  if (!presentation) return std::nullopt;
  // The copy, when one is saved, is deleted as it goes out of scope.
  auto copy = save_template_copy(presentation->get(), "template");
  if (!copy) return std::nullopt;
  return read_deck_package(copy->path);
}

DeckResult<SlideFacts> BridgeDeckHost::read_slide_facts(std::int32_t slide_id) const {
  auto application = current_application();
  if (!application) return std::unexpected(std::move(application.error()));
  IDispatch* app = application->get();
  auto slide = slide_by_id(app, slide_id);
  if (!slide) return std::unexpected(std::move(slide.error()));
  auto presentation = dispatch_get_object(app, "ActivePresentation");
  if (!presentation) return object_model_failure<SlideFacts>(std::move(presentation.error()));
  auto page_setup = dispatch_get_object(presentation->get(), "PageSetup");
  if (!page_setup) return object_model_failure<SlideFacts>(std::move(page_setup.error()));
  auto id = dispatch_get_i32(slide->get(), "SlideID");
  if (!id) return object_model_failure<SlideFacts>(std::move(id.error()));

  const std::optional<std::vector<std::int32_t>> selection = selection_for(app, *id);

  auto number = dispatch_get_i32(slide->get(), "SlideIndex");
  if (!number) return object_model_failure<SlideFacts>(std::move(number.error()));
  auto slides = dispatch_get_object(presentation->get(), "Slides");
  if (!slides) return object_model_failure<SlideFacts>(std::move(slides.error()));
  auto count = dispatch_get_i32(slides->get(), "Count");
  if (!count) return object_model_failure<SlideFacts>(std::move(count.error()));

  SlideFacts facts;
  facts.layout_name = member_name(slide->get(), "CustomLayout");
  facts.design_name = member_name(slide->get(), "Design");
  if (auto design = dispatch_get_object(slide->get(), "Design")) {
    facts.design_index = dispatch_get_i32(design->get(), "Index").value_or(0);
  }

  auto width = dispatch_get_f32(page_setup->get(), "SlideWidth");
  if (!width) return object_model_failure<SlideFacts>(std::move(width.error()));
  auto height = dispatch_get_f32(page_setup->get(), "SlideHeight");
  if (!height) return object_model_failure<SlideFacts>(std::move(height.error()));

  auto shapes = dispatch_get_object(slide->get(), "Shapes");
  if (!shapes) return object_model_failure<SlideFacts>(std::move(shapes.error()));
  auto shape_objects = dispatch_collection_items(shapes->get());
  if (!shape_objects) return object_model_failure<SlideFacts>(std::move(shape_objects.error()));
  std::optional<std::span<const std::int32_t>> selected_ids;
  if (selection) selected_ids = std::span<const std::int32_t>(*selection);
  facts.shapes = describe_slide_shapes(*shape_objects, selected_ids);

  facts.slide_id = *id;
  facts.number = *number;
  facts.slide_count = *count;
  facts.width = *width;
  facts.height = *height;
  return facts;
}

DeckResult<std::vector<std::uint8_t>> BridgeDeckHost::slide_picture(std::int32_t slide_id,
                                                                    std::int32_t width) const {
  auto application = current_application();
  if (!application) return std::unexpected(std::move(application.error()));
  auto slide = slide_by_id(application->get(), slide_id);
  if (!slide) return std::unexpected(std::move(slide.error()));
  auto presentation = dispatch_get_object(application->get(), "ActivePresentation");
  if (!presentation) return object_model_failure<std::vector<std::uint8_t>>(presentation.error());
  auto page_setup = dispatch_get_object(presentation->get(), "PageSetup");
  if (!page_setup) return object_model_failure<std::vector<std::uint8_t>>(page_setup.error());
  auto slide_height = dispatch_get_f32(page_setup->get(), "SlideHeight");
  if (!slide_height) return object_model_failure<std::vector<std::uint8_t>>(slide_height.error());
  auto slide_width = dispatch_get_f32(page_setup->get(), "SlideWidth");
  if (!slide_width) return object_model_failure<std::vector<std::uint8_t>>(slide_width.error());
  const std::int32_t height = slide_picture_height(width, *slide_width, *slide_height);

  // A file of our own in the process's private folder: nobody else can have put a link there.
  auto file = corvella_system::make_process_temp_file("slide", ".png");
  if (!file) return std::unexpected(file_failure_text(file.error()));
  const Variant args[] = {Variant::text(file->string()), Variant::text("PNG"), Variant::i4(width),
                          Variant::i4(height)};
  auto exported = dispatch_call(slide->get(), "Export", invoke_method, args);
  auto bytes = exported ? corvella_system::read_file(*file)
                        : std::expected<std::string, std::error_code>(std::string());
  std::error_code ignored;
  std::filesystem::remove(*file, ignored);
  if (!exported) return object_model_failure<std::vector<std::uint8_t>>(exported.error());
  if (!bytes) return std::unexpected(file_failure_text(bytes.error()));
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

DeckResult<std::vector<CheckFinding>> BridgeDeckHost::slide_template_findings(
    std::int32_t slide_id) const {
  auto application = current_application();
  if (!application) return std::unexpected(std::move(application.error()));
  // Only to answer a deleted slide by its own text before the check starts.
  if (auto slide = slide_by_id(application->get(), slide_id); !slide) {
    return std::unexpected(std::move(slide.error()));
  }
  auto presentation = dispatch_get_object(application->get(), "ActivePresentation");
  if (!presentation) {
    return object_model_failure<std::vector<CheckFinding>>(presentation.error());
  }
  auto checked =
      check_slide_template(presentation->get(), true, static_cast<std::uint32_t>(slide_id));
  if (checked) return std::move(checked->findings);
  if (checked.error().unreadable) {
    return std::unexpected(std::string("this presentation couldn't be read for the check"));
  }
  return object_model_failure<std::vector<CheckFinding>>(std::move(checked.error().call));
}

DeckResult<DeckCopy> BridgeDeckHost::save_deck_copy() const {
  auto application = current_application();
  if (!application) return std::unexpected(std::move(application.error()));
  auto presentation = dispatch_get_object(application->get(), "ActivePresentation");
  if (!presentation) return object_model_failure<DeckCopy>(std::move(presentation.error()));
  auto copy = save_template_copy(presentation->get(), "build");
  if (!copy) return object_model_failure<DeckCopy>(std::move(copy.error()));
  return std::move(*copy);
}

DeckResult<std::int32_t> BridgeDeckHost::insert_slide_from_file(std::string_view deck_full_name,
                                                                std::string_view file_path,
                                                                std::int32_t after) const {
  auto application = current_application();
  if (!application) return std::unexpected(std::move(application.error()));
  IDispatch* app = application->get();
  auto presentation = find_presentation(app, deck_full_name);
  if (!presentation) return std::unexpected(std::move(presentation.error()));
  auto slides = dispatch_get_object(presentation->get(), "Slides");
  if (!slides) return object_model_failure<std::int32_t>(std::move(slides.error()));
  auto count = dispatch_get_i32(slides->get(), "Count");
  if (!count) return object_model_failure<std::int32_t>(std::move(count.error()));
  const std::int32_t at = std::clamp(after, 0, *count);

  start_undo_entry(app);
  const Variant args[] = {Variant::text(file_path), Variant::i4(at), Variant::i4(1),
                          Variant::i4(1)};
  if (auto inserted = dispatch_call(slides->get(), "InsertFromFile", invoke_method, args);
      !inserted) {
    return slide_file_failure<std::int32_t>(std::move(inserted.error()), file_path);
  }
  close_presentation(app, oleauto::to_utf16(file_path));

  // The slide is in the deck now: a view that can't follow it is logged, not answered as a
  // failure, or the caller would insert it a second time.
  if (active_deck_matches(app, deck_full_name)) {
    if (auto shown = goto_slide(app, at + 1); !shown) {
      write_addin_log(
          fmt::format("deck: slide {} inserted, but the view stays: {}", at + 1, shown.error()));
    }
  }
  return at + 1;
}

DeckResult<std::int32_t> BridgeDeckHost::replace_slide_from_file(std::string_view deck_full_name,
                                                                 std::string_view file_path,
                                                                 std::int32_t slide_id) const {
  auto application = current_application();
  if (!application) return std::unexpected(std::move(application.error()));
  IDispatch* app = application->get();
  auto presentation = find_presentation(app, deck_full_name);
  if (!presentation) return std::unexpected(std::move(presentation.error()));
  auto slides = dispatch_get_object(presentation->get(), "Slides");
  if (!slides) return object_model_failure<std::int32_t>(std::move(slides.error()));
  const Variant id_args[] = {Variant::i4(slide_id)};
  auto found = dispatch_call(slides->get(), "FindBySlideID", invoke_method, id_args);
  auto old_slide = found ? object_from_variant(std::move(*found))
                         : DispatchResult<ComPtr<IDispatch>>(std::unexpected(found.error()));
  if (!old_slide) return std::unexpected(std::string("the slide was deleted while the code ran"));
  auto position = dispatch_get_i32(old_slide->get(), "SlideIndex");
  if (!position) return object_model_failure<std::int32_t>(std::move(position.error()));

  // The insertion and the deletion are one undo step: undoing once brings the old slide back.
  start_undo_entry(app);
  const Variant args[] = {Variant::text(file_path), Variant::i4(*position), Variant::i4(1),
                          Variant::i4(1)};
  if (auto inserted = dispatch_call(slides->get(), "InsertFromFile", invoke_method, args);
      !inserted) {
    return slide_file_failure<std::int32_t>(std::move(inserted.error()), file_path);
  }
  close_presentation(app, oleauto::to_utf16(file_path));
  if (auto deleted = dispatch_call(old_slide->get(), "Delete", invoke_method); !deleted) {
    // The deck keeps only the old slide: the new one, right after it, goes again.
    if (auto added = dispatch_item(slides->get(), *position + 1)) {
      (void)dispatch_call(added->get(), "Delete", invoke_method);
    }
    return object_model_failure<std::int32_t>(std::move(deleted.error()));
  }

  // The slide is replaced now: a view that can't follow it is logged, not answered as a failure,
  // or the agent would run its code again and the deck would get the slide twice.
  if (active_deck_matches(app, deck_full_name)) {
    if (auto shown = goto_slide(app, *position); !shown) {
      write_addin_log(
          fmt::format("chat: the view didn't move to slide {}: {}", *position, shown.error()));
    }
  }
  return *position;
}

}  // namespace corvella::windows
