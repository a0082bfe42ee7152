// The rules the dialect quirks drive: request URLs, finish reasons, and provider identity.
#include "gantry/core/catalog/dialect.h"

#include <algorithm>

#include "gantry/core/catalog/providers.h"

namespace gantry_core::catalog {

namespace openai {

namespace {

// Removes all slashes at the end, not just one: "host/v1//" becomes "host/v1". The result is a
// view into the caller's text and must not outlive it.
std::string_view trim_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/')
    text.remove_suffix(1);
  return text;
}

}  // namespace

// No slash is inserted between base and path, so the path has to bring its own. The strict-tools
// prefix is settled first, because both URL forms below use the chosen path.
std::string request_url(const Dialect& dialect, std::string_view base_url, std::string_view path,
                        std::optional<std::string_view> model, bool strict_tools,
                        std::string_view api_version) {
  std::string_view base = trim_trailing_slashes(base_url);
  std::string chosen(path);
  // The prefix applies only to the completion path of a request that names a model. With a prefix
  // "/beta", the base "host/beta" is left alone, so the prefix never appears twice.
  if (model && path == dialect.quirks.completion_path && dialect.quirks.strict_tools_prefix &&
      strict_tools && !base.ends_with(*dialect.quirks.strict_tools_prefix)) {
    chosen = std::string(*dialect.quirks.strict_tools_prefix) + std::string(path);
  }
  // The model becomes part of the path here, and its leading slashes go so that none is doubled.
  // Base "host", model "/m", path "/chat" and version "v" give
  // "host/openai/deployments/m/chat?api-version=v". Returning here bypasses the root-relative
  // rule.
  if (dialect.quirks.routing == Routing::azure_deployment && model) {
    std::string_view id = *model;
    while (!id.empty() && id.front() == '/')
      id.remove_prefix(1);
    std::string url(base);
    url += "/openai/deployments/";
    url += id;
    url += chosen;
    url += "?api-version=";
    url += api_version;
    return url;
  }
  const auto& routes = dialect.quirks.root_relative_routes;
  // The lookup uses the path after any prefixing. For a listed route "/x", the base "host/v1"
  // loses its last three characters and the result is "host/x".
  if (std::find(routes.begin(), routes.end(), std::string_view(chosen)) != routes.end() &&
      base.ends_with("/v1")) {
    base.remove_suffix(3);
  }
  return std::string(base) + chosen;
}

std::string chat_url(const Dialect& dialect, std::string_view base_url, std::string_view model,
                     bool strict_tools, std::string_view api_version) {
  return request_url(dialect, base_url, dialect.quirks.completion_path, model, strict_tools,
                     api_version);
}

// Without a model, neither the strict-tools prefix nor the deployment form can apply, so the
// version argument is never read.
std::string responses_url(const Dialect& dialect, std::string_view base_url) {
  return request_url(dialect, base_url, dialect.quirks.responses.path, std::nullopt, false, "");
}

std::optional<FinishReason> quirk_finish_reason(
    const Dialect& dialect, std::optional<std::string_view> finish_reason,
    std::optional<std::string_view> native_finish_reason,
    FinishReason (*native_table)(std::string_view lowercased)) {
  // The dialect's own table is tried first, by exact, case-sensitive match, and the first matching
  // pair wins. Text that matches nothing falls through to the native reason.
  if (finish_reason) {
    for (const FinishPair& pair : dialect.quirks.finishes) {
      if (pair.text == *finish_reason) {
        FinishReason reason{pair.reason, {}};
        // The provider's text is kept only for the kind other; for the remaining kinds it stays
        // empty.
        if (pair.reason == FinishReason::Kind::other) reason.text = std::string(pair.text);
        return reason;
      }
    }
  }
  if (dialect.quirks.native_finish_reason && native_finish_reason &&
      !native_finish_reason->empty()) {
    std::string lowered(*native_finish_reason);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Without a table, the lowercased native text is reported as other. An empty result from this
    // function means that no quirk applied.
    if (native_table != nullptr) return native_table(lowered);
    return FinishReason{FinishReason::Kind::other, std::move(lowered)};
  }
  return std::nullopt;
}

}  // namespace openai

// The result is a view, so it must not outlive the name it points into.
std::string_view ProviderId::id() const {
  struct Visitor {
    std::string_view operator()(const Registered& registered) const {
      if (const auto* d = std::get_if<openai::Dialect>(&registered.dialect)) return d->name;
      if (const auto* d = std::get_if<anthropic::Dialect>(&registered.dialect)) return d->name;
      return gemini_provider_id;
    }
    std::string_view operator()(const CatalogOnly& only) const { return only.vendor; }
    std::string_view operator()(const Declared& declared) const { return declared.name; }
  };
  return std::visit(Visitor{}, kind);
}

// An optional bearer counts as needing no key. A catalog-only provider needs one exactly when it
// records a credential, and a declared provider is reported as needing none.
bool ProviderId::takes_no_key() const {
  if (const auto* d = openai_dialect()) return d->quirks.auth == openai::Auth::optional_bearer;
  if (const auto* d = anthropic_dialect()) {
    return d->quirks.auth == anthropic::MessagesAuth::optional_bearer;
  }
  if (is_gemini()) return false;
  if (const auto* only = std::get_if<CatalogOnly>(&kind)) return !only->credential;
  return true;
}

// Null means another kind or another dialect. A non-null pointer refers into this object and is
// invalid once its kind is replaced.
const openai::Dialect* ProviderId::openai_dialect() const {
  const auto* registered = std::get_if<Registered>(&kind);
  return registered ? std::get_if<openai::Dialect>(&registered->dialect) : nullptr;
}

const anthropic::Dialect* ProviderId::anthropic_dialect() const {
  const auto* registered = std::get_if<Registered>(&kind);
  return registered ? std::get_if<anthropic::Dialect>(&registered->dialect) : nullptr;
}

bool ProviderId::is_gemini() const {
  const auto* registered = std::get_if<Registered>(&kind);
  return registered && std::holds_alternative<Gemini>(registered->dialect);
}

std::string_view kind_name(const ProviderId& provider) {
  if (provider.openai_dialect()) return "OpenAi";
  if (provider.anthropic_dialect()) return "Anthropic";
  if (provider.is_gemini()) return "Gemini";
  if (std::holds_alternative<CatalogOnly>(provider.kind)) return "CatalogOnly";
  return "Declared";
}

// Only registered dialects have a key shape; catalog-only and declared providers give an empty
// optional.
std::optional<KeyShape> provider_key_shape(const ProviderId& provider) {
  if (provider.openai_dialect()) return KeyShape::openai;
  if (provider.anthropic_dialect()) return KeyShape::anthropic;
  if (provider.is_gemini()) return KeyShape::gemini;
  return std::nullopt;
}

// A declared provider may share its name with a registered one, so the key shape is compared too.
// Two empty shapes are equal, so a catalog-only and a declared provider with the same id count as
// the same. Quirks play no part.
bool same_provider(const ProviderId& a, const ProviderId& b) {
  return a.id() == b.id() && provider_key_shape(a) == provider_key_shape(b);
}

}  // namespace gantry_core::catalog
