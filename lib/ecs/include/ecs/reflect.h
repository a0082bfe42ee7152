// Reflection: run-time descriptions of types and type data through which code that does not know
// a type at compile time can reach its values. Dynamic values are JSON (`json::Value`, an
// insertion-ordered object type).
//
// A type describes itself by specialising `ecs::Reflect<T>`:
//
//   template <> struct ecs::Reflect<gantry_ecs::prompt::PromptSection> {
//     static void describe(ecs::TypeBuilder<gantry_ecs::prompt::PromptSection>& type) {
//       type.doc("a part of every agent's, or one agent's, system prompt")
//           .field("order", &PromptSection::order, "where the section goes: lower first")
//           .field("tag", &PromptSection::tag, "the tag written around the text")
//           .field("text", &PromptSection::text, "the section's content")
//           .component()
//           .default_value();
//     }
//   };
//   app.register_type<gantry_ecs::prompt::PromptSection>();
//
// Shapes: struct (named fields), tuple struct (`element`), enum (`variant` for plain enums,
// `alternative<I>` for std::variant types), opaque (no inner structure; needs `serialize`).
// JSON forms: a struct is an object of its fields in order; a tuple struct of one field is that
// field alone; a unit variant is its name; a variant with a value is {"Name": value}.
//
// Type data, each found by its type: ReflectFromPtr (pointer access, every type),
// ReflectFromReflect (build from a dynamic value of the same shape; on unless `no_from_reflect`),
// ReflectComponent, ReflectDefault, ReflectSerialize / ReflectDeserialize, ReflectEvent, and any
// user type (`data(...)`). The registry sits behind a reader-writer lock (AppTypeRegistry).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <json/json.h>

#include "ecs/entity.h"
#include "ecs/error.h"
#include "ecs/type_path.h"
#include "ecs/world.h"

namespace ecs {

// A move-only value of any type, tagged with its type.
class AnyValue {
 public:
  AnyValue() = default;
  template <class T>
  static AnyValue make(T value) {
    AnyValue out;
    out.value_ = Holder(new T(std::move(value)), [](void* p) { delete static_cast<T*>(p); });
    out.type_ = typeid(T);
    return out;
  }
  bool has_value() const { return value_ != nullptr; }
  std::type_index type() const { return type_; }
  template <class T>
  T* get() {
    return type_ == typeid(T) ? static_cast<T*>(value_.get()) : nullptr;
  }
  template <class T>
  const T* get() const {
    return type_ == typeid(T) ? static_cast<const T*>(value_.get()) : nullptr;
  }

 private:
  using Holder = std::unique_ptr<void, void (*)(void*)>;
  Holder value_{nullptr, [](void*) {}};
  std::type_index type_ = typeid(void);
};

enum class Shape : std::uint8_t { Struct, TupleStruct, Enum, Opaque };

struct FieldInfo {
  std::string name;  // empty for tuple-struct fields
  std::string type_path;
  std::string doc;
};

struct VariantInfo {
  std::string name;
  std::string value_type_path;  // empty for unit variants
  std::string doc;
};

struct TypeInfo {
  std::string path;
  std::string short_name;
  std::string module_path;
  std::string root;
  Shape shape = Shape::Opaque;
  std::vector<FieldInfo> fields;
  std::vector<VariantInfo> variants;
  std::string doc;
  std::type_index type = typeid(void);
};

// ---- Type data ----------------------------------------------------------------------------------

struct ReflectFromPtr {
  std::function<json::Value(const void*)> to_dynamic;
};
struct ReflectFromReflect {
  // Nothing when the value does not have the type's shape.
  std::function<std::optional<AnyValue>(const json::Value&)> from;
};
struct ReflectDefault {
  std::function<AnyValue()> make;
  std::function<json::Value()> make_dynamic;
};
struct ReflectSerialize {
  std::function<std::expected<json::Value, Error>(const void*)> write;
};
struct ReflectDeserialize {
  std::function<std::expected<AnyValue, Error>(const json::Value&)> read;
};
struct ReflectComponent {
  std::function<void(World&)> register_component;
  std::function<bool(const World&, Entity)> contains;
  std::function<const void*(const World&, Entity)> get;
  // The component's JSON form (own serialiser, else its reflected shape); nothing when absent.
  std::function<std::optional<json::Value>(const World&, Entity)> read;
  // Inserts (adds or replaces) a value read from JSON, running hooks and observers.
  std::function<Result(World&, Entity, const json::Value&)> insert;
  std::function<void(World&, Entity)> remove;
  // Copies the component from one entity to another: a copy of the value when the type is
  // copyable, else the value rebuilt from its JSON form; false when the source has none or the
  // value cannot be rebuilt.
  std::function<bool(World&, Entity from, Entity to)> copy;
  // Changes the value in place from JSON (present fields only). Empty for immutable components.
  std::function<bool(World&, Entity, const json::Value&)> apply;
};
struct ReflectEvent {
  std::function<Result(World&, const json::Value&)> trigger;
};

class TypeRegistry;

class TypeRegistration {
 public:
  explicit TypeRegistration(TypeInfo info) : info_(std::move(info)) {}

