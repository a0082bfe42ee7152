/*
 * Forwards calls to ICU through a table of function pointers that is filled from the shared
 * library on first use. Every public function goes through `icu()`, whose first call opens the
 * library and looks up all the symbols; later calls reuse the table. A library or symbol that
 * can't be found ends the process, so the wrappers never test a pointer. The wrappers mostly pass
 * arguments and status straight on, while `lower` chains three conversions of its own.
 */
#include "icu_calls/icu_calls.h"

#include <dlfcn.h>
#include <unicode/uvernum.h>

#include <cstdio>
#include <cstdlib>

namespace icu_calls {

namespace {

// ICU's functions carry its major version in their names (u_charType is u_charType_72), which
// its headers give by renaming each name; the name as a text is taken after that renaming.
#define ICU_CALLS_TEXT(name) #name
// The extra step matters: an argument next to # is not expanded, so ICU_CALLS_TEXT alone would
// give the name without its version.
#define ICU_CALLS_NAME(name) ICU_CALLS_TEXT(name)

// Adjacent literals join into one name, such as "libicuuc.so.72" for headers of version 72, so
// library and symbol names follow the same headers.
constexpr const char* library_name = "libicuuc.so." U_ICU_VERSION_SHORT;

// The pointer types are taken from ICU's own declarations, so a wrapper that passes the wrong
// arguments fails to compile.
struct Functions {
  decltype(&::u_charType) char_type;
  decltype(&::u_isUWhiteSpace) is_white_space;
  decltype(&::u_strToUpper) str_to_upper;
  decltype(&::u_strToLower) str_to_lower;
  decltype(&::u_strFromUTF8WithSub) from_utf8;
  decltype(&::u_strToUTF8WithSub) to_utf8;
  decltype(&::ucnv_open) open;
  decltype(&::ucnv_close) close;
  decltype(&::ucnv_reset) reset;
  decltype(&::ucnv_setToUCallBack) set_to_unicode_callback;
  decltype(&::ucnv_toUChars) to_uchars;
  decltype(&::ucnv_cbToUWriteUChars) write_uchars;
};

[[noreturn]] void cannot_load(const char* what) {
  // dlerror may answer null, hence the fallback text below.
  const char* reason = ::dlerror();
  std::fprintf(stderr, "corvella_gantry: cannot load %s from %s: %s\n", what, library_name,
               reason ? reason : "not found");
  std::abort();
}

// F is deduced from the table's field, so the untyped address gets the type declared there.
template <class F>
void bind(void* library, F& function, const char* name) {
  void* found = ::dlsym(library, name);
  if (!found) cannot_load(name);
  function = reinterpret_cast<F>(found);
}

Functions load() {
  // Kept for the life of the process.
  void* library = ::dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
  // RTLD_NOW resolves the library's references while opening it, so a broken installation shows up
  // here and not in some later call.
  if (!library) cannot_load("ICU");
  Functions f{};
  bind(library, f.char_type, ICU_CALLS_NAME(u_charType));
  bind(library, f.is_white_space, ICU_CALLS_NAME(u_isUWhiteSpace));
  bind(library, f.str_to_upper, ICU_CALLS_NAME(u_strToUpper));
  bind(library, f.str_to_lower, ICU_CALLS_NAME(u_strToLower));
  bind(library, f.from_utf8, ICU_CALLS_NAME(u_strFromUTF8WithSub));
  bind(library, f.to_utf8, ICU_CALLS_NAME(u_strToUTF8WithSub));
  bind(library, f.open, ICU_CALLS_NAME(ucnv_open));
  bind(library, f.close, ICU_CALLS_NAME(ucnv_close));
  bind(library, f.reset, ICU_CALLS_NAME(ucnv_reset));
  bind(library, f.set_to_unicode_callback, ICU_CALLS_NAME(ucnv_setToUCallBack));
  bind(library, f.to_uchars, ICU_CALLS_NAME(ucnv_toUChars));
  bind(library, f.write_uchars, ICU_CALLS_NAME(ucnv_cbToUWriteUChars));
  return f;
}

#undef ICU_CALLS_NAME
#undef ICU_CALLS_TEXT

// The static is initialized once, on the first call; threads that arrive meanwhile wait for it to
// finish.
const Functions& icu() {
  static const Functions functions = load();
  return functions;
}

constexpr UChar32 replacement = 0xFFFD;

}  // namespace

UCharCategory char_type(UChar32 c) {
  return static_cast<UCharCategory>(icu().char_type(c));
}

bool is_white_space(UChar32 c) {
  return icu().is_white_space(c) != 0;
}

int32_t str_to_upper(UChar* out, int32_t capacity, const UChar* in, int32_t length,
                     const char* locale, UErrorCode* status) {
  return icu().str_to_upper(out, capacity, in, length, locale, status);
}

std::string lower(std::string_view text) {
  const Functions& f = icu();
  const auto bytes = static_cast<int32_t>(text.size());
  // Measured first, then converted: each step's length is known before its buffer is made.
  UErrorCode status = U_ZERO_ERROR;
  int32_t wide_length = 0;
  f.from_utf8(nullptr, 0, &wide_length, text.data(), bytes, replacement, nullptr, &status);
  // A measuring call has no room to write, so the overflow error is its normal outcome. Other
  // failures end the conversion.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::u16string wide(static_cast<std::size_t>(wide_length), u'\0');
  // ICU functions do nothing when handed a failed status, so the overflow from measuring must be
  // cleared before the real call.
  status = U_ZERO_ERROR;
  // The buffer has no room for a terminator. ICU reports that as a warning, which U_FAILURE
  // doesn't count.
  f.from_utf8(wide.data(), wide_length, &wide_length, text.data(), bytes, replacement, nullptr,
              &status);
  if (U_FAILURE(status)) return {};

  status = U_ZERO_ERROR;
  // "" is the root locale; null would mean the process's default locale. The length is measured
  // anew because it can grow: U+0130 is one unit and becomes two, then three bytes in UTF-8.
  const int32_t lower_length = f.str_to_lower(nullptr, 0, wide.data(), wide_length, "", &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::u16string lowered(static_cast<std::size_t>(lower_length), u'\0');
  status = U_ZERO_ERROR;
  f.str_to_lower(lowered.data(), lower_length, wide.data(), wide_length, "", &status);
  if (U_FAILURE(status)) return {};

  status = U_ZERO_ERROR;
  int32_t out_length = 0;
  f.to_utf8(nullptr, 0, &out_length, lowered.data(), lower_length, replacement, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::string out(static_cast<std::size_t>(out_length), '\0');
  status = U_ZERO_ERROR;
  f.to_utf8(out.data(), out_length, &out_length, lowered.data(), lower_length, replacement, nullptr,
            &status);
  if (U_FAILURE(status)) return {};
  return out;
}

// The caller owns the converter and has to hand it to `converter_close`.
UConverter* converter_open(const char* name, UErrorCode* status) {
  return icu().open(name, status);
}

void converter_close(UConverter* converter) {
  icu().close(converter);
}

void converter_reset(UConverter* converter) {
  icu().reset(converter);
}

void converter_set_to_unicode_callback(UConverter* converter, UConverterToUCallback callback,
                                       const void* context, UConverterToUCallback* old_callback,
                                       const void** old_context, UErrorCode* status) {
  icu().set_to_unicode_callback(converter, callback, context, old_callback, old_context, status);
}

int32_t converter_to_uchars(UConverter* converter, UChar* out, int32_t capacity, const char* in,
                            int32_t length, UErrorCode* status) {
  return icu().to_uchars(converter, out, capacity, in, length, status);
}

void callback_write_uchars(UConverterToUnicodeArgs* arguments, const UChar* text, int32_t length,
                           int32_t offset_index, UErrorCode* status) {
  icu().write_uchars(arguments, text, length, offset_index, status);
}

}  // namespace icu_calls
