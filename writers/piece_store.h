// PieceStore: text a writer keeps from Add to Finish (definitions, keys),
// piece by piece. Each piece stands whole in one chunk, so that it reads
// back as one string_view; chunks hold 1 MiB, a larger piece a chunk of
// its own. Growing copies nothing: a string growing to hundreds of MB
// would hold its old and new copies at once, and a std::deque<char> hands
// a piece out only byte by byte.
#ifndef GLOSSMILL_WRITERS_PIECE_STORE_H_
#define GLOSSMILL_WRITERS_PIECE_STORE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glossmill {

class PieceStore {
 public:
  // Where a piece stands: 8 bytes, as a writer keeps one for each of
  // millions of entries.
  struct Place {
    uint32_t chunk;
    uint32_t at;
  };

  // Keeps `a` followed by `b` as one piece.
  Place Append(std::string_view a, std::string_view b = {});
  // The `size` bytes at `place`. REQUIRES: a place Append returned, and
  // a size within its piece.
  std::string_view View(Place place, size_t size) const {
    return std::string_view(chunks_[place.chunk]).substr(place.at, size);
  }
  // Frees every piece.
  void Clear() { chunks_ = std::vector<std::string>(); }

 private:
  std::vector<std::string> chunks_;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_PIECE_STORE_H_
