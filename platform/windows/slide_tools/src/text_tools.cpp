/*
 * Changes the text of the current selection: margins, fitting, bullets, indent levels and merging
 * several boxes into one. The functions at the end adapt tool commands to the tools above them.
 * Most tools begin with frames_to_change or ranges_to_change, which yield an error, an empty
 * optional once a notice has been shown, or the objects to work on; an empty optional ends the
 * tool as a success. Writes go out one by one, so an error part way leaves the earlier changes in
 * place.
 */
#include "slide_tools/text_tools.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "bridge/object_model.h"
#include "bridge/shapes.h"
#include "core/color_tools.h"
#include "slide_tools/color_tools.h"
#include "slide_tools/neighbours.h"
#include "slide_tools/utilities.h"

namespace corvella::windows {
namespace {

constexpr std::string_view merge_notice_text =
    "Select two or more text boxes. Their text goes into the last one selected.";

// The sides in the order they are written: left, right, top, bottom.
constexpr std::array<std::string_view, 4> margin_names = {"MarginLeft", "MarginRight", "MarginTop",
                                                          "MarginBottom"};

// The frame tools' common start: the selection's text frames, or none when the user was told.
DispatchResult<std::optional<TextFrames>> frames_to_change(IDispatch* application) {
  DispatchResult<TextFrames> frames = selection_text_frames(application);
  if (!frames) return std::unexpected(std::move(frames.error()));
  if (frames->empty()) {
    show_notice(select_text_shape_notice);
    return std::optional<TextFrames>();
  }
  // Started only after the empty check, so a selection without text gets its notice and no undo
  // entry. Callers make their changes after this returns.
  start_undo_entry(application);
  return std::optional<TextFrames>(std::move(*frames));
}

// The paragraph tools' ranges, or none when the user was told.
DispatchResult<std::optional<TextRanges>> ranges_to_change(IDispatch* application) {
  DispatchResult<TextRanges> ranges = selected_text_ranges(application);
  if (!ranges) return std::unexpected(std::move(ranges.error()));
  if (ranges->empty()) {
    show_notice(core::select_text_text);
    return std::optional<TextRanges>();
  }
  // No undo entry is started here, unlike in frames_to_change: toggle_bullets still has reads to
  // make that can fail. Each caller starts its own just before its first write.
  return std::optional<TextRanges>(std::move(*ranges));
}

DispatchResult<ComPtr<IDispatch>> bullet_of(IDispatch* range) {
  DispatchResult<ComPtr<IDispatch>> format = dispatch_get_object(range, "ParagraphFormat");
  if (!format) return format;
  return dispatch_get_object(format->get(), "Bullet");
}

// Whether the tool turns the bullets on, decided from the first range alone.
DispatchResult<bool> turns_on(IDispatch* first_range, core::BulletKind kind) {
  DispatchResult<ComPtr<IDispatch>> bullet = bullet_of(first_range);
  if (!bullet) return std::unexpected(std::move(bullet.error()));
  DispatchResult<std::int32_t> visible = dispatch_get_i32(bullet->get(), "Visible");
  if (!visible) return std::unexpected(std::move(visible.error()));
  // The type is read only when the bullet is plainly visible. Hidden bullets (0) and a mixed range
  // (-2) both pass type 0 on.
  std::int32_t type = 0;
  if (*visible == -1) {
    DispatchResult<std::int32_t> read = dispatch_get_i32(bullet->get(), "Type");
    if (!read) return std::unexpected(std::move(read.error()));
    type = *read;
  }
  return core::bullets_turn_on(*visible, type, kind);
}

// Each paragraph is read and written on its own, since a range that spans several levels has no
// single level to shift from.
DispatchResult<void> indent_paragraphs(IDispatch* range, std::int32_t change) {
  DispatchResult<ComPtr<IDispatch>> paragraphs = dispatch_get_object(range, "Paragraphs");
  if (!paragraphs) return std::unexpected(std::move(paragraphs.error()));
  DispatchResult<TextRanges> items = dispatch_collection_items(paragraphs->get());
  if (!items) return std::unexpected(std::move(items.error()));
  for (const ComPtr<IDispatch>& paragraph : *items) {
    DispatchResult<ComPtr<IDispatch>> format =
        dispatch_get_object(paragraph.get(), "ParagraphFormat");
    if (!format) return std::unexpected(std::move(format.error()));
    // A level that can't be read counts as the first.
    const std::int32_t level = dispatch_get_i32(format->get(), "IndentLevel").value_or(1);
    if (auto done = dispatch_put(format->get(), "IndentLevel",
                                 Variant::i4(core::shifted_indent_level(level, change)));
        !done) {
      return done;
    }
  }
  return {};
}

}  // namespace

DispatchResult<void> set_text_margins(IDispatch* application, const core::MarginOptions& margins) {
  DispatchResult<std::optional<TextFrames>> frames = frames_to_change(application);
  if (!frames) return std::unexpected(std::move(frames.error()));
  if (!*frames) return {};
  // Must keep the order of margin_names, because one index picks both the value and the member it
  // is written to.
  const std::array<std::optional<float>, 4> values = {margins.left, margins.right, margins.top,
                                                      margins.bottom};
  for (const ComPtr<IDispatch>& frame : **frames) {
    for (std::size_t side = 0; side < values.size(); ++side) {
      // Tests whether the option was given, not its value: a margin of 0 is written, an absent one
      // leaves that side as it is.
      if (!values[side]) continue;
      if (auto done = dispatch_put_f32(frame.get(), margin_names[side], *values[side]); !done) {
        return done;
      }
    }
  }
  return {};
}

DispatchResult<void> step_margins(IDispatch* application, const MarginSides& sides, float step) {
  DispatchResult<std::optional<TextFrames>> frames = frames_to_change(application);
  if (!frames) return std::unexpected(std::move(frames.error()));
  if (!*frames) return {};
  // In the order of margin_names as well, for the same shared index.
  const std::array<bool, 4> chosen = {sides.left, sides.right, sides.top, sides.bottom};
  for (const ComPtr<IDispatch>& frame : **frames) {
    for (std::size_t side = 0; side < chosen.size(); ++side) {
      if (!chosen[side]) continue;
      // Read afresh from every frame, so the step starts from that frame's own margin and not from
      // the first frame's.
      DispatchResult<float> margin = dispatch_get_f32(frame.get(), margin_names[side]);
      if (!margin) return std::unexpected(std::move(margin.error()));
      if (auto done = dispatch_put_f32(frame.get(), margin_names[side],
                                       core::stepped_margin(*margin, step));
          !done) {
        return done;
      }
    }
  }
  return {};
}

DispatchResult<void> fit_text(IDispatch* application) {
  DispatchResult<std::optional<TextFrames>> frames = frames_to_change(application);
  if (!frames) return std::unexpected(std::move(frames.error()));
  if (!*frames) return {};
  for (const ComPtr<IDispatch>& frame : **frames) {
    if (auto done = fit_to_text(frame.get()); !done) return done;
  }
  return {};
}

// The first range decides for the whole selection, so a mixed selection ends up all on or all off
// instead of each range flipping by itself.
DispatchResult<void> toggle_bullets(IDispatch* application, core::BulletKind kind) {
  DispatchResult<std::optional<TextRanges>> ranges = ranges_to_change(application);
  if (!ranges) return std::unexpected(std::move(ranges.error()));
  if (!*ranges) return {};
  // front() is valid because ranges_to_change never hands over an empty list. The answer is taken
  // before the loop, whose first pass changes the very bullet it was read from.
  DispatchResult<bool> on = turns_on((**ranges).front().get(), kind);
  if (!on) return std::unexpected(std::move(on.error()));

  start_undo_entry(application);
  for (const ComPtr<IDispatch>& range : **ranges) {
    DispatchResult<ComPtr<IDispatch>> bullet = bullet_of(range.get());
    if (!bullet) return std::unexpected(std::move(bullet.error()));
    // Turning off writes only Visible and leaves the bullet's type alone.
    if (!*on) {
      if (auto done = dispatch_put(bullet->get(), "Visible", Variant::i4(0)); !done) return done;
      continue;
    }
    if (auto done = dispatch_put(bullet->get(), "Visible", Variant::i4(-1)); !done) return done;
    // The enumerator's number goes to PowerPoint as it is, so renumbering BulletKind would change
    // which bullets are set.
    if (auto done = dispatch_put(bullet->get(), "Type", Variant::i4(static_cast<LONG>(kind)));
        !done) {
      return done;
    }
  }
  return {};
}

// `change` is added per paragraph: the indent command passes 1 and the outdent command -1.
DispatchResult<void> change_indent(IDispatch* application, std::int32_t change) {
  DispatchResult<std::optional<TextRanges>> ranges = ranges_to_change(application);
  if (!ranges) return std::unexpected(std::move(ranges.error()));
  if (!*ranges) return {};
  start_undo_entry(application);
  for (const ComPtr<IDispatch>& range : **ranges) {
    if (auto done = indent_paragraphs(range.get(), change); !done) return done;
  }
  return {};
}

// Keeps the last box and empties the others into it. With A, B and C selected, C first takes A's
// text and A is deleted, then the same happens with B. Only the plain string is carried over, not
// the formatting of the source runs.
DispatchResult<void> merge_text_boxes(IDispatch* application) {
  DispatchResult<Shapes> selected = active_view_type(application);
  if (!selected) return std::unexpected(std::move(selected.error()));
  Shapes boxes;
  for (ComPtr<IDispatch>& shape : *selected) {
    DispatchResult<std::int32_t> has_frame = dispatch_get_i32(shape.get(), "HasTextFrame");
    // Shapes without a text frame, or whose answer can't be read, drop out here and stay untouched
    // on the slide. The target is therefore the last selected box that has a frame, which need not
    // be the last selected shape.
    if (has_frame && *has_frame != 0) boxes.push_back(std::move(shape));
  }
  if (boxes.size() < 2) {
    show_notice(merge_notice_text);
    return {};
  }

  start_undo_entry(application);
  DispatchResult<ComPtr<IDispatch>> target = shape_text_range(boxes.back().get());
  if (!target) return std::unexpected(std::move(target.error()));
  // Stops one short of the end, as the last box is the target and must not be merged into itself
  // or deleted.
  for (std::size_t i = 0; i + 1 < boxes.size(); ++i) {
    DispatchResult<ComPtr<IDispatch>> source = shape_text_range(boxes[i].get());
    if (!source) return std::unexpected(std::move(source.error()));
    DispatchResult<std::string> text = dispatch_get_string(source->get(), "Text");
    if (!text) return std::unexpected(std::move(text.error()));
    // A carriage return is PowerPoint's paragraph break, so each source starts a new paragraph. An
    // empty box still adds an empty one.
    Variant paragraph = Variant::text("\r" + *text);
    if (auto done = dispatch_call(target->get(), "InsertAfter", invoke_method, {&paragraph, 1});
        !done) {
      return std::unexpected(std::move(done.error()));
    }
    // The box goes only after its text has been inserted; the other way round, a failed insert
    // would lose the text.
    if (auto done = dispatch_call(boxes[i].get(), "Delete", invoke_method); !done) {
      return std::unexpected(std::move(done.error()));
    }
  }
  return {};
}

DispatchResult<void> margins_command(IDispatch* application, const core::ToolCommand& command) {
  return set_text_margins(application, core::margin_options(command));
}

DispatchResult<void> margins_step_command(IDispatch* application,
                                          const core::ToolCommand& command) {
  return step_margins(application, margin_sides(core::query_value(command, "side")),
                      margin_step(core::step_by(command)));
}

// The command parameter is there for the signature shared by the tool commands; no option is read
// from it.
DispatchResult<void> fit_text_command(IDispatch* application, const core::ToolCommand&) {
  return fit_text(application);
}

DispatchResult<void> bullets_command(IDispatch* application, const core::ToolCommand&) {
  return toggle_bullets(application, core::BulletKind::bullets);
}

DispatchResult<void> numbering_command(IDispatch* application, const core::ToolCommand&) {
  return toggle_bullets(application, core::BulletKind::numbering);
}

DispatchResult<void> indent_command(IDispatch* application, const core::ToolCommand&) {
  return change_indent(application, 1);
}

DispatchResult<void> outdent_command(IDispatch* application, const core::ToolCommand&) {
  return change_indent(application, -1);
}

DispatchResult<void> merge_text_command(IDispatch* application, const core::ToolCommand&) {
  return merge_text_boxes(application);
}

}  // namespace corvella::windows
