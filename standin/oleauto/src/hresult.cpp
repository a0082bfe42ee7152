// The system message table of the stand-in, and the thread's last-error value.
#include "oleauto/hresult.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "oleauto/bstr.h"

namespace oleauto {
namespace {

// One row of a message table. find compares rows one by one, so a table needs no order, and the
// text views point at string literals, so a row owns nothing.
struct Message {
  // A full 32-bit HRESULT in hresult_messages, a bare Win32 number in win32_messages, a full
  // NTSTATUS in nt_messages.
  std::uint32_t code;
  std::string_view text;
};

// HRESULTs that are not FACILITY_WIN32 codes.
constexpr Message hresult_messages[] = {
    {0x00000000, "The operation completed successfully."},
    {0x00000001, "Incorrect function."},
    {0x80004001, "Not implemented"},
    {0x80004002, "No such interface supported"},
    {0x80004003, "Invalid pointer"},
    {0x80004004, "Operation aborted"},
    {0x80004005, "Unspecified error"},
    {0x8000FFFF, "Catastrophic failure"},
    {0x8000000A, "The data necessary to complete this operation is not yet available."},
    {0x8000000B, "The operation attempted to access data outside the valid range"},
    {0x8000000E, "A method was called at an unexpected time."},
    {0x80040110, "Class does not support aggregation (or class object is remote)"},
    {0x80040111, "ClassFactory cannot supply requested class"},
    {0x80040154, "Class not registered"},
    {0x800401F0, "CoInitialize has not been called."},
    {0x800401F3, "Invalid class string"},
    {0x80020001, "Unknown interface."},
    {0x80020003, "Member not found."},
    {0x80020004, "Parameter not found."},
    {0x80020005, "Type mismatch."},
    {0x80020006, "Unknown name."},
    {0x80020007, "No named arguments."},
    {0x80020008, "Bad variable type."},
    {0x80020009, "Exception occurred."},
    {0x8002000A, "Out of present range."},
    {0x8002000B, "Invalid index."},
    {0x8002000C, "Unknown language."},
    {0x8002000D, "Memory is locked."},
    {0x8002000E, "Invalid number of parameters."},
    {0x8002000F, "Parameter not optional."},
    {0x80020010, "Invalid callee."},
    {0x80020011, "Does not support a collection."},
    {0x80020012, "Division by zero."},
    {0x8002802B, "Element not found."},
    {0x80028CA0, "Type mismatch."},
    {0x80040000, "Invalid OLEVERB structure"},
    {0x80040001, "Invalid advise flags"},
    {0x80040002, "Can't enumerate any more, because the associated data is missing"},
    {0x80040003, "This implementation doesn't take advises"},
    {0x80040004, "There is no connection for this connection ID"},
    {0x80040005, "Need to run the object to perform this operation"},
    {0x80040006, "There is no cache to operate on"},
    {0x80040007, "Uninitialized object"},
    {0x80040010, "Object is not in any of the inplace active states"},
    {0x80040180, "No verbs for OLE object"},
    {0x80040181, "Invalid verb for OLE object"},
    {0x80040064, "Invalid FORMATETC structure"},
    {0x80040069, "Invalid tymed"},
    {0x8004006B, "Invalid aspect"},
    {0x80010001, "Call was rejected by callee."},
    {0x80010105, "The server threw an exception."},
    {0x80010106, "Cannot change thread mode after it is set."},
    {0x80010108, "The object invoked has disconnected from its clients."},
    {0x8001010A, "The message filter indicated that the application is busy."},
    {0x8001010E, "The application called an interface that was marshalled for a different thread."},
};

// Keyed by the bare Win32 number: system_message strips the upper half before it looks here, so a
// key above 0xFFFF would never match. Inserts such as %1 stay plain characters, since
// FormatMessageW substitutes nothing.
constexpr Message win32_messages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {14, "Not enough memory resources are available to complete this operation."},
    {50, "The request is not supported."},
    {87, "The parameter is incorrect."},
    {122, "The data area passed to a system call is too small."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {183, "Cannot create a file when that file already exists."},
    {234, "More data is available."},
    {317,
     "The system cannot find message text for message number 0x%1 in the message file for %2."},
    {534, "Arithmetic result exceeded 32 bits."},
    {1400, "Invalid window handle."},
    {1407, "Cannot find window class."},
    {1410, "Class already exists."},
    {1411, "Class does not exist."},
    {1444, "Invalid thread identifier."},
    {1460, "This operation returned because the timeout period expired."},
};

// FormatMessageW reaches these rows only under FORMAT_MESSAGE_FROM_HMODULE. The %p and %s in them
// come back literally, so a returned text must not be used as a printf format.
constexpr Message nt_messages[] = {
    {0x00000000, "STATUS_SUCCESS"},
    {0xC0000005, "The instruction at 0x%p referenced memory at 0x%p. The memory could not be %s."},
    {0xC0000008, "An invalid HANDLE was specified."},
    {0xC000000D, "An invalid parameter was passed to a service or function."},
    {0xC0000017,
     "{Not Enough Quota} Not enough virtual memory or paging file quota is available to "
     "complete the specified operation."},
    {0xC0000022,
     "{Access Denied} A process has requested access to an object, but has not been granted "
     "those access rights."},
    {0xC0000034, "Object Name not found."},
};

// Taking the array by reference lets N follow from the table, so rows can be added with no count
// to update. If a code appears twice, the first row wins.
template <std::size_t N>
std::optional<std::string> find(const Message (&table)[N], std::uint32_t code) {
  for (const auto& m : table) {
    if (m.code == code) return std::string(m.text);
  }
  return std::nullopt;
}

// Zero until the thread sets it. FormatMessageW writes it on its failing paths and leaves it alone
// on success, so it explains a result of 0 and nothing else.
thread_local DWORD last_error = 0;

}  // namespace

// Tries the whole code first, then reads it as a Win32 code in either spelling: 0x80070005 and
// plain 5 both give "Access is denied." A code of neither form, such as 0x80090001, gives nullopt.
std::optional<std::string> system_message(HRESULT code) {
  // A failure HRESULT is negative as a signed number; the cast keeps its bits and lets it compare
  // with the unsigned keys and masks.
  auto value = static_cast<std::uint32_t>(code);
  if (auto text = find(hresult_messages, value)) return text;
  // An upper half of 0x8007 marks a failure that wraps a Win32 code in its lower 16 bits:
  // 0x80070057 leaves 0x57, which is 87, "The parameter is incorrect."
  if ((value & 0xFFFF0000u) == 0x80070000u) return find(win32_messages, value & 0xFFFFu);
  // A bare number, as GetLastError returns it. 0 and 1 don't get this far, because
  // hresult_messages holds them too.
  if (value <= 0xFFFFu) return find(win32_messages, value);
  return std::nullopt;
}

std::optional<std::string> nt_status_message(DWORD status) {
  return find(nt_messages, status);
}

// The unsigned cast makes a negative code print as its bits: -2147467259 gives "0x80004005". Ten
// characters and the terminator fit the buffer of 16.
std::string hresult_hex(HRESULT code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<std::uint32_t>(code));
  return buffer;
}

}  // namespace oleauto

