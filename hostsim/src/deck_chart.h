// The native chart of a JSON deck's chart shape.
#pragma once

#include <string>

#include "hostsim/model.h"
#include "json/json.h"

namespace hostsim::detail {

// Fills the chart from its description; answers "" or the first error ("<where>: <what>").
std::string read_native_chart(const json::Value& v, const std::string& where, NativeChart& chart);

}  // namespace hostsim::detail
