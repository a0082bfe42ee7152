// Readers of media parts (image, audio, video, document) and of where their data lives.
#include <fmt/format.h>

#include "read_support.h"

namespace gantry_core::completion::message {

namespace detail {

namespace {

// The switch in read_image_body uses positions in this list, so a reordering here must be matched
// there.
constexpr std::string_view image_fields[] = {"data", "media_type", "detail", "native"};
constexpr std::string_view audio_fields[] = {"data", "media_type"};
constexpr std::string_view video_fields[] = {"data", "media_type", "additional_params"};
// The position of each name is the member it selects: "string" is an alias of base64.
constexpr std::string_view source_kind_names[] = {"url",    "base64", "string",
                                                  "fileId", "raw",    "unknown"};
// The name "string" at position 2 gives member 1, the same as "base64", and "fileId" at position 3
// gives member 2.
constexpr std::size_t source_kind_member[] = {0, 1, 1, 2, 3, 4};
// Without the alias, positions and members coincide, so the size of this list is the bound for a
// tag given as a number.
constexpr std::string_view source_kind_positions[] = {"url", "base64", "fileId", "raw", "unknown"};
constexpr std::string_view document_text_names[] = {"text", "string"};

const Shape image_shape =
    Shape("struct Image", image_fields, bits({0}), 3, "struct Image with 4 elements");
const Shape audio_shape =
    Shape("struct Audio", audio_fields, bits({0}), 2, "struct Audio with 2 elements");
const Shape video_shape =
    Shape("struct Video", video_fields, bits({0}), 2, "struct Video with 3 elements");
// Documents have the same field names as videos and share their list; the difference lies in how
// read_document_body reads the data field.
const Shape document_shape =
    Shape("struct Document", video_fields, bits({0}), 2, "struct Document with 3 elements");

// The position of the matched name is cast straight to Enum, so each names list must follow the
// order of the enumerators' values. Null is accepted and clears the field.
template <class Enum>
Result<void> read_media_type(Value& value, std::span<const std::string_view> names,
                             std::optional<Enum>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  auto index = read_unit_enum(value, names);
  if (!index) return std::unexpected(index.error());
  out = static_cast<Enum>(*index);
  return {};
}

// Null means no parameters and leaves the optional empty, so it is never stored as a JSON null.
Result<void> read_params(Value& value, const Ctx& ctx, std::optional<Value>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  return into(take_stored_value(value, ctx), out);
}

// An adjacently tagged value: {"type": tag, "value": ...} in any order, or [tag, value].
// `member` turns a name's position into the member; `read_value` reads the member's value
// (null for a member given without one).
struct Adjacent {
  std::span<const std::string_view> names;      // accepted tag names
  std::span<const std::size_t> member;          // the member each name selects
  std::span<const std::string_view> positions;  // names by member, for tags given by position
  std::string_view expecting;                   // "adjacently tagged enum DocumentSourceKind"
  std::size_t unit_member;                      // the member that needs no value, or npos
};

// A tag in the object form: a name, or a single-key object naming it with no value.
Result<std::size_t> read_object_tag(const Value& tag, const Adjacent& form) {
  auto index = read_unit_enum(tag, form.names);
  if (!index) return std::unexpected(index.error());
  return form.member[*index];
}

// A name goes through the member table, but a number already is the member: [2, "x"] selects
// fileId, although position 2 in the name list is "string". A number past the last member is an
// invalid value, not an unknown name.
Result<std::size_t> read_array_tag(const Value& tag, const Adjacent& form) {
  if (tag.is_string()) {
    auto index = lookup_name(tag.get_ref<const std::string&>(), form.names);
    if (!index) return std::unexpected(index.error());
    return form.member[*index];
  }
  if (auto index = as_index(tag)) {
    if (*index < form.positions.size()) return static_cast<std::size_t>(*index);
    return std::unexpected(errors::invalid_value(tag, variant_index_text(form.positions.size())));
  }
  return std::unexpected(errors::invalid_type(tag, "variant identifier"));
}

// Finds the tag and hands the matching value to read_value, which writes its result through its
// own captures. An error may come after such a write, so callers must use what was written only on
// success.
template <class ReadValue>
Result<void> read_adjacent(Value& value, const Adjacent& form, ReadValue&& read_value) {
  if (value.is_array()) {
    auto& list = items(value);
    if (list.empty()) return std::unexpected(errors::invalid_length(0, form.expecting));
    auto member = read_array_tag(list[0], form);
    if (!member) return std::unexpected(member.error());
    // The array form needs a second element even for the unit member: ["unknown"] fails here,
    // while the object {"type": "unknown"} is accepted.
    if (list.size() < 2) return std::unexpected(errors::invalid_length(1, form.expecting));
    // The value is read before surplus elements are refused, so for an array of three with a bad
    // value the value's error is the one reported.
    GANTRY_TRY(read_value(*member, &list[1]));
    if (list.size() > 2) {
      return std::unexpected(errors::invalid_length(list.size(), "2 elements in sequence"));
    }
    return {};
  }
  if (!value.is_object()) return std::unexpected(errors::invalid_type(value, form.expecting));
  std::optional<std::size_t> member;
  // A value met before its tag cannot be read yet, since the tag decides its type. It is
  // remembered here and read once "type" turns up, which makes the order of the two keys
  // irrelevant.
  Value* kept = nullptr;
  bool value_seen = false;
  for (auto& [key, item] : members(value)) {
    if (key == "type") {
      if (member) return std::unexpected(errors::duplicate_field("type"));
      auto read = read_object_tag(item, form);
      if (!read) return std::unexpected(read.error());
      member = *read;
      if (kept != nullptr) GANTRY_TRY(read_value(*member, kept));
      continue;
    }
    // Keys other than "type" and "value" are ignored, while a repeat of either is an error.
    if (key != "value") continue;
    if (value_seen) return std::unexpected(errors::duplicate_field("value"));
    value_seen = true;
    if (member) {
      GANTRY_TRY(read_value(*member, &item));
    } else {
      kept = &item;
    }
  }
  if (!member) return std::unexpected(errors::missing_field("type"));
  if (!value_seen) {
    if (*member != form.unit_member) return std::unexpected(errors::missing_field("value"));
    // This is the one place that passes a null pointer, and it is reached only for the unit
    // member.
    GANTRY_TRY(read_value(*member, nullptr));
  }
  return {};
}

// The closing 4 is the Unknown member, the default case of read_source_value; the two must change
// together.
const Adjacent source_kind_form{source_kind_names, source_kind_member, source_kind_positions,
                                "adjacently tagged enum DocumentSourceKind", 4};

// The members 0 to 3 dereference value without a test because read_adjacent refuses them when no
// value is given. Only Unknown can arrive with a null pointer.
Result<void> read_source_value(std::size_t member, Value* value, const Ctx& ctx,
                               DocumentSourceKind& out) {
  switch (member) {
    case 0:
    case 1:
    case 2: {
      auto text = read_string(*value, ctx);
      if (!text) return std::unexpected(text.error());
      if (member == 0)
        out.value = DocumentSourceKind::Url{std::move(*text)};
      else if (member == 1)
        out.value = DocumentSourceKind::Base64{std::move(*text)};
      else
        out.value = DocumentSourceKind::FileId{std::move(*text)};
      return {};
    }
    case 3: {
      // Bytes gather in a local first, so a bad item fails the whole list and leaves out
      // untouched.
      DocumentSourceKind::Raw raw;
      GANTRY_TRY(read_list(*value, [&](Value& item) -> Result<void> {
        auto byte = read_unsigned<std::uint8_t>(item, "u8");
        if (!byte) return std::unexpected(byte.error());
        raw.bytes.push_back(*byte);
        return {};
      }));
      out.value = std::move(raw);
      return {};
    }
    default:
      // Unknown accepts a missing value or an explicit null and refuses anything else, rather than
      // dropping data silently.
      if (value != nullptr && !value->is_null()) {
        return std::unexpected(
            errors::invalid_type(*value, "unit variant DocumentSourceKind::Unknown"));
      }
      out.value = DocumentSourceKind::Unknown{};
      return {};
  }
}

constexpr std::size_t text_member[] = {0, 0};
constexpr std::string_view text_positions[] = {"text"};
// Both names select member 0. No member equals SIZE_MAX, so a text object without "value" is
// always a missing field.
const Adjacent document_text_form{document_text_names, text_member, text_positions,
                                  "adjacently tagged enum DocumentData", SIZE_MAX};

}  // namespace

Result<Image> read_image_body(const Body& body, const Ctx& ctx) {
  Image image;
  GANTRY_TRY(read_body(body, image_shape, [&](std::size_t index, Value& v) -> Result<void> {
    switch (index) {
      case 0: {
        auto data = read_source_kind_at(v, ctx);
        if (!data) return std::unexpected(data.error());
        image.data = std::move(*data);
        return {};
      }
      case 1:
        return read_media_type(v, image_media_type_names, image.media_type);
      case 2:
        return read_media_type(v, image_detail_names, image.detail);
      default: {
        // This is the native field. A null clears it before the reader is tried, so null is
        // accepted in strict mode too.
        if (v.is_null()) {
          image.native.reset();
          return {};
        }
        // The general and harness readers drop an unreadable record; the memory log refuses it.
        auto native = read_native_at(v, ctx);
        if (native)
          image.native = std::move(*native);
        else if (ctx.mode.strict_records)
          return std::unexpected(native.error());
        else
          image.native.reset();
        return {};
      }
    }
  }));
  return image;
}

Result<Audio> read_audio_body(const Body& body, const Ctx& ctx) {
  Audio audio;
  GANTRY_TRY(read_body(body, audio_shape, [&](std::size_t index, Value& v) -> Result<void> {
    // With two fields, whatever is not index 1 is the data; a new field in audio_fields needs its
    // own test before the fall-through.
    if (index == 1) return read_media_type(v, audio_media_type_names, audio.media_type);
    auto data = read_source_kind_at(v, ctx);
    if (!data) return std::unexpected(data.error());
    audio.data = std::move(*data);
    return {};
  }));
  return audio;
}

Result<Video> read_video_body(const Body& body, const Ctx& ctx) {
  Video video;
  GANTRY_TRY(read_body(body, video_shape, [&](std::size_t index, Value& v) -> Result<void> {
    if (index == 1) return read_media_type(v, video_media_type_names, video.media_type);
    // Parameters are kept as raw JSON, and index 0, the data, is what remains below.
    if (index == 2) return read_params(v, ctx, video.additional_params);
    auto data = read_source_kind_at(v, ctx);
    if (!data) return std::unexpected(data.error());
    video.data = std::move(*data);
    return {};
  }));
  return video;
}

Result<Document> read_document_body(const Body& body, const Ctx& ctx) {
  Document document;
  GANTRY_TRY(read_body(body, document_shape, [&](std::size_t index, Value& v) -> Result<void> {
    if (index == 1) return read_media_type(v, document_media_type_names, document.media_type);
    if (index == 2) return read_params(v, ctx, document.additional_params);
    auto data = read_document_data_at(v, ctx);
    if (!data) return std::unexpected(data.error());
    document.data = std::move(*data);
    return {};
  }));
  return document;
}

Result<DocumentSourceKind> read_source_kind_at(Value& value, const Ctx& ctx) {
  DocumentSourceKind data;
  GANTRY_TRY(read_adjacent(value, source_kind_form, [&](std::size_t member, Value* v) {
    return read_source_value(member, v, ctx, data);
  }));
  return data;
}

// Trying text first settles the overlap between the two forms. {"type": "string", "value": "a"}
// becomes text here, although read_source_kind_at alone would read it as base64. Likewise [0, "a"]
// is text and not a url, while [1, "a"] fails as text and is then read as base64.
Result<DocumentData> read_document_data_at(Value& value, const Ctx& ctx) {
  // The text form is tried first, without taking anything from the tree, so that the second
  // attempt sees the value whole.
  DocumentData::Text text;
  auto as_text = read_adjacent(value, document_text_form, [&](std::size_t, Value* v) {
    // The false flag is what keeps this attempt from taking the string; with the caller's flag a
    // failed first try could leave the second an emptied value.
    auto read = read_string(*v, Ctx{ctx.mode, false});
    if (!read) return Result<void>(std::unexpected(read.error()));
    text.value = std::move(*read);
    return Result<void>();
  });
  if (as_text) return DocumentData{std::move(text)};
  auto source = read_source_kind_at(value, ctx);
  if (source) return DocumentData{std::move(*source)};
  // Both attempts' own errors are discarded, so a bad source inside a document is reported only by
  // this general message.
  return std::unexpected(
      errors::custom("data did not match any variant of untagged enum DocumentData"));
}

}  // namespace detail

using detail::borrow;
using detail::Ctx;

json::Result<DocumentSourceKind> read_source_kind(const json::Value& value) {
  // The readers work on a mutable reference, so the false flag matters here: nothing may be moved
  // out of a value the caller passed as const.
  return detail::read_source_kind_at(borrow(value), Ctx{ReadMode::general(), false});
}

json::Result<DocumentData> read_document_data(const json::Value& value) {
  return detail::read_document_data_at(borrow(value), Ctx{ReadMode::general(), false});
}

}  // namespace gantry_core::completion::message
