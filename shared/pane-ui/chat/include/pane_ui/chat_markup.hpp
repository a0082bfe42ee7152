// What the chat message markup needs from C++, by concern: text measurement and the shown plain
// text (text_measure.hpp), long texts in bands (text_bands.hpp), the record rows and their
// factories (record_rows.hpp) and the preview picture (record_picture.hpp).
#pragma once

#include "pane_ui/record_picture.hpp"
#include "pane_ui/record_rows.hpp"
#include "pane_ui/text_bands.hpp"
#include "pane_ui/text_measure.hpp"
