// The answer of the get_slide tool: one JSON object for the slide (its place in the deck, its
// master and layout, its size, its layout's facts and every shape as a snapshot), sent as
// compact JSON text with a picture of the slide.
//
//   {"slide":2,"id":"s268","slides":5,"master":"Office Theme","layout":"Title and Content",
//    "size":{"width":960.0,"height":540.0},"content_area":{...},"guides":[],"decorations":[],
//    "shapes":[...]}
//
// Before the answer is built each placeholder of the slide is matched with the placeholder of
// its layout that it fills, so that its snapshot can name it (`layout_placeholder`); without the
// deck's template index the answer has no layout facts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/content.h"
#include "core/names.h"
#include "deck_host/deck_host.h"
#include "json/json.h"

namespace corvella::agent {

// The width in pixels of the picture that goes with the answer.
inline constexpr std::int32_t slide_picture_width = 1280;

// Finds the slide's layout among the masters (by master and layout name, else by layout name
// alone), stores its facts as the slide's `layout_facts` and sets each top-level placeholder's
// `layout_placeholder` to the nearest unused layout placeholder of its kind (the earlier one on
// a tie); slide furniture (date, footer, slide number, header) is never matched. A slide whose
// layout isn't found is left as it is.
void match_layout_placeholders(windows::SlideFacts& slide,
                               std::span<const templates::Master> masters);

json::Value get_slide_result(const windows::SlideFacts& slide);

// The media type of image bytes: "image/png", "image/jpeg", "image/gif", "image/webp", or none.
std::optional<std::string_view> image_media_type(std::span<const std::uint8_t> bytes);

// The answer text as one text entry, followed by the picture (when there is one) as an image
// entry whose media type comes from its bytes, PNG when they tell none.
std::vector<ContentItem> tool_result_with_picture(
    std::string answer, const std::optional<std::vector<std::uint8_t>>& picture);

// Writes "chat: no slide picture: {error}" to the add-in's log.
void note_no_slide_picture(std::string_view error);

}  // namespace corvella::agent
