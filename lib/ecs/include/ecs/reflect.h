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
#include <cstring>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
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
  // Takes ownership of `value`, a T dropped with `destroy`.
  static AnyValue adopt(void* value, void (*destroy)(void*), std::type_index type) {
    AnyValue out;
    out.value_ = Holder(value, destroy);
    out.type_ = type;
    return out;
  }
  bool has_value() const { return value_ != nullptr; }
  void* raw() { return value_.get(); }
  const void* raw() const { return value_.get(); }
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
//
// A description is kept in a codec that does not depend on the type: fields and variants are
// function pointers over `void*` values, and what needs the type itself (making a default value,
// the world's operations on a component, triggering an event) sits in small tables of function
// pointers made once per type. The codec's work and the building of type data live in
// reflect.cpp.

namespace detail {

// A value of trivially copyable type (a member pointer, an enumerator) kept for a codec entry.
struct Stored {
  alignas(8) unsigned char bytes[16] = {};

  template <class V>
  static Stored of(V value) {
    static_assert(std::is_trivially_copyable_v<V> && sizeof(V) <= sizeof(bytes));
    Stored out;
    std::memcpy(out.bytes, &value, sizeof(V));
    return out;
  }
  template <class V>
  V as() const {
    V value;
    std::memcpy(&value, bytes, sizeof(V));
    return value;
  }
};

// Making and dropping values of one type.
struct ValueOps {
  std::type_index type = typeid(void);
  void* (*create)() = nullptr;  // a new T{}; null without a default constructor
  void (*destroy)(void*) = nullptr;
};

// The world's operations on one component type.
struct ComponentOps {
  void (*register_component)(World&) = nullptr;
  bool (*contains)(const World&, Entity) = nullptr;
  const void* (*get)(const World&, Entity) = nullptr;
  // Inserts the value (moved from), running hooks and observers; false when the entity is gone.
  bool (*insert)(World&, Entity, void* value) = nullptr;
  void (*remove)(World&, Entity) = nullptr;
  // A new copy of a value; null when the type cannot be copied.
  void* (*clone)(const void* value) = nullptr;
  // Moves `value` into the entity's component through `Mut` (marking it changed); false when the
  // entity has none. Null for immutable components and types that cannot be copied.
  bool (*assign)(World&, Entity, void* value) = nullptr;
  // Move-assigns `source` to `target`; null when the type cannot be move-assigned.
  void (*move_assign)(void* target, void* source) = nullptr;
};

struct EventOps {
  void (*trigger)(World&, void* value) = nullptr;  // moves from value
};

template <class T>
void* create_value() {
  return new T{};
}
template <class T>
void destroy_value(void* value) {
  delete static_cast<T*>(value);
}

template <class T>
const ValueOps& value_ops() {
  void* (*create)() = nullptr;
  if constexpr (std::is_default_constructible_v<T>) create = &create_value<T>;
  static const ValueOps ops{typeid(T), create, &destroy_value<T>};
  return ops;
}

template <class T>
const ComponentOps& component_ops() {
  static const ComponentOps ops = [] {
    ComponentOps out;
    out.register_component = [](World& world) { world.register_component<T>(); };
    out.contains = [](const World& world, Entity e) { return world.has<T>(e); };
    out.get = [](const World& world, Entity e) -> const void* { return world.get<T>(e); };
    out.insert = [](World& world, Entity e, void* value) {
      return world.insert(e, std::move(*static_cast<T*>(value)));
    };
    out.remove = [](World& world, Entity e) { world.remove<T>(e); };
    if constexpr (std::is_copy_constructible_v<T>) {
      out.clone = [](const void* value) -> void* { return new T(*static_cast<const T*>(value)); };
      if constexpr (!is_immutable_v<T>) {
        out.assign = [](World& world, Entity e, void* value) {
          Mut<T> target = world.get_mut<T>(e);
          if (!target) return false;
          *target = std::move(*static_cast<T*>(value));
          return true;
        };
      }
    }
    if constexpr (std::is_move_assignable_v<T>) {
      out.move_assign = [](void* target, void* source) {
        *static_cast<T*>(target) = std::move(*static_cast<T*>(source));
      };
    }
    return out;
  }();
  return ops;
}

template <class T>
const EventOps& event_ops() {
  static const EventOps ops{
      [](World& world, void* value) { world.trigger(std::move(*static_cast<T*>(value))); }};
  return ops;
}

// A type's description, shared by its registration's type data and by fields of the type
// elsewhere.
struct Codec {
  struct Field {
    FieldInfo info;
    json::Value (*get)(const void* owner, const Stored& member) = nullptr;
    bool (*set)(const json::Value& json, void* owner, const Stored& member) = nullptr;
    Stored member;
  };
  struct Variant {
    VariantInfo info;
    bool (*matches)(const void* value, const Stored& arg) = nullptr;
    json::Value (*value)(const void* value, const Stored& arg) = nullptr;
    bool (*make)(const json::Value& json, void* out, const Stored& arg) = nullptr;
    Stored arg;
    bool has_value = false;
  };

