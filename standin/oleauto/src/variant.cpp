// VARIANT and PROPVARIANT: lifetime, copying and the coercion rules of the automation runtime
// and of the property system.
#include "oleauto/variant.h"

#include <array>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "oleauto/com_ptr.h"
#include "oleauto/safearray.h"

namespace oleauto {
namespace {

// ---- a by-value view of any supported value ----

struct Scalar {
  // The kind says which field below holds the value: i for integer and error, u for
  // unsigned_integer, d for real, date and currency, b for boolean, text for text, object for
  // dispatch and unknown. Empty and null use none. The integer widths collapse into two kinds, so
  // the coercions needn't know them.
  enum class Kind {
    empty,
    null,
    integer,
    unsigned_integer,
    real,
    boolean,
    date,
    text,
    dispatch,
    unknown,
    error,
    currency
  };
  Kind kind = Kind::empty;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  // Currency is stored already scaled: a raw count of 12345 ten-thousandths is held as 1.2345.
  double d = 0;
  bool b = false;
  // Borrowed from the value that was read. That value must not be cleared or freed while the
  // scalar is in use.
  std::u16string_view text;
  // Borrowed as well, without an AddRef; code that keeps the object has to take its own reference.
  IUnknown* object = nullptr;
  // The type without its flags. scalar_text needs it to tell a VT_R4 from a VT_R8, which both read
  // as real.
  VARTYPE source = VT_EMPTY;
};

// ---- kinds ----

// What the runtime knows of each base kind: whether a VARIANT holds it by value (`scalar`), how
// the coercions read it, whether a SAFEARRAY holds it, and how many bytes stand behind a
// reference to it. Every rule on kinds below is read from this one table.
struct KindFacts {
  // Separates a real row from a gap, since the table is indexed by VARTYPE and has unused slots.
  bool known = false;
  bool scalar = false;
  bool array_element = false;
  Scalar::Kind reading = Scalar::Kind::empty;
  std::uint8_t width = 0;
};

// Spreads the rows at compile time into an array indexed by VARTYPE, so a lookup is a single
// index. VT_UINT is the highest type among the rows; a row beyond it needs a larger array, or the
// constant expression fails to compile.
constexpr auto kind_facts = [] {
  using K = Scalar::Kind;
  struct Row {
    VARTYPE vt;
    bool scalar, array_element;
    K reading;
    std::uint8_t width;
  };
  constexpr Row rows[] = {
      {VT_EMPTY, true, false, K::empty, 0},
      {VT_NULL, true, false, K::null, 0},
      {VT_I1, true, true, K::integer, 1},
      {VT_UI1, true, true, K::unsigned_integer, 1},
      {VT_I2, true, true, K::integer, 2},
      {VT_UI2, true, true, K::unsigned_integer, 2},
      {VT_I4, true, true, K::integer, 4},
      {VT_UI4, true, true, K::unsigned_integer, 4},
      {VT_INT, true, true, K::integer, 4},
      {VT_UINT, true, true, K::unsigned_integer, 4},
      {VT_I8, true, true, K::integer, 8},
      {VT_UI8, true, true, K::unsigned_integer, 8},
      {VT_R4, true, true, K::real, 4},
      {VT_R8, true, true, K::real, 8},
      {VT_DATE, true, true, K::date, 8},
      {VT_BOOL, true, true, K::boolean, 2},
      {VT_ERROR, true, true, K::error, 4},
      {VT_BSTR, true, true, K::text, 8},
      {VT_DISPATCH, true, true, K::dispatch, 8},
      {VT_UNKNOWN, true, true, K::unknown, 8},
      {VT_CY, true, true, K::currency, 8},
      {VT_VARIANT, false, true, K::empty, 0},  // only inside arrays and behind references
  };
  std::array<KindFacts, VT_UINT + 1> table{};
  for (const Row& row : rows)
    table[row.vt] = KindFacts{true, row.scalar, row.array_element, row.reading, row.width};
  return table;
}();

// Expects the type without flags. VT_ARRAY or VT_BYREF left in the value puts it past the end of
// the table and gives null, just like an unsupported type.
const KindFacts* facts_of(VARTYPE base) {
  if (base >= kind_facts.size() || !kind_facts[base].known) return nullptr;
  return &kind_facts[base];
}

bool is_element_kind(VARTYPE base) {
  const KindFacts* facts = facts_of(base);
  return facts != nullptr && facts->array_element;
}

bool is_scalar_kind(VARTYPE base) {
  const KindFacts* facts = facts_of(base);
  return facts != nullptr && facts->scalar;
}

// Accepts an array of element kinds, by reference or not, a reference to a scalar or a VARIANT,
// and a plain scalar. VT_BYREF with VT_EMPTY or VT_NULL fails, as there is no value to refer to,
// and so does VT_VARIANT alone. Another flag, such as VT_VECTOR, fails in each branch.
bool is_valid_kind(VARTYPE vt) {
  VARTYPE base = vt & VT_TYPEMASK;
  if (vt & VT_ARRAY) {
    return (vt & ~(VT_ARRAY | VT_BYREF | VT_TYPEMASK)) == 0 && is_element_kind(base);
  }
  if (vt & VT_BYREF) {
    return (vt & ~(VT_BYREF | VT_TYPEMASK)) == 0 &&
           (base == VT_VARIANT || (is_scalar_kind(base) && base != VT_EMPTY && base != VT_NULL));
  }
  return (vt & ~VT_TYPEMASK) == 0 && is_scalar_kind(base);
}

// Hands f the member of a VARIANT or PROPVARIANT (their members share names but for the 64-bit
// ones) that holds a value of the base kind; nothing for the kinds without a member (empty, null,
// anything unsupported).
template <class V, class F>
void visit_member(V& v, VARTYPE base, F&& f) {
  // The choice must be made at compile time, because the branch not taken names a member that V
  // doesn't have.
  constexpr bool automation = std::is_same_v<std::remove_const_t<V>, VARIANT>;
  switch (base) {
    case VT_I1:
      return f(v.cVal);
    case VT_UI1:
      return f(v.bVal);
    case VT_I2:
      return f(v.iVal);
    case VT_UI2:
      return f(v.uiVal);
    case VT_I4:
      return f(v.lVal);
    case VT_UI4:
      return f(v.ulVal);
    case VT_INT:
      return f(v.intVal);
    case VT_UINT:
      return f(v.uintVal);
    case VT_I8:
    case VT_CY:  // currency is a 64-bit count of ten-thousandths
      if constexpr (automation)
        return f(v.llVal);
      else
        return f(v.hVal);
    case VT_UI8:
      if constexpr (automation)
        return f(v.ullVal);
      else
        return f(v.uhVal);
    case VT_R4:
      return f(v.fltVal);
    case VT_R8:
      return f(v.dblVal);
    case VT_DATE:
      return f(v.date);
    case VT_BOOL:
      return f(v.boolVal);
    case VT_ERROR:
      return f(v.scode);
    case VT_BSTR:
      return f(v.bstrVal);
    case VT_DISPATCH:
      return f(v.pdispVal);
    case VT_UNKNOWN:
      return f(v.punkVal);
    default:
      return;
  }
}

// Stores a member's value into the scalar whose kind is already set.
template <class T>
void hold_value(Scalar& s, T value) {
  using K = Scalar::Kind;
  // A BSTR is itself a pointer, so this test has to come before the pointer branch, which would
  // take the string for an object.
  if constexpr (std::is_same_v<T, BSTR>) {
    s.text = bstr_view(value);
  } else if constexpr (std::is_pointer_v<T>) {
    s.object = value;
  } else {
    switch (s.kind) {
      case K::integer:
      case K::error:
        s.i = static_cast<std::int64_t>(value);
        break;
      case K::unsigned_integer:
        s.u = static_cast<std::uint64_t>(value);
        break;
      case K::boolean:
        // Whatever is not zero counts as true, not just VARIANT_TRUE.
        s.b = value != 0;
        break;
      case K::currency:
        s.d = static_cast<double>(value) / 10000.0;
        break;
      default:  // real and date
        s.d = static_cast<double>(value);
        break;
    }
  }
}

// Reads a scalar from a VARIANT or PROPVARIANT (members share their names); by-reference values
// are followed. Answers false for kinds without a scalar reading (arrays, unsupported kinds).
template <class V>
bool read_scalar(const V& v, Scalar& s) {
  VARTYPE vt = v.vt;
  bool byref = (vt & VT_BYREF) != 0;
  VARTYPE base = vt & VT_TYPEMASK;
  if (vt & VT_ARRAY) return false;
  if constexpr (std::is_same_v<V, VARIANT>) {
    if (byref && base == VT_VARIANT) {
      // One level only, as VariantCopyInd takes it: a reference to a reference (a VARIANT that
      // refers to itself among them) is refused rather than followed forever.
      if (v.pvarVal == nullptr || (v.pvarVal->vt & VT_BYREF)) return false;
      return read_scalar(*v.pvarVal, s);
    }
  }
  // Must precede visit_member, whose callback reads through this pointer.
  if (byref && v.byref == nullptr) return false;
  if constexpr (std::is_same_v<V, PROPVARIANT>) {
    // VT_LPWSTR has no row in kind_facts, because a VARIANT can't hold it. It is therefore handled
    // here, for PROPVARIANT alone, and reads as ordinary text.
    if (!byref && base == VT_LPWSTR) {
      s.kind = Scalar::Kind::text;
      s.text = zero_terminated(v.pwszVal);
      s.source = VT_LPWSTR;
      return true;
    }
  }
  const KindFacts* facts = facts_of(base);
  if (facts == nullptr || !facts->scalar) return false;
  s.source = base;
  s.kind = facts->reading;
  // These kinds have no member to visit, so the reading is complete here. A reference to one of
  // them is refused.
  if (s.kind == Scalar::Kind::empty || s.kind == Scalar::Kind::null) return !byref;
  // The type of the visited member also tells how to read behind a reference: for VT_BYREF with
  // VT_I2 it is the two bytes at v.byref, not the pointer bits in the union.
  visit_member(v, base, [&](const auto& member) {
    using T = std::remove_cvref_t<decltype(member)>;
    hold_value(s, byref ? *static_cast<const T*>(v.byref) : member);
  });
  return true;
}

// ---- numbers and texts ----

std::string ascii(std::u16string_view text) {
  // A character outside ASCII keeps its place as '\x01' and is not dropped; otherwise "1€2" could
  // be read as the number 12.
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text)
    out += c < 0x80 ? static_cast<char>(c) : '\x01';
  return out;
}

std::string trim(std::string s) {
  auto not_space = [](char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; };
  std::size_t b = 0;
  // With nothing but blanks, b runs to the end and e can't go below it, so the result is empty.
  while (b < s.size() && !not_space(s[b]))
    ++b;
  std::size_t e = s.size();
  while (e > b && !not_space(s[e - 1]))
    --e;
  return s.substr(b, e - b);
}

std::optional<double> parse_number(std::u16string_view text) {
  std::string s = trim(ascii(text));
  if (s.empty()) return std::nullopt;
  // Decimal notation only: digits, one '.', an exponent; no hex, inf or nan.
  for (char c : s) {
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' ||
          c == 'e' || c == 'E')) {
      return std::nullopt;
    }
  }
  char* end = nullptr;
  double value = std::strtod(s.c_str(), &end);
  // The whole text must be used up. "1.2.3" passes the character test above, but strtod stops
  // after "1.2".
  if (end != s.c_str() + s.size()) return std::nullopt;
  // A number too large for a double, such as "1e999", comes back as infinity.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::string format_real(double value, int digits) {
  // Also catches negative zero, which %G would write as "-0".
  if (value == 0) return "0";
  char buffer[64];
  // %G drops trailing zeros and turns to an exponent when the number needs more than the given
  // digits: with 15 of them 0.5 gives "0.5" and 1e20 gives "1E+20".
  std::snprintf(buffer, sizeof buffer, "%.*G", digits, value);
  return buffer;
}