DWORD GetLastError() {
  return oleauto::last_error;
}
void SetLastError(DWORD dwErrCode) {
  oleauto::last_error = dwErrCode;
}

// Releases the block that FormatMessageW allocates with malloc. Null is accepted, and the null
// result is the platform's sign of success.
HANDLE LocalFree(HANDLE hMem) {
  std::free(hMem);
  return nullptr;
}

// Returns the length in characters without the terminator, or 0 with the reason in the last-error
// value. System message 5 gives 19: the 17 characters of "Access is denied." and the line break.
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPWSTR lpBuffer, DWORD nSize, va_list* Arguments) {
  (void)lpSource;
  (void)dwLanguageId;
  (void)Arguments;
  std::optional<std::string> text;
  if (dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) {
    text = oleauto::system_message(static_cast<HRESULT>(dwMessageId));
  }
  // The second table is a fallback. With both flags set, code 0 answers with the system's sentence
  // and not with "STATUS_SUCCESS".
  if (!text && (dwFlags & FORMAT_MESSAGE_FROM_HMODULE)) {
    text = oleauto::nt_status_message(dwMessageId);
  }
  // A call with neither source flag also ends here, as no table was searched.
  if (!text) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  std::u16string wide = oleauto::to_utf16(*text + "\r\n");
  // In this mode lpBuffer is really the address of a pointer, cast to LPWSTR; it receives the new
  // block, which the caller frees with LocalFree. nSize is not consulted.
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    if (lpBuffer == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    auto* out = static_cast<WCHAR*>(std::malloc((wide.size() + 1) * sizeof(WCHAR)));
    if (out == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(out, wide.data(), wide.size() * sizeof(WCHAR));
    out[wide.size()] = 0;
    *reinterpret_cast<LPWSTR*>(lpBuffer) = out;
    return static_cast<DWORD>(wide.size());
  }
  // nSize counts characters and must cover the terminator, so a text of 19 needs 20. A short
  // buffer is left unwritten; there is no truncated result.
  if (lpBuffer == nullptr || nSize < wide.size() + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpBuffer, wide.data(), wide.size() * sizeof(WCHAR));
  lpBuffer[wide.size()] = 0;
  return static_cast<DWORD>(wide.size());
}
