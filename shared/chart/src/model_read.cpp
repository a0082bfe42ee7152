// Readers of the stored chart model.
//
// Plain records go through `json::read_record` (object or positional form, repeated keys
// refused, unknown keys skipped, required keys checked in declaration order). The two tagged
// records, `Annotation` and `Element`, name their kind in a member that may stand anywhere in
// the object; members are remembered by where their value starts and converted once the object
// is closed, so errors in them still point into the text.
#include <array>
#include <bitset>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "chart/model.h"
#include "chart/model_json.h"
#include "names.h"

namespace chart {

namespace {

using json::Reader;
using json::Result;

// Moves a read value into its target and reduces the result to success or error, so the branches
// of a field switch can share one return type whatever they read. On failure the target keeps the
// value it had.
template <class T, class U>
Result<void> into(Result<T> value, U& target) {
  if (!value) return std::unexpected(value.error());
  target = std::move(*value);
  return {};
}

// The type a reader function yields inside its Result. It lets read_optional and read_list work
// out their element type from the function they are given.
template <class Read>
using ReadType = typename std::invoke_result_t<Read&, Reader&>::value_type;

// null, or the value `read` reads.
template <class Read>
Result<std::optional<ReadType<Read>>> read_optional(Reader& reader, Read read) {
  // Null is tested before `read` is called, so a reader passed in here need not know about null.
  // The null itself must still be consumed, or the caller would find it standing where the next
  // member or item belongs.
  if (reader.at_null()) {
    if (auto null = reader.read_null(); !null) return std::unexpected(null.error());
    return std::optional<ReadType<Read>>{};
  }
  auto value = read(reader);
  if (!value) return std::unexpected(value.error());
  // The value is wrapped explicitly, so the result differs from null even when the value read is a
  // default one: an empty record gives a filled optional, null gives an empty one.
  return std::optional<ReadType<Read>>{std::move(*value)};
}

// Reads an array of any length, the empty one included. Items are kept in text order with no check
// for repeats, and the first bad item ends the read and drops those already collected.
template <class Read>
Result<std::vector<ReadType<Read>>> read_list(Reader& reader, Read read_item) {
  if (auto begin = reader.begin_array(); !begin) return std::unexpected(begin.error());
  std::vector<ReadType<Read>> items;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return items;
    // `read_item` has to consume exactly one value, since next_element() is asked for the
    // following item straight afterwards.
    auto item = read_item(reader);
    if (!item) return std::unexpected(item.error());
    items.push_back(std::move(*item));
  }
}

// An array of exactly `size` items; read_item(index) reads the item standing next.
template <class ReadItem>
Result<void> read_tuple(Reader& reader, std::size_t size, std::string_view expected,
                        ReadItem read_item) {
  // `expected` serves twice: here for a value that is no array, and at the end for an array of the
  // wrong length, so both errors describe the same shape.
  if (auto begin = reader.begin_array(expected); !begin) return begin;
  std::size_t count = 0;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    // Surplus items are skipped but still counted, so the error gives the real length: [1,2,3]
    // read with size 2 stores two items, skips the third and reports length 3. It also keeps
    // `read_item` from being called with an index outside its target.
    auto item = count < size ? read_item(count) : reader.skip_value();
    if (!item) return item;
    ++count;
  }
  // Catches short arrays as well as long ones: [1] with size 2 leaves the loop with a count of 1.
  // By then the first item has been stored, so callers drop their partly filled target on error.
  if (count != size) return std::unexpected(reader.invalid_length(count, expected));
  return {};
}

// The position of the name in Names<E>::list becomes the enumerator by a plain cast. The list must
// therefore follow the order of the enumerators, which must count up from 0 without gaps.
template <class E>
Result<E> read_enum(Reader& reader) {
  auto variant = json::read_variant(reader, detail::Names<E>::type, detail::Names<E>::list);
  if (!variant) return std::unexpected(variant.error());
  return static_cast<E>(variant->index);
}

// Free functions around the reader's own methods, so that they can be handed to read_list and
// read_optional by name.
Result<bool> read_bool(Reader& reader) {
  return reader.read_bool();
}
Result<std::string> read_string(Reader& reader) {
  return reader.read_string();
}
Result<std::uint64_t> read_u64(Reader& reader) {
  return reader.read_u64();
}
Result<double> read_f64(Reader& reader) {
  return reader.read_f64();
}

Result<float> read_f32(Reader& reader) {
  return reader.read_f32();
}

// The numbers are taken as they come: nothing here compares them with the size of the data they
// index or looks for repeats.
Result<std::vector<std::uint64_t>> read_indexes(Reader& reader) {
  return read_list(reader, read_u64);
}

// Exactly two numbers are needed; a null in place of the pair is dealt with by parse_number_pair,
// not here.
Result<NumberPair> read_pair(Reader& reader) {
  NumberPair pair{};
  // The lambda runs once for each index below 2, so writing to pair[i] stays in bounds even when
  // the text holds more items.
  auto read = read_tuple(reader, 2, "a tuple of size 2",
                         [&](std::size_t i) { return into(reader.read_f64(), pair[i]); });
  if (!read) return std::unexpected(read.error());
  return pair;
}

Result<TotalPair> read_total_pair(Reader& reader) {
  TotalPair pair;
  auto read = read_tuple(reader, 2, "a tuple of size 2", [&](std::size_t i) {
    // The text puts the category first. Both members need the same type: the conditional then
    // names the member itself, and `into` writes through that reference.
    return into(reader.read_u64(), i == 0 ? pair.category : pair.series);
  });
  if (!read) return std::unexpected(read.error());
  return pair;
}

// ---- tagged records ----

// The fields of one kind of a tagged record, in declaration order.
struct FieldSpec {
  // The same key can lead to different slots in different kinds: "from" fills `from` in most
  // annotations that have it, but `from_point` in the partition.
  std::string_view key;
  int slot;  // which value of the kind's scratch record the field fills
  // A field that is not required keeps the initial value of the scratch record when the text
  // leaves it out.
  bool required;
};

// A record whose kind is named by a member (`tag_key`) that may stand anywhere in the object,
// or by the first item of the array form; the other members are the kind's fields.
struct TaggedShape {
  // Compared before the field keys in the object form, so no field of any kind may use this key.
  std::string_view tag_key;
  std::string_view expected;  // for a value that is neither object nor array
  // `names`, `kind_names` and `fields` run in parallel: the position where a name is found is the
  // kind number that indexes the other two and is passed on to build(). A new kind needs an entry
  // at the same place in each.
  std::span<const std::string_view> names;
  std::span<const std::string_view> kind_names;  // for length errors: Annotation::Cagr
  std::string_view record;
  std::string_view variant_word;  // "struct variant" or "tuple variant"
  std::span<const std::span<const FieldSpec>> fields;
  // Members met before the kind is known are remembered by their position in this list. A key
  // missing from it would be skipped in that case, though it would be read when the tag comes
  // first; the covers() assertions rule that out.
  std::span<const std::string_view> keys;  // every field key of every kind, each once
  bool exact_length;                       // the array form takes every field, optional or not
};