// Days since 1899-12-30 <-> civil dates.

void civil_from_days(std::int64_t z, int& y, unsigned& m, unsigned& d) {
  // z counts days from 1970-01-01. The shift moves day 0 to 0000-03-01, so that a leap day ends
  // its year and 400 years always make 146097 days. For z = 0: era 4, day 135080 of the era, year
  // 369 of the era, day 306 of the year, month index 10, which gives 1970-01-01.
  z += 719468;
  // Integer division cuts toward zero, so a negative z is lowered first to round down: z = -1
  // belongs to era -1, as its day 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // Years run from March here, so January and February already belong to the next civil year.
  y = static_cast<int>(yy + (m <= 2));
}

// The inverse of civil_from_days, with the same years from March. 1970-01-01 becomes year 369 of
// era 4 and day 135080 of that era; 4 * 146097 + 135080 - 719468 = 0.
std::int64_t days_from_civil(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// 1970-01-01 is day 25569 of the automation calendar.
constexpr std::int64_t unix_epoch_date = 25569;

// What split_date yields and join_date takes. join_date ignores the days field and computes the
// day from year, month and day, so parse_date can leave it at zero.
struct DateParts {
  std::int64_t days;  // since 1899-12-30, after the time of day was rounded
  int year;
  unsigned month, day;
  unsigned hour, minute, second, millisecond;
};

DateParts split_date(DATE value) {
  // The whole part counts days (negative before 1899-12-30); the fraction is the time of day
  // whatever the sign.
  double whole = std::trunc(value);
  // The fraction loses its sign: -1.25 is day -1 at 06:00, that is 1899-12-29 06:00.
  double fraction = std::fabs(value - whole);
  auto ms_of_day = static_cast<std::int64_t>(std::llround(fraction * 86400000.0));
  std::int64_t days = static_cast<std::int64_t>(whole);
  // Rounding to milliseconds can fill the day: 1.999999999999 rounds to 86400000 ms and becomes
  // day 2 at midnight. Without this step the hour would come out as 24.
  if (ms_of_day >= 86400000) {
    ms_of_day -= 86400000;
    days += value < 0 ? -1 : 1;
  }
  DateParts p{};
  p.days = days;
  civil_from_days(days - unix_epoch_date, p.year, p.month, p.day);
  p.hour = static_cast<unsigned>(ms_of_day / 3600000);
  p.minute = static_cast<unsigned>(ms_of_day / 60000 % 60);
  p.second = static_cast<unsigned>(ms_of_day / 1000 % 60);
  p.millisecond = static_cast<unsigned>(ms_of_day % 1000);
  return p;
}

DATE join_date(const DateParts& p) {
  double days = static_cast<double>(days_from_civil(p.year, p.month, p.day) + unix_epoch_date);
  double time = (p.hour * 3600.0 + p.minute * 60.0 + p.second + p.millisecond / 1000.0) / 86400.0;
  // The time counts away from zero on both sides, matching split_date: day -1 at 06:00 gives
  // -1.25, not -0.75.
  return days < 0 ? days - time : days + time;
}

std::string format_date(DATE value) {
  // Day 0 is written as its time alone, midnight included ("12:00:00 AM"); other days as their
  // date, followed by the time when it is not midnight.
  DateParts p = split_date(value);
  // Tests the day after rounding. Examples: 0.5 gives "12:00:00 PM", 1.5 gives "12/31/1899
  // 12:00:00 PM", and 2 gives "1/1/1900".
  const bool has_date = p.days != 0;
  const bool has_time = !has_date || p.hour != 0 || p.minute != 0 || p.second != 0;
  char buffer[64];
  std::string out;
  if (has_date) {
    std::snprintf(buffer, sizeof buffer, "%u/%u/%d", p.month, p.day, p.year);
    out = buffer;
  }
  if (has_time) {
    // Hours 0 and 12 both show as 12; the AM or PM below tells them apart.
    unsigned hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    std::snprintf(buffer, sizeof buffer, "%u:%02u:%02u %s", hour12, p.minute, p.second,
                  p.hour < 12 ? "AM" : "PM");
    if (!out.empty()) out += ' ';
    out += buffer;
  }
  return out;
}

// The fixed form of the property system, with the time always present: 25569.25 gives
// "1970/01/01:06:00:00.000". parse_date accepts this form, including the colon between day and
// hour.
std::string format_date_canonical(DATE value) {
  DateParts p = split_date(value);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d/%02u/%02u:%02u:%02u:%02u.%03u", p.year, p.month, p.day,
                p.hour, p.minute, p.second, p.millisecond);
  return buffer;
}

