// What a front end shows of a glossary before it is converted: its
// metadata and counts as labelled values, in the order they are shown
// (`glossmill-cli --info`, the converter window's details). Each front end
// lays the fields out itself.
#ifndef GLOSSMILL_CONVERT_GLOSSARY_DESCRIPTION_H_
#define GLOSSMILL_CONVERT_GLOSSARY_DESCRIPTION_H_

#include <string>
#include <vector>

#include "glossary/glossary.h"

namespace glossmill {

struct DescriptionField {
  const char* label;  // "title", "source encoding", ...
  std::string value;  // as the glossary has it, lines and all; "" for none
};

// The fields of a glossary read whole (`report` after the entries were
// read): title, author, e-mail, copyright, description, languages,
// encodings and why they were chosen, dates, flags (when set), entries
// found and stored by block type, alternates, attached files, icons, the
// about file, other info codes, skipped blocks, the CRC, and one "damage"
// field a warning ("none" for none).
std::vector<DescriptionField> DescribeGlossary(
    const glossary::GlossaryInfo& info, const glossary::ReadReport& report);

// How an encoding choice's reason reads ("the glossary's charset code").
std::string ReasonText(const std::string& reason);

}  // namespace glossmill

#endif  // GLOSSMILL_CONVERT_GLOSSARY_DESCRIPTION_H_