// Room for the members kept until the kind is known: each field key at most twice (a second
// one is a duplicate, which ends the read before any later member counts), and no kind has
// more fields than this.
constexpr std::size_t max_tagged_keys = 16;
// Sets the size of the `seen` bitset in read_tagged. The annotation connector uses all six places,
// so a kind with a seventh field needs a larger value here.
constexpr std::size_t max_kind_fields = 6;

// Whether `keys` names every field of every kind, and no kind has more fields than fit.
constexpr bool covers(std::span<const std::string_view> keys,
                      std::span<const std::span<const FieldSpec>> kinds) {
  // Meant for static_assert, so a list that outgrows the fixed arrays of read_tagged stops the
  // build instead of writing past their end.
  if (keys.size() > max_tagged_keys) return false;
  for (const auto& fields : kinds) {
    if (fields.size() > max_kind_fields) return false;
    for (const FieldSpec& field : fields) {
      bool found = false;
      for (std::string_view key : keys)
        found = found || key == field.key;
      // Only this direction is checked: a key in `keys` that no kind uses would pass, and would
      // merely be remembered and then ignored.
      if (!found) return false;
    }
  }
  return true;
}

// Gives "1 element", but "0 elements" and "3 elements".
std::string elements(std::size_t count) {
  return fmt::format("{} element{}", count, count == 1 ? "" : "s");
}

// The expected count covers every field of the kind, optional ones too. Kind 1 of the annotations
// has three fields, so its message ends in "with 3 elements" although two items are enough.
json::Error length_error(Reader& reader, const TaggedShape& shape, std::size_t kind,
                         std::size_t length) {
  return reader.invalid_length(
      length, fmt::format("{} {}::{} with {}", shape.variant_word, shape.record,
                          shape.kind_names[kind], elements(shape.fields[kind].size())));
}

// The kind named by the tag member or the first array item: a string only.
Result<std::size_t> read_kind_name(Reader& reader, std::span<const std::string_view> names) {
  // The token is looked at first, so a number or an object in place of the name gives a type
  // error, not a failed string read.
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  if (*token != json::Token::string)
    return std::unexpected(reader.invalid_type("variant identifier"));
  auto name = reader.read_string_view();
  if (!name) return std::unexpected(name.error());
  // Names must match exactly, and the position found is the kind number. An unknown name is
  // reported together with the full list of valid ones.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *name) return i;
  }
  return std::unexpected(reader.unknown_variant(*name, names));
}

// Converts the value standing next with read(); a failure is kept in `failed` (the first one
// only) and the value is skipped from its start instead, so that a fault of syntax further on,
// which ends the read at once, is still reported before it.
template <class Read>
Result<void> convert_or_keep_failure(Reader& reader, std::optional<json::Error>& failed,
                                     Read&& read) {
  // With one failure already held, later values are not converted at all, only passed over. That
  // is what keeps the earliest failure as the one reported.
  if (failed) return reader.skip_value();
  // Taken before the conversion, because a failed read can stop anywhere inside the value.
  const Reader::Mark start = reader.mark();
  auto converted = read();
  if (converted) return {};
  failed = std::move(converted.error());
  // Going back and skipping the whole value leaves the reader where a good conversion would have
  // left it. If the value is itself malformed, skip_value() fails and that error is returned in
  // place of the held one. Otherwise the result is success, so callers must look at `failed` once
  // their loop is done.
  reader.reset(start);
  return reader.skip_value();
}

// Array form: the kind, then the fields in declaration order. Every item is looked at before a
// bad value is reported, so a fault of syntax further on comes first.
template <class Values>
Result<std::size_t> read_tagged_array(Reader& reader, const TaggedShape& shape, Values& values) {
  if (auto begin = reader.begin_array(); !begin) return std::unexpected(begin.error());
  auto more = reader.next_element();
  if (!more) return std::unexpected(more.error());
  // An empty array has no kind, and is reported like an object without its tag.
  if (!*more) return std::unexpected(reader.missing_field(shape.tag_key));
  auto kind = read_kind_name(reader, shape.names);
  if (!kind) return kind;
  const auto fields = shape.fields[*kind];
  std::optional<json::Error> failed;
  // Counts the items after the kind, so it is both the index of the next field and the length used
  // in errors.
  std::size_t given = 0;
  for (;;) {
    more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    // Items beyond the last field have no slot. They are skipped and counted, which checks their
    // syntax and lets the length error give the full number.
    auto read = given < fields.size()
                    ? convert_or_keep_failure(
                          reader, failed, [&] { return values.read(fields[given].slot, reader); })
                    : reader.skip_value();
    if (!read) return std::unexpected(read.error());
    ++given;
  }
  // A bad value is reported before a wrong length, so an array with both faults yields the value's
  // error.
  if (failed) return std::unexpected(std::move(*failed));
  // Too many items are refused for every shape, too few at once only where `exact_length` is set.
  // For the others the loop below decides which fields may be absent.
  if (given > fields.size() || (shape.exact_length && given != fields.size())) {
    return std::unexpected(length_error(reader, shape, *kind, given));
  }
  // Optional fields left off take their defaults; a required one cannot be left off.
  for (std::size_t i = given; i < fields.size(); ++i) {
    // The length reported is the position of the first required field left off. With kind 1 and a
    // single item, i = 1 is "to", which is required, so the error says 1. With two items only
    // "series" is missing, and the array is accepted with series 0.
    if (fields[i].required) return std::unexpected(length_error(reader, shape, *kind, i));
  }
  return kind;
}

