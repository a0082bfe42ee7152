// Drawing members the chart's part shapes use: freeforms built node by node
// (`Shapes.BuildFreeform`, `AddNodes`, `ConvertToShape`), a line's dash and arrowheads, a text
// frame's vertical anchor, and the drawing guides of the presentation, its custom layouts and
// its master.
#include <fmt/format.h>

#include "impl.h"
#include "members.h"

namespace hostsim::detail {

// Called by drawing() on each of its classes, with a different serial for each, before they are
// handed out.
void finish_class(ClassDef& cls, std::uint32_t serial);

namespace {

constexpr std::int32_t freeform_type = 5;  // msoFreeform

struct DrawingClasses {
  ClassDef builder, guides, guide;
};
// Declared ahead because Item in guides_class calls drawing(), while drawing() calls guides_class.
// That is no endless loop: the lambda runs only when a script asks for an item, after the classes
// are built.
const DrawingClasses& drawing();

// The builder's nodes live in a shape not yet on the slide (Target::shapes).
ClassDef builder_class() {
  ClassDef cls;
  cls.name = "FreeformBuilder";
  cls.members = {
      method("AddNodes",
             {arg("SegmentType", VT_I4), arg("EditingType", VT_I4), arg("X1", VT_R4),
              arg("Y1", VT_R4), optional("X2", VT_R4), optional("Y2", VT_R4), optional("X3", VT_R4),
              optional("Y3", VT_R4)},
             [](Call& c) {
               // Arguments count from zero, so 2 and 3 are X1 and Y1. Each call appends one node
               // after those already there.
               first(c).nodes.emplace_back(c.r4(2), c.r4(3));
               return S_OK;
             }),
      method("ConvertToShape", {},
             [](Call& c) {
               auto pending = c.target.shapes.front();
               auto& slide = c.target.slide;
               // BuildFreeform already supplies the first node, so at least one AddNodes call must
               // come before the conversion.
               if (pending->nodes.size() < 2) return c.invalid("A freeform needs two nodes.");
               ShapeSpec spec;
               spec.type = freeform_type;
               // The bounds start from the first node, not from zero, which would stretch every
               // shape to the slide's origin. Nodes (10, 20), (60, 5) and (30, 40) give left 10,
               // top 5, width 50 and height 35.
               float left = pending->nodes[0].first, right = left;
               float top = pending->nodes[0].second, bottom = top;
               for (auto [x, y] : pending->nodes) {
                 left = std::min(left, x);
                 right = std::max(right, x);
                 top = std::min(top, y);
                 bottom = std::max(bottom, y);
               }
               spec.left = left;
               spec.top = top;
               spec.width = right - left;
               spec.height = bottom - top;
               auto shape = c.host.new_shape(*slide, spec);
               shape->type = freeform_type;
               shape->auto_shape_type = mso::ShapeNotPrimitive;
               // The nodes are copied and the pending shape is left as it was, so converting the
               // same builder again makes a second, separate shape.
               shape->nodes = pending->nodes;
               // Records the frame that belongs to these node coordinates, read from the new shape
               // itself rather than from the spec.
               shape->nodes_frame =
                   std::array<float, 4>{shape->left, shape->top, shape->width, shape->height};
               shape->slide = slide;
               slide->shapes.push_back(shape);
               // The callback takes the insertion back: it removes the shape from the slide and
               // marks it deleted, which matters to anyone still holding the pointer. Both
               // pointers are captured by value, so the callback stays usable after this call and
               // its target are gone.
               c.host.changed(slide->presentation.lock(), [slide, shape] {
                 std::erase(slide->shapes, shape);
                 shape->deleted = true;
               });
               return answer_shape(c, shape);
             }),
  };
  return cls;
}

// Guides travel as Target::part: 0 the presentation's, 1 a custom layout's (Target::slide), 2
// the master's; Target::index is a guide's 1-based position.
std::vector<Guide>& guides_of(Call& c) {
  // Returns the live list, not a copy. Part 1 needs a slide in the target; the other parts need a
  // presentation, which master_guide_members makes sure of for part 2.
  if (c.target.part == 1) return c.target.slide->guides;
  if (c.target.part == 2) return c.target.presentation->master_guides;
  return c.target.presentation->guides;
}

ClassDef guides_class() {
  ClassDef cls;
  cls.name = "Guides";
  cls.members = {
      prop("Count", [](Call& c) { return c.answer_i4(static_cast<LONG>(guides_of(c).size())); }),
      method("Item", {arg("Index", VT_I4)},
             [](Call& c) {
               const LONG i = c.i4(0);
               // The size is cast to the signed type so that negative indexes compare properly.
               // With two guides, 1 and 2 pass while 0 and 3 are refused.
               if (i < 1 || i > static_cast<LONG>(guides_of(c).size()))
                 return c.invalid("The index into the specified collection is out of bounds.");
               // Copying the target keeps its part, so the guide object looks in the same list as
               // this collection.
               Target t = c.target;
               t.index = static_cast<int>(i);
               return c.answer_object(drawing().guide, std::move(t),
                                      fmt::format("{}.Item({})", c.path, i));
             }),
  };
  return cls;
}

ClassDef guide_class() {
  ClassDef cls;
  cls.name = "Guide";
  // A guide object holds a position, not a reference, and looks the guide up anew on each call. It
  // relies on Item having set a checked index from 1 up, so index 1 reads element 0.
  auto guide = [](Call& c) -> Guide& {
    return guides_of(c)[static_cast<std::size_t>(c.target.index - 1)];
  };
  cls.members = {
      prop("Orientation", [guide](Call& c) { return c.answer_i4(guide(c).orientation); }),
      prop("Position", [guide](Call& c) { return c.answer_r4(guide(c).position); }),
  };
  return cls;
}

const DrawingClasses& drawing() {
  // Built once, on the first call, and never freed, so references to the classes stay valid until
  // the program ends.
  static DrawingClasses* all = [] {
    auto* t = new DrawingClasses{builder_class(), guides_class(), guide_class()};
    // Serials follow the order of the list below: 0x690 for the builder, 0x691 for the guides and
    // 0x692 for a single guide. Reordering the list would change which class gets which serial.
    std::uint32_t serial = 0x690;
    for (ClassDef* cls : {&t->builder, &t->guides, &t->guide})
      finish_class(*cls, serial++);
    return t;
  }();
  return *all;
}

HRESULT answer_guides(Call& c, Target t, int part) {
  t.part = part;
  return c.answer_object(drawing().guides, std::move(t), c.path + ".Guides");
}

// A line style field of the shape's own outline.
Member line_field(std::string name, std::int32_t LineFormat::*field) {
  // The pointer to member lets one getter and one setter serve all three style fields.
  return prop(
      std::move(name),
      [field](Call& c) {
        // A part other than 0 means a table cell border, since LineFormat uses the same members
        // for both. Reading on would answer with the outline's style instead of the border's.
        if (c.target.part != 0) return c.invalid("The member is not available here.");
        return c.answer_i4(first(c).line.*field);
      },
      VT_I4,
      [field](Call& c) {
        if (c.target.part != 0) return c.invalid("The member is not available here.");
        for (auto& s : c.target.shapes)
          set_field(c, s, s->line.*field, static_cast<std::int32_t>(c.value_i4()));
        return S_OK;
      });
}

}  // namespace

std::vector<Member> freeform_members() {
  return {method("BuildFreeform", {arg("EditingType", VT_I4), arg("X1", VT_R4), arg("Y1", VT_R4)},
                 [](Call& c) {
                   auto pending = std::make_shared<Shape>();
                   pending->slide = c.target.slide;  // not on it until converted
                   // Argument 0 is the editing type, so the starting point is in arguments 1 and
                   // 2.
                   pending->nodes.emplace_back(c.r4(1), c.r4(2));
                   // A fresh target carries only the slide and the pending shape. The builder's
                   // methods take the first shape of the target as their pending one, so no other
                   // may come before it.
                   Target t;
                   t.slide = c.target.slide;
                   t.shapes = {pending};
                   return c.answer_object(drawing().builder, std::move(t),
                                          c.path + ".BuildFreeform");
                 })};
}

std::vector<Member> line_style_members() {
  return {line_field("DashStyle", &LineFormat::dash_style),
          line_field("BeginArrowheadStyle", &LineFormat::begin_arrowhead),
          line_field("EndArrowheadStyle", &LineFormat::end_arrowhead)};
}

std::vector<Member> vertical_anchor_members() {
  // Reading answers from the first shape, while writing sets the anchor of every shape in the
  // target.
  return {prop(
      "VerticalAnchor", [](Call& c) { return c.answer_i4(first(c).text_frame.vertical_anchor); },
      VT_I4,
      [](Call& c) {
        for (auto& s : c.target.shapes)
          set_field(c, s, s->text_frame.vertical_anchor, static_cast<std::int32_t>(c.value_i4()));
        return S_OK;
      })};
}

std::vector<Member> presentation_guide_members() {
  return {prop("Guides", [](Call& c) { return answer_guides(c, c.target, 0); })};
}
std::vector<Member> layout_guide_members() {
  return {prop("Guides", [](Call& c) { return answer_guides(c, c.target, 1); })};
}
std::vector<Member> master_guide_members() {
  return {prop("Guides", [](Call& c) {
    Target t = c.target;
    // A master may be reached with only a slide in the target, so the presentation is looked up
    // through it. The lookup is weak and can come back empty, which has to be refused here because
    // guides_of uses the pointer unchecked.
    if (!t.presentation && t.slide) t.presentation = t.slide->presentation.lock();
    if (!t.presentation) return c.invalid("The master has no presentation.");
    return answer_guides(c, std::move(t), 2);
  })};
}

}  // namespace hostsim::detail
