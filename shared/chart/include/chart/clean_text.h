// The one cleaning every text from outside gets before it reaches a chart's record or its
// packages: a chart part and a workbook are XML, which has no form for most control characters
// nor for bytes that are not UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace chart {

// `text` as XML can hold it: the C0 controls other than tab, line feed and carriage return
// dropped, a vertical tab (the program's soft line break) made a line feed, and every ill-formed
// UTF-8 sequence (as well as U+FFFE and U+FFFF) replaced by U+FFFD, one for each maximal
// ill-formed subpart. Text that needs no change comes back as it is.
std::string clean_text(std::string_view text);

// Whether `clean_text` would leave `text` unchanged.
bool is_clean_text(std::string_view text);

}  // namespace chart
