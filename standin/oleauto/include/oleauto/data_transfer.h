// The shell's helpers for data transfer: a memory stream over a copy of some bytes, and the
// standard enumerator of a fixed list of formats.
#pragma once

#include "oleauto/interfaces.h"

// A stream over a copy of the cbInit bytes at pInit (none when null), positioned at its start,
// growing when written to; null when it cannot be had. The caller owns the one reference.
IStream* SHCreateMemStream(const BYTE* pInit, UINT cbInit);

// An enumerator over a copy of the cfmt formats (target devices are not copied: the copies'
// `ptd` is null).
HRESULT SHCreateStdEnumFmtEtc(UINT cfmt, const FORMATETC* afmt, IEnumFORMATETC** ppenumFormatEtc);