// Object form. Every member is looked at before any value is reported bad: a repeated tag or a
// fault of syntax anywhere in the object comes first, then the members in their order. When the
// tag comes first, as written, each member is converted as it comes and only its failure
// waits. Otherwise the members are remembered by where their value starts (only those whose
// key is a field key of some kind, each key at most twice) and converted once the object is
// closed: the memory a record needs does not grow with its text.
template <class Values>
Result<std::size_t> read_tagged(Reader& reader, const TaggedShape& shape, Values& values) {
  // Only a look ahead: the array reader needs to find the opening bracket still unread.
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  if (*token == json::Token::array) return read_tagged_array(reader, shape, values);
  if (*token != json::Token::object) return std::unexpected(reader.invalid_type(shape.expected));
  if (auto begin = reader.begin_object(); !begin) return std::unexpected(begin.error());

  struct Member {
    // A position instead of the key's text, so nothing depends on a view of a key that has already
    // been passed. One byte is enough because covers() limits the list to max_tagged_keys.
    std::uint8_t key;  // position in shape.keys
    std::size_t offset;
  };
  // Two entries for each possible key. Together with the cap in `times` this bounds `count`, so
  // the write into the array needs no check of its own.
  std::array<Member, 2 * max_tagged_keys> members{};
  std::array<std::uint8_t, max_tagged_keys> times{};
  std::size_t count = 0;
  std::optional<std::size_t> kind;
  bool first = true;
  // Set only when the tag is the very first member. If any member came earlier, all of them take
  // the remembered path, so that errors still come out in the order of the text.
  bool as_they_come = false;
  std::optional<json::Error> failed;
  // Indexed by the field's place within its kind, not by slot or by position in shape.keys. Both
  // paths fill it, and the check for missing fields at the end relies on it.
  std::bitset<max_kind_fields> seen;
  // Taken inside the opened object, so a reader resumed at a member starts from the nesting its
  // value really has.
  const std::uint32_t depth = reader.depth();
  for (;;) {
    auto key = reader.next_key_view();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    if (**key == shape.tag_key) {
      // Returned at once, ahead of any conversion failure being held: a repeated tag makes the
      // kind itself ambiguous.
      if (kind) return std::unexpected(reader.duplicate_field(shape.tag_key));
      auto named = read_kind_name(reader, shape.names);
      if (!named) return named;
      kind = *named;
      // `first` still tells whether any member came before this one, so it has to be read before
      // it is cleared.
      as_they_come = first;
      first = false;
      continue;
    }
    first = false;
    if (as_they_come) {
      const auto fields = shape.fields[*kind];
      std::size_t index = 0;
      // Ends at fields.size() when the kind has no such field. An unknown key and a field of
      // another kind are treated alike: the value is skipped without an error.
      while (index < fields.size() && fields[index].key != **key)
        ++index;
      Result<void> read;
      if (index == fields.size()) {
        read = reader.skip_value();
      } else if (seen[index] && !failed) {
        // A repeated key is held like a bad value, so a later fault of syntax still wins. If a
        // failure is already held, the branch below runs instead and only skips, leaving the
        // earlier one in place.
        failed = reader.duplicate_field(**key);
        read = reader.skip_value();
      } else {
        // Marked even when the conversion fails. The held failure is returned before missing
        // fields are looked for, so such a field is not also reported as missing.
        seen[index] = true;
        read = convert_or_keep_failure(reader, failed,
                                       [&] { return values.read(fields[index].slot, reader); });
      }
      if (!read) return std::unexpected(read.error());
      continue;
    }
    std::size_t index = 0;
    while (index < shape.keys.size() && shape.keys[index] != **key)
      ++index;
    // Two occurrences are enough to prove a repeat. A third is skipped: if the kind has the field,
    // the second has already ended the read, and if not, none of them counts.
    if (index < shape.keys.size() && times[index] < 2) {
      ++times[index];
      // The key has been consumed and the value has not, so offset() is the start of the value.
      // The line must stay ahead of skip_value().
      members[count++] = Member{static_cast<std::uint8_t>(index), reader.offset()};
    }
    // Skipping also walks through the value's syntax, so a malformed member fails here, before any
    // value is reported bad.
    if (auto skip = reader.skip_value(); !skip) return std::unexpected(skip.error());
  }
  // Known only once the object is closed, as the tag may be the last member.
  if (!kind) return std::unexpected(reader.missing_field(shape.tag_key));
  if (failed) return std::unexpected(std::move(*failed));

  const auto fields = shape.fields[*kind];
  // When the members were converted as they came, `count` is 0 and this loop does nothing.
  for (std::size_t m = 0; m < count; ++m) {
    const std::string_view key = shape.keys[members[m].key];
    std::size_t index = 0;
    while (index < fields.size() && fields[index].key != key)
      ++index;
    if (index == fields.size()) continue;  // a field of another kind: ignored
    // A separate reader placed at the member's value. The main one stays behind the closed object,
    // where the caller goes on reading.
    Reader at = reader.resumed_at(members[m].offset, depth);
    // Reported from the second occurrence, after the first has been converted. If the first value
    // is bad, its error is the one returned.
    if (seen[index]) return std::unexpected(at.duplicate_field(key));
    seen[index] = true;
    // No failure needs holding here: the syntax of the whole object has been checked, so the first
    // bad member can end the read.
    if (auto read = values.read(fields[index].slot, at); !read) {
      return std::unexpected(read.error());
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Goes by declaration order, not text order: for an empty kind 1 annotation, "from" is
    // reported and "to" is not.
    if (fields[i].required && !seen[i]) return std::unexpected(reader.missing_field(fields[i].key));
  }
  return *kind;
}

// Every field any annotation kind has; each kind takes its own from here.
struct AnnotationFields {
  // The values are used as FieldSpec::slot. The trailing underscore on the members keeps them
  // apart from these names.
  enum Slot {
    from,
    to,
    series,
    at,
    after,
    value,
    from_series,
    to_series,
    mode,
    from_corner,
    to_corner,
    shade,
    from_point,
    to_point,
  };
  // These initial values are also the defaults of optional fields: a series left out is 0, a mode
  // `absolute`, a corner `middle`, a shade `none`.
  std::uint64_t from_ = 0, to_ = 0, series_ = 0, at_ = 0, after_ = 0;
  std::uint64_t from_series_ = 0, to_series_ = 0;
  double value_ = 0;
  DifferenceMode mode_ = DifferenceMode::absolute;
  Corner from_corner_ = Corner::middle, to_corner_ = Corner::middle;
  Shade shade_ = Shade::none;
  NumberPair from_point_{}, to_point_{};

  // Reads one value into the member for `slot`. It is called from the array form, from the object
  // form and with a resumed reader, so it must use the reader passed in and consume just that
  // value.
  Result<void> read(int slot, Reader& reader) {
    switch (slot) {
      case from:
        return into(reader.read_u64(), from_);
      case to:
        return into(reader.read_u64(), to_);
      case series:
        return into(reader.read_u64(), series_);
      case at:
        return into(reader.read_u64(), at_);
      case after:
        return into(reader.read_u64(), after_);
      case value:
        return into(reader.read_f64(), value_);
      case from_series:
        return into(reader.read_u64(), from_series_);
      case to_series:
        return into(reader.read_u64(), to_series_);
      case mode:
        return into(read_enum<DifferenceMode>(reader), mode_);
      case from_corner:
        return into(read_enum<Corner>(reader), from_corner_);
      case to_corner:
        return into(read_enum<Corner>(reader), to_corner_);
      case shade:
        return into(read_enum<Shade>(reader), shade_);
      case from_point:
        return into(read_pair(reader), from_point_);
      // Takes the place of `to_point`, the last slot. A slot added to the enum needs its own case,
      // or its value would be read as a pair.
      default:
        return into(read_pair(reader), to_point_);
    }
  }

  // Turns the scratch values into the chosen kind. The case numbers are positions in
  // detail::annotation_names and annotation_fields, so all three must change together. Call it
  // only after read_tagged succeeded, as it can't tell a default from a value that was given.
  Annotation build(std::size_t kind) const {
    using A = Annotation;
    switch (kind) {
      case 0:
        return {A::Totals{}};
      case 1:
        return {A::Cagr{from_, to_, series_}};
      case 2:
        // The order of values here is that of the struct's members and need not match the text:
        // the mode stands third in both, but a connector's fields are regrouped by end.
        return {A::Difference{from_, to_, mode_, series_}};
      case 3:
        return {A::Level{at_, series_}};
      case 4:
        return {A::Value{value_, series_}};
      case 5:
        return {A::Average{series_}};
      case 6:
        // The field list for this kind puts "mode" last and the two series before it; the array
        // form follows that list, not this initializer.
        return {A::LevelDifference{from_, to_, from_series_, to_series_, mode_}};
      case 7:
        return {A::SeriesConnector{series_}};
      case 8:
        return {A::Connector{from_, from_series_, from_corner_, to_, to_series_, to_corner_}};
      case 9:
        return {A::SeriesCagr{from_, to_}};
      case 10:
        return {A::Hundred{}};
      case 11:
        return {A::Break{}};
      case 12:
        return {A::Gap{after_}};
      case 13:
        return {A::Partition{from_point_, to_point_, shade_}};
      case 14:
        return {A::SizeLegend{value_}};
      default:
        return {A::Names{}};
    }
  }
};

using AF = AnnotationFields;
// The order of entries in each of these lists is the order of items in the array form, so
// reordering one changes which texts can be read. New optional fields belong at the end.
constexpr FieldSpec cagr_fields[] = {
    {"from", AF::from, true}, {"to", AF::to, true}, {"series", AF::series, false}};
constexpr FieldSpec difference_fields[] = {{"from", AF::from, true},
                                           {"to", AF::to, true},
                                           {"mode", AF::mode, false},
                                           {"series", AF::series, false}};
constexpr FieldSpec level_fields[] = {{"at", AF::at, true}, {"series", AF::series, false}};
constexpr FieldSpec value_fields[] = {{"value", AF::value, true}, {"series", AF::series, false}};
constexpr FieldSpec series_fields[] = {{"series", AF::series, false}};
constexpr FieldSpec level_difference_fields[] = {{"from", AF::from, true},
                                                 {"to", AF::to, true},
                                                 {"from_series", AF::from_series, false},
                                                 {"to_series", AF::to_series, false},
                                                 {"mode", AF::mode, false}};
// Optional fields stand before the required "to" here. An array holding only "from" passes over
// positions 1 and 2 as optional and fails at 3, so the error gives length 3.
constexpr FieldSpec connector_fields[] = {{"from", AF::from, true},
                                          {"from_series", AF::from_series, false},
                                          {"from_corner", AF::from_corner, false},
                                          {"to", AF::to, true},
                                          {"to_series", AF::to_series, false},
                                          {"to_corner", AF::to_corner, false}};
constexpr FieldSpec range_fields[] = {{"from", AF::from, true}, {"to", AF::to, true}};
constexpr FieldSpec gap_fields[] = {{"after", AF::after, true}};
// "from" and "to" take a pair of numbers in this kind, so they go to the point slots and not to
// the whole-number ones.
constexpr FieldSpec partition_fields[] = {
    {"from", AF::from_point, true}, {"to", AF::to_point, true}, {"shade", AF::shade, false}};
constexpr FieldSpec size_legend_fields[] = {{"value", AF::value, true}};

// Indexed by kind number. An empty entry is a kind without fields: its array form may hold the
// name alone, while other members of its object form are skipped. Kinds 5 and 7 share one list
// because both take just an optional series.
constexpr std::span<const FieldSpec> annotation_fields[] = {{},
                                                            cagr_fields,
                                                            difference_fields,
                                                            level_fields,
                                                            value_fields,
                                                            series_fields,
                                                            level_difference_fields,
                                                            series_fields,
                                                            connector_fields,
                                                            range_fields,
                                                            {},
                                                            {},
                                                            gap_fields,
                                                            partition_fields,
                                                            size_legend_fields,
                                                            {}};
// Checks the number of entries only; two lists swapped by mistake would still compile.
static_assert(std::size(annotation_fields) == annotation_kind_count);
// Twelve keys for fourteen slots, since the partition's points reuse "from" and "to".
constexpr std::string_view annotation_keys[] = {"from",  "to",          "series",      "at",
                                                "after", "value",       "from_series", "to_series",
                                                "mode",  "from_corner", "to_corner",   "shade"};
static_assert(covers(annotation_keys, annotation_fields));

// Element fields: every kind with fields takes them all as required.
struct ElementFields {
  // `kind` here is the field that names an annotation kind inside an element, not the kind of the
  // element, which comes from the tag.
  enum Slot { series, category, axis, kind };
  std::uint64_t series_ = 0, category_ = 0;
  AxisKind axis_ = AxisKind::category;
  AnnotationKind kind_ = AnnotationKind::totals;

  // Defined further down, after read_element_name, which it uses.
  Result<void> read(int slot, Reader& reader);

  // The case numbers follow element_fields and detail::element_names. Series and labels both use
  // `series_`, and the kinds without fields ignore the scratch values.
  Element build(std::size_t kind) const {
    using E = Element;
    switch (kind) {
      case 0:
        return {E::Chart{}};
      case 1:
        return {E::Series{series_}};
      case 2:
        return {E::Point{series_, category_}};
      case 3:
        return {E::Labels{series_}};
      case 4:
        return {E::Axis{axis_}};
      case 5:
        return {E::Gridlines{}};
      case 6:
        return {E::Connectors{}};
      case 7:
        return {E::Trendline{}};
      case 8:
        return {E::LeaderLines{}};
      default:
        return {E::Annotation{kind_}};
    }
  }
};

// A kind name of an element field: "name", or {"name":null} or {"name":{}}.
template <class E>
Result<E> read_element_name(Reader& reader) {
  // The last argument is false here, unlike in read_enum, and the form with a payload is handled
  // below.
  auto variant = json::read_variant(reader, detail::Names<E>::type, detail::Names<E>::list, false);
  if (!variant) return std::unexpected(variant.error());
  // A bare name is complete as it stands. There is no enclosing object to close, so end_variant()
  // must not be reached.
  if (!variant->with_payload) return static_cast<E>(variant->index);
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  if (*token == json::Token::null) {
    if (auto null = reader.read_null(); !null) return std::unexpected(null.error());
  } else if (*token == json::Token::object) {
    if (auto begin = reader.begin_object(); !begin) return std::unexpected(begin.error());
    auto key = reader.next_key_view();
    if (!key) return std::unexpected(key.error());
    // The object has to be empty, so its first key, whatever it is, is refused against an empty
    // list of known fields. Without a key, the call has closed the inner object.
    if (*key) return std::unexpected(reader.unknown_field(**key, {}));
  } else {
    return std::unexpected(reader.invalid_type("unit variant"));
  }
  // Closes the object around the name, which is possible only once the null or the inner object
  // has been consumed.
  if (auto end = json::end_variant(reader); !end) return std::unexpected(end.error());
  return static_cast<E>(variant->index);
}

Result<void> ElementFields::read(int slot, Reader& reader) {
  switch (slot) {
    case series:
      return into(reader.read_u64(), series_);
    case category:
      return into(reader.read_u64(), category_);
    case axis:
      return into(read_element_name<AxisKind>(reader), axis_);
    default:
      return into(read_element_name<AnnotationKind>(reader), kind_);
  }
}

using EF = ElementFields;
// Used for both the series and the labels element.
constexpr FieldSpec element_series_fields[] = {{"series", EF::series, true}};
constexpr FieldSpec element_point_fields[] = {{"series", EF::series, true},
                                              {"category", EF::category, true}};
constexpr FieldSpec element_axis_fields[] = {{"axis", EF::axis, true}};
constexpr FieldSpec element_annotation_fields[] = {{"kind", EF::kind, true}};

// Indexed by element kind, in the order of the cases in ElementFields::build. Kinds 5 to 8 have no
// fields.
constexpr std::span<const FieldSpec> element_fields[] = {{},
                                                         element_series_fields,
                                                         element_point_fields,
                                                         element_series_fields,
                                                         element_axis_fields,
                                                         {},
                                                         {},
                                                         {},
                                                         {},
                                                         element_annotation_fields};
constexpr std::string_view element_keys[] = {"series", "category", "axis", "kind"};
static_assert(covers(element_keys, element_fields));

// ---- record shapes ----

constexpr std::string_view tag_keys[] = {"v",      "kind", "data",  "style",
                                         "totals", "cut",  "names", "scale"};
// In this list and those below, the position of a key is the index read_record passes to the
// lambda, so it must match the switch or slot array of the reader. The positional form depends on
// the same order, so inserting a key in the middle changes what stored arrays mean.
constexpr std::string_view style_keys[] = {
    "colors",      "labels", "decimals", "decimals_chosen", "magnitude",  "gap",  "legend",
    "annotations", "axis",   "moved",    "separator",       "value_axis", "axes", "formats",
    "layout",      "pie",    "scatter",  "other",           "typed"};
// Must agree with the pointer array in parse_squeeze, where position 0 is `from`, 1 is `to` and 2
// is `room`.
constexpr std::string_view squeeze_keys[] = {"from", "to", "room"};
constexpr std::string_view paint_keys[] = {"theme", "row"};
constexpr std::string_view format_keys[] = {"fill", "line",   "font",    "label_box", "fill_style",
                                            "rule", "turned", "content", "signs"};
constexpr std::string_view line_keys[] = {"paint", "weight", "dash"};
constexpr std::string_view font_keys[] = {"family", "size", "bold", "italic", "color"};
constexpr std::string_view rule_keys[] = {"over", "value", "paint"};
constexpr std::string_view signs_keys[] = {"plus", "negatives", "prefix", "suffix"};
constexpr std::string_view axes_keys[] = {"right",        "ticks",   "title",   "second",
                                          "second_scale", "cut",     "spacing", "order",
                                          "rows",         "upright", "gaps",    "date"};
constexpr std::string_view break_keys[] = {"from", "to", "share"};
constexpr std::string_view date_axis_keys[] = {"off", "format", "every"};
constexpr std::string_view pie_keys[] = {"angle", "hole", "out", "title"};
constexpr std::string_view layout_keys[] = {"plot", "keep_plot_width"};
constexpr std::string_view margins_keys[] = {"left", "top", "right", "bottom"};
constexpr std::string_view scatter_keys[] = {"markers", "labels", "diameter",
                                             "scale",   "trends", "x_axis"};
constexpr std::string_view label_keys[] = {"series", "category"};
constexpr std::string_view typed_keys[] = {"at", "text", "over"};
constexpr std::string_view moved_keys[] = {"series", "category", "offset", "value", "on"};
// parse_text_at takes index 0 as the label, and read_trend takes index 1 of the next list as
// "all", so the order of both lists matters.
constexpr std::string_view text_at_names[] = {"label", "annotation"};
constexpr std::string_view trend_names[] = {"group", "all"};

Result<DateStep> read_date_step(Reader& reader) {
  DateStep step;
  // An array of count and unit, in that order. The conditional runs only one of its branches, so
  // each call consumes one value.
  auto read = read_tuple(reader, 2, "a tuple of size 2", [&](std::size_t i) {
    return i == 0 ? into(reader.read_u32(), step.count)
                  : into(read_enum<DateUnit>(reader), step.unit);
  });
  if (!read) return std::unexpected(read.error());
  return step;
}

// Accepts "all", {"all":null} and {"group":n}. A bare "group" is refused because it lacks its
// number.
Result<Trend> read_trend(Reader& reader) {
  auto variant = json::read_variant(reader, "Trend", trend_names, false);
  if (!variant) return std::unexpected(variant.error());
  const bool all = variant->index == 1;
  if (!variant->with_payload) {
    // A Trend as constructed, with its group untouched, is what stands for "all".
    if (all) return Trend{};
    return std::unexpected(reader.error("invalid type: unit variant, expected newtype variant"));
  }
  Trend trend;
  if (all) {
    // The payload of "all" carries nothing, but it must be consumed before end_variant() can close
    // the object.
    if (auto null = reader.read_null(); !null) return std::unexpected(null.error());
  } else if (auto group = into(reader.read_u64(), trend.group); !group) {
    return std::unexpected(group.error());
  }
  if (auto end = json::end_variant(reader); !end) return std::unexpected(end.error());
  return trend;
}

// Exactly two entries, either of which may be null: [null, name] leaves the first column empty and
// sets the second. A shorter array is an error, not a missing column.
Result<std::array<std::optional<LabelColumn>, 2>> read_label_columns(Reader& reader) {
  std::array<std::optional<LabelColumn>, 2> labels;
  auto read = read_tuple(reader, 2, "an array of length 2", [&](std::size_t i) {
    return into(read_optional(reader, read_enum<LabelColumn>), labels[i]);
  });
  if (!read) return std::unexpected(read.error());
  return labels;
}

Result<std::array<float, 2>> read_offset(Reader& reader) {
  std::array<float, 2> offset{};
  // Both numbers are read as float, the precision they are stored with.
  auto read = read_tuple(reader, 2, "an array of length 2",
                         [&](std::size_t i) { return into(read_f32(reader), offset[i]); });
  if (!read) return std::unexpected(read.error());
  return offset;
}

Result<TypedText> read_typed_text(Reader& reader) {
  TypedText typed;
  auto read = json::read_record(reader, {"TypedText", typed_keys, 3}, [&](std::size_t i) {
    switch (i) {
      case 0:
        // Nested records read from the same reader: parse_text_at consumes its whole value, the
        // closing of its object included, before the next member is asked for.
        return into(parse_text_at(reader), typed.at);
      case 1:
        return into(reader.read_string(), typed.text);
      default:
        return into(reader.read_string(), typed.over);
    }
  });
  if (!read) return std::unexpected(read.error());
  return typed;
}

Result<MovedLabel> read_moved_label(Reader& reader) {
  MovedLabel moved;
  auto read = json::read_record(reader, {"MovedLabel", moved_keys, 4}, [&](std::size_t i) {
    switch (i) {
      case 0:
        return into(reader.read_u64(), moved.series);
      case 1:
        return into(reader.read_u64(), moved.category);
      case 2:
        return into(read_offset(reader), moved.offset);
      case 3:
        return into(reader.read_f64(), moved.value);
      // The last index, 4, is the "on" key. A key added to moved_keys needs a case of its own
      // ahead of this one.
      default:
        return into(reader.read_bool(), moved.on);
    }
  });
  if (!read) return std::unexpected(read.error());
  return moved;
}

Result<std::pair<Element, Format>> read_format_entry(Reader& reader) {
  std::pair<Element, Format> entry;
  // Each entry is an array of element and format, not an object member, because the key is itself
  // a record. Repeated elements are not looked for and give separate entries.
  auto read = read_tuple(reader, 2, "a tuple of size 2", [&](std::size_t i) {
    return i == 0 ? into(parse_element(reader), entry.first)
                  : into(parse_format(reader), entry.second);
  });
  if (!read) return std::unexpected(read.error());
  return entry;
}

}  // namespace

