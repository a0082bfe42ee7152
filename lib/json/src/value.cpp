// The one copy of json::Value's member functions (json.h declares their instantiation extern).
#include "json/json.h"

template class nlohmann::basic_json<nlohmann::ordered_map>;
