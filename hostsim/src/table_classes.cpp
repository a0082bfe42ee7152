// Tables (rows, columns, cells with their shapes and borders), placeholder formats and the
// axes of native charts.
#include <algorithm>

#include <fmt/format.h>

#include "members.h"

namespace hostsim::detail {

namespace {

// Precondition: the call's first shape holds a table, because the pointer is dereferenced without
// a test.
Table& table_of(Call& c) {
  return *first(c).table;
}

// A caller that passes no result slot still gets success and the value is dropped. detach gives
// the slot ownership of the variant.
HRESULT reply_bool(Call& c, bool value) {
  if (c.result) *c.result = oleauto::Variant::boolean(value).detach();
  return S_OK;
}

// Answers a pointer so that the HasAxis getter and setter share one lookup. Null means the type is
// neither value nor category, which the callers turn into an error.
bool* axis_exists(NativeChart& chart, LONG type) {
  if (type == xl::Value) return &chart.has_value_axis;
  if (type == xl::Category) return &chart.has_category_axis;
  return nullptr;
}

// Whatever isn't the value type falls to the category labels. An axis made by Axes has already
// passed axis_exists, so its type is one of the two.
std::int32_t* tick_labels(NativeChart& chart, LONG type) {
  return type == xl::Value ? &chart.value_tick_labels : &chart.category_tick_labels;
}

}  // namespace

ClassDef table_class() {
  ClassDef cls;
  cls.name = "Table";
  cls.members = {
      prop("Rows",
           [](Call& c) { return c.answer_object(classes().rows, c.target, c.path + ".Rows"); }),
      prop("Columns",
           [](Call& c) {
             return c.answer_object(classes().columns, c.target, c.path + ".Columns");
           }),
      method("Cell", {arg("Row", VT_I4), arg("Column", VT_I4)},
             [](Call& c) {
               // A null cell is how the lookup reports a row or column that it can't serve.
               auto cell = first(c).cell(c.i4(0), c.i4(1));
               if (!cell)
                 return c.invalid("The index into the specified collection is out of bounds.");
               // A fresh target instead of the table's own: the cell is itself a shape, and Cell's
               // members reach it as the first shape.
               Target t;
               t.shapes = {cell};
               return c.answer_object(classes().cell, std::move(t),
                                      fmt::format("{}.Cell({},{})", c.path, c.i4(0), c.i4(1)));
             }),
  };
  return cls;
}

ClassDef table_count_class(std::string name) {
  ClassDef cls;
  // Decided before the name is moved from. The handler captures the flag by value, since it runs
  // long after this function has returned.
  bool rows = name == "Rows";
  cls.name = std::move(name);
  cls.members = {
      prop("Count",
           [rows](Call& c) { return c.answer_i4(rows ? table_of(c).rows : table_of(c).columns); }),
  };
  return cls;
}

ClassDef cell_class() {
  ClassDef cls;
  cls.name = "Cell";
  cls.members = {
      prop("Shape", [](Call& c) { return answer_shape(c, c.target.shapes.front()); }),
      prop("Borders",
           [](Call& c) {
             return c.answer_object(classes().borders, c.target, c.path + ".Borders");
           }),
  };
  return cls;
}

ClassDef borders_class() {
  ClassDef cls;
  cls.name = "Borders";
  cls.members = {
      prop("Count", [](Call& c) { return c.answer_i4(4); }),
      indexed("Item", {arg("BorderType", VT_I4)},
              [](Call& c) {
                LONG type = c.i4(0);
                // Treats top to right as one unbroken range of values, in step with the Count of
                // 4.
                if (type < pp::BorderTop || type > pp::BorderRight) {
                  return c.invalid("The index into the specified collection is out of bounds.");
                }
                Target t = c.target;
                // The side travels in part; apart from the path, it is all that tells the four
                // line objects of one cell apart.
                t.part = static_cast<int>(type);
                return c.answer_object(classes().line, std::move(t),
                                       fmt::format("{}({})", c.path, type));
              }),
  };
  return cls;
}

ClassDef placeholder_format_class() {
  ClassDef cls;
  cls.name = "PlaceholderFormat";
  cls.members = {
      prop("Type", [](Call& c) { return c.answer_i4(first(c).placeholder_type); }),
      prop("ContainedType", [](Call& c) { return c.answer_i4(first(c).contained_type); }),
  };
  return cls;
}

ClassDef chart_class() {
  ClassDef cls;
  cls.name = "Chart";
  cls.members = {
      prop(
          "HasAxis",
          [](Call& c) {
            bool* exists = axis_exists(first(c).chart, c.i4(0));
            if (!exists) return c.invalid("The value is out of range.");
            return reply_bool(c, *exists);
          },
          VT_BOOL,
          [](Call& c) {
            auto& shape = c.target.shapes.front();
            bool* exists = axis_exists(shape->chart, c.i4(0));
            if (!exists) return c.invalid("The value is out of range.");
            // Reads boolVal directly, so the value must arrive as the VT_BOOL that the property
            // declares. Nonzero counts as true, so -1 and 1 do the same.
            set_field(c, shape, *exists, c.value->get()->boolVal != 0);
            return S_OK;
          },
          {arg("Type", VT_I4), optional("AxisGroup", VT_I4)}),
      method("Axes", {arg("Type", VT_I4), optional("AxisGroup", VT_I4)},
             [](Call& c) {
               bool* exists = axis_exists(first(c).chart, c.i4(0));
               // An axis that is switched off can't be fetched: after HasAxis is set to false for
               // a type, Axes fails for it until it is set back.
               if (!exists || !*exists) return c.invalid("Method 'Axes' of object 'Chart' failed");
               // The secondary group exists only while a series is plotted on it. With all series
               // in group 1, asking for group 2 fails even where the primary axis exists; a
               // missing group or group 1 skips this test.
               if (c.has(1) && c.i4(1) == 2 &&
                   std::ranges::none_of(first(c).chart.series,
                                        [](const ChartSeries& s) { return s.axis_group == 2; }))
                 return c.invalid("Method 'Axes' of object 'Chart' failed");
               Target t = c.target;
               // The axis type rides in index, where TickLabelPosition picks it up again.
               t.index = static_cast<int>(c.i4(0));
               const bool secondary = c.has(1) && c.i4(1) == 2;
               if (secondary) t.part = 2;
               // Only the secondary group shows in the path, so Axes(1) and Axes(1,1) are both
               // written as Axes(1).
               return c.answer_object(classes().axis, std::move(t),
                                      secondary ? fmt::format("{}.Axes({},2)", c.path, c.i4(0))
                                                : fmt::format("{}.Axes({})", c.path, c.i4(0)));
             }),
  };
  for (Member& m : chart_tree_members())
    cls.members.push_back(std::move(m));
  return cls;
}

ClassDef axis_class() {
  ClassDef cls;
  cls.name = "Axis";
  cls.members = {
      prop(
          "TickLabelPosition",
          [](Call& c) { return c.answer_i4(*tick_labels(first(c).chart, c.target.index)); }, VT_I4,
          [](Call& c) {
            auto& shape = c.target.shapes.front();
            set_field(c, shape, *tick_labels(shape->chart, c.target.index),
                      static_cast<std::int32_t>(c.value_i4()));
            return S_OK;
          }),
  };
  for (Member& m : axis_scale_members())
    cls.members.push_back(std::move(m));
  return cls;
}

}  // namespace hostsim::detail
