// The functions of ICU's common library (libicuuc) this project's agent code calls, through the
// library opened when the first of them is called: a process that never calls one (the ACP
// router, which only relays) never maps the library and its data, nor keeps their relocated
// pages resident. Each function takes and answers what the ICU function of the same name does
// (ICU's own types, from its headers).
#pragma once

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <string>
#include <string_view>

namespace icu_calls {

UCharCategory char_type(UChar32 c);
bool is_white_space(UChar32 c);
int32_t str_to_upper(UChar* out, int32_t capacity, const UChar* in, int32_t length,
                     const char* locale, UErrorCode* status);

// The text in lower case by the root locale's full case mapping; ill-formed UTF-8 reads as
// U+FFFD. Empty when ICU fails.
std::string lower(std::string_view text);

UConverter* converter_open(const char* name, UErrorCode* status);
void converter_close(UConverter* converter);
void converter_reset(UConverter* converter);
void converter_set_to_unicode_callback(UConverter* converter, UConverterToUCallback callback,
                                       const void* context, UConverterToUCallback* old_callback,
                                       const void** old_context, UErrorCode* status);
int32_t converter_to_uchars(UConverter* converter, UChar* out, int32_t capacity, const char* in,
                            int32_t length, UErrorCode* status);
void callback_write_uchars(UConverterToUnicodeArgs* arguments, const UChar* text, int32_t length,
                           int32_t offset_index, UErrorCode* status);

}  // namespace icu_calls