// ---- whole texts ----

Result<Tag> parse_tag(std::string_view text) {
  // The reader works on `text` directly, so the text must outlive this call's reads; the record is
  // built up in `tag` and returned only if everything succeeds.
  Reader reader(text, model_read_options());
  Tag tag;
  auto read = json::read_record(reader, {"Tag", tag_keys, 3}, [&](std::size_t i) {
    switch (i) {
      case 0:
        return into(reader.read_u32(), tag.v);
      case 1:
        return into(read_enum<ChartKind>(reader), tag.kind);
      case 2:
        return into(reader.read_string(), tag.data);
      case 3:
        return into(parse_style(reader), tag.style);
      case 4:
        return into(read_list(reader, read_total_pair), tag.totals);
      case 5:
        // Null and an absent key both leave `cut` empty; the same holds for `scale` below.
        return into(read_optional(reader, parse_squeeze), tag.cut);
      case 6:
        return into(read_list(reader, read_string), tag.names);
      default:
        return into(parse_number_pair(reader), tag.scale);
    }
  });
  if (!read) return std::unexpected(read.error());
  // Only the two whole-text parsers call finish(). The record readers stop right after their
  // value, so that they can be used inside other records.
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return tag;
}

Result<PartTag> parse_part_tag(std::string_view text) {
  // Kept inside the function, as no other reader uses these keys. Their order matches the cases
  // below.
  static constexpr std::string_view keys[] = {"a", "n", "p", "f"};
  Reader reader(text, model_read_options());
  PartTag part;
  auto read = json::read_record(reader, {"PartTag", keys, 3}, [&](std::size_t i) {
    switch (i) {
      case 0:
        return into(parse_annotation(reader), part.annotation);
      case 1:
        return into(reader.read_u32(), part.number);
      case 2:
        return into(reader.read_string(), part.part);
      default:
        return into(parse_format(reader), part.format);
    }
  });
  if (!read) return std::unexpected(read.error());
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return part;
}

