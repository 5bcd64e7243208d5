// The fuzz target's seed corpus, made by the project's glossary builder at
// build or test time rather than kept as binary files.
#ifndef GLOSSMILL_FUZZ_SEED_CORPUS_H_
#define GLOSSMILL_FUZZ_SEED_CORPUS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace glossmill {
namespace fuzz {

// One fuzz input: the option byte and a BGL file (see fuzz_run.h).
struct Seed {
  std::string name;  // a file name, unique within the corpus
  std::string bytes;
};

// Seeds as a corpus is made: each a name, the option byte a target reads
// first, and the file behind it.
class SeedList {
 public:
  void Add(std::string name, uint8_t options, std::string file) {
    seeds_.push_back(
        {std::move(name),
         std::string(1, static_cast<char>(options)) + std::move(file)});
  }
  std::vector<Seed> Take() { return std::move(seeds_); }

 private:
  std::vector<Seed> seeds_;
};

// Valid glossaries with each block kind and both code versions, attached
// files, fields cut short of every kind, gzip header flag variants and
// damaged members, with the option byte varied. Most members are stored
// (deflate level 0), so that mutations reach the block stream directly;
// a few are compressed, so that they reach the inflate path too. Each
// input is at most a few KB, which keeps what it can inflate to small.
std::vector<Seed> MakeSeeds();

// What every fuzz target does first: when an argument is
// --make-seeds=DIR, makes DIR, writes the seeds `make` gives into it, one
// file each, and exits (status 1 when that fails); returns otherwise.
void MakeSeedsWhenAsked(int argc, char** argv, std::vector<Seed> (*make)());

}  // namespace fuzz
}  // namespace glossmill

#endif  // GLOSSMILL_FUZZ_SEED_CORPUS_H_
