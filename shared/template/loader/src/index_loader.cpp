/*
 * Turns an open deck package into a shared template index, reusing one that was built before where
 * it can. `load_template_index` works out a key from the package's entries and its master order,
 * reads the deck's own facts, then tries the memory cache, the cache file and at last the
 * package's parts. A reused index goes through `with_deck_facts`, which replaces what belongs to
 * the deck and refits the content areas to its slide size. The readers below it go from master to
 * layouts and hand the first failure up unchanged.
 */
#include "template/index_loader.h"

#include <charconv>
#include <cmath>

#include "json/utf8.h"
#include "template/readers.h"

namespace corvella::templates {

namespace {

// The attributes of `clrMap` that are taken over; others are ignored.
constexpr std::string_view color_map_keys[] = {"bg1",     "tx1",     "bg2",     "tx2",
                                               "accent1", "accent2", "accent3", "accent4",
                                               "accent5", "accent6", "hlink",   "folHlink"};

// `T` can't be deduced from the error, so each caller names the result type it returns.
template <class T>
TemplateRead<T> failure(TemplateReadError error) {
  return std::unexpected(std::move(error));
}

// EMU to points, rounded to hundredths with halves away from zero, all in 32-bit floats; a
// missing value or one that is not a number gives 0.
float points_of(std::optional<std::string_view> emu) {
  // There are 12700 EMU to a point: 12192000 gives 960, and 100000 gives 7.874, kept as 7.87.
  if (!emu) return 0;
  float value = 0;
  const char* first = emu->data();
  const char* last = first + emu->size();
  auto [end, error] = std::from_chars(first, last, value);
  // The whole text has to be a number, so "100pt" gives 0. The finite check is needed because
  // `from_chars` also accepts "inf" and "nan".
  if (error != std::errc{} || end != last || !std::isfinite(value)) return 0;
  return std::round(value / 12700.0f * 100.0f) / 100.0f;
}

const XmlElement* first_child(const XmlElement& element, std::string_view name) {
  return element.child(name);
}

// The relationship reference of a list entry: its prefixed `id` attribute (r:id).
std::optional<std::string_view> relationship_reference(const XmlElement& entry) {
  // The prefix matters because a list entry can also carry a plain `id`, which is a number of its
  // own and not a relationship.
  return entry.attribute_value("id", /*prefixed=*/true);
}

// The first match wins. The result points into `all`, so it is good only while that list lives and
// stays unchanged.
const PackageRelationship* relationship_with_id(const std::vector<PackageRelationship>& all,
                                                std::string_view id) {
  for (const PackageRelationship& relationship : all) {
    if (relationship.id == id) return &relationship;
  }
  return nullptr;
}

// A null list gives an empty result, so callers can pass on a lookup that may have found nothing.
// The pointers refer to the parsed tree, which has to outlive them.
std::vector<const XmlElement*> children_named(const XmlElement* list, std::string_view name) {
  std::vector<const XmlElement*> out;
  if (list == nullptr) return out;
  for (const XmlElement* child : list->child_elements()) {
    if (child->name == name) out.push_back(child);
  }
  return out;
}

// A missing `clrMap` gives an empty map and a missing attribute leaves its key out; neither counts
// as a failure.
std::map<std::string, std::string> read_color_map(const XmlElement& master_root) {
  std::map<std::string, std::string> map;
  const XmlElement* color_map = first_child(master_root, "clrMap");
  if (color_map == nullptr) return map;
  for (std::string_view key : color_map_keys) {
    if (auto value = color_map->attribute_value(key)) map.emplace(key, *value);
  }
  return map;
}

// What the package's master, layout and theme parts give: the masters, in the main part's order.
struct MasterReading {
  // Both members are borrowed, so the package and the slide size have to outlive the reading.
  TemplatePackage& package;
  const Size& slide_size;
};

// Has three outcomes: a layout, an empty optional for an entry whose reference is missing or
// unknown, and an error. The caller skips the empty one, but a layout part that is referenced and
// can't be read fails the whole load.
TemplateRead<std::optional<Layout>> read_layout(
    MasterReading& reading, const std::vector<PackageRelationship>& master_rels,
    const XmlElement& entry, const std::vector<Placeholder>& master_placeholders) {
  auto reference = relationship_reference(entry);
  if (!reference) return std::optional<Layout>{};
  const PackageRelationship* relationship = relationship_with_id(master_rels, *reference);
  if (relationship == nullptr) return std::optional<Layout>{};
  auto root = read_zip_entry(reading.package, relationship->target);
  if (!root) return failure<std::optional<Layout>>(std::move(root.error()));
  return template_layout_shapes(*root, relationship->target, master_placeholders,
                                reading.slide_size.width, reading.slide_size.height);
}

// Fills the master in an order that later steps depend on: the text styles need the theme and the
// color map, the layouts need the master's placeholders, and the name may fall back on the
// theme's.
TemplateRead<Master> read_master(MasterReading& reading, const std::string& part) {
  auto root = read_zip_entry(reading.package, part);
  if (!root) return failure<Master>(std::move(root.error()));
  auto relationships = read_template_relationships(reading.package, part);
  if (!relationships) return failure<Master>(std::move(relationships.error()));
  // The first theme relationship counts. A master without one is an error, not a master with an
  // empty theme.
  const PackageRelationship* theme_relationship = nullptr;
  for (const PackageRelationship& relationship : *relationships) {
    if (relationship.kind == "theme") {
      theme_relationship = &relationship;
      break;
    }
  }
  if (theme_relationship == nullptr) {
    return failure<Master>(TemplateReadError::missing(part + ": theme"));
  }
  auto theme_root = read_zip_entry(reading.package, theme_relationship->target);
  if (!theme_root) return failure<Master>(std::move(theme_root.error()));

  Master master;
  master.theme = read_template_theme(*theme_root);
  master.color_map = read_color_map(*root);
  const XmlElement* common = first_child(*root, "cSld");
  // A master without `cSld` or `spTree` has no shapes and is still read.
  if (const XmlElement* tree = common ? common->child("spTree") : nullptr) {
    // Splits the shapes into two lists, each of which keeps the order of the tree.
    for (ShapeEntry& shape : read_shape_tree(*tree)) {
      if (auto* placeholder = std::get_if<Placeholder>(&shape)) {
        master.placeholders.push_back(std::move(*placeholder));
      } else if (auto* decoration = std::get_if<Decoration>(&shape)) {
        master.decorations.push_back(std::move(*decoration));
      }
    }
  }
  master.text_styles = read_text_styles(root->children, master.theme, &master.color_map);
  // Runs after the shape loop because each layout is given the finished `master.placeholders`. The
  // layouts keep the order of the master's list.
  for (const XmlElement* entry :
       children_named(first_child(*root, "sldLayoutIdLst"), "sldLayoutId")) {
    auto layout = read_layout(reading, *relationships, *entry, master.placeholders);
    if (!layout) return failure<Master>(std::move(layout.error()));
    // `*layout` is the optional inside the result: empty means the entry was skipped, and the
    // second star reaches the layout itself.
    if (*layout) master.layouts.push_back(std::move(**layout));
  }
  std::optional<std::string_view> name = common ? common->attribute_value("name") : std::nullopt;
  // An empty name counts as none, so both cases take the theme's name.
  master.name = name && !name->empty() ? std::string(*name) : master.theme.name;
  master.guides = read_guides(root->children);
  return master;
}

// A presentation without a master list gives an empty vector, not an error. One master that fails
// discards those already read.
TemplateRead<std::vector<Master>> read_masters(TemplatePackage& package, std::string_view main_part,
                                               const XmlElement& main_root,
                                               const Size& slide_size) {
  auto relationships = read_template_relationships(package, main_part);
  if (!relationships) return failure<std::vector<Master>>(std::move(relationships.error()));
  MasterReading reading{package, slide_size};
  std::vector<Master> masters;
  for (const XmlElement* entry : children_named(main_root.child("sldMasterIdLst"), "sldMasterId")) {
    auto reference = relationship_reference(*entry);
    if (!reference) continue;
    const PackageRelationship* relationship = relationship_with_id(*relationships, *reference);
    // `master_parts` skips entries by the same two tests, so the key is made from the same parts,
    // in the same order, as the masters read here.
    if (relationship == nullptr) continue;
    auto master = read_master(reading, relationship->target);
    if (!master) return failure<std::vector<Master>>(std::move(master.error()));
    masters.push_back(std::move(*master));
  }
  return masters;
}

// A layout's content area leaves out placeholders under 5% of the slide, so it follows the slide
// size as well as the layout. For another deck's size it is worked out again from the kept
// placeholders; when that would switch between the layout's own area and the master's body area
// (or drop or gain one) the note changes too, and the index is built from the package instead.
bool refit_content_area(Layout& layout, const Master& master, Size slide) {
  // The layout's own area comes first, and the master's body area is worked out only when there is
  // none. So at most one of the two is set below.
  const std::optional<Frame> own =
      layout_content_area(layout.placeholders, slide.width, slide.height);
  const std::optional<Frame> body =
      own ? std::nullopt : layout_content_area(master.placeholders, slide.width, slide.height);
  // Without a kept area the layout still fits only if the new size gives none either.
  if (!layout.content_area) return !own && !body;
  // The opening words of the note are what tells the two sources apart here, so a change to that
  // wording has to be made in both places.
  const bool was_body = layout.content_area->note.starts_with("The layout has no content");
  if (own && !was_body) {
    layout.content_area->value = *own;
    return true;
  }
  if (body && was_body) {
    layout.content_area->value = *body;
    return true;
  }
  // Reached when the source changed. For example, the kept area was the layout's own, but at the
  // new size `own` is empty and `body` is set: neither branch above applies, as the kept note
  // would describe the wrong source.
  return false;
}

// The index with this deck's own facts: the kept one itself when they are the same, else a copy
// that keeps its masters and takes the deck's file name, slide size, guides and slide count (and
// the content areas of its slide size); null when the kept masters can't serve that size.
SharedTemplateIndex with_deck_facts(SharedTemplateIndex kept, DeckFacts facts,
                                    std::string_view file_name) {
  // Equal facts return the same object, so loading the same deck again shares one index and copies
  // nothing.
  if (kept->file == file_name && kept->slide_size == facts.slide_size &&
      kept->guides == facts.guides && kept->sample_slides == facts.sample_slides) {
    return kept;
  }
  // The kept index is shared and const, so the changes go into a copy. If a layout can't be
  // refitted halfway through, the copy is dropped and the kept index is untouched.
  TemplateIndex own = *kept;
  // With an equal slide size the content areas still hold, so a deck that differs in name, guides
  // or slide count skips the refit.
  if (own.slide_size != facts.slide_size) {
    for (Master& master : own.masters) {
      for (Layout& layout : master.layouts) {
        if (!refit_content_area(layout, master, facts.slide_size)) return nullptr;
      }
    }
  }
  own.file = std::string(file_name);
  own.slide_size = facts.slide_size;
  own.guides = std::move(facts.guides);
  own.sample_slides = facts.sample_slides;
  return std::make_shared<const TemplateIndex>(std::move(own));
}

// The presentation's masters' part names, in its list's order (those it can't resolve left out).
std::vector<std::string> master_parts(TemplatePackage& package, std::string_view main_part,
                                      const XmlElement& main_root) {
  std::vector<std::string> parts;
  auto relationships = read_template_relationships(package, main_part);
  // A fingerprint has no way to report an error, so unreadable relationships give an empty list.
  // `read_masters` reads the same relationships and does return the error when the index has to be
  // built.
  if (!relationships) return parts;
  for (const XmlElement* entry : children_named(main_root.child("sldMasterIdLst"), "sldMasterId")) {
    auto reference = relationship_reference(*entry);
    if (!reference) continue;
    if (const PackageRelationship* relationship = relationship_with_id(*relationships, *reference))
      parts.push_back(relationship->target);
  }
  return parts;
}

// Name and CRC are matched by position, so `entry_names` and `entry_crc` have to number the
// entries alike.
std::vector<PackageEntryStamp> package_entry_stamps(const TemplatePackage& package) {
  const std::vector<std::string>& names = package.entry_names();
  std::vector<PackageEntryStamp> stamps;
  stamps.reserve(names.size());
  for (std::size_t position = 0; position < names.size(); ++position)
    stamps.push_back({names[position], package.entry_crc(position)});
  return stamps;
}

}  // namespace

std::uint64_t template_index_fingerprint(const TemplatePackage& package) {
  // The stamps select the overload that takes a list of entries, so this is not a call to itself.
  return template_index_fingerprint(package_entry_stamps(package));
}

std::uint64_t template_index_fingerprint(TemplateIndexCache& cache,
                                         const TemplatePackage& package) {
  return template_index_fingerprint(cache, package_entry_stamps(package));
}

std::uint64_t template_index_fingerprint(TemplatePackage& package, std::string_view main_part,
                                         const XmlElement& main_root) {
  // Has to combine the same two parts as `load_template_index` does, or the key given here would
  // not be the one an index is kept under.
  return with_master_order(template_index_fingerprint(package),
                           master_parts(package, main_part, main_root));
}

TemplateRead<DeckFacts> read_deck_facts(const XmlElement& main_root, std::string_view main_part) {
  const XmlElement* size = main_root.child("sldSz");
  if (size == nullptr) {
    return failure<DeckFacts>(TemplateReadError::missing(std::string(main_part) + ": slide size"));
  }
  DeckFacts facts;
  // A missing or unreadable `cx` or `cy` gives 0 for that side; only a missing `sldSz` is an
  // error.
  facts.slide_size = {points_of(size->attribute_value("cx")),
                      points_of(size->attribute_value("cy"))};
  // A presentation without a slide list counts 0 slides.
  facts.sample_slides = children_named(main_root.child("sldIdLst"), "sldId").size();
  facts.guides = read_guides(main_root.children);
  return facts;
}

TemplateRead<SharedTemplateIndex> load_template_index(TemplateIndexCache& cache,
                                                      TemplatePackage& package,
                                                      std::string_view main_part,
                                                      const XmlElement& main_root,
                                                      std::string_view file_name) {
  // The memory cache and the file share this key. It includes the master order because the
  // entries' fingerprint ignores the order of names, while the masters in an index follow the
  // presentation's list.
  const std::uint64_t fingerprint = with_master_order(template_index_fingerprint(cache, package),
                                                      master_parts(package, main_part, main_root));
  // Read before the cache is searched, so a deck without a slide size fails even if its template
  // is already kept.
  auto facts = read_deck_facts(main_root, main_part);
  if (!facts) return failure<SharedTemplateIndex>(std::move(facts.error()));

  // A kept index that can't serve this deck's slide size is left where it is; this deck's own is
  // built from the package and handed out without being kept.
  bool keep = true;
  if (SharedTemplateIndex kept = kept_template_index(cache, fingerprint)) {
    if (SharedTemplateIndex index = with_deck_facts(std::move(kept), *facts, file_name)) {
      // A copy made for this deck is not put into the cache; the entry there keeps the facts of
      // the deck it was stored with, and each load replaces them.
      return index;
    }
    // The file is not tried in this case, since it is read only when memory has no entry for the
    // key.
    keep = false;
  } else if (cache.folder) {
    // An absent or undecodable file leaves `keep` true, so the index built below is written in its
    // place.
    if (std::optional<TemplateIndex> stored =
            read_template_index_file(*cache.folder, fingerprint)) {
      auto stored_index = std::make_shared<const TemplateIndex>(std::move(*stored));
      if (SharedTemplateIndex index = with_deck_facts(stored_index, *facts, file_name)) {
        // The index is kept with this deck's facts already in it, and the file stays as it was,
        // because its masters serve other decks too.
        keep_template_index(cache, fingerprint, index);
        return index;
      }
      keep = false;
    }
  }

  // Masters are read for this deck's slide size, which the layouts' content areas depend on. This
  // comes before the guides are moved out of `facts`.
  auto masters = read_masters(package, main_part, main_root, facts->slide_size);
  if (!masters) return failure<SharedTemplateIndex>(std::move(masters.error()));
  auto index = std::make_shared<const TemplateIndex>(TemplateIndex{
      .file = std::string(file_name),
      .slide_size = facts->slide_size,
      .guides = std::move(facts->guides),
      .masters = std::move(*masters),
      .sample_slides = facts->sample_slides,
  });
  // Keeping this one would replace an entry that still serves decks of another slide size, so only
  // the caller gets it.
  if (!keep) return index;
  // Without a folder the index lives in memory alone. A write that can't be done is skipped, so it
  // doesn't fail the load.
  if (cache.folder) write_template_index_file(*cache.folder, fingerprint, *index);
  keep_template_index(cache, fingerprint, index);
  return index;
}

// Each step needs the one before it, and the first failure is returned as it is. The package and
// the parsed main part live until the load returns.
TemplateRead<SharedTemplateIndex> load_deck_template_index(TemplateIndexCache& cache,
                                                           const std::filesystem::path& deck) {
  auto package = open_template_package(deck.string());
  if (!package) return failure<SharedTemplateIndex>(std::move(package.error()));
  auto main_part = main_part_name(**package);
  if (!main_part) return failure<SharedTemplateIndex>(std::move(main_part.error()));
  auto main_root = read_zip_entry(**package, *main_part);
  if (!main_root) return failure<SharedTemplateIndex>(std::move(main_root.error()));
  // The name's bytes as UTF-8, with what is not UTF-8 replaced.
  std::string file_name;
  // Takes the last part of the path, so the same deck in another folder gives the same `file`. The
  // replacement keeps it valid text for the JSON cache file.
  json::utf8::append_lossy(file_name, deck.filename().native());
  return load_template_index(cache, **package, *main_part, *main_root, file_name);
}

}  // namespace corvella::templates
