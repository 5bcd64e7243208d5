#include "convert/convert.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <map>
#include <new>
#include <stdexcept>
#include <tuple>

#include "base/plural.h"
#include "convert/conversion_status.h"
#include "writers/writer_factory.h"

namespace glossmill {
namespace {

// Thrown from an entry or a file when a stop was asked for: unwinding
// destroys the writers unfinished, which removes their temporary outputs.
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

bool HasGlossaryName(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ending = path.substr(path.size() - 4);
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ending == ".bgl";
}

OutputPlace PlaceFor(const std::string& file, const std::string& output_dir) {
  OutputPlace place;
  const size_t slash = file.rfind('/');
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  if (!output_dir.empty()) {
    place.dir = output_dir;
  } else if (slash != std::string::npos) {
    place.dir = slash == 0 ? "/" : file.substr(0, slash);
  }
  if (name.size() > 4 && HasGlossaryName(name)) name.resize(name.size() - 4);
  place.stem = name;
  return place;
}

std::vector<size_t> EarlierSamePlaces(const std::vector<OutputPlace>& places) {
  // What tells the places apart: the folder's device and inode, or, when
  // it cannot be looked at, its path as given; then the stem.
  using Key = std::tuple<bool, dev_t, ino_t, std::string, std::string>;
  std::map<Key, size_t> first_of;
  std::vector<size_t> earlier(places.size(), kNoEarlierPlace);
  for (size_t i = 0; i < places.size(); ++i) {
    const std::string& dir = places[i].dir;
    struct stat info;
    const Key key =
        stat(dir.empty() ? "." : dir.c_str(), &info) == 0
            ? Key(true, info.st_dev, info.st_ino, "", places[i].stem)
            : Key(false, 0, 0, dir, places[i].stem);
    const auto [at, first] = first_of.emplace(key, i);
    if (!first) earlier[i] = at->second;
  }
  return earlier;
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
    // One writer a format, each handed every entry and file in turn.
    std::vector<std::unique_ptr<DictionaryWriter>> writers;
    const auto begin = [&](const glossary::GlossaryInfo& info) {
      writers.clear();
      for (const std::string& format : request.formats) {
        writers.push_back(MakeWriter(format, place));
        if (!writers.back()) throw std::runtime_error("no format " + format);
      }
      for (const auto& writer : writers) writer->Begin(info);
    };
    std::unique_ptr<ProgressTicker> ticker;
    const auto on_entry = [&](const glossary::Entry& entry) {
      check_stop();
      ticker->At(entry.offset);
      for (const auto& writer : writers) writer->Add(entry);
    };
    const auto on_resource = [&](const glossary::Resource& resource) {
      check_stop();
      for (const auto& writer : writers) writer->AddResource(resource);
    };
    bool written = false;
    if (reader.ReadsEarly()) {
      // The metadata before the first entry look like all there are: the
      // entries are written while the glossary is still decoded. Should a
      // metadata block stand after them, what was written is dropped (the
      // writers remove it) and written again, as for any other glossary.
      ticker = std::make_unique<ProgressTicker>(
          progress, static_cast<uint64_t>(
                        std::max<int64_t>(reader.ExpectedDataSize(), 1)));
      begin(reader.EarlyInfo());
      written = reader.ForEachEarly(on_entry, on_resource);
      if (!written) writers.clear();
    }
    if (!written) {
      // The whole glossary decoded and its metadata read, wherever they
      // stand: the writers begin with all of them.
      if (!reader.WaitForMetadata(stop)) throw Stopped();
      if (!ticker) {
        ticker = std::make_unique<ProgressTicker>(progress, reader.DataSize());
      }
      begin(reader.Info());
      reader.ForEach(on_entry, on_resource);
    }
    // The writers have what they need of the entries: their data make room
    // for the last step.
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
      // wordcount of 0). The writers are left unfinished: destroying them
      // removes what they had begun.
      result.failure = "holds no entries; nothing written";
      if (result.status == kExitOk) result.status = kExitFailure;
      return result;
    }
    for (const auto& writer : writers) {
      try {
        const std::string path = writer->Finish();
        result.outputs.push_back(
            {request.formats[result.outputs.size()], path,
             writer->AttachedFilesWritten()});
      } catch (const std::exception& failure) {
        // The outputs already in place stay, and are reported.
        if (result.outputs.empty()) throw;
        result.failure = failure.what();
        result.status = kExitFailure;
        return result;
      }
    }
    if (report.headwords_with_markup > 0) {
      // No damage: the tags are left out of the headwords, which every
      // format indexes (JSON Lines keeps them in raw_term).
      result.warnings.push_back(
          Counted(report.headwords_with_markup, "headword holds",
                  "headwords hold") +
          " HTML tags; written without them (a line break as a space)");
    }
    for (const auto& writer : writers) {
      for (const std::string& warning : writer->Warnings()) {
        result.warnings.push_back(warning);
      }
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
