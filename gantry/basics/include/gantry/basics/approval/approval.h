// Approval of effects: `NeedsApproval` on an effect (in practice a tool call) says that it waits
// for the user's approval and why. A question to the user that holds the effect keeps it waiting
// until it is answered; the session front shows the lines of the held call's `NeedsApproval`
// with the permission request it sends to the client.
//
// This program adds no approval plugin: nothing inserts `NeedsApproval`, so no effect waits for
// approval on its account. The type exists so that the front's reading stays as it expects it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ecs/ecs.h"
#include "ecs/reflect.h"

namespace gantry_basics::approval {

// On an effect: pairs of texts, in the order they were put. The first text of a pair is carried
// along and read by nobody here; the second is a line shown to the user with the request.
// Cloned as a deep copy; never saved.
struct NeedsApproval {
  static constexpr std::string_view type_path = "gantry_basics::approval::NeedsApproval";
  std::vector<std::pair<std::string, std::string>> pairs;
  bool operator==(const NeedsApproval&) const = default;
};

// What a permission request shows for a held call: the second texts, in order, one per line;
// empty for a call without `NeedsApproval` (null) or with no pairs.
std::string approval_lines(const NeedsApproval* approval);

// The two options a permission request offers, and the answers they give the question.
inline constexpr std::string_view allow_option = "allow";
inline constexpr std::string_view allow_label = "Allow";
inline constexpr std::string_view deny_option = "deny";
inline constexpr std::string_view deny_label = "Deny";

// The question's answer for the option the client chose: "allow" for the allow option, "deny"
// for any other.
std::string_view approval_answer(std::string_view option_id);

// Registers the reflection of `NeedsApproval` (so that cloning an effect copies it).
void register_approval_types(ecs::App& app);

}  // namespace gantry_basics::approval

template <>
struct ecs::Reflect<gantry_basics::approval::NeedsApproval> {
  static void describe(TypeBuilder<gantry_basics::approval::NeedsApproval>& type);
};
