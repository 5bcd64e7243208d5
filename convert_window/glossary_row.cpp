/*
 * Turns what a row knows into the text the window shows: the --info description lines, the
 * language pair, format labels, result lines for each run, the state column and the summary line.
 * Every function here works only on its arguments. StateText builds on FormatLabel, Percent and
 * ResultLines. SummaryLine counts only runs in the kDone state, and AllRunsDone checks that every
 * run is in it.
 */
#include "convert_window/glossary_row.h"

#include <cstdio>
#include <optional>
#include <string_view>

namespace glossmill {

namespace {

// Only a count of exactly 1 takes the singular: Counted(1, "entry", "entries") gives "1 entry",
// while 0 gives "0 entries".
std::string Counted(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// How the reasons of an encoding choice read in --info.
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
  // A reason not in the table is shown as its raw code.
  return reason;
}

// "label: value", a value of several lines kept whole (the window wraps
// it); CRs dropped, trailing blanks and line breaks too; "-" when empty.
void AddField(std::vector<std::string>& lines, const char* label,
              std::string_view value) {
  std::string text = std::string(label) + ": ";
  for (const char c : value) {
    if (c != '\r') text += c;
  }
  // Only the end is trimmed, so line breaks inside a value of several lines stay.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) {
    text.pop_back();
  }
  // A value made only of blanks, CRs and line breaks trims down to "label:", so it gets the same "
  // -" as an empty one. For example, "\r\n " as a title gives "title: -".
  if (value.empty() || text.back() == ':') text += " -";
  lines.push_back(text);
}

std::string Language(const std::string& name, const std::string& code) {
  // An unknown name gives "unknown" even when a code is present.
  if (name.empty()) return "unknown";
  return code.empty() ? name : name + " (" + code + ")";
}

std::string Encoding(const std::string& name, const std::string& reason) {
  // No encoding gives "", which AddField then shows as "-".
  if (name.empty()) return "";
  return name + " (" + ReasonText(reason) + ")";
}

std::string Optional(const std::optional<uint32_t>& value) {
  return value ? std::to_string(*value) : "none";
}

int Percent(const FormatRun& run) {
  // A zero total, meaning no progress known yet, gives 0 instead of a division. For example, done
  // 512 of total 2048 gives 25.
  if (run.total == 0) return 0;
  return static_cast<int>(run.done * 100 / run.total);
}

}  // namespace

std::vector<std::string> DescriptionLines(const glossary::GlossaryInfo& info,
                                          const glossary::ReadReport& report) {
  std::vector<std::string> out;
  AddField(out, "title", info.title);
  AddField(out, "author", info.author);
  AddField(out, "e-mail", info.email);
  AddField(out, "copyright", info.copyright);
  AddField(out, "description", info.description);
  AddField(out, "source language",
           Language(info.source_language, info.source_language_code));
  AddField(out, "target language",
           Language(info.target_language, info.target_language_code));
  AddField(out, "source encoding",
           Encoding(info.source_encoding, info.source_encoding_reason));
  AddField(out, "target encoding",
           Encoding(info.target_encoding, info.target_encoding_reason));
  AddField(out, "created", info.creation_time);
  AddField(out, "first updated", info.first_update_time);
  AddField(out, "last updated", info.last_update_time);
  // The flags line appears only when flags were read. A value of 1 prints as "0x00000001".
  if (info.flags) {
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%08x", *info.flags);
    AddField(out, "flags", flags);
  }
  // For example, "120 found, 118 stored; type 1: 100; type 2: 20", with one part for each entry
  // type in the report.
  std::string entries = std::to_string(report.entries) + " found, " +
                        Optional(info.stored_entry_count) + " stored";
  for (const auto& [type, count] : report.entries_by_type) {
    entries += "; type " + std::to_string(type) + ": " + std::to_string(count);
  }
  AddField(out, "entries", entries);
  AddField(out, "alternates", std::to_string(report.alternates));
  AddField(out, "attached files", std::to_string(report.resources));
  AddField(out, "icons", std::to_string(report.icons));
  // "none" only when both the extension and the data are empty.
  AddField(out, "about file",
           info.about_extension.empty() && info.about.empty()
               ? "none"
               : info.about_extension + ", " +
                     Counted(info.about.size(), "byte", "bytes"));
  std::string other;
  for (const auto& [key, bytes] : info.other) {
    if (!other.empty()) other += ", ";
    other += key;
  }
  AddField(out, "other info", other.empty() ? "none" : other);
  AddField(out, "skipped blocks", std::to_string(report.skipped_blocks));
  // crc_zero is tested first, so a stored 0 never reads as "does not match".
  AddField(out, "crc",
           report.crc_zero       ? "stored as 0 (not checked)"
           : report.crc_mismatch ? "does not match"
                                 : "matches");
  if (report.warnings.empty()) {
    AddField(out, "damage", "none");
  } else {
    // Each warning gets its own "damage" line, in report order.
    for (const std::string& warning : report.warnings) {
      AddField(out, "damage", warning);
    }
  }
  return out;
}

