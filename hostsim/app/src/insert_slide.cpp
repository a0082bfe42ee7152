/*
 * Drives the deck through its automation object, as a script would, rather than through the host's
 * own classes. Each request is split into a file and a position, then the Slides collection is
 * fetched, counted and told to insert, all through one helper that looks a member up by name and
 * invokes it. The first failure ends the run with 1, and slides put in before it stay in the deck.
 */
#include "insert_slide.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hostsim/deck.h"
#include "oleauto/variant.h"

namespace hostsim_app {
namespace {

std::vector<std::string> insert_requests;

struct SlideInsertion {
  std::string file;
  // Empty means after the last slide, which is looked up only when the insertion runs.
  std::optional<long> after;
};

// FILE, or FILE:AFTER when what follows the last colon is a number.
SlideInsertion read_insertion(const std::string& request) {
  // The last colon counts, so a path may hold others: "a:b.pptx:3" gives "a:b.pptx" and 3.
  const std::size_t colon = request.rfind(':');
  if (colon != std::string::npos && colon + 1 < request.size()) {
    long after = 0;
    const char* first = request.data() + colon + 1;
    const char* last = request.data() + request.size();
    auto [end, error] = std::from_chars(first, last, after);
    // The number must reach the end of the request. "a.pptx:3b", or a number too large for a long,
    // leaves the whole request as the file name.
    if (error == std::errc() && end == last) return {request.substr(0, colon), after};
  }
  return {request, std::nullopt};
}

// Invokes a member by name; the failure's description when there is one.
HRESULT invoke_by_name(IDispatch* object, std::u16string member, WORD flags,
                       std::vector<oleauto::Variant>& arguments, oleauto::Variant& result,
                       std::string& description) {
  LPOLESTR names[1] = {member.data()};
  DISPID id = DISPID_UNKNOWN;
  if (HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id); FAILED(hr))
    return hr;
  // The parameters hold the arguments last first.
  std::vector<VARIANT> raw;
  // InsertFromFile(file, after, 1, 1) is therefore passed as 1, 1, after, file. These are plain
  // copies of the VARIANT structures: `arguments` still owns the strings in them and must outlive
  // the call, and `raw` must not be cleared.
  for (auto at = arguments.rbegin(); at != arguments.rend(); ++at)
    raw.push_back(*at->get());
  DISPPARAMS params{};
  params.rgvarg = raw.empty() ? nullptr : raw.data();
  params.cArgs = static_cast<UINT>(raw.size());
  EXCEPINFO failure{};
  const HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result.put(),
                                    &failure, nullptr);
  // The strings of an EXCEPINFO belong to the caller, so all three are freed here. The structure
  // starts zeroed, which leaves them null when the call doesn't fill them.
  if (failure.bstrDescription != nullptr) {
    description = oleauto::to_utf8(failure.bstrDescription);
    SysFreeString(failure.bstrDescription);
  }
  if (failure.bstrSource != nullptr) SysFreeString(failure.bstrSource);
  if (failure.bstrHelpFile != nullptr) SysFreeString(failure.bstrHelpFile);
  return hr;
}

}  // namespace

void add_insert_slide_option(CLI::App& cli) {
  cli.add_option("--insert-slide", insert_requests,
                 "FILE[:AFTER]: put the first slide of a .pptx file into the deck after slide "
                 "AFTER (default: the last) with Slides.InsertFromFile");
}

int run_requested_slide_inserts(hostsim::Host& host, hostsim::Presentation& deck) {
  for (const std::string& request : insert_requests) {
    const SlideInsertion insertion = read_insertion(request);
    oleauto::ComPtr<IDispatch> presentation = host.dispatch_for(deck);
    std::vector<oleauto::Variant> none;
    oleauto::Variant slides;
    std::string description;
    HRESULT hr = invoke_by_name(presentation.get(), u"Slides", DISPATCH_PROPERTYGET, none, slides,
                                description);
    // The type is checked before the union's pointer is read. `slides` holds the reference for the
    // calls below.
    if (FAILED(hr) || slides.get()->vt != VT_DISPATCH || slides.get()->pdispVal == nullptr) {
      std::fprintf(stderr, "hostsim: --insert-slide: Slides: %s\n", description.c_str());
      return 1;
    }
    oleauto::Variant count;
    // Read anew for each request, so that a default position takes in the slides just inserted: in
    // a deck of 3, two requests without AFTER go after 3 and after 4.
    hr = invoke_by_name(slides.get()->pdispVal, u"Count", DISPATCH_PROPERTYGET, none, count,
                        description);
    if (FAILED(hr) || count.get()->vt != VT_I4) {
      std::fprintf(stderr, "hostsim: --insert-slide: Slides.Count: %s\n", description.c_str());
      return 1;
    }
    const long after = insertion.after.value_or(count.get()->lVal);
    const std::string file = std::filesystem::absolute(insertion.file).string();
    // Only the file's first slide: a python run's slide.pptx holds its slide alone.
    std::vector<oleauto::Variant> arguments;
    // In the order the method declares them: file, position, first and last slide to take.
    arguments.push_back(oleauto::Variant::text(file));
    arguments.push_back(oleauto::Variant::i4(after));
    arguments.push_back(oleauto::Variant::i4(1));
    arguments.push_back(oleauto::Variant::i4(1));
    oleauto::Variant inserted;
    hr = invoke_by_name(slides.get()->pdispVal, u"InsertFromFile", DISPATCH_METHOD, arguments,
                        inserted, description);
    if (FAILED(hr)) {
      std::fprintf(stderr, "hostsim: --insert-slide: %s: %s\n", file.c_str(), description.c_str());
      return 1;
    }
    std::printf("hostsim: inserted slide %ld from %s\n", after + 1, file.c_str());
  }
  if (!insert_requests.empty()) std::fputs(hostsim::describe_deck(deck).c_str(), stdout);
  return 0;
}

}  // namespace hostsim_app
