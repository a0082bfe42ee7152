// Type paths: the stable, fully qualified name of a type ("gantry_ecs::stage::Outcome").
//
// Paths are stored data (saved keys, system names, warnings), so they are declared, not derived
// from the compiler's mangling. A type declares its path in one of two ways:
//
//   struct Outcome { static constexpr std::string_view type_path = "gantry_ecs::stage::Outcome"; };
//   ECS_TYPE_PATH(gantry_ecs::stage::Outcome)   // at global scope, for types you cannot edit
//
// A generic type composes its path at run time (`static inline const std::string type_path = ...`).
// Types that declare nothing fall back to the demangled compiler name, which is good enough for
// tests and diagnostics but should not be relied on for stored data.
#pragma once

#include <string>
#include <string_view>
#include <typeinfo>

namespace ecs {

template <class T>
struct TypePath;  // specialise with `static constexpr std::string_view value`

namespace detail {
std::string demangle(const char* mangled);
}

template <class T>
std::string_view type_path() {
  if constexpr (requires { TypePath<T>::value; }) {
    return TypePath<T>::value;
  } else if constexpr (requires { T::type_path; }) {
    // A literal or a static string of the type's own: it lives as long as the program.
    return std::string_view(T::type_path);
  } else {
    static const std::string path = detail::demangle(typeid(T).name());
    return path;
  }
}

// "gantry_ecs::stage::Outcome" -> "Outcome"; generic arguments are kept: "Done<a::B>" stays.
std::string_view short_type_name(std::string_view path);
// "gantry_ecs::stage::Outcome" -> "gantry_ecs::stage"; empty for a path without "::".
std::string_view module_path(std::string_view path);
// "gantry_ecs::stage::Outcome" -> "gantry_ecs".
std::string_view root_name(std::string_view path);

}  // namespace ecs

#define ECS_TYPE_PATH(...)                                  \
  template <>                                               \
  struct ecs::TypePath<__VA_ARGS__> {                       \
    static constexpr std::string_view value = #__VA_ARGS__; \
  }
