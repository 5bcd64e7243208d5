// Reads back a StarDict dictionary in tests: the .ifo's values, the .idx
// and .syn records and each word's data (from .dict.dz or .dict); and runs
// the programs that read StarDict (stardict-verify, sdcv) on it.
#ifndef GLOSSMILL_WRITERS_STARDICT_TEST_UTIL_H_
#define GLOSSMILL_WRITERS_STARDICT_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testing/glossary_builder.h"
#include "testing/program_runner.h"

namespace glossmill {
namespace testing {

struct StardictWord {
  std::string key;
  uint64_t offset = 0;
  uint32_t size = 0;
  std::string data;
};

struct StardictSynonym {
  std::string key;
  uint32_t word = 0;
};

struct StardictDictionary {
  std::vector<std::string> ifo_lines;
  std::map<std::string, std::string> ifo;  // key -> value
  std::vector<StardictWord> words;
  std::vector<StardictSynonym> synonyms;
  uint64_t idx_size = 0;
};

inline uint32_t BE32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  }
  return value;
}

// The whole content of a gzip file (dictzip included), its CRC and ISIZE
// checked, with nothing after its trailer.
inline std::string GunzipFile(const std::string& gzipped) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 16 + 15), Z_OK);
  std::string out;
  std::string buffer(1 << 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzipped.data()));
  stream.avail_in = static_cast<uInt>(gzipped.size());
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer.data(), buffer.size() - stream.avail_out);
  }
  EXPECT_EQ(result, Z_STREAM_END);
  EXPECT_EQ(stream.avail_in, 0u) << "bytes after the gzip trailer";
  inflateEnd(&stream);
  return out;
}

// Reads `folder`/`stem`.* as written with 32-bit offsets.
inline StardictDictionary ReadStardict(const std::string& folder,
                                       const std::string& stem) {
  StardictDictionary dict;
  const std::string base = folder + "/" + stem;
  const std::string ifo = ReadFile(base + ".ifo");
  size_t start = 0;
  for (size_t end; (end = ifo.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = ifo.substr(start, end - start);
    dict.ifo_lines.push_back(line);
    const size_t equals = line.find('=');
    if (equals != std::string::npos) {
      dict.ifo[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  EXPECT_EQ(start, ifo.size()) << ".ifo does not end with a line break";
  const std::string data = FileExists(base + ".dict.dz")
                               ? GunzipFile(ReadFile(base + ".dict.dz"))
                               : ReadFile(base + ".dict");
  const std::string idx = ReadFile(base + ".idx");
  dict.idx_size = idx.size();
  for (size_t at = 0; at < idx.size();) {
    const size_t nul = idx.find('\0', at);
    if (nul == std::string::npos || nul + 9 > idx.size()) {
      ADD_FAILURE() << ".idx record cut short at " << at;
      break;
    }
    StardictWord word;
    word.key = idx.substr(at, nul - at);
    word.offset = BE32(idx, nul + 1);
    word.size = BE32(idx, nul + 5);
    if (word.offset + word.size <= data.size()) {
      word.data = data.substr(word.offset, word.size);
    } else {
      ADD_FAILURE() << "data of " << word.key << " past the .dict";
    }
    dict.words.push_back(std::move(word));
    at = nul + 9;
  }
  if (FileExists(base + ".syn")) {
    const std::string syn = ReadFile(base + ".syn");
    for (size_t at = 0; at < syn.size();) {
      const size_t nul = syn.find('\0', at);
      if (nul == std::string::npos || nul + 5 > syn.size()) {
        ADD_FAILURE() << ".syn record cut short at " << at;
        break;
      }
      dict.synonyms.push_back({syn.substr(at, nul - at), BE32(syn, nul + 1)});
      at = nul + 5;
    }
  }
  return dict;
}

// stardict-verify's program file, "" when not installed.
inline std::string StardictVerifyPath() {
  for (const char* path : {"/usr/lib/stardict-tools/stardict-verify",
                           "/usr/bin/stardict-verify"}) {
    if (FileExists(path)) return path;
  }
  return "";
}

// Runs sdcv on the dictionaries under `data_dir`/dic only, with HOME in a
// folder of its own, looking `word` up exactly; returns its output.
inline ProgramResult SdcvLookUp(const std::string& data_dir,
                                const std::string& home,
                                const std::string& word) {
  return RunProgram(
      {"sdcv", "-n", "-x", "-e", "-0", "-1", "--data-dir", data_dir, word},
      {"HOME=" + home, "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
}

}  // namespace testing
}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_STARDICT_TEST_UTIL_H_
