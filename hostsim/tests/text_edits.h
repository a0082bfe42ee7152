// Every text of a deck changed as a client changes it (TextRange.Text through the object model),
// one shape at a time, and the deck saved and opened again: what went wrong, one line a shape
// and text.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "call.h"
#include "hostsim/host.h"
#include "hostsim/pptx.h"
#include "oleauto/oleauto.h"

namespace hostsim::testing {

// A shape's place: its slide and its path of indices through the groups.
struct ShapePlace {
  std::size_t slide = 0;
  std::vector<std::size_t> path;
};

inline Shape* shape_at(Presentation& deck, const ShapePlace& place) {
  if (place.slide >= deck.slides.size()) return nullptr;
  const std::vector<std::shared_ptr<Shape>>* level = &deck.slides[place.slide]->shapes;
  Shape* shape = nullptr;
  for (std::size_t index : place.path) {
    if (index >= level->size()) return nullptr;
    shape = (*level)[index].get();
    level = &shape->group_items;
  }
  return shape;
}

inline void text_places(const std::vector<std::shared_ptr<Shape>>& shapes, ShapePlace place,
                        std::vector<ShapePlace>& out) {
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    ShapePlace here = place;
    here.path.push_back(i);
    if (!shapes[i]->group_items.empty()) {
      text_places(shapes[i]->group_items, here, out);
    } else if (shapes[i]->has_text_frame && !shapes[i]->table && !shapes[i]->has_chart) {
      out.push_back(here);
    }
  }
}

// The texts each edit puts in: one paragraph and two.
inline const std::vector<std::string>& edited_texts() {
  static const std::vector<std::string> texts = {"Hello", "Hello\rWorld"};
  return texts;
}

inline std::vector<std::string> text_edit_faults(const std::filesystem::path& deck_file) {
  std::vector<std::string> faults;
  std::vector<ShapePlace> places;
  {
    auto deck = pptx::read_file(deck_file);
    if (!deck)
      return {fmt::format("{}: does not open: {}", deck_file.string(), deck.error().detail)};
    for (std::size_t s = 0; s < (*deck)->slides.size(); ++s)
      text_places((*deck)->slides[s]->shapes, ShapePlace{s, {}}, places);
  }
  for (const ShapePlace& place : places) {
    for (const std::string& text : edited_texts()) {
      Host host;
      auto opened = pptx::open_file(host, deck_file);
      if (!opened) return {fmt::format("{}: does not open", deck_file.string())};
      Shape* shape = shape_at(**opened, place);
      const std::string what =
          fmt::format("{} slide {} \"{}\" to \"{}\"", deck_file.filename().string(),
                      place.slide + 1, shape->name, text);
      auto range = walk(host.dispatch_for(*shape).get(), {u"TextFrame", u"TextRange"});
      if (!range) {
        faults.push_back(what + ": no text range");
        continue;
      }
      if (auto put_text = put(range.get(), u"Text", oleauto::Variant::text(std::string_view(text)));
          put_text.hr != S_OK) {
        faults.push_back(fmt::format("{}: Text put answered {:#x}", what,
                                     static_cast<unsigned>(put_text.code())));
        continue;
      }
      auto bytes = pptx::write(**opened);
      if (!bytes) {
        faults.push_back(what + ": the save failed: " + bytes.error().message);
        continue;
      }
      auto again = pptx::read(*bytes);
      if (!again) {
        faults.push_back(what + ": the saved deck does not open: " + again.error().message);
        continue;
      }
      Shape* back = shape_at(**again, place);
      const std::string got = back != nullptr ? back->text_frame.text : "(no shape)";
      if (got != text) {
        faults.push_back(fmt::format("{}: opened again as \"{}\"", what, got));
      }
    }
  }
  if (places.empty()) faults.push_back(deck_file.string() + ": no text to edit");
  return faults;
}

}  // namespace hostsim::testing
