/*
 * Turns an approval's pairs into the text a permission request shows, reduces the user's choice to
 * allow or deny, and gives the component its JSON form.
 */
#include "gantry/basics/approval/approval.h"

#include <stdexcept>

namespace gantry_basics::approval {

// A null approval gives the same empty string as one without pairs. Newlines go between lines
// only: "a" and "b" give "a\nb", with none at the end.
std::string approval_lines(const NeedsApproval* approval) {
  std::string out;
  if (!approval) return out;
  bool first = true;
  for (const auto& [carried, line] : approval->pairs) {
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

// Only an exact match with the allow option allows; every other id, known or not, becomes a
// denial.
std::string_view approval_answer(std::string_view option_id) {
  return option_id == allow_option ? allow_option : deny_option;
}

void register_approval_types(ecs::App& app) {
  app.register_type<NeedsApproval>();
}

}  // namespace gantry_basics::approval

void ecs::Reflect<gantry_basics::approval::NeedsApproval>::describe(
    TypeBuilder<gantry_basics::approval::NeedsApproval>& type) {
  using gantry_basics::approval::NeedsApproval;
  type.doc(
          "On an effect: it waits for the user's approval; each pair carries a text and a line "
          "that the permission request shows")
      .opaque()
      .serialize(
          [](const NeedsApproval& value) {
            json::Value out = json::Value::array();
            for (const auto& [first, second] : value.pairs)
              out.push_back(json::Value::array({first, second}));
            return out;
          },
          [](const json::Value& json) {
            if (!json.is_array()) throw std::runtime_error("expected a sequence of pairs");
            NeedsApproval value;
            for (const auto& pair : json) {
              // One malformed pair rejects the whole value: the throw comes before the return, so
              // no shortened list of approvals is ever loaded.
              if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() ||
                  !pair[1].is_string())
                throw std::runtime_error("expected a pair of strings");
              value.pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
            }
            return value;
          })
      .component()
      .default_value();
}
