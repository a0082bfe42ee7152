// The skills: five Markdown documents built into the add-in that teach the agent how to read the
// files a user attaches (a presentation, a workbook, a Word document, a PDF) and how to draw
// graphics with the slide library's Python package.
//
// Every document begins with front matter, then its body:
//
//   ---
//   name: pptx
//   label: Read a presentation
//   description: Reading another presentation the user attached ...
//   ---
//   # Reading an attached presentation
//
// The list feeds the system prompt, the chat's workspace (`skills/<name>/SKILL.md`), the
// composer's menu of skills, the chat's opening context and the slide library's catalogue of
// components (the design document's component table).
#pragma once

#include <string_view>
#include <vector>

namespace corvella::agent {

struct ReferenceDoc {
  std::string_view name;         // fixed by the list: pptx, xlsx, docx, pdf, design
  std::string_view label;        // the front matter's `label`
  std::string_view description;  // the front matter's `description`
  std::string_view text;         // the whole document, front matter included
  bool operator==(const ReferenceDoc&) const = default;
};

// The five documents in the order pptx, xlsx, docx, pdf, design; the texts live as long as the
// program. Cheap: built on every call from constant texts.
std::vector<ReferenceDoc> reference_docs();

// The value of `key` in a document's front matter, trimmed; empty when the text has no front
// matter or no line "key: value" (a line of another key that begins with `key` does not match).
std::string_view front_matter_field(std::string_view text, std::string_view key);

}  // namespace corvella::agent