  const TypeInfo& info() const { return info_; }
  std::type_index type() const { return info_.type; }
  const std::string& path() const { return info_.path; }

  template <class D>
  const D* data() const {
    auto found = data_.find(typeid(D));
    return found == data_.end() ? nullptr : found->second.get<D>();
  }
  template <class D>
  D* data_mut() {
    auto found = data_.find(typeid(D));
    return found == data_.end() ? nullptr : found->second.get<D>();
  }
  template <class D>
  bool has() const {
    return data_.contains(typeid(D));
  }
  template <class D>
  void insert_data(D data) {
    data_.insert_or_assign(typeid(D), AnyValue::make(std::move(data)));
  }

  // Registrations of the types this one's fields use; added with it.
  std::vector<std::function<void(TypeRegistry&)>> dependencies;

 private:
  TypeInfo info_;
  std::unordered_map<std::type_index, AnyValue> data_;
};

template <class T>
struct Reflect;  // specialise with `static void describe(TypeBuilder<T>&)`

template <class T>
concept Reflected = requires {
  &Reflect<T>::describe;
};

class TypeRegistry {
 public:
  TypeRegistry();

  // False (and nothing changes) when the type is registered already.
  bool add(TypeRegistration registration);
  template <class T>
  bool register_type();

  const TypeRegistration* get(std::type_index type) const;
  TypeRegistration* get_mut(std::type_index type);
  template <class T>
  const TypeRegistration* get() const {
    return get(typeid(T));
  }
  const TypeRegistration* get_by_path(std::string_view path) const;
  template <class T, class D>
  bool insert_data(D data) {
    TypeRegistration* registration = get_mut(typeid(T));
    if (!registration) return false;
    registration->insert_data(std::move(data));
    return true;
  }

  // In registration order.
  const std::vector<std::unique_ptr<TypeRegistration>>& registrations() const {
    return registrations_;
  }
  std::size_t size() const { return registrations_.size(); }

 private:
  std::vector<std::unique_ptr<TypeRegistration>> registrations_;
  std::unordered_map<std::type_index, TypeRegistration*> by_type_;
  std::unordered_map<std::string, TypeRegistration*> by_path_;
};

// The application's registry, shared: clones reach the same registry and lock.
class AppTypeRegistry {
 public:
  static constexpr std::string_view type_path = "ecs::AppTypeRegistry";
  AppTypeRegistry();

  template <class Registry, class Lock>
  struct Guard {
    Lock lock;
    Registry* registry;
    Registry& operator*() const { return *registry; }
    Registry* operator->() const { return registry; }
  };
  using Read = Guard<const TypeRegistry, std::shared_lock<std::shared_mutex>>;
  using Write = Guard<TypeRegistry, std::unique_lock<std::shared_mutex>>;

  Read read() const { return Read{std::shared_lock(shared_->mutex), &shared_->registry}; }
  Write write() const { return Write{std::unique_lock(shared_->mutex), &shared_->registry}; }

