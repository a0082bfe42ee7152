// A small two-master template, written out in code: the masters share a theme and their layout
// names, so the second master's block in the brief says "same as".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "template/template_index.h"

namespace corvella::templates::testing {

// Colors are listed in the order the brief prints them. The two arrays run in parallel, so a name
// and its color share an index and the loop's 12 must match both lengths.
inline Theme office_theme() {
  Theme theme;
  theme.name = "Office Theme";
  const char* names[] = {"dk1",     "lt1",     "dk2",     "lt2",     "accent1", "accent2",
                         "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};
  const char* colors[] = {"#000000", "#FFFFFF", "#0E2841", "#E8E8E8", "#156082", "#E97132",
                          "#196B24", "#0F9ED5", "#A02B93", "#4EA72E", "#467886", "#96607D"};
  for (int i = 0; i < 12; ++i)
    theme.colors.push_back({names[i], colors[i]});
  theme.custom_colors.push_back({"Brand Red", "#C00000"});
  theme.heading_font = "Aptos Display";
  theme.body_font = "Aptos";
  return theme;
}

inline Layout layout_named(std::string name, std::vector<Placeholder> placeholders = {}) {
  Layout layout;
  // The part is built before the name is moved from, as the move may leave it empty.
  layout.part = "/ppt/slideLayouts/" + name + ".xml";
  layout.name = std::move(name);
  layout.placeholders = std::move(placeholders);
  return layout;
}

// Only the name varies between calls, so two of these masters match in theme and layout names. A
// test that wants a full block for a later master has to change one of them.
inline Master brand_master(std::string name) {
  Master master;
  master.name = std::move(name);
  master.theme = office_theme();
  TextLevel title;
  title.size = 44;
  title.rgb = "#0E2841";
  master.text_styles.title = title;
  // 10.5 shows that text sizes keep their fraction.
  for (float size : {28.0f, 24.0f, 10.5f}) {
    TextLevel level;
    level.size = size;
    master.text_styles.body.push_back(level);
  }
  // Tests reach these by position, such as layouts[2] for Blank, so their order matters.
  master.layouts = {layout_named("Title Slide"), layout_named("Title and Content"),
                    layout_named("Blank")};
  return master;
}

inline TemplateIndex two_master_template() {
  TemplateIndex index;
  index.file = "brand.pptx";
  index.slide_size = {960, 540};
  // 36.25 isn't whole, so the brief's guides line has to round it to 36.
  index.guides = {{Orientation::Vertical, 480}, {Orientation::Horizontal, 36.25f}};
  index.masters = {brand_master("Brand Master"), brand_master("Brand Dark")};
  return index;
}

}  // namespace corvella::templates::testing
