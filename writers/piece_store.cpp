/*
 * Stores appended pieces back to back in the last chunk while its reserved room lasts, else in a
 * new chunk of max(1 MiB, piece size), so a Place stays readable until Clear.
 */
#include "writers/piece_store.h"

#include <algorithm>

namespace glossmill {
namespace {

constexpr size_t kChunkSize = 1 << 20;

}  // namespace

PieceStore::Place PieceStore::Append(std::string_view a, std::string_view b) {
  const size_t size = a.size() + b.size();
  // Measured against capacity, so a chunk never reallocates and earlier views stay valid; e.g. 100
  // bytes left and a 150-byte piece starts a new chunk.
  if (chunks_.empty() ||
      chunks_.back().capacity() - chunks_.back().size() < size) {
    chunks_.emplace_back();
    chunks_.back().reserve(std::max(kChunkSize, size));
  }
  std::string& chunk = chunks_.back();
  const Place place{static_cast<uint32_t>(chunks_.size() - 1),
                    static_cast<uint32_t>(chunk.size())};
  chunk += a;
  chunk += b;
  return place;
}

}  // namespace glossmill