 private:
  struct Shared {
    std::shared_mutex mutex;
    TypeRegistry registry;
  };
  std::shared_ptr<Shared> shared_;
};

// JSON equality that ignores the order of object members (saved forms fix an order; equality of
// values must not depend on it).
bool same_value(const json::Value& a, const json::Value& b);

// The value's JSON form: its own serialiser when registered, else its reflected shape.
std::expected<json::Value, Error> to_json(const TypeRegistration& registration, const void* value);
// A value from JSON: its own deserialiser when registered, else from-reflect.
std::expected<AnyValue, Error> from_json(const TypeRegistration& registration,
                                         const json::Value& value);

// ---- Describing types ---------------------------------------------------------------------------

namespace detail {

template <class T>
struct Codec;

template <class T>
const Codec<T>& codec();

template <class T>
inline constexpr bool is_vector_v = false;
template <class T>
inline constexpr bool is_vector_v<std::vector<T>> = true;
template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;
// A std::variant, or a class deriving from one (a named variant with a type path of its own).
template <class... Ts>
std::variant<Ts...> variant_base_of(const std::variant<Ts...>&);  // never defined
template <class T>
inline constexpr bool is_variant_v = requires(const T& value) { detail::variant_base_of(value); };
template <class T>
using variant_base_t = decltype(detail::variant_base_of(std::declval<const T&>()));

template <class T>
std::string value_type_path() {
  if constexpr (std::is_same_v<T, bool>)
    return "bool";
  else if constexpr (std::is_same_v<T, std::string>)
    return "std::string";
  else if constexpr (std::is_same_v<T, double>)
    return "f64";
  else if constexpr (std::is_same_v<T, float>)
    return "f32";
  else if constexpr (std::is_integral_v<T>)
    return std::string(std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8);
  else if constexpr (std::is_same_v<T, Entity>)
    return "ecs::Entity";
  else if constexpr (is_vector_v<T>)
    return "std::vector<" + value_type_path<typename T::value_type>() + ">";
  else if constexpr (is_optional_v<T>)
    return "std::optional<" + value_type_path<typename T::value_type>() + ">";
  else
    return std::string(type_path<T>());
}

// JSON for field and variant values.
template <class T>
json::Value value_to_json(const T& value);
template <class T>
bool value_from_json(const json::Value& json, T& out);

template <class T>
void register_value_type(TypeRegistry& registry);

}  // namespace detail

template <class T>
class TypeBuilder {
 public:
  TypeBuilder() { codec_->path = std::string(type_path<T>()); }

  // Registers the type under another path than its type path (a stable saved key).
  TypeBuilder& path(std::string_view full_path) {
    codec_->path = full_path;
    return *this;
  }
  TypeBuilder& doc(std::string text) {
    codec_->doc = std::move(text);
    return *this;
  }

  // `member` is a pointer to a data member of T (`&T::order`).
  template <class Member>
  requires std::is_member_object_pointer_v<Member> TypeBuilder& field(std::string name,
                                                                      Member member,
                                                                      std::string doc = {}) {
    codec_->shape = Shape::Struct;
    add_field(std::move(name), member, std::move(doc));
    return *this;
  }
  template <class Member>
  requires std::is_member_object_pointer_v<Member> TypeBuilder& element(Member member,
                                                                        std::string doc = {}) {
    codec_->shape = Shape::TupleStruct;
    add_field({}, member, std::move(doc));
    return *this;
  }
  // A variant of a plain enum.
  TypeBuilder& variant(std::string name, T value, std::string doc = {}) requires std::is_enum_v<T> {
    codec_->shape = Shape::Enum;
    codec_->variants.push_back({VariantInfo{name, {}, std::move(doc)},
                                [value](const T& v) { return v == value; },
                                [](const T&) { return json::Value(); },
                                [value](const json::Value&, T& out) {
                                  out = value;
                                  return true;
                                },
                                false});
    return *this;
  }
  // Alternative I of a std::variant type: a unit variant when its type is empty, else a variant
  // holding one value.
  template <std::size_t I>
  TypeBuilder& alternative(std::string name,
                           std::string doc = {}) requires detail::is_variant_v<T> {
    using A = std::variant_alternative_t<I, detail::variant_base_t<T>>;
    constexpr bool unit = std::is_empty_v<A>;
    codec_->shape = Shape::Enum;
    dependencies_.push_back(&detail::register_value_type<A>);
    codec_->variants.push_back(
        {VariantInfo{name, unit ? std::string() : detail::value_type_path<A>(), std::move(doc)},
         [](const T& v) { return v.index() == I; },
         [](const T& v) {
           if constexpr (unit) {
             return json::Value();
           } else {
             return detail::value_to_json(std::get<I>(v));
           }
         },
         [](const json::Value& json, T& out) {
           A value{};
           if constexpr (!unit) {
             if (!detail::value_from_json(json, value)) return false;
           }
           out.template emplace<I>(std::move(value));
           return true;
         },
         !unit});
    return *this;
  }
  TypeBuilder& opaque() {
    codec_->shape = Shape::Opaque;
    return *this;
  }
  // A struct without fields (a marker): its JSON form is {}, not null.
  TypeBuilder& no_fields() {
    codec_->shape = Shape::Struct;
    codec_->fields.clear();
    return *this;
  }