// change_scalar holds each converted date to these limits, whether it came from text or from a
// number. A VT_DATE that is merely copied doesn't pass through that check.
constexpr double min_date = -657434.0;         // 0100-01-01
constexpr double max_date = 2958465.99999999;  // 9999-12-31 23:59:59

std::optional<DATE> parse_date(std::u16string_view text) {
  std::string s = trim(ascii(text));
  DateParts p{};
  int a = 0, b = 0, c = 0, consumed = 0;
  const char* rest = nullptr;
  // The starred separators and %n don't count as fields, so a complete date answers 3, and
  // consumed tells where the time begins. "2024-03-05" and "3/5/2024" are the same day.
  if (std::sscanf(s.c_str(), "%d%*[-/]%d%*[-/]%d%n", &a, &b, &c, &consumed) == 3) {
    // A first number above 31 can be neither a month nor a day, so it must be the year.
    if (a > 31) {  // year first
      p.year = a;
      p.month = static_cast<unsigned>(b);
      p.day = static_cast<unsigned>(c);
    } else {  // month/day/year
      p.month = static_cast<unsigned>(a);
      p.day = static_cast<unsigned>(b);
      p.year = c;
    }
    rest = s.c_str() + consumed;
  } else {
    return std::nullopt;
  }
  if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > 31) return std::nullopt;
  std::string tail = trim(rest);
  // A colon is what format_date_canonical writes here, and "T" is the ISO form. A blank has
  // already been trimmed.
  if (!tail.empty() && (tail[0] == ':' || tail[0] == 'T')) tail = tail.substr(1);
  if (!tail.empty()) {
    unsigned h = 0, m = 0, sec = 0, ms = 0;
    int n = 0;
    char ampm[3] = {};
    // Hour and minute are both required once there is a tail; seconds, milliseconds and an AM or
    // PM marker are optional and taken one after another from what is left.
    int fields = std::sscanf(tail.c_str(), "%u:%u%n", &h, &m, &n);
    if (fields != 2) return std::nullopt;
    std::string more = tail.substr(static_cast<std::size_t>(n));
    if (!more.empty() && more[0] == ':') {
      int k = 0;
      if (std::sscanf(more.c_str(), ":%u%n", &sec, &k) != 1) return std::nullopt;
      more = more.substr(static_cast<std::size_t>(k));
      if (!more.empty() && more[0] == '.') {
        if (std::sscanf(more.c_str(), ".%u%n", &ms, &k) != 1) return std::nullopt;
        more = more.substr(static_cast<std::size_t>(k));
      }
    }
    more = trim(more);
    if (!more.empty()) {
      if (std::sscanf(more.c_str(), "%2s", ampm) != 1) return std::nullopt;
      std::string marker = ampm;
      if (marker == "PM" || marker == "pm") {
        // 1 PM becomes 13 while 12 PM stays 12, and 12 AM becomes 0.
        if (h < 12) h += 12;
      } else if (marker == "AM" || marker == "am") {
        if (h == 12) h = 0;
      } else {
        return std::nullopt;
      }
    }
    if (h > 23 || m > 59 || sec > 59 || ms > 999) return std::nullopt;
    p.hour = h;
    p.minute = m;
    p.second = sec;
    p.millisecond = ms;
  }
  return join_date(p);
}

// ---- the coercion core ----

double round_half_even(double value) {
  // nearbyint obeys the thread's current rounding mode, so that mode is set for the call and then
  // restored for the caller. Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  double r = std::nearbyint(value);
  std::fesetround(mode);
  return r;
}

HRESULT value_property(IUnknown* object, VARIANT& out, int depth);

