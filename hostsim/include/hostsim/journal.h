// The journal of every automation call the simulated program answered, and checks over it.
//
// Each record names the object by its path ("Slide(256).Shape(3).Fill.ForeColor"), the member,
// the invoke flags, the VARIANT kinds of the arguments as they arrived (first argument first),
// and the outcome. Checks answer a `Check`: true when satisfied, otherwise false with an
// explanation that lists the journal (see hostsim/testing.h for gtest assertions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "oleauto/oleauto.h"

namespace hostsim {

enum class CallKind : std::uint8_t { get_type_info, get_ids_of_names, invoke };

// How a member was used: a property read, a property write, or a method call.
enum class Access : std::uint8_t { any, get, put, call };

std::string_view to_string(CallKind kind);
std::string_view to_string(Access access);

struct CallRecord {
  std::uint64_t seq = 0;
  CallKind kind = CallKind::invoke;
  std::string path;        // the object's path
  std::string class_name;  // "Shape", "ColorFormat", ...
  std::string member;      // the member's own spelling; for unknown names the name asked
  DISPID dispid = DISPID_UNKNOWN;
  WORD flags = 0;
  Access access = Access::any;
  std::vector<VARTYPE> arg_types;      // as received, first argument first (put value last)
  std::vector<std::string> arg_texts;  // oleauto::describe_variant of each argument
  std::vector<DISPID> named_args;      // as received
  HRESULT hr = S_OK;     // what Invoke answered (DISP_E_EXCEPTION when the member failed)
  HRESULT scode = S_OK;  // with DISP_E_EXCEPTION: the member's own HRESULT
  VARTYPE result_type = VT_EMPTY;
  std::string result_text;

  bool failed() const { return FAILED(hr); }
  // The failure as the member reported it: the exception's code, else what Invoke answered.
  HRESULT member_hr() const { return hr == DISP_E_EXCEPTION ? scode : hr; }
  // "Slide(256).Shape(3).Left put [VT_R4 12.5] -> S_OK" style, for explanations.
  std::string text() const;
};

struct Check {
  bool ok = true;
  std::string explanation;
  explicit operator bool() const { return ok; }
};

// One expected property write. Path and member compare case-insensitively; the path may use
// '*' (any run of characters) and '?' (one character). Value compares with the write's
// describe_variant text after coercion ("12.5", "-1", "\"text\""); type with the VARIANT kind
// as it arrived.
struct ExpectedWrite {
  std::string path;
  std::string member;
  std::optional<std::string> value = std::nullopt;
  std::optional<VARTYPE> type = std::nullopt;
};

class Journal {
 public:
  const std::vector<CallRecord>& records() const { return records_; }
  void clear() { records_.clear(); }
  std::size_t size() const { return records_.size(); }
  // The sequence number the next record takes: records from a mark on are those since it,
  // whatever older ones were dropped.
  std::uint64_t next_seq() const { return next_seq_; }
  // Keeps at least the newest `limit` records and at most twice as many, dropping the oldest
  // (0, the default, keeps every record): a long run's calls no longer pile up in memory.
  void keep_newest(std::size_t limit);

  // Invoke records only.
  std::vector<const CallRecord*> invokes() const;
  std::vector<const CallRecord*> writes() const;
  // Invoke records of a member (case-insensitive), optionally only of one access.
  std::vector<const CallRecord*> calls_of(std::string_view member,
                                          Access access = Access::any) const;
  std::size_t count_get_ids_of_names(std::string_view member = {}) const;
  std::size_t count_get_type_info() const;

  // These writes happen in this order (other calls may come between them).
  Check writes_in_order(std::initializer_list<ExpectedWrite> expected) const;
  Check writes_in_order(const std::vector<ExpectedWrite>& expected) const;
  // Every write of these members (case-insensitive) arrived as this VARIANT kind, e.g.
  // geometry as VT_R4: writes_typed({"Left", "Top", "Width", "Height"}, VT_R4).
  Check writes_typed(std::initializer_list<std::string_view> members, VARTYPE type) const;
  // No property read of member on a path matching path_pattern ("*" for any object).
  Check no_read(std::string_view path_pattern, std::string_view member) const;
  // After the first failed Invoke, no further Invoke was made.
  Check no_call_after_failure() const;
  // Exactly n GetIDsOfNames calls (of member, when given).
  Check get_ids_of_names_count(std::size_t n, std::string_view member = {}) const;

  // The whole journal, one record per line.
  std::string dump() const;

  // Used by the host.
  CallRecord& append(CallRecord record);
  CallRecord* by_seq(std::uint64_t seq);

 private:
  std::vector<CallRecord> records_;
  std::uint64_t next_seq_ = 1;
  std::size_t limit_ = 0;
};

// '*' and '?' glob matching, case-insensitive.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace hostsim
