#include "convert/convert.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>

#include "base/plural.h"
#include "convert/conversion_status.h"
#include "writers/writer_factory.h"

namespace glossmill {
namespace {

// Thrown from an entry or a file when a stop was asked for: unwinding
// destroys the writer unfinished, which removes its temporary outputs.
struct Stopped {};

// Calls `progress` after each further hundredth of the data, and at least
// this far apart, so that a fast conversion is not slowed by its display.
constexpr uint64_t kLeastProgressStep = uint64_t{4} << 20;

class ProgressTicker {
 public:
  // Reports `done` of `total`; a second pass over the same data (after a
  // restart) is reported only where it goes past the first.
  ProgressTicker(const ConversionProgress& progress, uint64_t total)
      : progress_(progress),
        total_(total),
        step_(std::max(total / 100, kLeastProgressStep)),
        next_(step_) {}

  void At(uint64_t done) {
    if (!progress_ || done < next_ || done >= total_) return;
    progress_(done, total_);
    next_ = done + step_;
  }
  void End() {
    if (progress_) progress_(total_, total_);
  }

 private:
  const ConversionProgress& progress_;
  const uint64_t total_;
  const uint64_t step_;
  uint64_t next_;
};

}  // namespace

OutputPlace PlaceFor(const std::string& file, const std::string& output_dir) {
  OutputPlace place;
  const size_t slash = file.rfind('/');
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  if (!output_dir.empty()) {
    place.dir = output_dir;
  } else if (slash != std::string::npos) {
    place.dir = slash == 0 ? "/" : file.substr(0, slash);
  }
  if (name.size() > 4) {
    std::string extension = name.substr(name.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (extension == ".bgl") name.resize(name.size() - 4);
  }
  place.stem = name;
  return place;
}

ConversionResult ConvertGlossary(const ConversionRequest& request,
                                 const ConversionProgress& progress,
                                 const StopRequested& stop) {
  const auto check_stop = [&] {
    if (stop && stop()) throw Stopped();
  };
  ConversionResult result;
  try {
    check_stop();
    glossary::GlossaryReader reader(request.file, request.read);
    check_stop();
    const OutputPlace place = PlaceFor(request.file, request.output_dir);
    std::unique_ptr<DictionaryWriter> writer;
    const auto begin = [&](const glossary::GlossaryInfo& info) {
      writer = MakeWriter(request.format, place);
      if (!writer) throw std::runtime_error("no format " + request.format);
      writer->Begin(info);
    };
    std::unique_ptr<ProgressTicker> ticker;
    const auto on_entry = [&](const glossary::Entry& entry) {
      check_stop();
      ticker->At(entry.offset);
      writer->Add(entry);
    };
    const auto on_resource = [&](const glossary::Resource& resource) {
      check_stop();
      writer->AddResource(resource);
    };
    bool written = false;
    if (reader.ReadsEarly()) {
      // The metadata before the first entry look like all there are: the
      // entries are written while the glossary is still decoded. Should a
      // metadata block stand after them, what was written is dropped (the
      // writer removes it) and written again, as for any other glossary.
      ticker = std::make_unique<ProgressTicker>(
          progress, static_cast<uint64_t>(
                        std::max<int64_t>(reader.ExpectedDataSize(), 1)));
      begin(reader.EarlyInfo());
      written = reader.ForEachEarly(on_entry, on_resource);
      if (!written) writer.reset();
    }
    if (!written) {
      // The whole glossary decoded and its metadata read, wherever they
      // stand: the writer begins with all of them.
      if (!reader.WaitForMetadata(stop)) throw Stopped();
      if (!ticker) {
        ticker = std::make_unique<ProgressTicker>(progress, reader.DataSize());
      }
      begin(reader.Info());
      reader.ForEach(on_entry, on_resource);
    }
    // The writer has what it needs of the entries: their data make room
    // for its last step.
    reader.ReleaseData();
    const glossary::ReadReport& report = reader.Report();
    // The last look at the stop: past it the outputs are moved into place,
    // and that is seen through (see the header).
    check_stop();
    result.entries = report.entries;
    result.alternates = report.alternates;
    result.warnings = report.warnings;
    result.status = report.Damaged() ? kExitDamaged : kExitOk;
    if (report.entries == 0) {
      // A dictionary of no words is none (StarDict's tools reject a
      // wordcount of 0). The writer is left unfinished: destroying it
      // removes what it had begun.
      result.failure = "holds no entries; nothing written";
      if (result.status == kExitOk) result.status = kExitFailure;
      return result;
    }
    result.output = writer->Finish();
    result.files = writer->AttachedFilesWritten();
    if (report.headwords_with_markup > 0) {
      // No damage: the tags are left out of the headwords, which every
      // format indexes (JSON Lines keeps them in raw_term).
      result.warnings.push_back(
          Counted(report.headwords_with_markup, "headword holds",
                  "headwords hold") +
          " HTML tags; written without them (a line break as a space)");
    }
    for (const std::string& warning : writer->Warnings()) {
      result.warnings.push_back(warning);
    }
    ticker->End();
  } catch (const Stopped&) {
    result = ConversionResult();
    result.interrupted = true;
    result.status = kExitInterrupted;
  } catch (const std::bad_alloc&) {
    result = ConversionResult();
    result.failure = "out of memory";
    result.status = kExitFailure;
  } catch (const std::exception& failure) {
    result = ConversionResult();
    result.failure = failure.what();
    result.status = kExitFailure;
  }
  return result;
}

}  // namespace glossmill