  std::string path;
  std::string doc;
  Shape shape = Shape::Opaque;
  std::vector<Field> fields;
  std::vector<Variant> variants;
  bool has_default = false;
  const ValueOps* ops = nullptr;
  std::function<std::expected<json::Value, Error>(const void*)> write;
  std::function<std::expected<AnyValue, Error>(const json::Value&)> read;

  // A new default value (T{}); empty without a default constructor.
  AnyValue make_default() const;
  // The JSON form: own serialiser first, else the reflected shape.
  std::expected<json::Value, Error> to_json(const void* value) const;
  json::Value to_dynamic(const void* value) const;
  // From-reflect: a value of the same shape. Types with a default keep the default for missing
  // or mistyped fields; others need every field. Nothing without a default constructor.
  std::optional<AnyValue> from_dynamic(const json::Value& json) const;
  std::expected<AnyValue, Error> from_json(const json::Value& json) const;
  // Changes `target` in place: present fields of a struct, the field of a tuple struct, or the
  // whole value otherwise (moved in with `move_assign`).
  bool apply(const json::Value& json, void* target, void (*move_assign)(void*, void*)) const;
};

// The registration of a described type: its info and every type datum the description asks for.
TypeRegistration build_registration(std::shared_ptr<const Codec> codec,
                                    const ComponentOps* component, const EventOps* event,
                                    bool from_reflect,
                                    std::vector<void (*)(TypeRegistry&)> dependencies,
                                    std::vector<std::function<void(TypeRegistration&)>> extra);

template <class T>
const Codec& codec();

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
inline constexpr bool is_variant_v = requires(const T& value) {
  detail::variant_base_of(value);
};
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

json::Value no_value(const void*, const Stored&);

template <class T, class Member>
json::Value field_get(const void* owner, const Stored& member) {
  return value_to_json(static_cast<const T*>(owner)->*member.as<Member>());
}
template <class T, class Member>
bool field_set(const json::Value& json, void* owner, const Stored& member) {
  return value_from_json(json, static_cast<T*>(owner)->*member.as<Member>());
}

template <class T>
bool enum_matches(const void* value, const Stored& arg) {
  return *static_cast<const T*>(value) == arg.as<T>();
}
template <class T>
bool enum_make(const json::Value&, void* out, const Stored& arg) {
  *static_cast<T*>(out) = arg.as<T>();
  return true;
}

template <class T, std::size_t I>
bool alternative_matches(const void* value, const Stored&) {
  return static_cast<const T*>(value)->index() == I;
}
template <class T, std::size_t I>
json::Value alternative_value(const void* value, const Stored&) {
  return value_to_json(std::get<I>(*static_cast<const T*>(value)));
}
template <class T, std::size_t I>
bool alternative_make(const json::Value& json, void* out, const Stored&) {
  using A = std::variant_alternative_t<I, variant_base_t<T>>;
  A value{};
  if constexpr (!std::is_empty_v<A>) {
    if (!value_from_json(json, value)) return false;
  }
  static_cast<T*>(out)->template emplace<I>(std::move(value));
  return true;
}

}  // namespace detail

