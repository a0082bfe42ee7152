// Loading a deck's template index: from the caller's cache in memory, else from the cache file of
// the template's fingerprint, else built from the package's master, layout and theme parts (and
// then written to that file).
//
//   auto package = open_template_package(path);
//   auto main = read_zip_entry(**package, "ppt/presentation.xml");
//   auto index = load_template_index(cache, **package, "ppt/presentation.xml", *main, "deck.pptx");
//
// The fingerprint covers only the master, layout and theme parts and the order the presentation
// lists its masters in, so two decks that share a template share its masters; each load takes the deck's own `file`, `slide_size`, `guides` and
// `sample_slides` from the package at hand, so that a deck never gets another deck's slide size.
#pragma once

#include <cstdint>
#include <string_view>

#include "template/index_cache.h"
#include "template/package.h"
#include "template/template_index.h"

namespace corvella::templates {

// The fingerprint of the package's master, layout and theme entries (names and stored CRC-32s).
std::uint64_t template_index_fingerprint(const TemplatePackage& package);
// The same, remembered by the cache for a package whose directory lists the same entries.
std::uint64_t template_index_fingerprint(TemplateIndexCache& cache, const TemplatePackage& package);
// What a load keys the deck's index by: the entries' fingerprint with the presentation's master
// list folded in (`with_master_order`), read from its main part.
std::uint64_t template_index_fingerprint(TemplatePackage& package, std::string_view main_part,
                                         const XmlElement& main_root);

// What a deck's own main part says, apart from its masters.
struct DeckFacts {
  Size slide_size;
  std::vector<Guide> guides;
  std::uint64_t sample_slides = 0;
};

// The slide size (fails with "<main part>: slide size is missing" without `sldSz`), the count of
// the slide list's `sldId` children and the presentation's guides.
TemplateRead<DeckFacts> read_deck_facts(const XmlElement& main_root, std::string_view main_part);

// The index of the deck, or the first failure of its parts ("ppt/slideMasters/slideMaster1.xml:
// theme is missing" for a master without a theme). A failed load leaves the cache as it was.
TemplateRead<SharedTemplateIndex> load_template_index(TemplateIndexCache& cache,
                                                      TemplatePackage& package,
                                                      std::string_view main_part,
                                                      const XmlElement& main_root,
                                                      std::string_view file_name);

// Opens the deck file, reads its main part (the package's officeDocument target, else
// "ppt/presentation.xml") and loads the index with the file's name as `file`.
TemplateRead<SharedTemplateIndex> load_deck_template_index(TemplateIndexCache& cache,
                                                           const std::filesystem::path& deck);

}  // namespace corvella::templates
