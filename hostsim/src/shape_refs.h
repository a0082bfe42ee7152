// What names a shape by its id on a slide, kept through every edit: the ids the elements kept as
// written hold (AlternateContent's branches, content parts, graphic frames' own trees), the
// slide's animations (`p:timing`: effects and build entries) and connectors' glue (`stCxn`,
// `endCxn`). A new shape takes no id a kept element holds; a deleted or cut shape takes its own
// effects, build entries and glue along and nothing else; a copy gets its original's effects
// and build entries naming the copy, as the program copies them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/host.h"
#include "hostsim/model.h"

namespace hostsim::detail {

// The highest shape id (a `cNvPr` id under any prefix) that anything the slide keeps as written
// holds: its kept elements, its groups' kept elements and the shapes' elements as read (their
// own trees, a fallback picture of an object); 0 when none holds one.
std::int32_t highest_kept_shape_id(const Slide& slide);

// The highest shape id a text holds; 0 for none.
std::int32_t highest_shape_id_in(std::string_view xml);

// Gives a fresh shape id of the slide: one that no shape and no kept element holds.
std::int32_t take_shape_id(Slide& slide);

// A connector's glue (`stCxn`, `endCxn`, under any prefix) in an element's text, as `glue`
// says for each id it names: the same id (nothing changes), another id, or none (the end is let
// go). None when nothing changed. The relationship ids' places move with the text.
using GlueRule = std::function<std::optional<std::int32_t>(std::int32_t)>;
std::optional<KeptXml> reglued(const KeptXml& kept, const GlueRule& glue);

// A kept text copied onto `slide`: each shape id it holds takes a fresh one of the slide (the
// same id the same new one, noted in `ids`, original to copy), its glue following; with
// `skip_first` the first id (the shape's own, which the model writes) stays.
KeptXml renumbered_ids(const KeptXml& kept, std::map<std::int32_t, std::int32_t>& ids, Slide& slide,
                       bool skip_first);

// The effects and build entries of a slide's animations that name the given shapes (by id):
// texts of the effects (`p:par` of an effect, media nodes) and of the build entries, as the
// slide holds them, for copies of those shapes to take.
struct CopiedEffects {
  std::vector<std::string> effects;
  std::vector<std::string> builds;
  std::string prefix = "p";  // the prefix the slide's animations name their namespace with
  bool empty() const { return effects.empty() && builds.empty(); }
};
CopiedEffects effects_naming(const Slide& slide, const std::set<std::int32_t>& ids);

// The shapes `gone` (by id, members included) deleted from the slide: its animations lose the
// effects, triggered sequences and build entries naming them (a sequence or the whole timing
// once nothing is left in it), and every connector glued to one of them lets that end go; as
// changes of the current undo entry.
void forget_shapes(Host::Impl& host, const std::shared_ptr<Slide>& slide,
                   const std::set<std::int32_t>& gone);

// The number of paragraphs (`a:p`) of a shape's element's text body; 0 when it has none.
std::size_t paragraphs_in(std::string_view element_xml);

// A kept element of the slide's animations once texts lost paragraphs: `paragraphs` gives, for
// the shapes (by id) whose text has fewer paragraphs than when it was read, how many it has now;
// the effects naming a paragraph past them go (`p:txEl/p:pRg`), with what they leave empty. An
// element of no xml when nothing of the animations is left; none when nothing changes.
using ParagraphCounts = std::map<std::int32_t, std::size_t>;
std::optional<KeptXml> without_gone_paragraphs(const KeptXml& kept,
                                               const ParagraphCounts& paragraphs);

// Copies of shapes put on the slide: each copied effect and build entry naming the originals
// (by their ids in `ids`, original to copy) is added for the copies, each effect a click of its
// own at the end of the main sequence; as a change of the current undo entry.
void add_copied_effects(Host::Impl& host, const std::shared_ptr<Slide>& slide,
                        const CopiedEffects& effects,
                        const std::map<std::int32_t, std::int32_t>& ids);

// The box a kept element stands in (its first transform's offset and extent, in the EMU of the
// frame it stands in: an equation's Choice, ink's content part), or none.
std::optional<std::array<long long, 4>> kept_element_box(const KeptXml& kept);

// The ids of a shape and of every member inside it.
void shape_tree_ids(const Shape& shape, std::set<std::int32_t>& into);

}  // namespace hostsim::detail
