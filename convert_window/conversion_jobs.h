// ConversionJobs: the converter window's work off its thread. Conversions
// (ConvertGlossary), metadata reads and look-up index reads run on a
// thread pool of their own, as many side by side as it has threads; each
// tells how it went by a signal, emitted on the thread that did the work
// (a receiver on another thread gets it queued, in its own thread).
//
// Owned by the window; its destructor stops the conversions and waits for
// every job to end, so nothing runs past it.
#ifndef GLOSSMILL_CONVERT_WINDOW_CONVERSION_JOBS_H_
#define GLOSSMILL_CONVERT_WINDOW_CONVERSION_JOBS_H_

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <string>

#include "convert/convert.h"
#include "convert_window/glossary_row.h"
#include "convert_window/lookup_index.h"

namespace glossmill {

class ConversionJobs : public QObject {
  Q_OBJECT

 public:
  // `threads` workers; 0 for as many as the machine has cores.
  explicit ConversionJobs(int threads = 0, QObject* parent = nullptr);
  ~ConversionJobs() override;

  // Queues the conversion `request`; `id` names it in the signals. A
  // conversion queued before a Stop and not yet begun then ends at once,
  // stopped, without reading anything.
  void Convert(int id, const ConversionRequest& request);
  // Queues the metadata read of the glossary at `path` (factsRead).
  void ReadFacts(int id, const std::string& path);
  // Queues the reading of the entries of `path` for looking up (indexRead).
  void ReadIndex(int id, const std::string& path);

  // Asks every conversion queued or running to stop: each ends at its next
  // entry, removing what it had written (ConvertGlossary's stop), and
  // reports `interrupted`. Later Convert calls are not affected.
  void Stop();
  // Waits until every job queued has ended.
  void Wait();
  // Stops the conversions, ends the reads at their next entries without
  // their signals, and waits for every job to end: for a window that goes.
  // Later reads end at once.
  void Close();
  // Conversions queued or running.
  int Pending() const { return pending_.load(); }
  // How many times Stop was called.
  int Generation() const { return generation_.load(); }

 signals:
  void conversionStarted(int id);
  void progress(int id, quint64 done, quint64 total);
  void converted(int id, const glossmill::ConversionResult& result);
  void factsRead(int id, const glossmill::GlossaryFacts& facts);
  void indexRead(int id, std::shared_ptr<const glossmill::LookupIndex> index,
                 const QString& failure);

 private:
  QThreadPool pool_;
  // Stop increases it; a conversion stops when it differs from the one it
  // was queued in.
  std::atomic<int> generation_{0};
  // Set by Close: the reads end at their next entry too.
  std::atomic<bool> closing_{false};
  std::atomic<int> pending_{0};
};

}  // namespace glossmill

Q_DECLARE_METATYPE(glossmill::ConversionResult)
Q_DECLARE_METATYPE(glossmill::GlossaryFacts)
Q_DECLARE_METATYPE(std::shared_ptr<const glossmill::LookupIndex>)

#endif  // GLOSSMILL_CONVERT_WINDOW_CONVERSION_JOBS_H_