template <class T>
class TypeBuilder {
 public:
  TypeBuilder() {
    codec_->path = std::string(type_path<T>());
    codec_->ops = &detail::value_ops<T>();
  }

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
    codec_->variants.push_back({VariantInfo{name, {}, std::move(doc)}, &detail::enum_matches<T>,
                                &detail::no_value, &detail::enum_make<T>, detail::Stored::of(value),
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
    json::Value (*value)(const void*, const detail::Stored&) = &detail::no_value;
    if constexpr (!unit) value = &detail::alternative_value<T, I>;
    codec_->variants.push_back(
        {VariantInfo{name, unit ? std::string() : detail::value_type_path<A>(), std::move(doc)},
         &detail::alternative_matches<T, I>, value, &detail::alternative_make<T, I>,
         detail::Stored{}, !unit});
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
    // A bool is reflected only as a field value: it can never be a component (its storage
    // would be std::vector<bool>, whose elements have no address).
    if constexpr (!std::is_same_v<T, bool>) component_ = &detail::component_ops<T>();
    return *this;
  }
  TypeBuilder& default_value() requires std::is_default_constructible_v<T> {
    codec_->has_default = true;
    return *this;
  }
  TypeBuilder& event() requires std::is_default_constructible_v<T> {
    event_ = &detail::event_ops<T>();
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
    codec_->write = [write](const void* value) -> std::expected<json::Value, Error> {
      try {
        return write(*static_cast<const T*>(value));
      } catch (const std::exception& error) {
        return std::unexpected(Error{error.what()});
      }
    };
    codec_->read = [read](const json::Value& json) -> std::expected<AnyValue, Error> {
      try {
        std::expected<T, Error> value = read(json);
        if (!value) return std::unexpected(std::move(value.error()));
        return AnyValue::make(std::move(*value));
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

  TypeRegistration build() && {
    return detail::build_registration(std::move(codec_), component_, event_, from_reflect_,
                                      std::move(dependencies_), std::move(extra_));
  }

  // The codec shared by the registration's type data (and by fields of this type elsewhere).
  std::shared_ptr<const detail::Codec> codec() const { return codec_; }

 private:
  template <class Member>
  void add_field(std::string name, Member member, std::string doc) {
    using F = std::remove_cvref_t<decltype(std::declval<T&>().*member)>;
    dependencies_.push_back(&detail::register_value_type<F>);
    codec_->fields.push_back(detail::Codec::Field{
        FieldInfo{std::move(name), detail::value_type_path<F>(), std::move(doc)},
        &detail::field_get<T, Member>, &detail::field_set<T, Member>, detail::Stored::of(member)});
  }

  std::shared_ptr<detail::Codec> codec_ = std::make_shared<detail::Codec>();
  std::vector<void (*)(TypeRegistry&)> dependencies_;
  std::vector<std::function<void(TypeRegistration&)>> extra_;
  const detail::ComponentOps* component_ = nullptr;
  const detail::EventOps* event_ = nullptr;
  bool from_reflect_ = true;
};

namespace detail {

template <class T>
std::shared_ptr<const Codec> build_codec() {
  TypeBuilder<T> builder;
  Reflect<T>::describe(builder);
  return builder.codec();
}

template <class T>
const Codec& codec() {
  static const std::shared_ptr<const Codec> shared = build_codec<T>();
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
    auto written = codec<T>().to_json(&value);
    return written ? std::move(*written) : json::Value();
  } else {
    return json::Value(value);
  }
}

bool integer_from_json(const json::Value& json, std::int64_t min, std::uint64_t max,
                       std::uint64_t& bits);

template <class T>
bool value_from_json(const json::Value& json, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!json.is_boolean()) return false;
    out = json.get<bool>();
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    std::uint64_t bits = 0;
    if (!integer_from_json(json, static_cast<std::int64_t>(std::numeric_limits<T>::min()),
                           static_cast<std::uint64_t>(std::numeric_limits<T>::max()), bits)) {
      return false;
    }
    out = static_cast<T>(bits);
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
    out = std::move(*value->template get<T>());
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
bool TypeRegistry::register_type() {
  static_assert(Reflected<T>, "describe the type with a specialisation of ecs::Reflect<T>");
  if (get<T>()) return false;
  TypeBuilder<T> builder;
  Reflect<T>::describe(builder);
  return add(std::move(builder).build());
}

}  // namespace ecs
