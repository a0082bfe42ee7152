/*
 * Describes types to code that meets them only at run time, and moves their values to and from
 * JSON. build_registration turns a Codec into a TypeRegistration whose closures share ownership of
 * that codec, and TypeRegistry stores registrations and finds them by type or path. The free
 * functions to_json and from_json use whichever capability a registration carries, explicit
 * serialization first. Inside Codec, to_dynamic and from_dynamic follow the shape, while to_json
 * and from_json prefer the codec's own write and read functions.
 */
#include "ecs/reflect.h"

#include <fmt/format.h>

namespace ecs {

TypeRegistry::TypeRegistry() = default;

// Returns false and visits no dependencies when the type is already present.
bool TypeRegistry::add(TypeRegistration registration) {
  if (by_type_.contains(registration.type())) return false;
  // Taken out first, because the registration itself is moved away on the next line.
  auto dependencies = std::move(registration.dependencies);
  // Each registration has its own allocation, so the raw pointers in both maps stay valid when
  // registrations_ grows.
  auto owned = std::make_unique<TypeRegistration>(std::move(registration));
  TypeRegistration* raw = owned.get();
  registrations_.push_back(std::move(owned));
  by_type_.emplace(raw->type(), raw);
  by_path_.emplace(raw->path(), raw);
  // After the type itself, so that a type whose fields refer back to it stops here.
  for (auto& dependency : dependencies)
    dependency(*this);
  return true;
}

const TypeRegistration* TypeRegistry::get(std::type_index type) const {
  auto found = by_type_.find(type);
  return found == by_type_.end() ? nullptr : found->second;
}

TypeRegistration* TypeRegistry::get_mut(std::type_index type) {
  auto found = by_type_.find(type);
  return found == by_type_.end() ? nullptr : found->second;
}

const TypeRegistration* TypeRegistry::get_by_path(std::string_view path) const {
  auto found = by_path_.find(std::string(path));
  return found == by_path_.end() ? nullptr : found->second;
}

AppTypeRegistry::AppTypeRegistry() : shared_(std::make_shared<Shared>()) {}

// Recurses through objects and arrays itself, so that the rule for integers also holds for nested
// values: {"n": 1} equals {"n": 1u}.
bool same_value(const json::Value& a, const json::Value& b) {
  if (a.type() != b.type()) {
    // 1 and 1u are the same number; 1 and 1.0 are not the same JSON text and stay apart.
    if (a.is_number_integer() && b.is_number_integer()) {
      if (a.is_number_unsigned() == b.is_number_unsigned()) return a == b;
      const auto& signed_value = a.is_number_unsigned() ? b : a;
      const auto& unsigned_value = a.is_number_unsigned() ? a : b;
      // The sign is tested before the cast, since -1 cast to unsigned would equal
      // 18446744073709551615.
      return signed_value.get<std::int64_t>() >= 0 &&
             static_cast<std::uint64_t>(signed_value.get<std::int64_t>()) ==
                 unsigned_value.get<std::uint64_t>();
    }
    return false;
  }
  if (a.is_object()) {
    // With equal sizes, finding each key of a in b proves the key sets equal, so b needs no walk
    // of its own.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_value(it.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_value(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

std::expected<json::Value, Error> to_json(const TypeRegistration& registration, const void* value) {
  // An error from the serializer is returned as it is; the dynamic form is not tried as a second
  // attempt.
  if (const auto* serialize = registration.data<ReflectSerialize>()) return serialize->write(value);
  if (const auto* from_ptr = registration.data<ReflectFromPtr>())
    return from_ptr->to_dynamic(value);
  return std::unexpected(Error{"`" + registration.path() + "` cannot be written as JSON"});
}

std::expected<AnyValue, Error> from_json(const TypeRegistration& registration,
                                         const json::Value& value) {
  if (const auto* deserialize = registration.data<ReflectDeserialize>())
    return deserialize->read(value);
  if (const auto* from = registration.data<ReflectFromReflect>()) {
    if (auto built = from->from(value)) return std::move(*built);
    // ReflectFromReflect reports failure only by an absent value, so the message is made here.
    return std::unexpected(
        Error{"the value does not have the shape of `" + registration.path() + "`"});
  }
  return std::unexpected(Error{"`" + registration.path() + "` cannot be read from JSON"});
}

// ---- Codecs -------------------------------------------------------------------------------------

namespace detail {

json::Value no_value(const void*, const Stored&) {
  return json::Value();
}

// Accepts integers from min to max and leaves bits untouched on failure. With min -128 and max
// 127, -1 gives 64 set bits, 200 is refused, and so is 3.0, which is not an integer in JSON terms
// here.
bool integer_from_json(const json::Value& json, std::int64_t min, std::uint64_t max,
                       std::uint64_t& bits) {
  // Tested before the signed branch, because a value above the signed 64-bit maximum would not
  // survive being read as std::int64_t.
  if (json.is_number_unsigned()) {
    const auto v = json.get<std::uint64_t>();
    if (v > max) return false;
    bits = v;
    return true;
  }
  if (!json.is_number_integer()) return false;
  const auto v = json.get<std::int64_t>();
  // The v >= 0 test keeps a negative number from being cast and compared with max as a huge one.
  if (v < min || (v >= 0 && static_cast<std::uint64_t>(v) > max)) return false;
  bits = static_cast<std::uint64_t>(v);
  return true;
}

// Gives an empty AnyValue for a type without a create function; from_dynamic relies on that to
// give up early. Otherwise the result owns the new object and carries the matching destroy
// function.
AnyValue Codec::make_default() const {
  if (!ops || !ops->create) return {};
  return AnyValue::adopt(ops->create(), ops->destroy, ops->type);
}

std::expected<json::Value, Error> Codec::to_json(const void* value) const {
  if (write) return write(value);
  return to_dynamic(value);
}

json::Value Codec::to_dynamic(const void* value) const {
  switch (shape) {
    case Shape::Struct: {
      json::Value out = json::Value::object();
      for (const Field& f : fields)
        out[f.info.name] = f.get(value, f.member);
      return out;
    }
    case Shape::TupleStruct: {
      // A single field is written bare, 5 rather than [5], and from_dynamic expects the same form.
      // With two or more fields the value is an array in field order.
      if (fields.size() == 1) return fields[0].get(value, fields[0].member);
      json::Value out = json::Value::array();
      for (const Field& f : fields)
        out.push_back(f.get(value, f.member));
      return out;
    }
    case Shape::Enum:
      // The first matching variant wins. One without a value becomes its name, "Idle"; one with a
      // value becomes an object with one key, {"Moving": 3}. If none matches, the result is null.
      for (const Variant& v : variants) {
        if (!v.matches(value, v.arg)) continue;
        if (!v.has_value) return json::Value(v.info.name);
        json::Value out = json::Value::object();
        out[v.info.name] = v.value(value, v.arg);
        return out;
      }
      return json::Value();
    case Shape::Opaque: {
      if (!write) return json::Value();
      auto written = write(value);
      // This function has no way to return an error, so a failed write turns into null.
      // Codec::to_json keeps the error.
      return written ? std::move(*written) : json::Value();
    }
  }
  return json::Value();
}

// Starts from a freshly created value and overwrites its fields. For a struct with x and y, {"x":
// 1} is accepted only if has_default is set, and y then keeps its created value; without it the
// result is empty. The tolerance covers fields only: JSON of the wrong kind, such as an array for
// a struct, is refused either way.
std::optional<AnyValue> Codec::from_dynamic(const json::Value& json) const {
  AnyValue out = make_default();
  if (!out.has_value()) return std::nullopt;
  void* target = out.raw();
  switch (shape) {
    case Shape::Struct:
      if (!json.is_object()) return std::nullopt;
      for (const Field& f : fields) {
        const auto member = json.find(f.info.name);
        const bool ok = member != json.end() && f.set(*member, target, f.member);
        if (!ok && !has_default) return std::nullopt;
      }
      return out;
    case Shape::TupleStruct: {
      if (fields.size() == 1) {
        if (!fields[0].set(json, target, fields[0].member) && !has_default) return std::nullopt;
        return out;
      }
      if (!json.is_array()) return std::nullopt;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        // A missing element counts as a failed field, while elements beyond the last field are
        // ignored.
        const bool ok = i < json.size() && fields[i].set(json[i], target, fields[i].member);
        if (!ok && !has_default) return std::nullopt;
      }
      return out;
    }
    case Shape::Enum:
      for (const Variant& v : variants) {
        if (!v.has_value && json.is_string() && json.get<std::string>() == v.info.name) {
          return v.make(json, target, v.arg) ? std::optional<AnyValue>(std::move(out))
                                             : std::nullopt;
        }
        // The size test refuses {"A": 1, "B": 2}, where the choice of variant would be ambiguous.
        if (v.has_value && json.is_object() && json.size() == 1 && json.contains(v.info.name)) {
          return v.make(json.at(v.info.name), target, v.arg)
                     ? std::optional<AnyValue>(std::move(out))
                     : std::nullopt;
        }
      }
      return std::nullopt;
    case Shape::Opaque: {
      if (!read) return std::nullopt;
      auto value = read(json);
      if (!value) return std::nullopt;
      return std::move(*value);
    }
  }
  return std::nullopt;
}

std::expected<AnyValue, Error> Codec::from_json(const json::Value& json) const {
  // The error from read is passed on unchanged; only the path through from_dynamic needs a message
  // made up here.
  if (read) return read(json);
  if (auto value = from_dynamic(json)) return std::move(*value);
  return std::unexpected(Error{"the value does not have the shape of `" + path + "`"});
}

// Changes a struct member by member and replaces a value of any other shape whole. When it returns
// false for a struct, the fields before the failing one have already been written, so a caller
// that needs all or nothing must pass a copy.
bool Codec::apply(const json::Value& json, void* target, void (*move_assign)(void*, void*)) const {
  if (shape == Shape::Struct) {
    if (!json.is_object()) return false;
    for (const Field& f : fields) {
      const auto member = json.find(f.info.name);
      // An absent member is skipped and keeps its present value: this is a patch, unlike
      // from_dynamic.
      if (member != json.end() && !f.set(*member, target, f.member)) return false;
    }
    return true;
  }
  auto value = from_json(json);
  // The shapes replaced whole need move_assign; without it they cannot be applied.
  if (!value || !move_assign) return false;
  move_assign(target, value->raw());
  return true;
}

TypeRegistration build_registration(std::shared_ptr<const Codec> codec,
                                    const ComponentOps* component, const EventOps* event,
                                    bool from_reflect,
                                    std::vector<void (*)(TypeRegistry&)> dependencies,
                                    std::vector<std::function<void(TypeRegistration&)>> extra) {
  // codec and its ops must not be null, whereas component and event may be. The closures below
  // keep the codec alive but hold component and event as plain pointers, so those two must outlive
  // the registration.
  TypeInfo info;
  info.path = codec->path;
  info.short_name = std::string(short_type_name(info.path));
  info.module_path = std::string(module_path(info.path));
  info.root = std::string(root_name(info.path));
  info.shape = codec->shape;
  info.doc = codec->doc;
  info.type = codec->ops->type;
  for (const auto& f : codec->fields)
    info.fields.push_back(f.info);
  for (const auto& v : codec->variants)
    info.variants.push_back(v.info);

  TypeRegistration registration(std::move(info));
  for (auto dependency : dependencies)
    registration.dependencies.emplace_back(dependency);

  registration.insert_data(
      ReflectFromPtr{[codec](const void* value) { return codec->to_dynamic(value); }});
  // What follows builds values, so a type without create gets none of it, not even
  // ReflectComponent when component is given.
  if (codec->ops->create) {
    if (from_reflect) {
      registration.insert_data(ReflectFromReflect{
          [codec](const json::Value& json) { return codec->from_dynamic(json); }});
    }
    if (codec->has_default) {
      registration.insert_data(ReflectDefault{[codec] { return codec->make_default(); },
                                              [codec] {
                                                // The default is made anew on each call, and the
                                                // value is destroyed once its JSON form has been
                                                // taken.
                                                AnyValue value = codec->make_default();
                                                return codec->to_dynamic(value.raw());
                                              }});
    }
    if (event) {
      registration.insert_data(
          ReflectEvent{[codec, event](World& world, const json::Value& json) -> Result {
            auto value = codec->from_json(json);
            if (!value) return std::unexpected(value.error());
            // The value stays owned by this closure and is destroyed after trigger returns.
            event->trigger(world, value->raw());
            return {};
          }});
    }
    if (component) {
      ReflectComponent data;
      data.register_component = component->register_component;
      data.contains = component->contains;
      data.get = component->get;
      data.read = [codec, component](const World& world, Entity e) -> std::optional<json::Value> {
        const void* value = component->get(world, e);
        if (!value) return std::nullopt;
        auto written = codec->to_json(value);
        // A failed write looks the same to the caller as a missing component: both give no value.
        if (!written) return std::nullopt;
        return std::move(*written);
      };
      data.insert = [codec, component](World& world, Entity e, const json::Value& json) -> Result {
        auto value = codec->from_json(json);
        if (!value) return std::unexpected(value.error());
        // A false result from insert is reported as a missing entity.
        if (!component->insert(world, e, value->raw()))
          return fail(fmt::format("entity {} does not exist", e));
        return {};
      };
      data.remove = component->remove;
      data.copy = [codec, component](World& world, Entity from, Entity to) {
        const void* value = component->get(world, from);
        if (!value) return false;
        // A copyable value is cloned as it stands: its saved form may leave out what lives only
        // in memory (a conversation's unsaved asides). The copy is made before inserting, which
        // may move the source's storage.
        if (component->clone) {
          // adopt ties the clone to its destroy function, so it is released whether or not the
          // insert succeeds.
          AnyValue copy =
              AnyValue::adopt(component->clone(value), codec->ops->destroy, codec->ops->type);
          return component->insert(world, to, copy.raw());
        }
        // Without clone the copy goes through JSON, so it holds only what the codec writes and
        // reads back.
        auto written = codec->to_json(value);
        if (!written) return false;
        auto rebuilt = codec->from_json(*written);
        return rebuilt && component->insert(world, to, rebuilt->raw());
      };
      // A component that offers assign must offer clone too, as the closure calls it without a
      // check.
      if (component->assign) {
        // Works on a copy so that a value that fails half-way leaves the component unchanged.
        data.apply = [codec, component](World& world, Entity e, const json::Value& json) {
          const void* value = component->get(world, e);
          if (!value) return false;
          AnyValue changed =
              AnyValue::adopt(component->clone(value), codec->ops->destroy, codec->ops->type);
          if (!codec->apply(json, changed.raw(), component->move_assign)) return false;
          // The component changes only here, after the whole patch has succeeded on the copy.
          return component->assign(world, e, changed.raw());
        };
      }
      registration.insert_data(std::move(data));
    }
  }
  // Setting write also registers the reader, so a codec with write needs read as well.
  if (codec->write) {
    registration.insert_data(
        ReflectSerialize{[codec](const void* value) { return codec->write(value); }});
    registration.insert_data(
        ReflectDeserialize{[codec](const json::Value& json) { return codec->read(json); }});
  }
  // Run last, so that each callback receives a registration already holding everything added
  // above.
  for (auto& add : extra)
    add(registration);
  return registration;
}

}  // namespace detail

}  // namespace ecs