// ---- records ----

Result<Style> parse_style(Reader& reader) {
  // Starts as a default Style, and a member not present in the text keeps that default.
  Style style;
  auto read = json::read_record(reader, {"Style", style_keys, 0}, [&](std::size_t i) {
    switch (i) {
      case 0:
        // Entries may be null, and a null keeps its place: [null, paint] gives two colors, the
        // first empty, so positions in the list are not shifted.
        return into(read_list(reader, parse_optional_paint), style.colors);
      case 1:
        return into(reader.read_bool(), style.labels);
      case 2:
        return into(reader.read_u8(), style.decimals);
      case 3:
        return into(reader.read_bool(), style.decimals_chosen);
      case 4:
        return into(read_enum<Magnitude>(reader), style.magnitude);
      case 5:
        // A lambda because there is no free function for this integer type to pass, as there is
        // for the others.
        return into(read_optional(reader, [](Reader& r) { return r.read_i32(); }), style.gap);
      case 6:
        return into(read_optional(reader, read_enum<LegendPlace>), style.legend);
      case 7:
        return into(parse_annotations(reader), style.annotations);
      case 8:
        return into(parse_number_pair(reader), style.axis);
      case 9:
        return into(parse_moved_labels(reader), style.moved);
      case 10:
        return into(reader.read_bool(), style.separator);
      case 11:
        return into(reader.read_bool(), style.value_axis);
      case 12:
        return into(parse_axes(reader), style.axes);
      case 13:
        return into(parse_formats(reader), style.formats);
      case 14:
        return into(parse_layout(reader), style.layout);
      case 15:
        return into(parse_pie(reader), style.pie);
      case 16:
        return into(parse_scatter(reader), style.scatter);
      case 17:
        return into(read_optional(reader, read_u64), style.other);
      default:
        return into(parse_typed_texts(reader), style.typed);
    }
  });
  if (!read) return std::unexpected(read.error());
  return style;
}