  // Components and events are built from JSON over a default value: a type without a default
  // constructor is refused here rather than registered without the data.
  TypeBuilder& component() requires std::is_default_constructible_v<T> {
    components_ = true;
    return *this;
  }
  TypeBuilder& default_value() requires std::is_default_constructible_v<T> {
    codec_->has_default = true;
    return *this;
  }
  TypeBuilder& event() requires std::is_default_constructible_v<T> {
    event_ = true;
    return *this;
  }
  TypeBuilder& no_from_reflect() {
    from_reflect_ = false;
    return *this;
  }
  // Its own JSON form through nlohmann's to_json/from_json for T.
  TypeBuilder& serialize() {
    return serialize([](const T& value) { return json::Value(value); },
                     [](const json::Value& json) { return json.get<T>(); });
  }
  template <class Write, class Read>
  TypeBuilder& serialize(Write write, Read read) {
    codec_->write = [write](const T& value) -> std::expected<json::Value, Error> {
      try {
        return write(value);
      } catch (const std::exception& error) {
        return std::unexpected(Error{error.what()});
      }
    };
    codec_->read = [read](const json::Value& json) -> std::expected<T, Error> {
      try {
        return read(json);
      } catch (const std::exception& error) {
        return std::unexpected(Error{error.what()});
      }
    };
    return *this;
  }
  template <class D>
  TypeBuilder& data(D value) {
    extra_.push_back([value = std::move(value)](TypeRegistration& registration) mutable {
      registration.insert_data(std::move(value));
    });
    return *this;
  }

  TypeRegistration build() &&;

  // The codec shared by the registration's type data (and by fields of this type elsewhere).
  std::shared_ptr<const detail::Codec<T>> codec() const { return codec_; }

 private:
  template <class Member>
  void add_field(std::string name, Member member, std::string doc);

  std::shared_ptr<detail::Codec<T>> codec_ = std::make_shared<detail::Codec<T>>();
  std::vector<void (*)(TypeRegistry&)> dependencies_;
  std::vector<std::function<void(TypeRegistration&)>> extra_;
  bool components_ = false;
  bool event_ = false;
  bool from_reflect_ = true;
};

namespace detail {

template <class T>
struct Codec {
  struct Field {
    FieldInfo info;
    std::function<json::Value(const T&)> get;
    std::function<bool(const json::Value&, T&)> set;
  };
  struct Variant {
    VariantInfo info;
    std::function<bool(const T&)> matches;
    std::function<json::Value(const T&)> value;
    std::function<bool(const json::Value&, T&)> make;
    bool has_value = false;
  };

  std::string path;
  std::string doc;
  Shape shape = Shape::Opaque;
  std::vector<Field> fields;
  std::vector<Variant> variants;
  bool has_default = false;
  std::function<std::expected<json::Value, Error>(const T&)> write;
  std::function<std::expected<T, Error>(const json::Value&)> read;

