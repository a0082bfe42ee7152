// The chart package as PowerPoint's paste takes it: a read-only data object offering the package
// bytes in one clipboard format ("Art::GVML ClipFormat") as a stream.
//
//   auto clip = make_chart_package_data_object(package, format);  // or the refusal's text
//   set_pending_paste_clip(std::move(*clip));
//
// The object (`ChartPackageDataObject`) answers IUnknown, IDataObject and IInspectable, is agile
// (IAgileObject, IMarshal through the free-threaded marshaler) and offers weak references. A
// request matches with the object's format, DVASPECT_CONTENT and a medium mask holding
// TYMED_ISTREAM; every GetData hands out a fresh stream at the start of a copy of the bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include <oleauto/oleauto.h>

namespace corvella::windows {

// The data object over a copy of the package; `package_too_large_text` for a package of 4 GiB
// or more, which a memory stream cannot hold.
std::expected<oleauto::ComPtr<IDataObject>, std::string> make_chart_package_data_object(
    std::span<const std::uint8_t> package, UINT format);

}  // namespace corvella::windows
