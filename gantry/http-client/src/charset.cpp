#include "gantry/http_client/charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "gantry/http/mime.h"
#include "gantry/http/text.h"
#include "icu_calls/icu_calls.h"

namespace gantry_http_client {

enum class EncodingKind : std::uint8_t {
  utf8,
  utf16le,
  utf16be,
  single_byte,
  icu,
  replacement,
  user_defined
};

struct Encoding {
  std::string_view name;
  EncodingKind kind;
  const char* icu_converter = nullptr;                    // multi-byte encodings
  const std::array<std::uint16_t, 128>* upper = nullptr;  // single-byte encodings
};

namespace {

struct SingleByteTable {
  std::string_view name;
  std::array<std::uint16_t, 128> upper;
};

const SingleByteTable single_byte_tables[] = {
#include "single_byte_tables.inc"
};

const std::array<std::uint16_t, 128>* table_named(std::string_view name) {
  for (const auto& table : single_byte_tables) {
    if (table.name == name) return &table.upper;
  }
  return nullptr;
}

// Every encoding of the standard; names as it writes them.
const std::vector<Encoding>& encodings() {
  static const std::vector<Encoding> all = [] {
    std::vector<Encoding> list = {
        {"UTF-8", EncodingKind::utf8},
        {"UTF-16LE", EncodingKind::utf16le},
        {"UTF-16BE", EncodingKind::utf16be},
        {"GBK", EncodingKind::icu, "gb18030"},  // the standard decodes GBK as gb18030
        {"gb18030", EncodingKind::icu, "gb18030"},
        {"Big5", EncodingKind::icu, "ibm-1375_P100-2008"},  // Big5-HKSCS
        {"EUC-JP", EncodingKind::icu, "EUC-JP"},
        {"ISO-2022-JP", EncodingKind::icu, "ISO-2022-JP"},
        {"Shift_JIS", EncodingKind::icu, "windows-31j"},
        {"EUC-KR", EncodingKind::icu, "windows-949"},
        {"replacement", EncodingKind::replacement},
        {"x-user-defined", EncodingKind::user_defined},
    };
    for (const auto& table : single_byte_tables) {
      list.push_back({table.name, EncodingKind::single_byte, nullptr, &table.upper});
    }
    // ISO-8859-8-I decodes as ISO-8859-8.
    list.push_back({"ISO-8859-8-I", EncodingKind::single_byte, nullptr, table_named("ISO-8859-8")});
    return list;
  }();
  return all;
}

const Encoding* encoding_named(std::string_view name) {
  for (const auto& encoding : encodings()) {
    if (encoding.name == name) return &encoding;
  }
  return nullptr;
}

struct Label {
  std::string_view label;
  std::string_view encoding;
};

// The standard's label table.
constexpr Label labels[] = {
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"},
    {"cp866", "IBM866"},
    {"csibm866", "IBM866"},
    {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso88592", "ISO-8859-2"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso88593", "ISO-8859-3"},
    {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"},
    {"l3", "ISO-8859-3"},
    {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso88594", "ISO-8859-4"},
    {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"},
    {"l4", "ISO-8859-4"},
    {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"cyrillic", "ISO-8859-5"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"},
    {"asmo-708", "ISO-8859-6"},
    {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"},
    {"csisolatinarabic", "ISO-8859-6"},
    {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"},
    {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"},
    {"ecma-118", "ISO-8859-7"},
    {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-ir-126", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso88597", "ISO-8859-7"},
    {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"},
    {"csisolatinhebrew", "ISO-8859-8"},
    {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso88598", "ISO-8859-8"},
    {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"},
    {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"},
    {"iso-8859-8-i", "ISO-8859-8-I"},
    {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"},
    {"iso885910", "ISO-8859-10"},
    {"l6", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso8859-13", "ISO-8859-13"},
    {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso8859-14", "ISO-8859-14"},
    {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"},
    {"iso_8859-15", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"},
    {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"},
    {"iso-8859-11", "windows-874"},
    {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"},
    {"tis-620", "windows-874"},
    {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"},
    {"windows-1250", "windows-1250"},
    {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"windows-1251", "windows-1251"},
    {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"ascii", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"windows-1253", "windows-1253"},
    {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"csisolatin5", "windows-1254"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"},
    {"iso8859-9", "windows-1254"},
    {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"l5", "windows-1254"},
    {"latin5", "windows-1254"},
    {"windows-1254", "windows-1254"},
    {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"windows-1255", "windows-1255"},
    {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"windows-1256", "windows-1256"},
    {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"windows-1257", "windows-1257"},
    {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"windows-1258", "windows-1258"},
    {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"},
    {"csgb2312", "GBK"},
    {"csiso58gb231280", "GBK"},
    {"gb2312", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"gbk", "GBK"},
    {"iso-ir-58", "GBK"},
    {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"},
    {"big5-hkscs", "Big5"},
    {"cn-big5", "Big5"},
    {"csbig5", "Big5"},
    {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"euc-jp", "EUC-JP"},
    {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"},
    {"ms932", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"windows-31j", "Shift_JIS"},
    {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"},
    {"csksc56011987", "EUC-KR"},
    {"euc-kr", "EUC-KR"},
    {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"},
    {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"},
    {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"},
    {"hz-gb-2312", "replacement"},
    {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"},
    {"iso-2022-kr", "replacement"},
    {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"},
    {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"},
    {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};

std::string_view trim_ascii_space(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  while (!text.empty() && space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && space(text.back()))
    text.remove_suffix(1);
  return text;
}

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

void decode_utf16(std::string_view bytes, bool big_endian, std::string& out) {
  auto unit_at = [&](std::size_t i) -> char16_t {
    auto a = static_cast<unsigned char>(bytes[i]);
    auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    const char16_t unit = unit_at(i);
    i += 2;
    if (unit < 0xD800 || unit > 0xDFFF) {
      gantry_http::append_utf8(out, unit);
      continue;
    }
    if (unit <= 0xDBFF && i + 1 < bytes.size()) {
      const char16_t low = unit_at(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 2;
        gantry_http::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    out += replacement_character;
  }
  if (i < bytes.size()) out += replacement_character;  // an odd byte at the end
}

void replace_with_fffd(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;
  static const UChar replacement = 0xFFFD;
  *error = U_ZERO_ERROR;
  icu_calls::callback_write_uchars(args, &replacement, 1, 0, error);
}

// Multi-byte encodings through ICU; a converter that cannot be opened decodes as UTF-8 lossy.
void decode_icu(std::string_view bytes, const char* converter_name, std::string& out) {
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter(
      icu_calls::converter_open(converter_name, &error), icu_calls::converter_close);
  if (U_FAILURE(error) || !converter) {
    gantry_http::append_utf8_lossy(out, bytes);
    return;
  }
  icu_calls::converter_set_to_unicode_callback(converter.get(), replace_with_fffd, nullptr, nullptr,
                                               nullptr, &error);
  std::u16string units(bytes.size() * 2 + 16, u'\0');
  error = U_ZERO_ERROR;
  int32_t length = icu_calls::converter_to_uchars(converter.get(), units.data(),
                                                  static_cast<int32_t>(units.size()), bytes.data(),
                                                  static_cast<int32_t>(bytes.size()), &error);
  if (error == U_BUFFER_OVERFLOW_ERROR) {
    units.assign(static_cast<std::size_t>(length) + 1, u'\0');
    error = U_ZERO_ERROR;
    icu_calls::converter_reset(converter.get());
    length = icu_calls::converter_to_uchars(converter.get(), units.data(),
                                            static_cast<int32_t>(units.size()), bytes.data(),
                                            static_cast<int32_t>(bytes.size()), &error);
  }
  if (U_FAILURE(error)) {
    gantry_http::append_utf8_lossy(out, bytes);
    return;
  }
  std::string as_bytes;
  as_bytes.reserve(static_cast<std::size_t>(length) * 2);
  for (int32_t k = 0; k < length; ++k) {
    as_bytes += static_cast<char>(units[k] & 0xFF);
    as_bytes += static_cast<char>(units[k] >> 8);
  }
  decode_utf16(as_bytes, false, out);
}

}  // namespace

const Encoding& utf8_encoding() {
  return encodings().front();
}

std::string_view encoding_name(const Encoding& encoding) {
  return encoding.name;
}

const Encoding* encoding_for_label(std::string_view label) {
  static const auto index = [] {
    std::unordered_map<std::string_view, const Encoding*> map;
    for (const auto& entry : labels)
      map.emplace(entry.label, encoding_named(entry.encoding));
    return map;
  }();
  const auto key = gantry_http::ascii_lower(trim_ascii_space(label));
  auto it = index.find(key);
  return it == index.end() ? nullptr : it->second;
}

std::string decode_text(std::string_view bytes, const Encoding& label_encoding) {
  const Encoding* encoding = &label_encoding;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    encoding = &utf8_encoding();
    bytes.remove_prefix(3);
  } else if (bytes.starts_with("\xFE\xFF")) {
    encoding = encoding_named("UTF-16BE");
    bytes.remove_prefix(2);
  } else if (bytes.starts_with("\xFF\xFE")) {
    encoding = encoding_named("UTF-16LE");
    bytes.remove_prefix(2);
  }

  std::string out;
  out.reserve(bytes.size());
  switch (encoding->kind) {
    case EncodingKind::utf8:
      gantry_http::append_utf8_lossy(out, bytes);
      break;
    case EncodingKind::utf16le:
    case EncodingKind::utf16be:
      decode_utf16(bytes, encoding->kind == EncodingKind::utf16be, out);
      break;
    case EncodingKind::single_byte:
      for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
          out += c;
          continue;
        }
        const std::uint16_t code = (*encoding->upper)[b - 0x80];
        if (code == 0) {
          out += replacement_character;
        } else {
          gantry_http::append_utf8(out, code);
        }
      }
      break;
    case EncodingKind::icu:
      decode_icu(bytes, encoding->icu_converter, out);
      break;
    case EncodingKind::replacement:
      if (!bytes.empty()) out += replacement_character;
      break;
    case EncodingKind::user_defined:
      for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
          out += c;
        } else {
          gantry_http::append_utf8(out, 0xF780 + b - 0x80);
        }
      }
      break;
  }
  return out;
}

const Encoding& encoding_for_content_type(const gantry_http::HeaderValue* content_type) {
  if (!content_type) return utf8_encoding();
  auto media = gantry_http::parse_media_type(content_type->bytes);
  if (!media) return utf8_encoding();
  auto charset = media->parameter("charset");
  if (!charset) return utf8_encoding();
  const Encoding* encoding = encoding_for_label(*charset);
  return encoding ? *encoding : utf8_encoding();
}

}  // namespace gantry_http_client