// A number from a scalar (for numeric targets), or the failure.
HRESULT scalar_number(const Scalar& s, double& real, std::int64_t& integer, bool& is_integer,
                      bool& is_unsigned, std::uint64_t& uinteger) {
  using K = Scalar::Kind;
  // On success the flags say which output counts: uinteger if both are set, integer if only
  // is_integer is, real if neither. Integers are kept apart from real because a double can't hold
  // each of them exactly above 2^53.
  is_integer = false;
  is_unsigned = false;
  switch (s.kind) {
    case K::empty:
      is_integer = true;
      integer = 0;
      return S_OK;
    case K::integer:
      is_integer = true;
      integer = s.i;
      return S_OK;
    case K::unsigned_integer:
      is_integer = true;
      is_unsigned = true;
      uinteger = s.u;
      return S_OK;
    case K::boolean:
      is_integer = true;
      // True is -1, the number behind VARIANT_TRUE.
      integer = s.b ? -1 : 0;
      return S_OK;
    case K::real:
    case K::date:
    case K::currency:
      real = s.d;
      return S_OK;
    case K::text: {
      auto parsed = parse_number(s.text);
      if (!parsed) return DISP_E_TYPEMISMATCH;
      real = *parsed;
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Writes out only on success. Integers are compared exactly with the range of T, while reals are
// rounded first: 2.5 gives 2, and 255.5 rounds to 256 and overflows an 8-bit unsigned target.
template <class T>
HRESULT to_integer(const Scalar& s, T& out) {
  double real = 0;
  std::int64_t integer = 0;
  std::uint64_t uinteger = 0;
  bool is_integer = false, is_unsigned = false;
  HRESULT hr = scalar_number(s, real, integer, is_integer, is_unsigned, uinteger);
  if (FAILED(hr)) return hr;
  // Has to come before the range checks, where the -1 of a true value would count as overflow. An
  // 8-bit target gets 255.
  if (s.kind == Scalar::Kind::boolean && std::is_unsigned_v<T>) {
    out = s.b ? static_cast<T>(-1) : T{0};  // the platform casts booleans into unsigned kinds
    return S_OK;
  }
  if (is_integer && is_unsigned) {
    if (uinteger > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return DISP_E_OVERFLOW;
    }
    out = static_cast<T>(uinteger);
    return S_OK;
  }
  if (is_integer) {
    if constexpr (std::is_unsigned_v<T>) {
      // The sign is tested first, because a negative number cast to 64 unsigned bits turns huge
      // and would still fit a 64-bit T.
      if (integer < 0 || static_cast<std::uint64_t>(integer) > std::numeric_limits<T>::max()) {
        return DISP_E_OVERFLOW;
      }
    } else {
      if (integer < std::numeric_limits<T>::min() || integer > std::numeric_limits<T>::max()) {
        return DISP_E_OVERFLOW;
      }
    }
    out = static_cast<T>(integer);
    return S_OK;
  }
  double r = round_half_even(real);
  if (!std::isfinite(r) || r < static_cast<double>(std::numeric_limits<T>::min()) ||
      r > static_cast<double>(std::numeric_limits<T>::max())) {
    return DISP_E_OVERFLOW;
  }
  // 2^63 itself does not fit an int64 although the double comparison admits it.
  if constexpr (sizeof(T) == 8) {
    if (r >= 9223372036854775808.0 && !std::is_unsigned_v<T>) return DISP_E_OVERFLOW;
    if (r >= 18446744073709551616.0) return DISP_E_OVERFLOW;
  }
  out = static_cast<T>(r);
  return S_OK;
}

HRESULT to_double(const Scalar& s, double& out) {
  double real = 0;
  std::int64_t integer = 0;
  std::uint64_t uinteger = 0;
  bool is_integer = false, is_unsigned = false;
  HRESULT hr = scalar_number(s, real, integer, is_integer, is_unsigned, uinteger);
  if (FAILED(hr)) return hr;
  if (is_integer) {
    out = is_unsigned ? static_cast<double>(uinteger) : static_cast<double>(integer);
  } else {
    out = real;
  }
  return S_OK;
}

// Covers just the kinds that have to be formatted. Text, null, errors and objects would come out
// empty here, so the callers deal with those beforehand.
std::string scalar_text(const Scalar& s, USHORT flags, bool property_system) {
  using K = Scalar::Kind;
  switch (s.kind) {
    case K::empty:
      return {};
    case K::integer:
      return std::to_string(s.i);
    case K::unsigned_integer:
      return std::to_string(s.u);
    case K::real:
      // Digits beyond the precision of the type are noise: a VT_R4 of 0.1 widens to
      // 0.100000001490116, and seven digits bring back "0.1".
      return format_real(s.d, s.source == VT_R4 ? 7 : 15);
    case K::currency:
      return format_real(s.d, 19);
    case K::date:
      return property_system ? format_date_canonical(s.d) : format_date(s.d);
    case K::boolean:
      // True has three spellings: "TRUE" in the property system, "True" under either flag, and
      // "-1" otherwise.
      if (property_system) return s.b ? "TRUE" : "FALSE";
      if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) return s.b ? "True" : "False";
      return s.b ? "-1" : "0";
    default:
      return {};
  }
}

// Declared ahead because change_type and change_scalar call each other: the default value of an
// object can itself be an object, and depth counts those steps.
HRESULT change_scalar(VARIANT& dest, const Scalar& s, USHORT flags, VARTYPE vt, int depth);

// Settles the cases that need no conversion and leaves the rest to change_scalar. The order
// matters: the types are validated first, arrays are dealt with next, and only then is a scalar
// read.
HRESULT change_type(VARIANT& dest, const VARIANT& src, USHORT flags, VARTYPE vt, int depth) {
  if (!is_valid_kind(src.vt)) return DISP_E_BADVARTYPE;
  if ((vt & VT_BYREF) || !is_valid_kind(vt)) {
    // VT_VARIANT is no valid type for a value, but as a target it asks for a plain copy with one
    // reference followed.
    return vt == VT_VARIANT ? VariantCopyInd(&dest, &src) : DISP_E_BADVARTYPE;
  }
  if (vt & VT_ARRAY) {
    VARTYPE src_vt = src.vt & ~VT_BYREF;
    // Array elements are not converted: the type must match exactly, apart from the source being a
    // reference.
    if (src_vt != vt) return DISP_E_TYPEMISMATCH;
    return VariantCopyInd(&dest, &src);
  }
  if (src.vt & VT_ARRAY) return DISP_E_TYPEMISMATCH;
  // A value of the asked kind is copied as it is: a VT_R4 infinity stays one, as on the platform.
  if (src.vt == vt) return VariantCopy(&dest, &src);
  Scalar s;
  if (!read_scalar(src, s)) return DISP_E_TYPEMISMATCH;
  return change_scalar(dest, s, flags, vt, depth);
}

HRESULT change_scalar(VARIANT& dest, const Scalar& s, USHORT flags, VARTYPE vt, int depth) {
  using K = Scalar::Kind;
  // Objects read through their default member, except where an object is the target.
  if ((s.kind == K::dispatch || s.kind == K::unknown) && vt != VT_DISPATCH && vt != VT_UNKNOWN) {
    // A bare IUnknown isn't asked for a default member. The depth limit ends a chain of objects
    // that answer with further objects: depths 0 to 4 are followed, so the sixth object in a row
    // is a type mismatch.
    if (s.kind == K::unknown || s.object == nullptr || (flags & VARIANT_NOVALUEPROP) || depth > 4) {
      return DISP_E_TYPEMISMATCH;
    }
    Variant value;
    HRESULT hr = value_property(s.object, *value.get(), depth);
    if (FAILED(hr)) return hr;
    return change_type(dest, *value.get(), flags, vt, depth + 1);
  }
  if (s.kind == K::null) {
    if (vt == VT_NULL || vt == VT_EMPTY) {
      HRESULT hr = VariantClear(&dest);
      // VariantClear leaves VT_EMPTY, so the wanted type is set after it. Null turns into null or
      // empty and nothing else.
      if (SUCCEEDED(hr)) dest.vt = vt;
      return hr;
    }
    return DISP_E_TYPEMISMATCH;
  }
  if (s.kind == K::error && vt != VT_ERROR) return DISP_E_TYPEMISMATCH;

  // From here on the result is built apart from dest, so a failed conversion leaves dest
  // unchanged, and the text or object that s borrows from it stays alive.
  VARIANT out;
  VariantInit(&out);
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_EMPTY:
      break;
    case VT_NULL:
      // A null source was dealt with above, so whatever arrives here is not null, and no other
      // value turns into null.
      return DISP_E_TYPEMISMATCH;
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
      visit_member(out, vt, [&](auto& member) {
        // The callback is compiled for the string, pointer and floating members as well, for which
        // to_integer makes no sense; this test drops them at compile time.
        if constexpr (std::is_integral_v<std::remove_reference_t<decltype(member)>>) {
          hr = to_integer(s, member);
        }
      });
      break;
    case VT_CY: {
      double d = 0;
      hr = to_double(s, d);
      if (SUCCEEDED(hr)) {
        // Currency keeps four decimals: 1.23456 scales to 12345.6, rounds to 12346 and so stands
        // for 1.2346. The limit lies just under 2^63, which keeps the cast in range.
        double scaled = round_half_even(d * 10000.0);
        if (std::fabs(scaled) >= 9.2e18)
          hr = DISP_E_OVERFLOW;
        else
          out.llVal = static_cast<LONGLONG>(scaled);
      }
      break;
    }
    case VT_R4: {
      double d = 0;
      hr = to_double(s, d);
      // Only the magnitude is tested; digits that a float can't hold are rounded away.
      if (SUCCEEDED(hr) && std::fabs(d) > std::numeric_limits<float>::max()) hr = DISP_E_OVERFLOW;
      out.fltVal = static_cast<float>(d);
      break;
    }
    case VT_R8:
      hr = to_double(s, out.dblVal);
      break;
    case VT_DATE: {
      if (s.kind == K::text) {
        auto parsed = parse_date(s.text);
        if (!parsed) {
          // Text that is no date may still be a day count: "45000.5" fails parse_date and is taken
          // as day 45000 at noon.
          auto number = parse_number(s.text);
          if (!number) return DISP_E_TYPEMISMATCH;
          parsed = *number;
        }
        out.date = *parsed;
      } else {
        hr = to_double(s, out.date);
      }
      if (SUCCEEDED(hr) && (out.date < min_date || out.date > max_date)) hr = DISP_E_OVERFLOW;
      break;
    }
    case VT_BOOL: {
      if (s.kind == K::boolean) {
        out.boolVal = s.b ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      }
      if (s.kind == K::text) {
        std::string t = trim(ascii(s.text));
        for (auto& c : t)
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Other text falls through to the numeric reading below: "0" is false, "2" is true and
        // "yes" is a type mismatch.
        if (t == "true" || t == "#true#") {
          out.boolVal = VARIANT_TRUE;
          break;
        }
        if (t == "false" || t == "#false#") {
          out.boolVal = VARIANT_FALSE;
          break;
        }
      }
      double d = 0;
      hr = to_double(s, d);
      out.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_ERROR:
      if (s.kind != K::error) return DISP_E_TYPEMISMATCH;
      out.scode = static_cast<SCODE>(s.i);
      break;
    case VT_BSTR: {
      if (s.kind == K::text) {
        out.bstrVal = alloc_bstr(s.text);
      } else {
        out.bstrVal = alloc_bstr(scalar_text(s, flags, false));
      }
      if (out.bstrVal == nullptr) hr = E_OUTOFMEMORY;
      break;
    }
    case VT_DISPATCH: {
      if (s.kind == K::empty) {
        out.pdispVal = nullptr;
        break;
      }
      if (s.kind != K::dispatch && s.kind != K::unknown) return DISP_E_TYPEMISMATCH;
      if (s.object == nullptr) {
        out.pdispVal = nullptr;
        break;
      }
      // QueryInterface returns a reference that out then owns, so no AddRef follows. The
      // VT_UNKNOWN case copies the pointer and does need one.
      if (FAILED(
              s.object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&out.pdispVal)))) {
        return DISP_E_TYPEMISMATCH;
      }
      break;
    }
    case VT_UNKNOWN: {
      if (s.kind == K::empty) {
        out.punkVal = nullptr;
        break;
      }
      if (s.kind != K::dispatch && s.kind != K::unknown) return DISP_E_TYPEMISMATCH;
      out.punkVal = s.object;
      if (out.punkVal) out.punkVal->AddRef();
      break;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
  if (FAILED(hr)) return hr;
  // Until this line out still counts as empty. The type is set only when the member holds a valid
  // value.
  out.vt = vt;
  // The source may be the destination: only now is the old value released.
  hr = VariantClear(&dest);
  if (FAILED(hr)) {
    VariantClear(&out);
    return hr;
  }
  // Moves the bits: the string or reference now belongs to dest, so out must not be cleared.
  dest = out;
  return S_OK;
}

HRESULT value_property(IUnknown* object, VARIANT& out, int depth) {
  (void)depth;
  // Calls the default member without arguments, as property or method, since the caller can't know
  // which of the two the object offers. The result of Invoke is passed on, and the caller has to
  // clear out.
  ComPtr<IDispatch> dispatch;
  if (FAILED(object->QueryInterface(IID_IDispatch, dispatch.put_void()))) {
    return DISP_E_TYPEMISMATCH;
  }
  DISPPARAMS none{};
  return dispatch->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT,
                          DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none, &out, nullptr, nullptr);
}

// The property-system rules on top of the core: overflow is a Win32 arithmetic overflow, and
// the out value is zero on failure.
HRESULT property_overflow(HRESULT hr) {
  // DISP_E_OVERFLOW becomes 0x80070216, which wraps Win32 code 534. Other results pass through
  // unchanged.
  return hr == DISP_E_OVERFLOW ? HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW) : hr;
}

