// The notes the lowering writes in place of content a model or provider cannot take.
#pragma once

#include <string_view>

namespace gantry_core::completion::history {

inline constexpr std::string_view image_no_support =
    "(image omitted: model does not support images)";
inline constexpr std::string_view image_refused =
    "(image omitted: the provider cannot receive it in this form)";
inline constexpr std::string_view tool_image_omitted =
    "(tool image omitted: model does not support images)";

}  // namespace gantry_core::completion::history
