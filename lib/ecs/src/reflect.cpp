#include "ecs/reflect.h"

namespace ecs {

TypeRegistry::TypeRegistry() = default;

bool TypeRegistry::add(TypeRegistration registration) {
  if (by_type_.contains(registration.type())) return false;
  auto dependencies = std::move(registration.dependencies);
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

bool same_value(const json::Value& a, const json::Value& b) {
  if (a.type() != b.type()) {
    // 1 and 1u are the same number; 1 and 1.0 are not the same JSON text and stay apart.
    if (a.is_number_integer() && b.is_number_integer()) {
      if (a.is_number_unsigned() == b.is_number_unsigned()) return a == b;
      const auto& signed_value = a.is_number_unsigned() ? b : a;
      const auto& unsigned_value = a.is_number_unsigned() ? a : b;
      return signed_value.get<std::int64_t>() >= 0 &&
             static_cast<std::uint64_t>(signed_value.get<std::int64_t>()) ==
                 unsigned_value.get<std::uint64_t>();
    }
    return false;
  }
  if (a.is_object()) {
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
    return std::unexpected(
        Error{"the value does not have the shape of `" + registration.path() + "`"});
  }
  return std::unexpected(Error{"`" + registration.path() + "` cannot be read from JSON"});
}

}  // namespace ecs