// The VariantTo* and PropVariantTo* number readers: the out value is zero on failure.
template <class V, class T>
HRESULT extract_integer(const V& v, T* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = 0;
  Scalar s;
  if (!read_scalar(v, s)) return DISP_E_TYPEMISMATCH;
  // Objects are refused outright: unlike change_scalar, these readers don't ask for a default
  // member.
  if (s.kind == Scalar::Kind::dispatch || s.kind == Scalar::Kind::unknown ||
      s.kind == Scalar::Kind::null || s.kind == Scalar::Kind::error) {
    return DISP_E_TYPEMISMATCH;
  }
  T value{};
  HRESULT hr = to_integer(s, value);
  if (FAILED(hr)) return property_overflow(hr);
  *out = value;
  return S_OK;
}

template <class V>
HRESULT extract_double(const V& v, DOUBLE* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = 0;
  Scalar s;
  if (!read_scalar(v, s)) return DISP_E_TYPEMISMATCH;
  double value = 0;
  // Refuses null, errors and objects as a type mismatch. It reports no overflow, so there is
  // nothing to translate with property_overflow.
  HRESULT hr = to_double(s, value);
  if (FAILED(hr)) return hr;
  *out = value;
  return S_OK;
}

// A copy of the text in a block of CoTaskMemAlloc, zero-terminated; null when out of memory.
WCHAR* co_task_text(std::u16string_view text) {
  // PropVariantClear frees strings with CoTaskMemFree, so text stored in a PROPVARIANT has to come
  // from this allocator.
  auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
  copy[text.size()] = 0;
  return copy;
}

// A PROPVARIANT of a kind the two share, seen as the VARIANT of the same bits (not owned).
VARIANT automation_view(const PROPVARIANT& pv) {
  // The eight bytes are taken over whatever they mean, pointers included. Both values then name
  // the same string, array or object, so only one of them may be cleared.
  VARIANT v;
  VariantInit(&v);
  v.vt = pv.vt;
  v.llVal = pv.hVal;
  return v;
}

// A scalar of a kind with a member, in that member: for the Variant constructors.
template <class T>
Variant holding(VARTYPE vt, T value) {
  // T must be exactly the type of the member that vt selects. Otherwise the assignment below is
  // compiled out and the result holds zero, which is why Variant::boolean casts to VARIANT_BOOL.
  VARIANT raw;
  VariantInit(&raw);
  raw.vt = vt;
  visit_member(raw, vt, [&](auto& member) {
    if constexpr (std::is_same_v<std::remove_reference_t<decltype(member)>, T>) member = value;
  });
  return Variant::adopt(raw);
}

