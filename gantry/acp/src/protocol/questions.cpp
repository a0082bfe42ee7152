// Decoding and encoding of the questions to the editor: permission requests and their outcomes,
// elicitation forms and links and their answers.
#include "record_codecs.h"

namespace gantry_acp::protocol {
namespace {

// The order of the words matters here as well: no enumerator is named beside them.
GANTRY_ACP_ENUM(PermissionOptionKind, "PermissionOptionKind", "allow_once", "allow_always",
                "reject_once", "reject_always")

// ---- questions ----

SHAPE(PermissionOption, req("optionId", &PermissionOption::option_id),
      req("name", &PermissionOption::name), req("kind", &PermissionOption::kind),
      meta(&PermissionOption::meta))
SHAPE(RequestPermissionRequest, req("sessionId", &RequestPermissionRequest::session_id),
      req("toolCall", &RequestPermissionRequest::tool_call),
      req("options", &RequestPermissionRequest::options), meta(&RequestPermissionRequest::meta))

template <>
struct Shape<CancelledPermissionOutcome> {
  // Written by hand with an empty field list: unlike the selected outcome, this one does not even
  // have `_meta`.
  static constexpr std::string_view name = "CancelledPermissionOutcome";
  static constexpr std::tuple<> fields{};
};
SHAPE(SelectedPermissionOutcome, req("optionId", &SelectedPermissionOutcome::option_id),
      meta(&SelectedPermissionOutcome::meta))
TAGGED(RequestPermissionOutcome, "RequestPermissionOutcome", "outcome", "cancelled", "selected")
SHAPE(RequestPermissionResponse, req("outcome", &RequestPermissionResponse::outcome),
      meta(&RequestPermissionResponse::meta))

// Whom a form or link belongs to, mixed into the request's own object: a `sessionId` (and
// perhaps a `toolCallId`) or a `requestId`.
template <>
struct Codec<ElicitationScope> {
  // Expects an object, which `CreateElicitationRequest` has checked before calling. `sessionId`
  // wins when both keys are present, and `requestId` is then ignored. {"requestId":7} gives a
  // request scope.
  static Status read(const Value& v, ElicitationScope& out) {
    if (v.contains("sessionId")) {
      ElicitationSessionScope scope;
      auto fields =
          std::make_tuple(req("sessionId", &ElicitationSessionScope::session_id),
                          opt("toolCallId", &ElicitationSessionScope::tool_call_id, on_error));
      if (auto s = read_fields(v, scope, fields); !s) return s;
      out = std::move(scope);
      return {};
    }
    const auto id = v.find("requestId");
    // With neither key, the error names `sessionId` alone, although a `requestId` would have been
    // accepted too.
    if (id == v.end()) return std::unexpected(jerr::missing_field("sessionId"));
    ElicitationRequestScope scope;
    if (auto s = RequestIdCodec::read(*id, scope.request_id); !s) return s;
    out = std::move(scope);
    return {};
  }
  // Adds its keys to the caller's object instead of returning a value as the other codecs do,
  // because a scope has no object of its own on the wire. It therefore cannot stand in where a
  // returning `write` is called.
  static void write(Value& obj, const ElicitationScope& scope) {
    if (const auto* session = std::get_if<ElicitationSessionScope>(&scope)) {
      obj["sessionId"] = session->session_id;
      // An absent tool call id is left out rather than written as null.
      if (session->tool_call_id) obj["toolCallId"] = *session->tool_call_id;
      return;
    }
    obj["requestId"] = std::get<ElicitationRequestScope>(scope).request_id;
  }
};

// The properties of a form: an object of property schemas, kept in order as written.
struct PropertiesCodec {
  using Properties = std::vector<std::pair<std::string, Value>>;
  // Each schema has to be an object, but what is inside it is not examined.
  // {"name":{"type":"string"},"age":5} fails at `age`, and by then `out` already holds `name`, so
  // its content is of no use after an error.
  static Status read(const Value& v, Properties& out) {
    if (!v.is_object()) return std::unexpected(jerr::invalid_type(v, "a map"));
    // Drops whatever the vector held before, since the loop only appends.
    out.clear();
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!it.value().is_object()) return std::unexpected(jerr::invalid_type(it.value(), "a map"));
      out.emplace_back(it.key(), it.value());
    }
    return {};
  }
  // Names should be unique in the vector: with two equal names the later schema replaces the
  // earlier one in the object.
  static Value write(const Properties& properties) {
    Value obj = Value::object();
    for (const auto& [name, schema] : properties)
      obj[name] = schema;
    return obj;
  }
};

// `read` accepts the single word "object", while `write` puts out the string it is given without
// checking it, so code that fills a schema itself must keep `type` at "object".
struct SchemaTypeCodec {
  static Status read(const Value& v, std::string& out) {
    if (!v.is_string()) return std::unexpected(jerr::invalid_type(v, "a string"));
    static constexpr auto types = std::to_array<std::string_view>({"object"});
    if (v != "object") return std::unexpected(jerr::unknown_variant(v.get<std::string>(), types));
    out = "object";
    return {};
  }
  static Value write(const std::string& type) { return Value(type); }
};

