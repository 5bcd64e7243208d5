// LookupIndex: the entries and attached files of one glossary, kept for
// looking words up before it is converted: headwords and alternates found
// by a prefix in any case, an entry shown as the StarDict writer writes it.
//
// Built once per glossary, off the window's thread (Read), then only read
// (Find, PreviewHtml, ResourceBytes), which may happen on any thread.
#ifndef GLOSSMILL_CONVERT_WINDOW_LOOKUP_INDEX_H_
#define GLOSSMILL_CONVERT_WINDOW_LOOKUP_INDEX_H_

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "glossary/glossary.h"

namespace glossmill {

class LookupIndex {
 public:
  // One word found: the headword or alternate as the glossary holds it,
  // and the entry it leads to.
  struct Match {
    QString word;
    size_t entry = 0;
    bool alternate = false;
  };

  // Thrown by Read when `stop` said so.
  struct Stopped {};

  // Reads every entry and attached file of the glossary at `path`
  // (glossary::GlossaryReader with no overrides). Throws what the reader
  // throws; a damaged glossary gives what could be read. `stop`, when not
  // empty, is asked every 1024 entries: true ends the read by Stopped.
  static LookupIndex Read(const std::string& path,
                          const std::function<bool()>& stop = nullptr);

  // Keeps a copy of `entry`, its headword and alternates looked up from
  // now on.
  void Add(const glossary::Entry& entry);
  // Keeps a copy of `resource`'s bytes under the name it is saved as
  // (SafeFileName); the first of a name is kept, as the writers do.
  void AddResource(const glossary::Resource& resource);

  // The words that begin with `prefix`, compared case-folded, in the order
  // of their folded form (ties in the glossary's order), at most `limit`.
  // An empty prefix gives the first words.
  std::vector<Match> Find(const QString& prefix, size_t limit) const;

  size_t EntryCount() const { return entries_.size(); }
  const glossary::Entry& EntryAt(size_t index) const { return entries_[index]; }

  // Entry `index`'s definition as the StarDict writer writes it
  // (HtmlDefinition, writers/html_definition.h).
  std::string PreviewHtml(size_t index) const;

  // The bytes of the attached file saved as `name`; null when none.
  const std::string* ResourceBytes(const std::string& name) const;

 private:
  struct Key {
    QString folded;
    size_t word;  // index into words_
  };
  void Sort() const;

  std::vector<glossary::Entry> entries_;
  std::vector<Match> words_;
  mutable std::vector<Key> keys_;
  mutable bool sorted_ = true;
  std::map<std::string, std::string> resources_;
};

}  // namespace glossmill

#endif  // GLOSSMILL_CONVERT_WINDOW_LOOKUP_INDEX_H_