  // The JSON form: own serialiser first, else the reflected shape.
  std::expected<json::Value, Error> to_json(const T& value) const {
    if (write) return write(value);
    return to_dynamic(value);
  }
  json::Value to_dynamic(const T& value) const {
    switch (shape) {
      case Shape::Struct: {
        json::Value out = json::Value::object();
        for (const Field& f : fields)
          out[f.info.name] = f.get(value);
        return out;
      }
      case Shape::TupleStruct: {
        if (fields.size() == 1) return fields[0].get(value);
        json::Value out = json::Value::array();
        for (const Field& f : fields)
          out.push_back(f.get(value));
        return out;
      }
      case Shape::Enum:
        for (const Variant& v : variants) {
          if (!v.matches(value)) continue;
          if (!v.has_value) return json::Value(v.info.name);
          json::Value out = json::Value::object();
          out[v.info.name] = v.value(value);
          return out;
        }
        return json::Value();
      case Shape::Opaque: {
        if (!write) return json::Value();
        auto written = write(value);
        return written ? std::move(*written) : json::Value();
      }
    }
    return json::Value();
  }

  // From-reflect: a value of the same shape. Types with a default keep the default for missing or
  // mistyped fields; others need every field.
  std::optional<T> from_dynamic(
      const json::Value& json) const requires std::is_default_constructible_v<T> {
    T out{};
    switch (shape) {
      case Shape::Struct:
        if (!json.is_object()) return std::nullopt;
        for (const Field& f : fields) {
          const auto member = json.find(f.info.name);
          const bool ok = member != json.end() && f.set(*member, out);
          if (!ok && !has_default) return std::nullopt;
        }
        return out;
      case Shape::TupleStruct: {
        if (fields.size() == 1) {
          if (!fields[0].set(json, out) && !has_default) return std::nullopt;
          return out;
        }
        if (!json.is_array()) return std::nullopt;
        for (std::size_t i = 0; i < fields.size(); ++i) {
          const bool ok = i < json.size() && fields[i].set(json[i], out);
          if (!ok && !has_default) return std::nullopt;
        }
        return out;
      }
      case Shape::Enum:
        for (const Variant& v : variants) {
          if (!v.has_value && json.is_string() && json.get<std::string>() == v.info.name) {
            return v.make(json, out) ? std::optional<T>(std::move(out)) : std::nullopt;
          }
          if (v.has_value && json.is_object() && json.size() == 1 && json.contains(v.info.name)) {
            return v.make(json.at(v.info.name), out) ? std::optional<T>(std::move(out))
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

  std::expected<T, Error> from_json(
      const json::Value& json) const requires std::is_default_constructible_v<T> {
    if (read) return read(json);
    if (auto value = from_dynamic(json)) return std::move(*value);
    return std::unexpected(Error{"the value does not have the shape of `" + path + "`"});
  }

  // Changes `target` in place: present fields of a struct, the field of a tuple struct, or the
  // whole value otherwise.
  bool apply(const json::Value& json, T& target) const requires std::is_default_constructible_v<T> {
    if (shape == Shape::Struct) {
      if (!json.is_object()) return false;
      for (const Field& f : fields) {
        const auto member = json.find(f.info.name);
        if (member != json.end() && !f.set(*member, target)) return false;
      }
      return true;
    }
    auto value = from_json(json);
    if (!value) return false;
    target = std::move(*value);
    return true;
  }
};

template <class T>
std::shared_ptr<const Codec<T>> build_codec() {
  TypeBuilder<T> builder;
  Reflect<T>::describe(builder);
  return builder.codec();
}

template <class T>
const Codec<T>& codec() {
  static const std::shared_ptr<const Codec<T>> shared = build_codec<T>();
  return *shared;
}

template <class T>
json::Value value_to_json(const T& value) {
  if constexpr (std::is_same_v<T, Entity>) {
    return json::Value(value.to_bits());
  } else if constexpr (is_optional_v<T>) {
    return value ? value_to_json(*value) : json::Value();
  } else if constexpr (is_vector_v<T>) {
    json::Value out = json::Value::array();
    for (const auto& item : value)
      out.push_back(value_to_json(item));
    return out;
  } else if constexpr (Reflected<T>) {
    auto written = codec<T>().to_json(value);
    return written ? std::move(*written) : json::Value();
  } else {
    return json::Value(value);
  }
}

template <class T>
bool value_from_json(const json::Value& json, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!json.is_boolean()) return false;
    out = json.get<bool>();
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    if (json.is_number_unsigned()) {
      const auto v = json.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
      out = static_cast<T>(v);
      return true;
    }
    if (!json.is_number_integer()) return false;
    const auto v = json.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) return false;
    } else {
      if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
    }
    out = static_cast<T>(v);
    return true;
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!json.is_number()) return false;
    out = json.get<T>();
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!json.is_string()) return false;
    out = json.get<std::string>();
    return true;
  } else if constexpr (std::is_same_v<T, Entity>) {
    if (!json.is_number_unsigned()) return false;
    out = Entity::from_bits(json.get<std::uint64_t>());
    return true;
  } else if constexpr (is_optional_v<T>) {
    if (json.is_null()) {
      out.reset();
      return true;
    }
    typename T::value_type value{};
    if (!value_from_json(json, value)) return false;
    out = std::move(value);
    return true;
  } else if constexpr (is_vector_v<T>) {
    if (!json.is_array()) return false;
    T items;
    for (const auto& item : json) {
      typename T::value_type value{};
      if (!value_from_json(item, value)) return false;
      items.push_back(std::move(value));
    }
    out = std::move(items);
    return true;
  } else if constexpr (Reflected<T>) {
    auto value = codec<T>().from_json(json);
    if (!value) return false;
    out = std::move(*value);
    return true;
  } else {
    try {
      out = json.get<T>();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
}

// Registration of a type used by a field: reflected types with their description, the plain
// value types as opaque values with JSON (de)serialisation.
template <class T>
void register_value_type(TypeRegistry& registry) {
  if constexpr (is_vector_v<T> || is_optional_v<T>) {
    register_value_type<typename T::value_type>(registry);
  } else if constexpr (Reflected<T>) {
    registry.register_type<T>();
  } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string> ||
                       std::is_same_v<T, Entity>) {
    if (registry.get<T>()) return;
    TypeBuilder<T> builder;
    builder.path(value_type_path<T>())
        .opaque()
        .default_value()
        .serialize([](const T& v) { return value_to_json(v); },
                   [](const json::Value& json) {
                     T out{};
                     if (!value_from_json(json, out)) throw std::invalid_argument("invalid value");
                     return out;
                   });
    registry.add(std::move(builder).build());
  }
}

}  // namespace detail

