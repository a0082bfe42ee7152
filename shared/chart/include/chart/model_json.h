// The JSON encoding of each record of the stored chart model, one reader and one writer per
// record, for the whole-text readers and writers of model.h and for code that embeds a record
// in a text of its own.
//
// Readers take a `json::Reader` standing before the value (white space allowed) and leave it
// just behind it; a failure is the reader's error with its position, and nothing of a partly
// read record is returned. Readers of optional values take null as "not set". Writers append
// one value (the record's object) to the text; the caller places any comma or key before it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "chart/model.h"
#include "json/json.h"

namespace chart {

// Options for every reader of the model: nesting stops at 128 levels, and a value skipped under
// an unknown key is skipped whole, whatever it holds (duplicate keys inside it included).
json::ReadOptions model_read_options();

json::Result<Style> parse_style(json::Reader& reader);
json::Result<Squeeze> parse_squeeze(json::Reader& reader);

json::Result<Paint> parse_paint(json::Reader& reader);
json::Result<std::optional<Paint>> parse_optional_paint(json::Reader& reader);
json::Result<Format> parse_format(json::Reader& reader);
json::Result<std::optional<Line>> parse_line(json::Reader& reader);
json::Result<std::optional<Font>> parse_font(json::Reader& reader);
json::Result<std::optional<Rule>> parse_rule(json::Reader& reader);
json::Result<std::optional<Signs>> parse_signs(json::Reader& reader);

json::Result<Annotation> parse_annotation(json::Reader& reader);
json::Result<std::vector<Annotation>> parse_annotations(json::Reader& reader);

json::Result<Element> parse_element(json::Reader& reader);
json::Result<Formats> parse_formats(json::Reader& reader);

json::Result<Axes> parse_axes(json::Reader& reader);
json::Result<Break> parse_break(json::Reader& reader);
json::Result<DateAxis> parse_date_axis(json::Reader& reader);

json::Result<Pie> parse_pie(json::Reader& reader);
json::Result<Layout> parse_layout(json::Reader& reader);
json::Result<Margins> parse_margins(json::Reader& reader);
json::Result<Scatter> parse_scatter(json::Reader& reader);

json::Result<TextAt> parse_text_at(json::Reader& reader);
json::Result<std::vector<TypedText>> parse_typed_texts(json::Reader& reader);
json::Result<std::vector<MovedLabel>> parse_moved_labels(json::Reader& reader);

// null, or an array of exactly two numbers.
json::Result<std::optional<NumberPair>> parse_number_pair(json::Reader& reader);

void write_style(std::string& out, const Style& style);
void write_paint(std::string& out, const Paint& paint);
void write_format(std::string& out, const Format& format);
// Writes a non-finite number as null; the list writers leave such annotations out instead.
void write_annotation(std::string& out, const Annotation& annotation);
void write_element(std::string& out, const Element& element);
void write_axes(std::string& out, const Axes& axes);
void write_pie(std::string& out, const Pie& pie);
void write_layout(std::string& out, const Layout& layout);
void write_scatter(std::string& out, const Scatter& scatter);
void write_typed_text(std::string& out, const TypedText& typed);
void write_moved_label(std::string& out, const MovedLabel& moved);
void write_number_pair(std::string& out, const NumberPair& pair);

// True when every number of the record is finite, so that its text names each of them.
bool is_finite(const Annotation& annotation);
bool is_finite(const MovedLabel& moved);

}  // namespace chart
