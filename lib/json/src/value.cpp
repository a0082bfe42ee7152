// The one copy of json::Value's member functions (json.h declares their instantiation extern).
#include "json/json.h"

template class nlohmann::basic_json<nlohmann::ordered_map>;

#ifdef CORVELLA_JSON_LITERALS_OUT_OF_LINE
// nlohmann's string literals, which the build's copy of <nlohmann/json.hpp> only declares
// (corvella_json_literals_declared in cmake/CorvellaTargets.cmake): their inline bodies cost every
// file that includes the header an instantiation of nlohmann::json's parser.
nlohmann::json nlohmann::literals::json_literals::operator""_json(const char* s, std::size_t n) {
  return nlohmann::json::parse(s, s + n);
}

nlohmann::json::json_pointer nlohmann::literals::json_literals::operator""_json_pointer(
    const char* s, std::size_t n) {
  return nlohmann::json::json_pointer(std::string(s, n));
}
#endif