std::string LanguagesText(const glossary::GlossaryInfo& info) {
  // One unknown side shows as "?", for example "? → English".
  if (info.source_language.empty() && info.target_language.empty()) return "";
  auto name = [](const std::string& language) {
    return language.empty() ? std::string("?") : language;
  };
  return name(info.source_language) + " \u2192 " + name(info.target_language);
}

std::string FormatLabel(const std::string& format) {
  struct Label {
    const char* format;
    const char* label;
  };
  static constexpr Label kLabels[] = {
      {"stardict", "StarDict"},     {"dsl", "DSL"},
      {"mdict", "MDict source"},    {"tab", "tab text"},
      {"jsonl", "JSON Lines"},      {"mdx", "MDict"},
  };
  for (const Label& label : kLabels) {
    if (format == label.format) return label.label;
  }
  return format;
}

std::vector<std::string> ResultLines(const FormatRun& run) {
  const ConversionResult& result = run.result;
  // Being stopped outranks a failure. Every path here yields at least one line, which StateText
  // takes with front().
  if (result.interrupted) return {"stopped; nothing written"};
  std::vector<std::string> lines;
  if (!result.failure.empty()) {
    lines.push_back(result.failure);
  } else {
    lines.push_back(Counted(result.entries, "entry", "entries") + ", " +
                    Counted(result.alternates, "alternate", "alternates") +
                    ", " + Counted(result.files, "file", "files") + " -> " +
                    result.output);
  }
  for (const std::string& warning : result.warnings) {
    lines.push_back("warning: " + warning);
  }
  return lines;
}

std::string StateText(const GlossaryRow& row) {
  if (!row.facts.read) return "reading\u2026";
  if (!row.facts.failure.empty()) {
    // A read failure shows only while no conversion has been asked for. Once there are runs, their
    // states are shown instead.
    if (row.runs.empty()) return "cannot be read: " + row.facts.failure;
  }
  if (row.runs.empty()) return "ready";
  std::string text;
  for (const FormatRun& run : row.runs) {
    if (!text.empty()) text += "; ";
    const std::string label = FormatLabel(run.format);
    switch (run.state) {
      case FormatRun::State::kWaiting:
        text += label + ": waiting";
        break;
      case FormatRun::State::kConverting:
        text += label + ": converting " + std::to_string(Percent(run)) + "%";
        break;
      case FormatRun::State::kDone: {
        const ConversionResult& result = run.result;
        if (result.interrupted) {
          text += label + ": stopped";
        } else if (!result.failure.empty()) {
          text += label + " failed: " + result.failure;
        } else {
          // The success line is the counts and the output path, the first line of ResultLines.
          text += label + ": " + ResultLines(run).front();
          if (!result.warnings.empty()) {
            text += " (" +
                    Counted(result.warnings.size(), "warning", "warnings") +
                    ")";
          }
        }
        break;
      }
    }
  }
  return text;
}

// No rows, or rows without runs, count as all done.
bool AllRunsDone(const std::vector<GlossaryRow>& rows) {
  for (const GlossaryRow& row : rows) {
    for (const FormatRun& run : row.runs) {
      if (run.state != FormatRun::State::kDone) return false;
    }
  }
  return true;
}

std::string SummaryLine(const std::vector<GlossaryRow>& rows) {
  uint64_t converted = 0, with_warnings = 0, failed = 0, stopped = 0;
  for (const GlossaryRow& row : rows) {
    for (const FormatRun& run : row.runs) {
      // Waiting and converting runs are left out of every count.
      if (run.state != FormatRun::State::kDone) continue;
      if (run.result.interrupted) {
        ++stopped;
      } else if (!run.result.failure.empty()) {
        ++failed;
      } else {
        ++converted;
        // A run with warnings counts both as converted and as with warnings. For example, 3 clean
        // runs plus 1 with warnings give "4 converted, 1 with warnings".
        if (!run.result.warnings.empty()) ++with_warnings;
      }
    }
  }
  std::string line = std::to_string(converted) + " converted, " +
                     std::to_string(with_warnings) + " with warnings, " +
                     std::to_string(failed) + " failed";
  // The stopped count appears only when it is nonzero, for example "2 converted, 0 with warnings,
  // 0 failed, 1 stopped".
  if (stopped != 0) line += ", " + std::to_string(stopped) + " stopped";
  return line;
}

}  // namespace glossmill
