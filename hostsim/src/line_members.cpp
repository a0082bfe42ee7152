// `Shapes.AddLine`: a straight line between two points, added on top of the slide. A line has no
// text frame; its box is the rectangle the two ends span.
#include <algorithm>
#include <cmath>

#include "members.h"

namespace hostsim::detail {

std::vector<Member> line_members() {
  return {
      method("AddLine",
             {arg("BeginX", VT_R4), arg("BeginY", VT_R4), arg("EndX", VT_R4), arg("EndY", VT_R4)},
             [](Call& c) {
               const float begin_x = c.r4(0), begin_y = c.r4(1), end_x = c.r4(2), end_y = c.r4(3);
               for (float v : {begin_x, begin_y, end_x, end_y}) {
                 if (!std::isfinite(v) || std::fabs(v) > 169056.0f) {
                   return c.fail(E_INVALIDARG, "The specified value is out of range.");
                 }
               }
               ShapeSpec spec;
               spec.type = mso::Line;
               spec.left = std::min(begin_x, end_x);
               spec.top = std::min(begin_y, end_y);
               spec.width = std::fabs(end_x - begin_x);
               spec.height = std::fabs(end_y - begin_y);
               auto& slide = c.target.slide;
               auto shape = c.host.new_shape(*slide, spec);
               shape->slide = slide;
               slide->shapes.push_back(shape);
               c.host.changed(slide->presentation.lock(), [slide, shape] {
                 std::erase(slide->shapes, shape);
                 shape->deleted = true;
               });
               return answer_shape(c, shape);
             }),
  };
}

}  // namespace hostsim::detail
