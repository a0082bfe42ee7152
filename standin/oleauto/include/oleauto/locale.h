// The locale information calls of the platform (GetLocaleInfoEx and its LOCALE_* values) for the
// items the add-in asks about: the decimal and thousands separators.
//
// The platform answers the user's locale from the user's regional settings; the stand-in answers
// it from the process's environment, as the C library does: the first non-empty of LC_ALL,
// LC_NUMERIC and LANG ("de_DE.UTF-8", "en_US", "C"), read at every call. The separators of a
// locale are the platform's defaults for it (de-DE "," and ".", en-US "." and ","), from a table
// of the common locales: a language the table doesn't hold, "C" and "POSIX" answer as the
// invariant locale ("." and ",").
#pragma once

#include "oleauto/hresult.h"
#include "oleauto/wintypes.h"

using LCTYPE = DWORD;

// The locale names with a meaning of their own: the user's locale (a null name), the invariant
// locale (the empty name) and the system's (which the stand-in takes as the user's).
inline constexpr LPCWSTR LOCALE_NAME_USER_DEFAULT = nullptr;
inline constexpr LPCWSTR LOCALE_NAME_INVARIANT = u"";
inline constexpr LPCWSTR LOCALE_NAME_SYSTEM_DEFAULT = u"!x-sys-default-locale";
inline constexpr int LOCALE_NAME_MAX_LENGTH = 85;

inline constexpr LCTYPE LOCALE_SDECIMAL = 0x0000000E;
inline constexpr LCTYPE LOCALE_STHOUSAND = 0x0000000F;
inline constexpr LCTYPE LOCALE_SGROUPING = 0x00000010;
// Asks for the locale's defaults rather than the user's changes to them (the stand-in has none).
inline constexpr LCTYPE LOCALE_NOUSEROVERRIDE = 0x80000000;

// The last error of an item the call doesn't answer.
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;

// Writes the item `LCType` of the locale `lpLocaleName` ("de-DE"; or one of the LOCALE_NAME_
// values above) into lpLCData, zero-terminated, and answers the count of characters written with
// the zero. With cchData 0 nothing is written and the count needed is answered. 0 on a failure,
// the thread's last error set: ERROR_INSUFFICIENT_BUFFER (cchData too small),
// ERROR_INVALID_FLAGS (an item the stand-in doesn't answer), ERROR_INVALID_PARAMETER (a locale
// name it doesn't know, a negative cchData, or no buffer with a non-zero cchData). A name the
// table doesn't hold answers as its language ("de-LI" as "de-DE").
int GetLocaleInfoEx(LPCWSTR lpLocaleName, LCTYPE LCType, LPWSTR lpLCData, int cchData);