HRESULT property_text(REFPROPVARIANT pv, std::u16string& out) {
  // An empty value gives an empty string, while null is a type mismatch. No object is asked for
  // its default member.
  Scalar s;
  if (!read_scalar(pv, s)) return DISP_E_TYPEMISMATCH;
  using K = Scalar::Kind;
  switch (s.kind) {
    case K::text:
      out.assign(s.text);
      return S_OK;
    case K::null:
    case K::error:
    case K::dispatch:
    case K::unknown:
      return DISP_E_TYPEMISMATCH;
    default:
      out = to_utf16(scalar_text(s, 0, true));
      return S_OK;
  }
}

void describe_into(std::string& out, const VARIANT& v);

void describe_array(std::string& out, SAFEARRAY* psa, VARTYPE element) {
  if (psa == nullptr) {
    out += "<null array>";
    return;
  }
  UINT dims = SafeArrayGetDim(psa);
  auto element_text = [&](LONG* indexes) {
    VARIANT item;
    VariantInit(&item);
    // SafeArrayGetElement writes a bare element, which is a VARIANT only for this type. For the
    // others a temporary reference into the array supplies the type, and VariantCopyInd makes a
    // proper VARIANT of it.
    if (element == VT_VARIANT) {
      SafeArrayGetElement(psa, indexes, &item);
    } else {
      void* p = nullptr;
      SafeArrayPtrOfIndex(psa, indexes, &p);
      VARIANT ref;
      VariantInit(&ref);
      ref.vt = static_cast<VARTYPE>(element | VT_BYREF);
      ref.byref = p;
      VariantCopyInd(&item, &ref);
    }
    describe_into(out, item);
    VariantClear(&item);
  };
  // The starting values form an empty range, so a bound that can't be read leads to "[]" and not
  // to a read of elements.
  LONG lo1 = 0, hi1 = -1;
  SafeArrayGetLBound(psa, 1, &lo1);
  SafeArrayGetUBound(psa, 1, &hi1);
  out += '[';
  if (dims == 1) {
    for (LONG i = lo1; i <= hi1; ++i) {
      if (i != lo1) out += ", ";
      LONG index[1] = {i};
      element_text(index);
    }
  } else {
    LONG lo2 = 0, hi2 = -1;
    SafeArrayGetLBound(psa, 2, &lo2);
    SafeArrayGetUBound(psa, 2, &hi2);
    // The first dimension is the outer one: extents 2 and 3 print as two inner lists of three.
    for (LONG i = lo1; i <= hi1; ++i) {
      if (i != lo1) out += ", ";
      out += '[';
      for (LONG j = lo2; j <= hi2; ++j) {
        if (j != lo2) out += ", ";
        LONG index[2] = {i, j};
        element_text(index);
      }
      out += ']';
    }
  }
  out += ']';
}

void describe_into(std::string& out, const VARIANT& v) {
  // Handled first because read_scalar refuses arrays. A missing array and a null reference to one
  // both print as "<null array>".
  if (v.vt & VT_ARRAY) {
    SAFEARRAY* psa = (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
    describe_array(out, psa, v.vt & VT_TYPEMASK);
    return;
  }
  if (v.vt == (VT_BYREF | VT_VARIANT)) {
    out += '&';
    if (v.pvarVal == nullptr) return;
    if (v.pvarVal->vt & VT_BYREF) {
      out += "<" + vartype_name(v.pvarVal->vt) + ">";  // not followed: it may refer back here
      return;
    }
    describe_into(out, *v.pvarVal);
    return;
  }
  if (v.vt & VT_BYREF) out += '&';
  Scalar s;
  // The ampersand has been written by now, so a null reference to a VT_I4 prints as
  // "&<VT_BYREF|VT_I4>".
  if (!read_scalar(v, s)) {
    out += "<" + vartype_name(v.vt) + ">";
    return;
  }
  using K = Scalar::Kind;
  switch (s.kind) {
    case K::empty:
      out += "empty";
      break;
    case K::null:
      out += "null";
      break;
    case K::boolean:
      out += s.b ? "true" : "false";
      break;
    case K::error:
      out += "error(" + hresult_hex(static_cast<HRESULT>(s.i)) + ")";
      break;
    case K::date:
      out += "date(" + format_date_canonical(s.d) + ")";
      break;
    case K::text: {
      out += '"';
      for (char c : to_utf8(s.text)) {
        // Quotes and backslashes are escaped, so a quote inside the text can't be taken for its
        // end.
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
          out += "\\n";
          continue;
        }
        out += c;
      }
      out += '"';
      break;
    }
    case K::dispatch:
      out += s.object ? "<dispatch>" : "<null dispatch>";
      break;
    case K::unknown:
      out += s.object ? "<unknown>" : "<null unknown>";
      break;
    default:
      out += scalar_text(s, 0, false);
      break;
  }
}

}  // namespace

std::string vartype_name(VARTYPE vt) {
  // Wider than kind_facts on purpose of use: describe_into also has to name types that the
  // coercions refuse, such as VT_DECIMAL.
  static constexpr std::pair<VARTYPE, const char*> names[] = {
      {VT_EMPTY, "VT_EMPTY"},
      {VT_NULL, "VT_NULL"},
      {VT_I2, "VT_I2"},
      {VT_I4, "VT_I4"},
      {VT_R4, "VT_R4"},
      {VT_R8, "VT_R8"},
      {VT_CY, "VT_CY"},
      {VT_DATE, "VT_DATE"},
      {VT_BSTR, "VT_BSTR"},
      {VT_DISPATCH, "VT_DISPATCH"},
      {VT_ERROR, "VT_ERROR"},
      {VT_BOOL, "VT_BOOL"},
      {VT_VARIANT, "VT_VARIANT"},
      {VT_UNKNOWN, "VT_UNKNOWN"},
      {VT_DECIMAL, "VT_DECIMAL"},
      {VT_I1, "VT_I1"},
      {VT_UI1, "VT_UI1"},
      {VT_UI2, "VT_UI2"},
      {VT_UI4, "VT_UI4"},
      {VT_I8, "VT_I8"},
      {VT_UI8, "VT_UI8"},
      {VT_INT, "VT_INT"},
      {VT_UINT, "VT_UINT"},
      {VT_LPSTR, "VT_LPSTR"},
      {VT_LPWSTR, "VT_LPWSTR"},
      {VT_RECORD, "VT_RECORD"},
      {VT_FILETIME, "VT_FILETIME"},
      {VT_CLSID, "VT_CLSID"},
  };
  std::string out;
  // Flags come first, in a fixed order: 0x6003 gives "VT_ARRAY|VT_BYREF|VT_I4". A base type
  // without a name is written as its number, as in "VT_99".
  if (vt & VT_ARRAY) out += "VT_ARRAY|";
  if (vt & VT_BYREF) out += "VT_BYREF|";
  if (vt & VT_VECTOR) out += "VT_VECTOR|";
  VARTYPE base = vt & VT_TYPEMASK;
  for (auto& [value, name] : names) {
    if (value == base) return out + name;
  }
  return out + "VT_" + std::to_string(base);
}

std::string describe_variant(const VARIANT& v) {
  std::string out;
  describe_into(out, v);
  return out;
}