Result<Squeeze> parse_squeeze(Reader& reader) {
  Squeeze squeeze;
  // All three members are doubles, so the key's index picks the target through this array instead
  // of a switch. Its order must be that of squeeze_keys.
  double* slots[] = {&squeeze.from, &squeeze.to, &squeeze.room};
  auto read = json::read_record(reader, {"Squeeze", squeeze_keys, 3},
                                [&](std::size_t i) { return into(reader.read_f64(), *slots[i]); });
  if (!read) return std::unexpected(read.error());
  return squeeze;
}

Result<Paint> parse_paint(Reader& reader) {
  Paint paint;
  auto read = json::read_record(reader, {"Paint", paint_keys, 2}, [&](std::size_t i) {
    return i == 0 ? into(reader.read_i32(), paint.theme) : into(reader.read_u8(), paint.row);
  });
  if (!read) return std::unexpected(read.error());
  return paint;
}

// Gives parse_paint a form that takes null, for use as a list item and as an optional member.
Result<std::optional<Paint>> parse_optional_paint(Reader& reader) {
  return read_optional(reader, parse_paint);
}

Result<Format> parse_format(Reader& reader) {
  // Members absent or null stay empty, so a format can tell "not set" from a value such as false
  // in `turned`.
  Format format;
  auto read = json::read_record(reader, {"Format", format_keys, 0}, [&](std::size_t i) {
    switch (i) {
      case 0:
        return into(parse_optional_paint(reader), format.fill);
      case 1:
        return into(parse_line(reader), format.line);
      case 2:
        return into(parse_font(reader), format.font);
      case 3:
        return into(parse_optional_paint(reader), format.label_box);
      case 4:
        return into(read_optional(reader, read_enum<FillStyle>), format.fill_style);
      case 5:
        return into(parse_rule(reader), format.rule);
      case 6:
        return into(read_optional(reader, read_bool), format.turned);
      case 7:
        return into(read_optional(reader, read_enum<LabelContent>), format.content);
      default:
        return into(parse_signs(reader), format.signs);
    }
  });
  if (!read) return std::unexpected(read.error());
  return format;
}

