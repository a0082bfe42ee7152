#include "slide_tools/look.h"

#include <algorithm>
#include <array>

#include "slide_tools/boxes.h"
#include "slide_tools/utilities.h"

namespace corvella::windows {
namespace {

DispatchResult<void> write_frame(IDispatch* shape, const Look& look) {
  if (!look.left && !look.top && !look.width && !look.height) return {};
  DispatchResult<ShapeBox> box = shape_box(shape);
  if (!box) return std::unexpected(std::move(box.error()));
  ShapeBox next = *box;
  next.left = look.left.value_or(next.left);
  next.top = look.top.value_or(next.top);
  next.width = look.width.value_or(next.width);
  next.height = look.height.value_or(next.height);
  return set_shape_box(shape, box->width, box->height, next);
}

DispatchResult<void> write_format_color(IDispatch* shape, std::string_view member,
                                        const std::optional<ShapeColor>& colour, bool is_fill) {
  if (!colour) return {};
  DispatchResult<ComPtr<IDispatch>> format = dispatch_get_object(shape, member);
  if (!format) return std::unexpected(std::move(format.error()));
  return apply_shape_color(format->get(), *colour, is_fill);
}

bool has_text_fields(const Look& look) {
  return look.text || look.font_size || look.text_color || look.bold || look.bullets;
}

DispatchResult<void> write_text(IDispatch* range, const LookText& text) {
  std::string joined;
  for (std::size_t i = 0; i < text.paragraphs.size(); ++i) {
    if (i > 0) joined += '\r';
    joined += text.paragraphs[i];
  }
  if (auto done = dispatch_put(range, "Text", Variant::text(joined)); !done) return done;
  if (std::none_of(text.levels.begin(), text.levels.end(),
                   [](std::int32_t level) { return level >= 2; })) {
    return {};
  }
  for (std::size_t i = 0; i < text.levels.size(); ++i) {
    const std::array<Variant, 2> paragraph_at = {Variant::i4(static_cast<LONG>(i + 1)),
                                                 Variant::i4(1)};
    DispatchResult<Variant> paragraph =
        dispatch_call(range, "Paragraphs", invoke_get, paragraph_at);
    if (!paragraph) return std::unexpected(std::move(paragraph.error()));
    DispatchResult<ComPtr<IDispatch>> object = object_from_variant(std::move(*paragraph));
    if (!object) return std::unexpected(std::move(object.error()));
    DispatchResult<ComPtr<IDispatch>> format =
        dispatch_get_object(object->get(), "ParagraphFormat");
    if (!format) return std::unexpected(std::move(format.error()));
    if (auto done = dispatch_put(format->get(), "IndentLevel", Variant::i4(text.levels[i]));
        !done) {
      return done;
    }
  }
  return {};
}

DispatchResult<void> write_font(IDispatch* range, const Look& look,
                                std::vector<std::string>& notes) {
  DispatchResult<ComPtr<IDispatch>> font = dispatch_get_object(range, "Font");
  if (!font) return std::unexpected(std::move(font.error()));
  if (look.font_size) {
    if (auto done = dispatch_put_f32(font->get(), "Size", *look.font_size); !done) return done;
  }
  if (look.bold) {
    if (auto done = dispatch_put(font->get(), "Bold", Variant::i4(*look.bold ? -1 : 0)); !done) {
      return done;
    }
  }
  if (!look.text_color) return {};
  if (std::holds_alternative<NoColor>(*look.text_color)) {
    notes.emplace_back(text_needs_color_note);
    return {};
  }
  return write_format_color(font->get(), "Fill", look.text_color, false);
}

DispatchResult<void> write_bullets(IDispatch* range, Bullets bullets) {
  DispatchResult<ComPtr<IDispatch>> format = dispatch_get_object(range, "ParagraphFormat");
  if (!format) return std::unexpected(std::move(format.error()));
  DispatchResult<ComPtr<IDispatch>> bullet = dispatch_get_object(format->get(), "Bullet");
  if (!bullet) return std::unexpected(std::move(bullet.error()));
  if (bullets == Bullets::none) return dispatch_put(bullet->get(), "Visible", Variant::i4(0));
  if (auto done = dispatch_put(bullet->get(), "Visible", Variant::i4(-1)); !done) return done;
  return dispatch_put(bullet->get(), "Type", Variant::i4(bullets == Bullets::bulleted ? 1 : 2));
}

}  // namespace

DispatchResult<std::vector<std::string>> apply_look(IDispatch* shape, const Look& look) {
  std::vector<std::string> notes;
  if (auto done = write_frame(shape, look); !done) return std::unexpected(std::move(done.error()));
  if (auto done = write_format_color(shape, "Fill", look.fill, true); !done) {
    return std::unexpected(std::move(done.error()));
  }
  if (auto done = write_format_color(shape, "Line", look.outline, false); !done) {
    return std::unexpected(std::move(done.error()));
  }
  if (!has_text_fields(look)) return notes;

  DispatchResult<std::int32_t> has_frame = dispatch_get_i32(shape, "HasTextFrame");
  if (!has_frame || *has_frame == 0) {
    notes.emplace_back(no_text_note);
    return notes;
  }
  DispatchResult<ComPtr<IDispatch>> frame = dispatch_get_object(shape, "TextFrame2");
  if (!frame) return std::unexpected(std::move(frame.error()));
  DispatchResult<ComPtr<IDispatch>> range = dispatch_get_object(frame->get(), "TextRange");
  if (!range) return std::unexpected(std::move(range.error()));

  if (look.text) {
    if (auto done = write_text(range->get(), *look.text); !done) {
      return std::unexpected(std::move(done.error()));
    }
  }
  if (auto done = write_font(range->get(), look, notes); !done) {
    return std::unexpected(std::move(done.error()));
  }
  if (look.bullets) {
    if (auto done = write_bullets(range->get(), *look.bullets); !done) {
      return std::unexpected(std::move(done.error()));
    }
  }
  return notes;
}

DispatchResult<void> apply_shape_color(IDispatch* format, const ShapeColor& colour, bool is_fill) {
  if (std::holds_alternative<NoColor>(colour)) {
    return dispatch_put(format, "Visible", Variant::i4(0));
  }
  if (std::holds_alternative<UnreadableColor>(colour)) return {};
  if (auto done = dispatch_put(format, "Visible", Variant::i4(-1)); !done) return done;
  // A fill that can't be made solid still takes the colour.
  if (is_fill) (void)dispatch_call(format, "Solid", invoke_method);
  DispatchResult<ComPtr<IDispatch>> fore = dispatch_get_object(format, "ForeColor");
  if (!fore) return std::unexpected(std::move(fore.error()));
  if (const auto* theme = std::get_if<ThemeBrightness>(&colour)) {
    return set_color_format(fore->get(), *theme);
  }
  return set_color_format(fore->get(), std::get<core::Rgb>(colour));
}

}  // namespace corvella::windows
