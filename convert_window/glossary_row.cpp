#include "convert_window/glossary_row.h"

#include <string_view>

#include "base/plural.h"
#include "convert/glossary_description.h"

namespace glossmill {

namespace {

// "label: value", a value of several lines kept whole (the window wraps
// it); CRs dropped, trailing blanks and line breaks too; "-" when empty.
void AddField(std::vector<std::string>& lines, const char* label,
              std::string_view value) {
  std::string text = std::string(label) + ": ";
  for (const char c : value) {
    if (c != '\r') text += c;
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) {
    text.pop_back();
  }
  if (value.empty() || text.back() == ':') text += " -";
  lines.push_back(text);
}

int Percent(const FormatRun& run) {
  if (run.total == 0) return 0;
  return static_cast<int>(run.done * 100 / run.total);
}

}  // namespace

std::vector<std::string> DescriptionLines(const glossary::GlossaryInfo& info,
                                          const glossary::ReadReport& report) {
  std::vector<std::string> out;
  for (const DescriptionField& field : DescribeGlossary(info, report)) {
    AddField(out, field.label, field.value);
  }
  return out;
}

std::string LanguagesText(const glossary::GlossaryInfo& info) {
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

std::string OutputOf(const FormatRun& run) {
  return run.result.outputs.empty() ? std::string()
                                    : run.result.outputs.front().path;
}

std::vector<std::string> ResultLines(const FormatRun& run) {
  const ConversionResult& result = run.result;
  if (result.interrupted) return {"stopped; nothing written"};
  std::vector<std::string> lines;
  for (const ConvertedOutput& output : result.outputs) {
    lines.push_back(Counted(result.entries, "entry", "entries") + ", " +
                    Counted(result.alternates, "alternate", "alternates") +
                    ", " + Counted(output.files, "file", "files") + " -> " +
                    output.path);
  }
  if (!result.failure.empty()) lines.push_back(result.failure);
  for (const std::string& warning : result.warnings) {
    lines.push_back("warning: " + warning);
  }
  return lines;
}

std::string StateText(const GlossaryRow& row) {
  if (!row.facts.read) return "reading\u2026";
  if (!row.facts.failure.empty()) {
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
      if (run.state != FormatRun::State::kDone) continue;
      if (run.result.interrupted) {
        ++stopped;
      } else if (!run.result.failure.empty()) {
        ++failed;
      } else {
        ++converted;
        if (!run.result.warnings.empty()) ++with_warnings;
      }
    }
  }
  std::string line = std::to_string(converted) + " converted, " +
                     std::to_string(with_warnings) + " with warnings, " +
                     std::to_string(failed) + " failed";
  if (stopped != 0) line += ", " + std::to_string(stopped) + " stopped";
  return line;
}

}  // namespace glossmill