// `type` and `properties` are marked as defaulted and go through their own codecs above. As those
// fields are built by hand, they stand in parentheses, which keeps their commas from being taken
// for macro argument separators.
SHAPE(ElicitationSchema,
      (Field<ElicitationSchema, std::string, SchemaTypeCodec>{"type", &ElicitationSchema::type,
                                                              Presence::defaulted}),
      opt("title", &ElicitationSchema::title, on_error),
      (Field<ElicitationSchema, std::vector<std::pair<std::string, Value>>, PropertiesCodec>{
          "properties", &ElicitationSchema::properties, Presence::defaulted}),
      opt("required", &ElicitationSchema::required),
      opt("description", &ElicitationSchema::description, on_error), meta(&ElicitationSchema::meta))

template <>
struct Codec<CreateElicitationRequest> {
  using R = CreateElicitationRequest;
  // The request is one flat object: message, mode, scope and the mode's own fields sit side by
  // side, so each step reads from the same `v`. The message and `_meta` come first, which means
  // that a bad message is reported before a bad mode, and that `out` may be partly filled when a
  // later step fails.
  static Status read(const Value& v, R& out) {
    if (!v.is_object()) {
      return std::unexpected(jerr::invalid_type(v, "struct CreateElicitationRequest"));
    }
    if (auto s = read_fields(v, out, std::make_tuple(req("message", &R::message), meta(&R::meta)));
        !s)
      return s;
    // The mode has no default: missing, not a string and unknown each give their own error.
    const auto mode = v.find("mode");
    if (mode == v.end()) return std::unexpected(jerr::missing_field("mode"));
    if (!mode->is_string()) return std::unexpected(jerr::invalid_type(*mode, "a string"));
    if (*mode == "form") {
      ElicitationFormMode form;
      if (auto s = read_fields(
              v, form,
              std::make_tuple(req("requestedSchema", &ElicitationFormMode::requested_schema)));
          !s)
        return s;
      // The scope's keys are taken from the request itself, not from a nested object. The mode is
      // stored in `out` only after this has succeeded too.
      if (auto s = Codec<ElicitationScope>::read(v, form.scope); !s) return s;
      out.mode = std::move(form);
      return {};
    }
    if (*mode == "url") {
      ElicitationUrlMode link;
      if (auto s =
              read_fields(v, link,
                          std::make_tuple(req("elicitationId", &ElicitationUrlMode::elicitation_id),
                                          req("url", &ElicitationUrlMode::url)));
          !s)
        return s;
      if (auto s = Codec<ElicitationScope>::read(v, link.scope); !s) return s;
      out.mode = std::move(link);
      return {};
    }
    static constexpr auto modes = std::to_array<std::string_view>({"form", "url"});
    return std::unexpected(jerr::unknown_variant(mode->get<std::string>(), modes));
  }
  // Gives back the flat layout that `read` expects. A form in session "s1" has `mode` "form",
  // `sessionId` "s1", `requestedSchema` and `message` on one level.
  static Value write(const R& request) {
    Value obj = Value::object();
    if (const auto* form = std::get_if<ElicitationFormMode>(&request.mode)) {
      obj["mode"] = "form";
      Codec<ElicitationScope>::write(obj, form->scope);
      obj["requestedSchema"] = Codec<ElicitationSchema>::write(form->requested_schema);
    } else {
      // Rests on the mode having just the two alternatives; `std::get` would throw if it held
      // another.
      const auto& link = std::get<ElicitationUrlMode>(request.mode);
      obj["mode"] = "url";
      Codec<ElicitationScope>::write(obj, link.scope);
      obj["elicitationId"] = link.elicitation_id;
      obj["url"] = link.url;
    }
    obj["message"] = request.message;
    // Set by hand, and left out when there is none.
    if (request.meta) obj["_meta"] = *request.meta;
    return obj;
  }
};

// The values of an accepted form: strings, integers, numbers, booleans, lists of strings.
struct FormContentCodec {
  // Checks the kinds of the values but not whether they answer the form's schema.
  // {"tags":["a","b"],"age":3} passes, {"tags":["a",1]} is refused at the 1, and a null or a
  // nested object is refused as well. An empty object and an empty list pass.
  static Status read(const Value& v, Value& out) {
    if (!v.is_object()) return std::unexpected(jerr::invalid_type(v, "a map"));
    // The loop sees values without their keys, so an error tells the kind of the bad value but not
    // the name of its field.
    for (const Value& item : v) {
      if (item.is_string() || item.is_number() || item.is_boolean()) continue;
      if (item.is_array()) {
        for (const Value& text : item) {
          if (!text.is_string()) return std::unexpected(jerr::invalid_type(text, "a string"));
        }
        continue;
      }
      return std::unexpected(jerr::invalid_type(item, "an elicitation content value"));
    }
    // Copied unchanged, and only once every value has passed, so a refused form leaves `out`
    // alone.
    out = v;
    return {};
  }
  static Value write(const Value& v) { return v; }
};

// `content` is optional whatever the action, so code that takes an accepted form must be ready for
// it to be absent.
SHAPE(CreateElicitationResponse, req("action", &CreateElicitationResponse::action),
      (Field<CreateElicitationResponse, std::optional<Value>, FormContentCodec>{
          "content", &CreateElicitationResponse::content, Presence::optional}),
      meta(&CreateElicitationResponse::meta))

}  // namespace

// The outcomes, scopes and modes above are not listed: they travel inside these records.
GANTRY_ACP_RECORD(RequestPermissionRequest)
GANTRY_ACP_RECORD(RequestPermissionResponse)
GANTRY_ACP_RECORD(CreateElicitationRequest)
GANTRY_ACP_RECORD(CreateElicitationResponse)
GANTRY_ACP_RECORD(PermissionOption)
GANTRY_ACP_RECORD(ElicitationSchema)

}  // namespace gantry_acp::protocol
