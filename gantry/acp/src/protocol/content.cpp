// Decoding and encoding of content blocks: text, images, audio, resource links and embedded
// resources, with their annotations.
#include "record_codecs.h"

namespace gantry_acp::protocol {
namespace {

// The words come without enumerator names, so they have to stand in the order of the enum's own
// values.
GANTRY_ACP_ENUM(Role, "Role", "assistant", "user")

// ---- content ----

SHAPE(Annotations, opt("audience", &Annotations::audience, lenient_list),
      opt("lastModified", &Annotations::last_modified, on_error),
      opt("priority", &Annotations::priority, on_error), meta(&Annotations::meta))
SHAPE(TextContent, opt("annotations", &TextContent::annotations, on_error),
      req("text", &TextContent::text), meta(&TextContent::meta))
SHAPE(ImageContent, opt("annotations", &ImageContent::annotations, on_error),
      req("data", &ImageContent::data), req("mimeType", &ImageContent::mime_type),
      opt("uri", &ImageContent::uri, on_error), meta(&ImageContent::meta))
SHAPE(AudioContent, opt("annotations", &AudioContent::annotations, on_error),
      req("data", &AudioContent::data), req("mimeType", &AudioContent::mime_type),
      meta(&AudioContent::meta))
SHAPE(ResourceLink, opt("annotations", &ResourceLink::annotations, on_error),
      opt("description", &ResourceLink::description, on_error),
      opt("mimeType", &ResourceLink::mime_type, on_error), req("name", &ResourceLink::name),
      opt("size", &ResourceLink::size, on_error), opt("title", &ResourceLink::title, on_error),
      req("uri", &ResourceLink::uri), meta(&ResourceLink::meta))
SHAPE(TextResourceContents, opt("mimeType", &TextResourceContents::mime_type, on_error),
      req("text", &TextResourceContents::text), req("uri", &TextResourceContents::uri),
      meta(&TextResourceContents::meta))
SHAPE(BlobResourceContents, req("blob", &BlobResourceContents::blob),
      opt("mimeType", &BlobResourceContents::mime_type, on_error),
      req("uri", &BlobResourceContents::uri), meta(&BlobResourceContents::meta))

template <>
struct Codec<EmbeddedResourceResource> {
  // There is no tag to go by, so the keys present decide. An object with both `text` and `blob` is
  // read as text. One with neither also goes to the text reader, whose required `text` is then
  // absent: {"uri":"a"} fails there and not in the blob reader.
  static Status read(const Value& v, EmbeddedResourceResource& out) {
    if (!v.is_object()) {
      return std::unexpected(jerr::invalid_type(v, "untagged enum EmbeddedResourceResource"));
    }
    if (v.contains("text") || !v.contains("blob")) {
      TextResourceContents text;
      if (auto s = Codec<TextResourceContents>::read(v, text); !s) return s;
      // The alternative is stored only after its reader succeeded, so a failed read leaves `out`
      // as it was.
      out = std::move(text);
      return {};
    }
    // Reached only when `blob` is present and `text` is not.
    BlobResourceContents blob;
    if (auto s = Codec<BlobResourceContents>::read(v, blob); !s) return s;
    out = std::move(blob);
    return {};
  }
  // The codec is chosen from the alternative held. No tag is added: the `text` or `blob` key that
  // the shape writes is what `read` recognizes it by.
  static Value write(const EmbeddedResourceResource& r) {
    return std::visit(
        [](const auto& x) { return Codec<std::remove_cvref_t<decltype(x)>>::write(x); }, r);
  }
};

// The hand-written codec for the resource stands above this shape because C++ wants an explicit
// specialization declared before any use that would instantiate the general template.
SHAPE(EmbeddedResource, opt("annotations", &EmbeddedResource::annotations, on_error),
      req("resource", &EmbeddedResource::resource), meta(&EmbeddedResource::meta))
TAGGED(ContentBlock, "ContentBlock", "type", "text", "image", "audio", "resource_link", "resource")

}  // namespace

// The unnamed namespace has to be closed before this line. Of the types described above, only
// `ContentBlock` is listed; the others serve as its parts.
GANTRY_ACP_RECORD(ContentBlock)

}  // namespace gantry_acp::protocol
