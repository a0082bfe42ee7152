// The verdict on a failed model call, judged once where the failure arrives; the Commit stage
// acts on it (a retry after its wait, or the turn ending with a text chosen by the verdict).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace gantry_ecs::turn {

struct RetryVerdict {
  static constexpr std::string_view type_path = "gantry_ecs::turn::RetryVerdict";

  // The request did not fit the model's context window; the same request cannot succeed.
  struct Overflow {
    bool operator==(const Overflow&) const = default;
  };
  // Send the call again once `wait` has passed (zero: at once).
  struct Retry {
    std::chrono::nanoseconds wait{0};
    bool operator==(const Retry&) const = default;
  };
  // Transient, but not retried; `reason` says why (lower case, no final full stop).
  struct GiveUp {
    std::string reason;
    bool operator==(const GiveUp&) const = default;
  };
  // Not transient, or cancelled: not retried.
  struct Permanent {
    bool operator==(const Permanent&) const = default;
  };

  // The variant index is the verdict's number: 0 Overflow, 1 Retry, 2 GiveUp, 3 Permanent.
  std::variant<Overflow, Retry, GiveUp, Permanent> value;
  bool operator==(const RetryVerdict&) const = default;
};

struct RetryPolicy {
  std::chrono::seconds base_wait;
  std::chrono::seconds max_wait;
  std::chrono::seconds max_asked_wait;
  std::uint32_t max_retries;
};

inline constexpr RetryPolicy RETRY_POLICY{std::chrono::seconds(2), std::chrono::seconds(30),
                                          std::chrono::seconds(60), 4};

}  // namespace gantry_ecs::turn