Result<std::optional<Line>> parse_line(Reader& reader) {
  // The return type is spelled out because the lambda returns both an error and a Line, from which
  // none could be deduced. Null gives no line at all, while an empty object gives a line whose
  // members are unset.
  return read_optional(reader, [](Reader& reader) -> Result<Line> {
    Line line;
    auto read = json::read_record(reader, {"Line", line_keys, 0}, [&](std::size_t i) {
      switch (i) {
        case 0:
          return into(parse_optional_paint(reader), line.paint);
        case 1:
          return into(read_optional(reader, read_f32), line.weight);
        default:
          return into(read_optional(reader, read_enum<Dash>), line.dash);
      }
    });
    if (!read) return std::unexpected(read.error());
    return line;
  });
}

Result<std::optional<Font>> parse_font(Reader& reader) {
  // As in parse_line, null means no font and an empty object a font with nothing chosen. Each
  // member is optional too, so `bold` may be unset, false or true.
  return read_optional(reader, [](Reader& reader) -> Result<Font> {
    Font font;
    auto read = json::read_record(reader, {"Font", font_keys, 0}, [&](std::size_t i) {
      switch (i) {
        case 0:
          return into(read_optional(reader, read_string), font.family);
        case 1:
          return into(read_optional(reader, read_f32), font.size);
        case 2:
          return into(read_optional(reader, read_bool), font.bold);
        case 3:
          return into(read_optional(reader, read_bool), font.italic);
        default:
          return into(parse_optional_paint(reader), font.color);
      }
    });
    if (!read) return std::unexpected(read.error());
    return font;
  });
}

Result<std::optional<Rule>> parse_rule(Reader& reader) {
  return read_optional(reader, [](Reader& reader) -> Result<Rule> {
    Rule rule;
    auto read = json::read_record(reader, {"Rule", rule_keys, 3}, [&](std::size_t i) {
      switch (i) {
        case 0:
          return into(reader.read_bool(), rule.over);
        case 1:
          return into(reader.read_f64(), rule.value);
        default:
          // Uses parse_paint and not parse_optional_paint, since a rule holds its paint directly,
          // without an empty state.
          return into(parse_paint(reader), rule.paint);
      }
    });
    if (!read) return std::unexpected(read.error());
    return rule;
  });
}

Result<std::optional<Signs>> parse_signs(Reader& reader) {
  return read_optional(reader, [](Reader& reader) -> Result<Signs> {
    // The members have no empty state of their own: inside a given Signs, a missing key means the
    // struct's default. Only the record as a whole can be null.
    Signs signs;
    auto read = json::read_record(reader, {"Signs", signs_keys, 0}, [&](std::size_t i) {
      switch (i) {
        case 0:
          return into(reader.read_bool(), signs.plus);
        case 1:
          return into(read_enum<Negatives>(reader), signs.negatives);
        case 2:
          return into(reader.read_string(), signs.prefix);
        default:
          return into(reader.read_string(), signs.suffix);
      }
    });
    if (!read) return std::unexpected(read.error());
    return signs;
  });
}

Result<Annotation> parse_annotation(Reader& reader) {
  // The final false lets the array form leave off trailing optional fields, as read_tagged_array
  // allows where `exact_length` is not set.
  static constexpr TaggedShape shape{"type",
                                     "internally tagged enum Annotation",
                                     detail::annotation_names,
                                     detail::annotation_kind_names,
                                     "Annotation",
                                     "struct variant",
                                     annotation_fields,
                                     annotation_keys,
                                     false};
  // Made anew for each annotation, so an optional field left out of one item of a list can't pick
  // up the value of the item before.
  AnnotationFields fields;
  auto kind = read_tagged(reader, shape, fields);
  if (!kind) return std::unexpected(kind.error());
  return fields.build(*kind);
}

Result<std::vector<Annotation>> parse_annotations(Reader& reader) {
  return read_list(reader, parse_annotation);
}

Result<Element> parse_element(Reader& reader) {
  // Every element field is required, so the final true loses no accepted text: a point must have
  // both its series and its category after the name.
  static constexpr TaggedShape shape{
      "e",       "struct Element", detail::element_names, detail::element_kind_names,
      "Element", "tuple variant",  element_fields,        element_keys,
      true};
  ElementFields values;
  auto kind = read_tagged(reader, shape, values);
  if (!kind) return std::unexpected(kind.error());
  return values.build(*kind);
}

Result<Formats> parse_formats(Reader& reader) {
  // Keeps the entries in text order.
  return read_list(reader, read_format_entry);
}

