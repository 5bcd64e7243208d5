/*
 * Runs conversions, metadata reads and look-up index reads as jobs on the object's own thread
 * pool, and reports each job by signal. Two atomics govern stopping. The generation counter is
 * captured when a conversion is queued and raised by Stop. closing_ is set by Close and polled by
 * the reads, which then end without a signal. Close sets closing_ and raises the generation before
 * it waits, so the pool can drain instead of finishing long reads.
 */
#include "convert_window/conversion_jobs.h"

#include <exception>
#include <new>

#include "glossary/glossary_reader.h"

namespace glossmill {

namespace {

// Thrown from a read's callback when the jobs close.
struct Closing {};

}  // namespace

ConversionJobs::ConversionJobs(int threads, QObject* parent)
    : QObject(parent) {
  // Registering the types lets these values travel through queued connections to receivers on
  // other threads.
  qRegisterMetaType<ConversionResult>();
  qRegisterMetaType<GlossaryFacts>();
  qRegisterMetaType<std::shared_ptr<const LookupIndex>>();
  // A thread count of zero or less falls back to Qt's idealThreadCount.
  pool_.setMaxThreadCount(threads > 0 ? threads
                                      : QThread::idealThreadCount());
}

ConversionJobs::~ConversionJobs() { Close(); }

void ConversionJobs::Close() {
  closing_ = true;
  Stop();
  Wait();
}

void ConversionJobs::Convert(int id, const ConversionRequest& request) {
  // The generation is captured at queue time; any Stop after this line makes stopped() true for
  // this job.
  const int generation = generation_.load();
  ++pending_;
  pool_.start([this, id, request, generation] {
    const auto stopped = [this, generation] {
      return generation_.load() != generation;
    };
    ConversionResult result;
    // A job that begins after a Stop reports status 130 without emitting conversionStarted or
    // touching the file.
    if (stopped()) {
      result.interrupted = true;
      result.status = 130;
    } else {
      emit conversionStarted(id);
      result = ConvertGlossary(
          request,
          [this, id](uint64_t done, uint64_t total) {
            emit progress(id, done, total);
          },
          stopped);
    }
    // pending_ falls before converted is emitted, so a receiver that calls Pending already sees
    // this job as gone.
    --pending_;
    emit converted(id, result);
  });
}

void ConversionJobs::ReadFacts(int id, const std::string& path) {
  pool_.start([this, id, path] {
    GlossaryFacts facts;
    try {
      glossary::GlossaryReader reader(path, glossary::ReadOptions());
      uint64_t seen = 0;
      // The counts need the entries read; nothing is kept of them.
      reader.ForEach(
          [&](const glossary::Entry&) {
            // The closing flag is checked once every 1024 entries; throwing Closing unwinds out of
            // ForEach, and the job ends without emitting factsRead.
            if ((++seen & 1023) == 0 && closing_) throw Closing();
          },
          nullptr);
      const glossary::GlossaryInfo& info = reader.Info();
      const glossary::ReadReport& report = reader.Report();
      facts.title = info.title;
      facts.languages = LanguagesText(info);
      facts.entries = report.entries;
      if (!info.icons.empty()) facts.icon = info.icons.front();
      facts.description = DescriptionLines(info, report);
    } catch (const Closing&) {
      return;
    } catch (const std::bad_alloc&) {
      facts.failure = path + ": out of memory";
    } catch (const std::exception& failure) {
      facts.failure = failure.what();
    }
    // read is set on failure too, so receivers can tell a failed read from one not yet done.
    facts.read = true;
    emit factsRead(id, facts);
  });
}

void ConversionJobs::ReadIndex(int id, const std::string& path) {
  pool_.start([this, id, path] {
    std::shared_ptr<const LookupIndex> index;
    QString failure;
    try {
      index = std::make_shared<const LookupIndex>(
          LookupIndex::Read(path, [this] { return closing_.load(); }));
    } catch (const LookupIndex::Stopped&) {
      return;
    } catch (const std::bad_alloc&) {
      failure = QString::fromStdString(path + ": out of memory");
    } catch (const std::exception& error) {
      failure = QString::fromStdString(error.what());
    }
    // Checked again after the read, so no indexRead is emitted once Close has begun, even for a
    // finished read or a failure.
    if (closing_) return;
    emit indexRead(id, index, failure);
  });
}

// Conversions queued after this capture the new value and are not affected.
void ConversionJobs::Stop() { ++generation_; }

void ConversionJobs::Wait() { pool_.waitForDone(); }

}  // namespace glossmill