Variant Variant::i4(LONG value) {
  return holding(VT_I4, value);
}
Variant Variant::r4(FLOAT value) {
  return holding(VT_R4, value);
}
Variant Variant::r8(DOUBLE value) {
  return holding(VT_R8, value);
}
Variant Variant::boolean(bool value) {
  return holding(VT_BOOL, static_cast<VARIANT_BOOL>(value ? VARIANT_TRUE : VARIANT_FALSE));
}
Variant Variant::date(DATE value) {
  return holding(VT_DATE, value);
}
Variant Variant::text(std::u16string_view value) {
  return holding(VT_BSTR, alloc_bstr(value));
}
Variant Variant::text(std::string_view utf8) {
  return text(std::u16string_view(to_utf16(utf8)));
}
Variant Variant::error(SCODE code) {
  return holding(VT_ERROR, code);
}
Variant Variant::dispatch(IDispatch* object) {
  // The Variant holds a reference of its own, so the caller keeps the one it has.
  if (object) object->AddRef();
  return holding(VT_DISPATCH, object);
}
Variant Variant::unknown(IUnknown* object) {
  if (object) object->AddRef();
  return holding(VT_UNKNOWN, object);
}
// Stores the pointer as it is, without a copy. element_type must be the type the array was created
// with: describe_array reads elements by the VARIANT's type, while the SafeArray functions go by
// the type stored in the array.
Variant Variant::array(SAFEARRAY* adopted, VARTYPE element_type) {
  Variant v;
  v.v_.vt = static_cast<VARTYPE>(VT_ARRAY | element_type);
  v.v_.parray = adopted;
  return v;
}

}  // namespace oleauto

using oleauto::Scalar;

// Ignores what was there before, which makes it right for raw memory. On a VARIANT that owns a
// string, array or object it would leak; VariantClear is the call for that.
void VariantInit(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
  pvarg->llVal = 0;
}