Result<Axes> parse_axes(Reader& reader) {
  Axes axes;
  auto read = json::read_record(reader, {"Axes", axes_keys, 0}, [&](std::size_t i) {
    switch (i) {
      case 0:
        return into(reader.read_bool(), axes.right);
      case 1:
        return into(read_enum<TickMarks>(reader), axes.ticks);
      case 2:
        return into(reader.read_string(), axes.title);
      case 3:
        // The lists `second`, `rows` and `gaps` share one reader of whole numbers. An empty array
        // is accepted and gives an empty list.
        return into(read_indexes(reader), axes.second);
      case 4:
        return into(parse_number_pair(reader), axes.second_scale);
      case 5:
        // The optional break is read through parse_break, which itself has no notion of null.
        return into(read_optional(reader, parse_break), axes.cut);
      case 6:
        return into(read_optional(reader, read_f64), axes.spacing);
      case 7:
        return into(read_enum<CategorySort>(reader), axes.order);
      case 8:
        return into(read_indexes(reader), axes.rows);
      case 9:
        return into(reader.read_bool(), axes.upright);
      case 10:
        return into(read_indexes(reader), axes.gaps);
      default:
        return into(parse_date_axis(reader), axes.date);
    }
  });
  if (!read) return std::unexpected(read.error());
  return axes;
}

Result<Break> parse_break(Reader& reader) {
  Break cut;
  // Order must be that of break_keys; swapping two pointers would compile and silently exchange
  // the values.
  double* slots[] = {&cut.from, &cut.to, &cut.share};
  auto read = json::read_record(reader, {"Break", break_keys, 3},
                                [&](std::size_t i) { return into(reader.read_f64(), *slots[i]); });
  if (!read) return std::unexpected(read.error());
  return cut;
}

Result<DateAxis> parse_date_axis(Reader& reader) {
  DateAxis date;
  auto read = json::read_record(reader, {"DateAxis", date_axis_keys, 0}, [&](std::size_t i) {
    switch (i) {
      case 0:
        return into(reader.read_bool(), date.off);
      case 1:
        return into(read_optional(reader, read_enum<DateFormat>), date.format);
      default:
        // Null or absent leaves the step unset; otherwise it is the two-item array of
        // read_date_step.
        return into(read_optional(reader, read_date_step), date.every);
    }
  });
  if (!read) return std::unexpected(read.error());
  return date;
}

Result<Pie> parse_pie(Reader& reader) {
  Pie pie;
  auto read = json::read_record(reader, {"Pie", pie_keys, 0}, [&](std::size_t i) {
    switch (i) {
      case 0:
        return into(reader.read_u16(), pie.angle);
      case 1:
        return into(reader.read_u8(), pie.hole);
      case 2:
        // Indexes of slices as listed in the text, in their order and with any repeats.
        return into(read_indexes(reader), pie.out);
      default:
        return into(reader.read_string(), pie.title);
    }
  });
  if (!read) return std::unexpected(read.error());
  return pie;
}

Result<Layout> parse_layout(Reader& reader) {
  Layout layout;
  auto read = json::read_record(reader, {"Layout", layout_keys, 0}, [&](std::size_t i) {
    // A null `plot` leaves the margins unset, whereas a given one is read as a full Margins
    // record.
    return i == 0 ? into(read_optional(reader, parse_margins), layout.plot)
                  : into(reader.read_bool(), layout.keep_plot_width);
  });
  if (!read) return std::unexpected(read.error());
  return layout;
}

Result<Margins> parse_margins(Reader& reader) {
  Margins margins;
  // The sides run left, top, right, bottom, as in margins_keys; the positional form uses the same
  // order.
  double* slots[] = {&margins.left, &margins.top, &margins.right, &margins.bottom};
  auto read = json::read_record(reader, {"Margins", margins_keys, 4},
                                [&](std::size_t i) { return into(reader.read_f64(), *slots[i]); });
  if (!read) return std::unexpected(read.error());
  return margins;
}

Result<Scatter> parse_scatter(Reader& reader) {
  Scatter scatter;
  auto read = json::read_record(reader, {"Scatter", scatter_keys, 0}, [&](std::size_t i) {
    switch (i) {
      case 0:
        return into(read_list(reader, read_enum<Marker>), scatter.markers);
      case 1:
        // Read as a fixed pair of columns, unlike `markers` and `trends`, which may have any
        // length.
        return into(read_label_columns(reader), scatter.labels);
      case 2:
        return into(reader.read_bool(), scatter.diameter);
      case 3:
        return into(reader.read_u16(), scatter.scale);
      case 4:
        return into(read_list(reader, read_trend), scatter.trends);
      default:
        return into(parse_number_pair(reader), scatter.x_axis);
    }
  });
  if (!read) return std::unexpected(read.error());
  return scatter;
}

Result<TextAt> parse_text_at(Reader& reader) {
  auto variant = json::read_variant(reader, "TextAt", text_at_names, false);
  if (!variant) return std::unexpected(variant.error());
  const bool label = variant->index == 0;
  // Both names need a payload, as in {"label":{"series":1,"category":2}} or {"annotation":3}. The
  // message names the form the given one lacks.
  if (!variant->with_payload) {
    return std::unexpected(reader.error(fmt::format("invalid type: unit variant, expected {}",
                                                    label ? "struct variant" : "newtype variant")));
  }
  TextAt at;
  if (label) {
    TextAt::Label target;
    // The payload is a record of its own, read from the same reader. Both members must have one
    // type, since the conditional passes the chosen one to `into` by reference.
    auto read = json::read_record(reader, {"TextAt::Label", label_keys, 2}, [&](std::size_t i) {
      return into(reader.read_u64(), i == 0 ? target.series : target.category);
    });
    if (!read) return std::unexpected(read.error());
    // Assigning the struct selects which alternative `kind` holds, so it is done only after the
    // payload has been read in full.
    at.kind = target;
  } else {
    TextAt::Annotation target;
    if (auto read = into(reader.read_u64(), target.index); !read) {
      return std::unexpected(read.error());
    }
    at.kind = target;
  }
  // Shared by both forms, and must follow the payload: it closes the object that holds the name.
  if (auto end = json::end_variant(reader); !end) return std::unexpected(end.error());
  return at;
}

Result<std::vector<TypedText>> parse_typed_texts(Reader& reader) {
  return read_list(reader, read_typed_text);
}

Result<std::vector<MovedLabel>> parse_moved_labels(Reader& reader) {
  return read_list(reader, read_moved_label);
}

Result<std::optional<NumberPair>> parse_number_pair(Reader& reader) {
  // Null gives an empty optional; a given pair must have exactly two numbers, so [1] is an error
  // and not a half-set pair.
  return read_optional(reader, read_pair);
}

}  // namespace chart
