// Readers and writers of the conversation records, on the record machinery of the message
// readers so that the texts and accepted shapes are the same.
#include "gantry/core/conversation/records_json.h"

#include "gantry/core/serve/turn_record.h"

#include "../completion/read_support.h"
#include "../completion/write_support.h"

namespace gantry_core::conversation {

namespace {

namespace detail = completion::message::detail;
using detail::Ctx;
using detail::read_u64;
using detail::Result;
using detail::Shape;
using detail::Value;
namespace errors = json::errors;

// Converts the Meta, Aside and Halt records to and from JSON. The write functions come in pairs,
// one for json::Writer and one for json::ValueWriter, and both of a pair go through one template,
// so the keys and their order are the same. Meta and Aside are read by read_record, which hands a
// callback the index of a field and its value. The field lists, the shapes and the callbacks
// therefore have to agree on the order of the fields.
constexpr std::string_view meta_fields[] = {"id", "author", "made"};
constexpr std::string_view aside_fields[] = {"kind", "after", "author", "value", "saved"};

// The bits name the required fields by their index: id here, kind and author in aside_shape.
// Reordering a field list means changing the bits and the callback's indexes with it.
const Shape meta_shape =
    Shape("struct Meta", meta_fields, detail::bits({0}), 1, "struct Meta with 3 elements")
        .array_surplus();
const Shape aside_shape =
    Shape("struct Aside", aside_fields, detail::bits({0, 2}), 3, "struct Aside with 5 elements")
        .array_surplus();

template <class Out>
void put_meta(Out& out, const Meta& meta) {
  out.begin_object();
  out.key("id").u64(meta.id);
  if (meta.author) {
    out.key("author");
    detail::put_author(out, *meta.author);
  }
  out.key("made").u64(meta.made);
  out.end_object();
}

// A value held as text was written by this writer's kind and reads back as itself.
void put_aside_value(json::Writer& out, const conversation::AsideValue& value) {
  // Text goes out as it stands, without being parsed again. Where there is no text there has to be
  // a tree, since it is dereferenced without a test.
  if (const auto* text = value.text()) {
    out.raw(*text);
  } else {
    out.value(*value.tree());
  }
}
void put_aside_value(json::ValueWriter& out, const conversation::AsideValue& value) {
  // A ValueWriter is given a value and not raw text. The scratch value is room for read to use, so
  // it has to live until out.value is done.
  json::Value scratch;
  out.value(value.read(scratch));
}

template <class Out>
void put_aside_fields(Out& out, const Aside& aside) {
  out.begin_object();
  out.key("kind").string(aside.kind);
  if (aside.after) out.key("after").u64(*aside.after);
  out.key("author");
  detail::put_author(out, aside.author);
  // A null value is left out, as are an unset after and a saved that is true. The shortest aside
  // therefore has just kind and author, the two fields that aside_shape requires.
  if (!aside.value.is_null()) {
    out.key("value");
    put_aside_value(out, aside.value);
  }
  if (!aside.saved) out.key("saved").boolean(false);
  out.end_object();
}

template <class Out>
void put_halt(Out& out, Halt halt) {
  // The enumerator itself is the index, so halt_names has to list the names in the order of the
  // Halt values, counted from 0. read_halt casts the index back by the same rule.
  out.string(halt_names[static_cast<std::size_t>(halt)]);
}

}  // namespace

void write_meta(json::Writer& out, const Meta& meta) {
  put_meta(out, meta);
}
void write_meta(json::ValueWriter& out, const Meta& meta) {
  put_meta(out, meta);
}

json::Result<Meta> read_meta(const json::Value& value, ReadMode mode) {
  const Ctx ctx{mode, false};
  // Filled field by field and returned only once the whole record has been read; on an error the
  // partial record is dropped.
  Meta meta;
  GANTRY_TRY(detail::read_record(detail::borrow(value), meta_shape,
                                 [&](std::size_t index, Value& v) -> Result<void> {
                                   if (index == 1) {
                                     // A null author reads as no author, the same state that
                                     // put_meta writes by leaving the key out.
                                     if (v.is_null()) return {};
                                     auto author = detail::read_author_at(v, ctx);
                                     if (!author) return std::unexpected(author.error());
                                     meta.author = std::move(*author);
                                     return {};
                                   }
                                   // The two plain numbers share this path: index 0 sets id and
                                   // index 2 sets made.
                                   auto number = read_u64(v);
                                   if (!number) return std::unexpected(number.error());
                                   (index == 0 ? meta.id : meta.made) = *number;
                                   return {};
                                 }));
  return meta;
}

void write_aside(json::Writer& out, const Aside& aside) {
  put_aside_fields(out, aside);
}
void write_aside(json::ValueWriter& out, const Aside& aside) {
  put_aside_fields(out, aside);
}

json::Result<Aside> read_aside(const json::Value& value, ReadMode mode) {
  const Ctx ctx{mode, false};
  Aside aside;
  GANTRY_TRY(detail::read_record(
      detail::borrow(value), aside_shape, [&](std::size_t index, Value& v) -> Result<void> {
        switch (index) {
          case 0: {
            auto kind = detail::read_string(v, ctx);
            if (!kind) return std::unexpected(kind.error());
            aside.kind = std::move(*kind);
            return {};
          }
          case 1: {
            // Null leaves after unset, unlike the author below, where null is an error.
            if (v.is_null()) return {};
            auto after = read_u64(v);
            if (!after) return std::unexpected(after.error());
            aside.after = *after;
            return {};
          }
          case 2: {
            // Required and not optional: null is refused by the author
            // reader as a wrong type.
            auto author = detail::read_author_at(v, ctx);
            if (!author) return std::unexpected(author.error());
            aside.author = std::move(*author);
            return {};
          }
          case 3: {
            json::Value read;
            // The value is stored as a tree whatever the kind, because the kind may not be known
            // yet when this field is read.
            GANTRY_TRY(detail::into(detail::take_stored_value(v, ctx), read));
            aside.value = std::move(read);
            return {};
          }
          // Index 4, saved, is the one left. The writer gives it only when it is false.
          default: {
            auto saved = detail::read_bool(v);
            if (!saved) return std::unexpected(saved.error());
            aside.saved = *saved;
            return {};
          }
        }
      }));
  // A turn's record is held as its text, as the turn that wrote it held it: a long session
  // loaded again keeps one small block a turn instead of a tree.
  if (aside.kind == serve::turn_record_kind) {
    // This has to wait until all fields are in, as an object may give value before kind. The
    // compact form is built from the tree before the assignment replaces that tree, so the pointer
    // is still good while it is read.
    if (const json::Value* tree = aside.value.tree()) aside.value = AsideValue::compact(*tree);
  }
  return aside;
}

void write_halt(json::Writer& out, Halt halt) {
  put_halt(out, halt);
}
void write_halt(json::ValueWriter& out, Halt halt) {
  put_halt(out, halt);
}

json::Result<Halt> read_halt(const json::Value& value, ReadMode mode) {
  auto member =
      detail::read_enum(detail::borrow(value), halt_names, "enum Halt", mode.variant_indexes);
  if (!member) return std::unexpected(member.error());
  // Both this check and the name lookup have to pass before the cast, so that the index is one of
  // halt_names.
  GANTRY_TRY(detail::expect_unit(*member));
  return static_cast<Halt>(member->index);
}

}  // namespace gantry_core::conversation