// A type that is not supported or an array that is locked makes this fail and leaves the value as
// it was. A reference owns nothing, so only the pointer is dropped and its target stays.
HRESULT VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  VARTYPE vt = pvarg->vt;
  if (!oleauto::is_valid_kind(vt)) return DISP_E_BADVARTYPE;
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY) {
      if (pvarg->parray != nullptr) {
        HRESULT hr = SafeArrayDestroy(pvarg->parray);
        if (FAILED(hr)) return hr;
      }
    } else if (vt == VT_BSTR) {
      SysFreeString(pvarg->bstrVal);
    } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
      // punkVal serves both types: the pointers share one slot, and IDispatch derives from
      // IUnknown.
      if (pvarg->punkVal) pvarg->punkVal->Release();
    }
  }
  VariantInit(pvarg);
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (pvargDest == pvargSrc) return S_OK;
  // Checked before the destination is cleared, so an unsupported source costs nothing. A failure
  // after VariantClear leaves the destination empty.
  if (!oleauto::is_valid_kind(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) return hr;
  // Starts from the same bits, then replaces what would be shared with a copy or takes a further
  // reference. A by-reference value needs neither and goes on pointing to the same target.
  VARIANT copy = *pvargSrc;
  VARTYPE vt = copy.vt;
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY) {
      if (copy.parray != nullptr) {
        hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
        if (FAILED(hr)) return hr;
      }
    } else if (vt == VT_BSTR) {
      if (copy.bstrVal != nullptr) {
        copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal),
                                             SysStringByteLen(pvargSrc->bstrVal));
        if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
      }
    } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
      if (copy.punkVal) copy.punkVal->AddRef();
    }
  }
  *pvargDest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (pvarDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
  if (!oleauto::is_valid_kind(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (pvargSrc->byref == nullptr) return E_INVALIDARG;
  VARTYPE base = pvargSrc->vt & ~VT_BYREF;
  if (base == VT_VARIANT) {
    const VARIANT* inner = pvargSrc->pvarVal;
    if (inner->vt & VT_BYREF) return E_INVALIDARG;
    // The reference leads to the destination itself, which already holds the wanted value;
    // clearing it first would lose it.
    if (inner == pvarDest) return S_OK;
    return VariantCopy(pvarDest, inner);
  }
  // A borrowed view of the referenced bits, and therefore never cleared here. The copy made from
  // it below is what owns something.
  VARIANT value;
  VariantInit(&value);
  value.vt = base;
  if (base & VT_ARRAY) {
    value.parray = *pvargSrc->pparray;
  } else {
    const oleauto::KindFacts* facts = oleauto::facts_of(base & VT_TYPEMASK);
    const std::size_t size = facts != nullptr ? facts->width : 8;
    // Copies just the bytes that stand behind the reference, two for a VT_I2. Reading eight would
    // run past a small variable; VariantInit has zeroed the rest.
    std::memcpy(&value.llVal, pvargSrc->byref, size);
  }
  // Copying through a temporary makes the destination own its own BSTR, array or reference,
  // even when the destination held the referenced value.
  VARIANT owned;
  VariantInit(&owned);
  HRESULT hr = VariantCopy(&owned, &value);
  if (FAILED(hr)) return hr;
  hr = VariantClear(pvarDest);
  if (FAILED(hr)) {
    VariantClear(&owned);
    return hr;
  }
  *pvarDest = owned;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt) {
  if (pvargDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
  if (pvargDest == pvarSrc) {
    // Converting in place: work on a copy so a failure leaves the value as it was.
    VARIANT source;
    VariantInit(&source);
    HRESULT hr = VariantCopy(&source, pvarSrc);
    if (FAILED(hr)) return hr;
    VARIANT result;
    VariantInit(&result);
    hr = oleauto::change_type(result, source, wFlags, vt, 0);
    // The copy is released on success and failure alike, as the result no longer depends on it.
    VariantClear(&source);
    if (FAILED(hr)) return hr;
    VariantClear(pvargDest);
    *pvargDest = result;
    return S_OK;
  }
  // The old value of the destination is released on success, so the destination must have been
  // initialised before.
  return oleauto::change_type(*pvargDest, *pvarSrc, wFlags, vt, 0);
}

HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid,
                            USHORT wFlags, VARTYPE vt) {
  (void)lcid;
  // The locale has no effect: numbers and dates use the same fixed formats for each lcid.
  return VariantChangeType(pvargDest, pvarSrc, wFlags, vt);
}

HRESULT VariantToInt32(REFVARIANT varIn, LONG* plRet) {
  return oleauto::extract_integer(varIn, plRet);
}
HRESULT VariantToUInt32(REFVARIANT varIn, ULONG* pulRet) {
  return oleauto::extract_integer(varIn, pulRet);
}
HRESULT VariantToInt64(REFVARIANT varIn, LONGLONG* pllRet) {
  return oleauto::extract_integer(varIn, pllRet);
}

HRESULT VariantToDouble(REFVARIANT varIn, DOUBLE* pdblRet) {
  return oleauto::extract_double(varIn, pdblRet);
}

HRESULT VariantToBoolean(REFVARIANT varIn, BOOL* pfRet) {
  if (pfRet == nullptr) return E_INVALIDARG;
  *pfRet = FALSE;
  VARIANT out;
  VariantInit(&out);
  // VARIANT_NOVALUEPROP keeps an object from being asked for its default member, so it is a type
  // mismatch. The result is a plain boolean that owns nothing and needs no VariantClear.
  HRESULT hr = VariantChangeType(&out, &varIn, VARIANT_NOVALUEPROP, VT_BOOL);
  if (FAILED(hr)) return hr;
  *pfRet = out.boolVal != 0 ? TRUE : FALSE;
  return S_OK;
}

HRESULT VariantToBSTR(REFVARIANT varIn, BSTR* pbstrOut) {
  if (pbstrOut == nullptr) return E_INVALIDARG;
  *pbstrOut = nullptr;
  PROPVARIANT pv{};
  PropVariantInit(&pv);
  // The detour through a PROPVARIANT yields the property system's spelling, "TRUE" and not "-1",
  // and follows a reference on the way.
  HRESULT hr = VariantToPropVariant(&varIn, &pv);
  if (FAILED(hr)) return hr;
  hr = PropVariantToBSTR(pv, pbstrOut);
  PropVariantClear(&pv);
  return hr;
}

HRESULT VariantToString(REFVARIANT varIn, PWSTR pszBuf, UINT cchBuf) {
  if (pszBuf == nullptr || cchBuf == 0) return E_INVALIDARG;
  pszBuf[0] = 0;
  BSTR text = nullptr;
  HRESULT hr = VariantToBSTR(varIn, &text);
  if (FAILED(hr)) return hr;
  UINT n = SysStringLen(text);
  // Room is kept for the terminator. "hello" in a buffer of 4 is cut to "hel", and the call then
  // reports the short buffer although the cut text is there to use.
  UINT copied = n < cchBuf ? n : cchBuf - 1;
  std::memcpy(pszBuf, text, copied * sizeof(WCHAR));
  pszBuf[copied] = 0;
  SysFreeString(text);
  return n < cchBuf ? S_OK : HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
}

void PropVariantInit(PROPVARIANT* pvar) {
  if (pvar == nullptr) return;
  // All zero bytes are a valid VT_EMPTY. As with VariantInit, an old value is not released.
  std::memset(pvar, 0, sizeof *pvar);
}

HRESULT PropVariantClear(PROPVARIANT* pvar) {
  if (pvar == nullptr) return S_OK;
  switch (pvar->vt) {
    case VT_LPWSTR:
    case VT_LPSTR:
      CoTaskMemFree(pvar->pwszVal);
      break;
    case VT_CLSID:
      CoTaskMemFree(pvar->puuid);
      break;
    default: {
      VARIANT v = oleauto::automation_view(*pvar);
      HRESULT hr = VariantClear(&v);
      // A type that VariantClear doesn't know is simply reset below. Another failure, such as a
      // locked array, is returned and leaves the value in place.
      if (FAILED(hr) && hr != DISP_E_BADVARTYPE) return hr;
      break;
    }
  }
  PropVariantInit(pvar);
  return S_OK;
}

HRESULT PropVariantCopy(PROPVARIANT* pvarDest, const PROPVARIANT* pvarSrc) {
  if (pvarDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
  // The old content of the destination is overwritten without being released, and it happens
  // before the source is read, so the two must be different objects.
  PropVariantInit(pvarDest);
  if (pvarSrc->vt == VT_LPWSTR) {
    WCHAR* copy = oleauto::co_task_text(oleauto::zero_terminated(pvarSrc->pwszVal));
    if (copy == nullptr) return E_OUTOFMEMORY;
    pvarDest->vt = VT_LPWSTR;
    pvarDest->pwszVal = copy;
    return S_OK;
  }
  VARIANT src = oleauto::automation_view(*pvarSrc);
  VARIANT out;
  VariantInit(&out);
  HRESULT hr = VariantCopy(&out, &src);
  if (FAILED(hr)) return hr;
  // The copy moves over with its ownership, so out is not cleared.
  pvarDest->vt = out.vt;
  pvarDest->hVal = out.llVal;
  return S_OK;
}

HRESULT VariantToPropVariant(const VARIANT* pVar, PROPVARIANT* pPropVar) {
  if (pVar == nullptr || pPropVar == nullptr) return E_INVALIDARG;
  PropVariantInit(pPropVar);
  VARIANT copy;
  VariantInit(&copy);
  // Follows a reference, so the PROPVARIANT gets a value of its own and doesn't depend on the
  // caller's variable. A BSTR stays a VT_BSTR.
  HRESULT hr = VariantCopyInd(&copy, pVar);
  if (FAILED(hr)) return hr;
  pPropVar->vt = copy.vt;
  pPropVar->hVal = copy.llVal;
  return S_OK;
}

HRESULT PropVariantToVariant(const PROPVARIANT* pPropVar, VARIANT* pVar) {
  if (pVar == nullptr || pPropVar == nullptr) return E_INVALIDARG;
  VariantInit(pVar);
  if (pPropVar->vt == VT_LPWSTR) {
    pVar->vt = VT_BSTR;
    // Automation has no VT_LPWSTR, so the text becomes a BSTR. A null pointer becomes an empty
    // string, which leaves a null result to mean lack of memory.
    pVar->bstrVal = SysAllocString(pPropVar->pwszVal ? pPropVar->pwszVal : u"");
    return pVar->bstrVal ? S_OK : E_OUTOFMEMORY;
  }
  VARIANT src = oleauto::automation_view(*pPropVar);
  return VariantCopy(pVar, &src);
}

HRESULT PropVariantToBSTR(REFPROPVARIANT propvar, BSTR* pbstrOut) {
  if (pbstrOut == nullptr) return E_INVALIDARG;
  *pbstrOut = nullptr;
  std::u16string text;
  HRESULT hr = oleauto::property_text(propvar, text);
  if (FAILED(hr)) return hr;
  *pbstrOut = oleauto::alloc_bstr(std::u16string_view(text));
  return *pbstrOut ? S_OK : E_OUTOFMEMORY;
}

// Like PropVariantToBSTR, but the text is a block that the caller frees with CoTaskMemFree. The
// output is null on failure.
HRESULT PropVariantToStringAlloc(REFPROPVARIANT propvar, PWSTR* ppszOut) {
  if (ppszOut == nullptr) return E_INVALIDARG;
  *ppszOut = nullptr;
  std::u16string text;
  HRESULT hr = oleauto::property_text(propvar, text);
  if (FAILED(hr)) return hr;
  WCHAR* out = oleauto::co_task_text(text);
  if (out == nullptr) return E_OUTOFMEMORY;
  *ppszOut = out;
  return S_OK;
}

HRESULT PropVariantToInt32(REFPROPVARIANT propvarIn, LONG* plRet) {
  return oleauto::extract_integer(propvarIn, plRet);
}

HRESULT PropVariantToDouble(REFPROPVARIANT propvarIn, DOUBLE* pdblRet) {
  return oleauto::extract_double(propvarIn, pdblRet);
}

HRESULT InitPropVariantFromString(PCWSTR psz, PROPVARIANT* ppropvar) {
  if (ppropvar == nullptr) return E_INVALIDARG;
  PropVariantInit(ppropvar);
  WCHAR* copy = oleauto::co_task_text(oleauto::zero_terminated(psz));
  if (copy == nullptr) return E_OUTOFMEMORY;
  // The type is set only once the copy exists, so lack of memory leaves a valid empty value.
  ppropvar->vt = VT_LPWSTR;
  ppropvar->pwszVal = copy;
  return S_OK;
}

LPVOID CoTaskMemAlloc(SIZE_T cb) {
  // malloc may answer a size of 0 with null, which callers take for lack of memory, so one byte is
  // requested instead.
  return std::malloc(cb == 0 ? 1 : cb);
}
void CoTaskMemFree(LPVOID pv) {
  std::free(pv);
}
