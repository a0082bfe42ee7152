// The clipboard side of the simulated program (paste.cpp).
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "hostsim/host.h"
#include "hostsim/model.h"
#include "oleauto/oleauto.h"

namespace hostsim::detail {

struct Call;

// A chart package as `Shapes.Paste` reads it: the drawing's size (points; 0 when it has none)
// and the chart part with the parts it links to, homed under ppt/ (none: a picture).
struct ClipPackage {
  float width = 0;
  float height = 0;
  std::shared_ptr<PackagePart> chart;
};
std::expected<ClipPackage, std::string> read_clip_package(std::string_view bytes);
// Fills the native chart from a chart part's text (unreadable text leaves it as it is).
void read_chart_part(std::string_view xml, NativeChart& chart);
// The package `Copy` of a chart shape puts on the clipboard.
std::expected<std::string, std::string> copied_chart_package(const Shape& shape);

// Shapes.Paste: the program's own shapes of its last Copy or Cut while the clipboard holds them
// (placed where they were, shifted when the originals still stand there), else a chart package.
HRESULT paste_shapes(Call& c);
// ShapeRange.Copy: the shapes kept for the program's own Paste, and the package of a chart among
// them (a chart group's chart too) for other programs.
HRESULT copy_shapes(Call& c);
// ShapeRange.Cut: Copy, then the shapes leave the slide in the same undo entry.
HRESULT cut_shapes(Call& c);
// CommandBars.ExecuteMso's Copy, Cut and Paste on the active window's selection and slide.
HRESULT run_clipboard_command(Call& c, std::string_view id_mso);
bool is_clipboard_command(std::string_view id_mso);
// The slide view's Ctrl+C, Ctrl+X and Ctrl+V: the same commands ("Copy", "Cut", "Paste"); and
// its Ctrl+D ("Duplicate"), whose copies, cascaded, become the selection.
void run_clipboard_key(Host::Impl& host, std::string_view id_mso);
// ShapeRange.Duplicate: copies on top of their slide, moved by the duplicate offset and, when
// `cascade`, on by the paste offset as a paste is (`cascade_copy`) (classes.cpp).
HRESULT duplicate_shapes(Call& c, bool cascade);
// Moves a copy down and right by `offset` until no other shape of its name stands where it goes
// (its original, an earlier copy), as the program cascades its pastes and duplicates.
void cascade_copy(const Slide& slide, Shape& copy, float offset);

// A shape copied with new ids from the slide's count, for `owner` (classes.cpp).
std::shared_ptr<Shape> copy_shape_onto(Slide& slide, const Shape& original,
                                       const std::shared_ptr<Slide>& owner);

// The ids of the shapes copied at once (each original's tree, its members and theirs), by the
// original's id: a connector copied with what it joins is joined to those copies.
using CopiedIds = std::map<std::int32_t, std::int32_t>;
void note_copied_ids(const Shape& original, const Shape& copy, CopiedIds& ids);
// The copies' connectors joined (their stCxn and endCxn as the deck gave them) to the copies of
// the shapes they joined; an end on a shape not copied keeps its shape, or, with
// `drop_others` (copies on another slide than their originals'), is let go.
void join_copied_connectors(const std::vector<std::shared_ptr<Shape>>& copies, const CopiedIds& ids,
                            bool drop_others);
// Gives each shape of the copy's tree the id of its original's (a copy kept for a later paste,
// whose ids are the originals' until then).
void keep_original_ids(const Shape& original, Shape& copy);
HRESULT delete_shapes(Call& c);

}  // namespace hostsim::detail
