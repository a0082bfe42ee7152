// The journal of automation calls and the checks tests make over it.
#include "hostsim/journal.h"

#include <fmt/format.h>

#include "core/ascii.h"
#include "impl.h"

namespace hostsim {

namespace detail {

// Names of the object model compare without case, as automation looks them up.
bool equal_names(std::string_view a, std::string_view b) {
  return corvella::core::equal_ignoring_ascii_case(a, b);
}

}  // namespace detail

namespace {

// Every failing check carries the whole journal after its message, so a test's output shows the
// calls around the problem. Checks that pass return {}.
Check failed(std::string what, const Journal& journal) {
  return {false, what + "\njournal:\n" + journal.dump()};
}

}  // namespace

std::string_view to_string(CallKind kind) {
  switch (kind) {
    case CallKind::get_type_info:
      return "GetTypeInfo";
    case CallKind::get_ids_of_names:
      return "GetIDsOfNames";
    case CallKind::invoke:
      return "Invoke";
  }
  return "?";
}

std::string_view to_string(Access access) {
  switch (access) {
    case Access::any:
      return "any";
    case Access::get:
      return "get";
    case Access::put:
      return "put";
    case Access::call:
      return "call";
  }
  return "?";
}

// Compares without regard to ASCII case, and the whole text has to match, not just a part of it.
// "*b" matches "abab": the first "b" leaves text over, so the star is widened until the last "b"
// ends both.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matching with one backtrack point for the last '*'.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || corvella::core::ascii_lower(pattern[p]) ==
                                                        corvella::core::ascii_lower(text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star takes no characters at first. Its place in the pattern and the text position are
      // remembered for a later retry.
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character and matching resumes right after it.
      // Going back to an earlier star is not needed, since a later start for the part between them
      // could gain nothing.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  // The text is used up, so what is left of the pattern can only match if it is all stars.
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

// A failed call shows its error code in place of a result. GetTypeInfo records have no result to
// show, so they end after the kind.
std::string CallRecord::text() const {
  std::string out = fmt::format("#{} {} {}", seq, path, member);
  if (kind != CallKind::invoke) {
    out += fmt::format(" [{}]", to_string(kind));
  } else {
    out += fmt::format(" {} (flags {})", to_string(access), flags);
    out += " [";
    for (std::size_t i = 0; i < arg_types.size(); ++i) {
      if (i) out += ", ";
      // There may be fewer texts than types; an argument without a text shows only its type.
      out += fmt::format("{} {}", oleauto::vartype_name(arg_types[i]),
                         i < arg_texts.size() ? arg_texts[i] : "");
    }
    out += "]";
  }
  if (FAILED(hr)) {
    out += " -> " + oleauto::hresult_hex(hr);
    // DISP_E_EXCEPTION only says that the error information holds the real code, so that code is
    // printed beside it.
    if (hr == DISP_E_EXCEPTION) out += " (" + oleauto::hresult_hex(scode) + ")";
  } else if (kind == CallKind::invoke) {
    out += fmt::format(" -> {} {}", oleauto::vartype_name(result_type), result_text);
  } else if (kind == CallKind::get_ids_of_names) {
    out += fmt::format(" -> {}", dispid);
  }
  return out;
}

// The pointers lead into the journal's own records. Use them before the next append or
// keep_newest, which may move or erase records.
std::vector<const CallRecord*> Journal::invokes() const {
  std::vector<const CallRecord*> out;
  for (const auto& r : records_) {
    if (r.kind == CallKind::invoke) out.push_back(&r);
  }
  return out;
}

std::vector<const CallRecord*> Journal::writes() const {
  std::vector<const CallRecord*> out;
  for (const auto& r : records_) {
    if (r.kind == CallKind::invoke && r.access == Access::put) out.push_back(&r);
  }
  return out;
}

std::vector<const CallRecord*> Journal::calls_of(std::string_view member, Access access) const {
  std::vector<const CallRecord*> out;
  for (const auto& r : records_) {
    if (r.kind != CallKind::invoke || !detail::equal_names(r.member, member)) continue;
    if (access != Access::any && r.access != access) continue;
    out.push_back(&r);
  }
  return out;
}

// An empty name counts the lookups of all members.
std::size_t Journal::count_get_ids_of_names(std::string_view member) const {
  std::size_t n = 0;
  for (const auto& r : records_) {
    if (r.kind == CallKind::get_ids_of_names &&
        (member.empty() || detail::equal_names(r.member, member))) {
      ++n;
    }
  }
  return n;
}

std::size_t Journal::count_get_type_info() const {
  std::size_t n = 0;
  for (const auto& r : records_)
    n += r.kind == CallKind::get_type_info;
  return n;
}

Check Journal::writes_in_order(std::initializer_list<ExpectedWrite> expected) const {
  return writes_in_order(std::vector<ExpectedWrite>(expected));
}

// The expected writes must appear in this order, but others may come between them, and one write
// serves at most one expectation. Left then Top is found in Left, Width, Top; in Top, Left it
// fails "after 1 matched". An empty list passes.
Check Journal::writes_in_order(const std::vector<ExpectedWrite>& expected) const {
  std::size_t next = 0;
  for (const auto* w : writes()) {
    if (next == expected.size()) break;
    const auto& e = expected[next];
    if (!glob_match(e.path, w->path) || !detail::equal_names(e.member, w->member)) continue;
    // The last argument is taken as the written value, since index arguments may stand before it.
    // A write with no recorded arguments cannot meet an expectation that names a value or a type.
    if (e.value && (w->arg_texts.empty() || w->arg_texts.back() != *e.value)) continue;
    if (e.type && (w->arg_types.empty() || w->arg_types.back() != *e.type)) continue;
    ++next;
  }
  if (next == expected.size()) return {};
  const auto& missing = expected[next];
  return failed(
      fmt::format("write {} {}{}{} not found in order (after {} matched)", missing.path,
                  missing.member, missing.value ? " = " + *missing.value : "",
                  missing.type ? " as " + oleauto::vartype_name(*missing.type) : "", next),
      *this);
}

// Passes when none of the listed members was written at all, so it does not prove that a write
// took place. A listed write with no recorded argument types fails.
Check Journal::writes_typed(std::initializer_list<std::string_view> members, VARTYPE type) const {
  for (const auto* w : writes()) {
    bool listed = false;
    for (auto m : members)
      listed = listed || detail::equal_names(m, w->member);
    if (!listed || (!w->arg_types.empty() && w->arg_types.back() == type)) continue;
    return failed(fmt::format("write not of kind {}: {}", oleauto::vartype_name(type), w->text()),
                  *this);
  }
  return {};
}

Check Journal::no_read(std::string_view path_pattern, std::string_view member) const {
  for (const auto& r : records_) {
    if (r.kind == CallKind::invoke && r.access == Access::get &&
        detail::equal_names(r.member, member) && glob_match(path_pattern, r.path)) {
      return failed("unexpected read: " + r.text(), *this);
    }
  }
  return {};
}

Check Journal::no_call_after_failure() const {
  const CallRecord* failure = nullptr;
  for (const auto& r : records_) {
    if (r.kind != CallKind::invoke) continue;
    if (failure != nullptr) {
      return failed("call after the failure " + failure->text() + ": " + r.text(), *this);
    }
    // Set after the test above, so the failing call is not reported against itself. A failure in
    // the very last call passes.
    if (r.failed()) failure = &r;
  }
  return {};
}

Check Journal::get_ids_of_names_count(std::size_t n, std::string_view member) const {
  std::size_t seen = count_get_ids_of_names(member);
  if (seen == n) return {};
  return failed(fmt::format("expected {} GetIDsOfNames calls{}, saw {}", n,
                            member.empty() ? "" : " for " + std::string(member), seen),
                *this);
}

std::string Journal::dump() const {
  std::string out;
  for (const auto& r : records_)
    out += "  " + r.text() + "\n";
  return out;
}

// Searches from the newest record back. Null means the number was never given out or its record
// has since been dropped under the limit.
CallRecord* Journal::by_seq(std::uint64_t seq) {
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (it->seq == seq) return &*it;
  }
  return nullptr;
}

// A limit of 0 keeps everything. Otherwise surplus records go at once, oldest first.
void Journal::keep_newest(std::size_t limit) {
  limit_ = limit;
  if (limit_ != 0 && records_.size() > limit_)
    records_.erase(records_.begin(),
                   records_.begin() + static_cast<std::ptrdiff_t>(records_.size() - limit_));
}

// With a limit of 100 the journal grows to 200 records; the next append cuts it to 100 and adds
// one, leaving 101. The reference returned may not survive a later append, whereas the sequence
// number does and can be given to by_seq.
CallRecord& Journal::append(CallRecord record) {
  // Numbers come from a separate counter and go on rising after old records are erased, so a
  // number is not an index into the list.
  record.seq = next_seq_++;
  // The oldest half goes at once, so that each record is moved at most once on average.
  if (limit_ != 0 && records_.size() >= 2 * limit_)
    records_.erase(records_.begin(),
                   records_.begin() + static_cast<std::ptrdiff_t>(records_.size() - limit_));
  records_.push_back(std::move(record));
  return records_.back();
}

}  // namespace hostsim
