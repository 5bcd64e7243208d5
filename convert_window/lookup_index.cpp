/*
 * Builds an in-memory prefix index over one glossary's entries and attached files. Read streams
 * entries and resources from a GlossaryReader into Add and AddResource, then sorts. Add appends
 * the entry, one Match per non-empty headword or alternate, and a Key holding the case-folded word
 * and that Match's position in words_. keys_ is sorted lazily: Find calls Sort first, so an Add
 * after a Find leaves sorted_ false until the next Find. Find binary-searches for the first key
 * not below the folded prefix and walks forward while keys still begin with it.
 */
#include "convert_window/lookup_index.h"

#include <algorithm>

#include "glossary/glossary_reader.h"
#include "writers/html_definition.h"
#include "writers/resource_folder.h"

namespace glossmill {

LookupIndex LookupIndex::Read(const std::string& path,
                              const std::function<bool()>& stop) {
  LookupIndex index;
  glossary::GlossaryReader reader(path, glossary::ReadOptions());
  reader.ForEach(
      [&](const glossary::Entry& entry) {
        // The size check is true only when 1023, 2047, 3071… entries are already kept, so `stop`
        // is asked before every 1024th entry. Throwing Stopped leaves ForEach and discards the
        // partly built index.
        if ((index.entries_.size() & 1023) == 1023 && stop && stop()) {
          throw Stopped();
        }
        index.Add(entry);
      },
                 [&](const glossary::Resource& resource) {
                   index.AddResource(resource);
                 });
  index.Sort();
  return index;
}

void LookupIndex::Add(const glossary::Entry& entry) {
  const size_t at = entries_.size();
  entries_.push_back(entry);
  auto add_word = [&](const std::string& word, bool alternate) {
    if (word.empty()) return;
    Match match;
    match.word = QString::fromStdString(word);
    match.entry = at;
    match.alternate = alternate;
    // words_.size() read before the push is the new Match's index, so the Key points at it.
    // Sorting then moves only small keys.
    keys_.push_back({match.word.toCaseFolded(), words_.size()});
    words_.push_back(std::move(match));
  };
  add_word(entry.term, false);
  for (const std::string& alternate : entry.alternates) {
    add_word(alternate, true);
  }
  // Any Add can break the order of keys_, so the next Find sorts again.
  sorted_ = false;
}

void LookupIndex::AddResource(const glossary::Resource& resource) {
  // emplace never replaces an existing key, so the first resource to reach a saved name keeps it.
  resources_.emplace(SafeFileName(resource.name), std::string(resource.bytes));
}

void LookupIndex::Sort() const {
  if (sorted_) return;
  // A stable sort keeps keys with equal folded text in the order they were added, which is the
  // glossary's order.
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const Key& a, const Key& b) { return a.folded < b.folded; });
  sorted_ = true;
}

std::vector<LookupIndex::Match> LookupIndex::Find(const QString& prefix,
                                                  size_t limit) const {
  Sort();
  const QString folded = prefix.toCaseFolded();
  // Keys sharing the folded prefix are contiguous from here. With an empty prefix this is begin(),
  // and startsWith("") is always true, so the first `limit` words come back.
  auto it = std::lower_bound(
      keys_.begin(), keys_.end(), folded,
      [](const Key& key, const QString& value) { return key.folded < value; });
  std::vector<Match> found;
  for (; it != keys_.end() && found.size() < limit &&
         it->folded.startsWith(folded);
       ++it) {
    found.push_back(words_[it->word]);
  }
  return found;
}

std::string LookupIndex::PreviewHtml(size_t index) const {
  // at() throws std::out_of_range on a bad index, where EntryAt does not check.
  return HtmlDefinition(entries_.at(index));
}

const std::string* LookupIndex::ResourceBytes(const std::string& name) const {
  const auto it = resources_.find(name);
  return it == resources_.end() ? nullptr : &it->second;
}

}  // namespace glossmill
