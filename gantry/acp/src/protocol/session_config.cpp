// Decoding and encoding of a session's configuration: its options (choices and switches) and its
// modes.
#include "record_codecs.h"

namespace gantry_acp::protocol {
namespace {

// ---- configuration ----

SHAPE(SessionConfigSelectOption, req("value", &SessionConfigSelectOption::value),
      req("name", &SessionConfigSelectOption::name),
      opt("description", &SessionConfigSelectOption::description, on_error),
      meta(&SessionConfigSelectOption::meta))
SHAPE(SessionConfigSelectGroup, req("group", &SessionConfigSelectGroup::group),
      req("name", &SessionConfigSelectGroup::name),
      req("options", &SessionConfigSelectGroup::options, lenient_list),
      meta(&SessionConfigSelectGroup::meta))

// A list of groups when its first item names a group, else a list of choices.
template <>
struct Codec<SessionConfigSelectOptions> {
  static Status read(const Value& v, SessionConfigSelectOptions& out) {
    // Checked before anything looks at the first item, so a value of the wrong type gets an error
    // that names what was expected.
    if (!v.is_array()) return std::unexpected(jerr::invalid_type(v, "a sequence"));
    // The first item alone decides, and the whole list is then read as that one kind. An empty
    // list, or one whose first item is not an object, goes to the choices. The test for empty
    // stands first because an empty array has no front.
    if (!v.empty() && v.front().is_object() && v.front().contains("group")) {
      std::vector<SessionConfigSelectGroup> groups;
      // Read into a local, so `out` keeps its old value when the list is refused.
      if (auto s = Codec<std::vector<SessionConfigSelectGroup>>::read(v, groups); !s) return s;
      out = std::move(groups);
      return {};
    }
    std::vector<SessionConfigSelectOption> options;
    if (auto s = Codec<std::vector<SessionConfigSelectOption>>::read(v, options); !s) return s;
    out = std::move(options);
    return {};
  }
  // Nothing written tells groups from choices, so a reader has to look at the first item again,
  // and an empty list comes back as choices.
  static Value write(const SessionConfigSelectOptions& options) {
    return std::visit(
        [](const auto& x) { return Codec<std::remove_cvref_t<decltype(x)>>::write(x); }, options);
  }
};

SHAPE(SessionConfigSelect, req("currentValue", &SessionConfigSelect::current_value),
      req("options", &SessionConfigSelect::options))
SHAPE(SessionConfigBoolean, req("currentValue", &SessionConfigBoolean::current_value))

using SessionConfigKind = std::variant<SessionConfigSelect, SessionConfigBoolean>;
// The names follow the order of the variant's alternatives: "select" stands for index 0, "boolean"
// for index 1.
TAGGED(SessionConfigKind, "SessionConfigKind", "type", "select", "boolean")

struct SessionConfigOptionCommon {
  // One tuple serves both read and write, so the keys cannot drift apart. `meta` is kept out
  // because it is written after the keys of the kind.
  static constexpr auto fields =
      std::make_tuple(req("id", &SessionConfigOption::id), req("name", &SessionConfigOption::name),
                      opt("description", &SessionConfigOption::description, on_error),
                      opt("category", &SessionConfigOption::category, on_error));
};

// Written by hand because an option is flat: its own fields and those of its kind share one
// object. In {"id":"a","name":"A","type":"boolean","currentValue":true}, `id` and `name` go to the
// option, `type` and `currentValue` to `kind`.
template <>
struct Codec<SessionConfigOption> {
  static Status read(const Value& v, SessionConfigOption& out) {
    if (!v.is_object()) {
      return std::unexpected(jerr::invalid_type(v, "struct SessionConfigOption"));
    }
    if (auto s = read_fields(v, out, SessionConfigOptionCommon::fields); !s) return s;
    if (auto s = read_fields(v, out, std::make_tuple(meta(&SessionConfigOption::meta))); !s)
      return s;
    return Codec<SessionConfigKind>::read(v, out.kind);
  }
  static Value write(const SessionConfigOption& option) {
    Value obj = Value::object();
    write_fields(obj, option, SessionConfigOptionCommon::fields);
    Value kind = Codec<SessionConfigKind>::write(option.kind);
    // Puts the kind's keys beside `id` and `name` rather than under a key of their own, which is
    // where read looks for them.
    codecs::merge(obj, std::move(kind));
    write_fields(obj, option, std::make_tuple(meta(&SessionConfigOption::meta)));
    return obj;
  }
};

SHAPE(SessionMode, req("id", &SessionMode::id), req("name", &SessionMode::name),
      opt("description", &SessionMode::description, on_error), meta(&SessionMode::meta))
SHAPE(SessionModeState, req("currentModeId", &SessionModeState::current_mode_id),
      req("availableModes", &SessionModeState::available_modes, lenient_list),
      meta(&SessionModeState::meta))

}  // namespace

GANTRY_ACP_RECORD(SessionConfigOption)
GANTRY_ACP_RECORD(SessionModeState)

}  // namespace gantry_acp::protocol
