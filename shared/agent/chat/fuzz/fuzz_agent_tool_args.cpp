// Fuzz entry for the arguments agents write: any bytes that parse as JSON (repeated keys kept,
// as the dispatcher reads them) must decode into every tool's record or be refused with a text,
// without faulting; a slide or shape reference that reads must read the same again from the
// form get_slide writes it in.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent/chat/arguments.h"
#include "agent/chat/references.h"

namespace {

using namespace corvella::agent;

template <class R>
void decode(const json::Value& value) {
  auto record = read_arguments<R>(value);
  if (!record && record.error().empty()) std::abort();
}

void check_slide_ref(const json::Value& value) {
  auto slide = parse_slide_ref(value);
  if (!slide) {
    if (slide.error().empty()) std::abort();
    return;
  }
  if (slide->kind == SlideRef::Kind::current) return;
  const std::string written =
      (slide->kind == SlideRef::Kind::id ? "s" : "") + std::to_string(slide->value);
  if (parse_slide_ref(json::Value(written)) != slide) std::abort();
}

void check_shape_ref(std::string_view text) {
  auto shape = parse_shape_ref(text);
  if (!shape) return;
  const std::string written =
      "s" + std::to_string(shape->slide_id) + ":" + std::to_string(shape->shape_id);
  if (parse_shape_ref(written) != shape) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_shape_ref(text);
  auto value = json::parse(text, {json::Duplicates::keep_all, 128});
  if (!value) return 0;
  decode<NoArguments>(*value);
  decode<SlideArgs>(*value);
  decode<GetLayout>(*value);
  decode<EditShapes>(*value);
  decode<AddShape>(*value);
  decode<Arrange>(*value);
  decode<Python>(*value);
  decode<SearchIcons>(*value);
  decode<InsertIcon>(*value);
  (void)deserialize_bullets(*value);
  check_slide_ref(*value);
  if (value->is_string()) check_shape_ref(value->get_ref<const std::string&>());
  if (value->is_object()) {
    for (const auto& [key, member] : value->items()) {
      check_slide_ref(member);
      if (member.is_array()) {
        for (const json::Value& element : member)
          if (element.is_string()) check_shape_ref(element.get_ref<const std::string&>());
      }
    }
  }
  return 0;
}
