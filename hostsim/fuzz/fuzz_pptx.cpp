// Fuzz entry for the saved-deck reader: any bytes give a deck or a refusal, never a crash, and
// every deck read must write and read again, the second write giving the same bytes.
//
// Input starting with "PK" is a whole package; anything else is one XML part inside an otherwise
// sound package (which part follows from the input's length), so that mutations reach the XML
// readers past the zip's checksums.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "../src/pptx_package.h"
#include "hostsim/pptx.h"

namespace {

// A one-slide deck's parts, written once.
const std::vector<hostsim::pptx_detail::ZipEntry>& base_parts() {
  static const auto parts = [] {
    hostsim::Presentation deck;
    deck.slides.push_back(std::make_shared<hostsim::Slide>());
    auto bytes = hostsim::pptx::write(deck);
    if (!bytes) std::abort();
    auto entries = hostsim::pptx_detail::unzip_entries(*bytes);
    if (!entries) std::abort();
    return *entries;
  }();
  return parts;
}

void check(std::string_view bytes) {
  auto deck = hostsim::pptx::read(bytes);
  if (!deck) {
    if (deck.error().message.empty()) std::abort();
    return;
  }
  auto written = hostsim::pptx::write(**deck);
  if (!written) std::abort();
  auto again = hostsim::pptx::read(*written);
  if (!again) std::abort();
  auto rewritten = hostsim::pptx::write(**again);
  if (!rewritten || *rewritten != *written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.starts_with("PK")) {
    check(input);
    return 0;
  }
  static constexpr std::string_view targets[] = {
      "ppt/slides/slide1.xml",
      "ppt/slideLayouts/slideLayout1.xml",
      "ppt/slideMasters/slideMaster1.xml",
      "ppt/theme/theme1.xml",
      "ppt/presentation.xml",
      "[Content_Types].xml",
      "ppt/_rels/presentation.xml.rels",
      "ppt/slides/_rels/slide1.xml.rels",
  };
  const std::string_view target = targets[size % std::size(targets)];
  auto parts = base_parts();
  for (auto& part : parts) {
    if (part.name == target) part.data = std::string(input);
  }
  auto package = hostsim::pptx_detail::zip_entries(parts);
  if (!package) std::abort();
  check(*package);
  return 0;
}
