/*
 * Turns a glossary's parsed metadata and its read report into labelled text fields, in the order a
 * front end shows them. Small helpers word the languages, the encodings with the reason each was
 * chosen, and optional counts. DescribeGlossary appends the fields one at a time, so the order of
 * the vector is the display order. The flags field is present only when flags are set, and the
 * "damage" label repeats once for each warning.
 */
#include "convert/glossary_description.h"

#include <cstdio>
#include <optional>

#include "base/plural.h"

namespace glossmill {
namespace {

// An empty name gives "unknown" even when a code is set; "English" with code "en" gives "English
// (en)", and with no code just "English".
std::string Language(const std::string& name, const std::string& code) {
  if (name.empty()) return "unknown";
  return code.empty() ? name : name + " (" + code + ")";
}

// An empty name gives "", which the header's field rule reads as none; otherwise the reason's
// wording follows, e.g. "UTF-8" with reason "charset" gives "UTF-8 (the glossary's charset code)".
std::string Encoding(const std::string& name, const std::string& reason) {
  if (name.empty()) return "";
  return name + " (" + ReasonText(reason) + ")";
}

std::string Optional(const std::optional<uint32_t>& value) {
  return value ? std::to_string(*value) : "none";
}

}  // namespace

// A linear search over a small fixed table; a reason not in the table comes back unchanged, so an
// unlisted reason still shows as its raw key.
std::string ReasonText(const std::string& reason) {
  struct Wording {
    const char* reason;
    const char* text;
  };
  static constexpr Wording kWordings[] = {
      {"override", "given on the command line"},
      {"utf8-flag", "the glossary's UTF-8 flag"},
      {"charset", "the glossary's charset code"},
      {"language", "the code page of the glossary's language"},
      {"default", "the default"},
  };
  for (const Wording& wording : kWordings) {
    if (reason == wording.reason) return wording.text;
  }
  return reason;
}

std::vector<DescriptionField> DescribeGlossary(
    const glossary::GlossaryInfo& info, const glossary::ReadReport& report) {
  std::vector<DescriptionField> out = {
      {"title", info.title},
      {"author", info.author},
      {"e-mail", info.email},
      {"copyright", info.copyright},
      {"description", info.description},
      {"source language",
       Language(info.source_language, info.source_language_code)},
      {"target language",
       Language(info.target_language, info.target_language_code)},
      {"source encoding",
       Encoding(info.source_encoding, info.source_encoding_reason)},
      {"target encoding",
       Encoding(info.target_encoding, info.target_encoding_reason)},
      {"created", info.creation_time},
      {"first updated", info.first_update_time},
      {"last updated", info.last_update_time},
  };
  // The format pads to at least eight hex digits, so flags 5 read "0x00000005".
  if (info.flags) {
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%08x", *info.flags);
    out.push_back({"flags", flags});
  }
  // Reads e.g. "1200 found, 1198 stored; type 1: 1000; type 2: 200", with "none" for the stored
  // count when the glossary carries none.
  std::string entries = std::to_string(report.entries) + " found, " +
                        Optional(info.stored_entry_count) + " stored";
  for (const auto& [type, count] : report.entries_by_type) {
    entries += "; type " + std::to_string(type) + ": " + std::to_string(count);
  }
  out.push_back({"entries", entries});
  out.push_back({"alternates", std::to_string(report.alternates)});
  out.push_back({"attached files", std::to_string(report.resources)});
  out.push_back({"icons", std::to_string(report.icons)});
  // "none" only when both the extension and the bytes are empty; otherwise the extension, then the
  // byte count as Counted words it.
  out.push_back({"about file",
                 info.about_extension.empty() && info.about.empty()
                     ? "none"
                     : info.about_extension + ", " +
                           Counted(info.about.size(), "byte", "bytes")});
  std::string other;
  // Only the keys of the other info are listed, comma-separated; their bytes are not shown.
  for (const auto& [key, bytes] : info.other) {
    if (!other.empty()) other += ", ";
    other += key;
  }
  out.push_back({"other info", other.empty() ? "none" : other});
  out.push_back({"skipped blocks", std::to_string(report.skipped_blocks)});
  // A CRC stored as zero is reported as such even if the mismatch flag is also set.
  out.push_back({"crc", report.crc_zero       ? "stored as 0 (not checked)"
                        : report.crc_mismatch ? "does not match"
                                              : "matches"});
  if (report.warnings.empty()) {
    out.push_back({"damage", "none"});
  } else {
    // Each warning becomes its own "damage" field, so a front end must not key the fields by
    // label.
    for (const std::string& warning : report.warnings) {
      out.push_back({"damage", warning});
    }
  }
  return out;
}

}  // namespace glossmill