template <class T>
template <class Member>
void TypeBuilder<T>::add_field(std::string name, Member member, std::string doc) {
  using F = std::remove_cvref_t<decltype(std::declval<T&>().*member)>;
  dependencies_.push_back(&detail::register_value_type<F>);
  codec_->fields.push_back(typename detail::Codec<T>::Field{
      FieldInfo{std::move(name), detail::value_type_path<F>(), std::move(doc)},
      [member](const T& value) { return detail::value_to_json(value.*member); },
      [member](const json::Value& json, T& out) {
        return detail::value_from_json(json, out.*member);
      }});
}

template <class T>
TypeRegistration TypeBuilder<T>::build() && {
  const std::shared_ptr<const detail::Codec<T>> codec = codec_;
  TypeInfo info;
  info.path = codec->path;
  info.short_name = std::string(short_type_name(info.path));
  info.module_path = std::string(module_path(info.path));
  info.root = std::string(root_name(info.path));
  info.shape = codec->shape;
  info.doc = codec->doc;
  info.type = typeid(T);
  for (const auto& f : codec->fields)
    info.fields.push_back(f.info);
  for (const auto& v : codec->variants)
    info.variants.push_back(v.info);

  TypeRegistration registration(std::move(info));
  for (auto dependency : dependencies_)
    registration.dependencies.emplace_back(dependency);

  registration.insert_data(ReflectFromPtr{
      [codec](const void* value) { return codec->to_dynamic(*static_cast<const T*>(value)); }});
  if constexpr (std::is_default_constructible_v<T>) {
    if (from_reflect_) {
      registration.insert_data(
          ReflectFromReflect{[codec](const json::Value& json) -> std::optional<AnyValue> {
            auto value = codec->from_dynamic(json);
            if (!value) return std::nullopt;
            return AnyValue::make(std::move(*value));
          }});
    }
    if (codec->has_default) {
      registration.insert_data(ReflectDefault{[] { return AnyValue::make(T{}); },
                                              [codec] { return codec->to_dynamic(T{}); }});
    }
    if (event_) {
      registration.insert_data(
          ReflectEvent{[codec](World& world, const json::Value& json) -> Result {
            auto value = codec->from_json(json);
            if (!value) return std::unexpected(value.error());
            world.trigger(std::move(*value));
            return {};
          }});
    }
    // A bool is reflected only as a field value: it can never be a component (its storage
    // would be std::vector<bool>, whose elements have no address).
    if constexpr (!std::is_same_v<T, bool>) if (components_) {
      ReflectComponent data;
      data.register_component = [](World& world) { world.register_component<T>(); };
      data.contains = [](const World& world, Entity e) { return world.has<T>(e); };
      data.get = [](const World& world, Entity e) -> const void* { return world.get<T>(e); };
      data.read = [codec](const World& world, Entity e) -> std::optional<json::Value> {
        const T* value = world.get<T>(e);
        if (!value) return std::nullopt;
        auto written = codec->to_json(*value);
        if (!written) return std::nullopt;
        return std::move(*written);
      };
      data.insert = [codec](World& world, Entity e, const json::Value& json) -> Result {
        auto value = codec->from_json(json);
        if (!value) return std::unexpected(value.error());
        if (!world.insert(e, std::move(*value)))
          return fail(fmt::format("entity {} does not exist", e));
        return {};
      };
      data.remove = [](World& world, Entity e) { world.remove<T>(e); };
      data.copy = [codec](World& world, Entity from, Entity to) {
        const T* value = world.get<T>(from);
        if (!value) return false;
        // A copyable value is cloned as it stands: its saved form may leave out what lives only
        // in memory (a conversation's unsaved asides). The copy is made before inserting, which
        // may move the source's storage.
        if constexpr (std::is_copy_constructible_v<T>) {
          T copy(*value);
          return world.insert(to, std::move(copy));
        } else {
          auto written = codec->to_json(*value);
          if (!written) return false;
          auto rebuilt = codec->from_json(*written);
          return rebuilt && world.insert(to, std::move(*rebuilt));
        }
      };
      if constexpr (!is_immutable_v<T>) {
        if constexpr (std::is_copy_constructible_v<T>) {
          // Works on a copy so that a value that fails half-way leaves the component unchanged.
          data.apply = [codec](World& world, Entity e, const json::Value& json) {
            Mut<T> value = world.get_mut<T>(e);
            if (!value) return false;
            T changed = value.read();
            if (!codec->apply(json, changed)) return false;
            *value = std::move(changed);
            return true;
          };
        }
      }
      registration.insert_data(std::move(data));
    }
  }
  if (codec->write) {
    registration.insert_data(ReflectSerialize{
        [codec](const void* value) { return codec->write(*static_cast<const T*>(value)); }});
    registration.insert_data(
        ReflectDeserialize{[codec](const json::Value& json) -> std::expected<AnyValue, Error> {
          auto value = codec->read(json);
          if (!value) return std::unexpected(value.error());
          return AnyValue::make(std::move(*value));
        }});
  }
  for (auto& extra : extra_)
    extra(registration);
  return registration;
}

template <class T>
bool TypeRegistry::register_type() {
  static_assert(Reflected<T>, "describe the type with a specialisation of ecs::Reflect<T>");
  if (get<T>()) return false;
  TypeBuilder<T> builder;
  Reflect<T>::describe(builder);
  return add(std::move(builder).build());
}

}  // namespace ecs
