// DictzipWriter: writes a dictionary's data file as dictzip (`.dict.dz`),
// the gzip variant that dictionary programs read at random: the data are
// cut into chunks of a fixed length, each compressed on its own (raw
// deflate ended with a full flush, so each inflates without the ones
// before it), and the gzip header's extra field "RA" lists the compressed
// size of every chunk:
//
//   1F 8B 08 FLG=0C (FEXTRA|FNAME) MTIME(4) XFL=02 OS=03
//   XLEN(2) = 10 + 2 N
//   'R' 'A' SUBLEN(2) = XLEN - 4  VER(2) = 1  CHLEN(2)  CHCNT(2) = N
//   N x compressed chunk size (2)
//   original file name, NUL
//   N chunks; an empty final deflate block; CRC-32; ISIZE (all LE)
//
// A dictzip file is still one valid gzip member: gunzip reads it whole.
//
// How the writer makes it: data stream in through Write as they come and
// go, as they are, to the plain file at `plain_path`, so that only a small
// buffer is held. Finish then knows how many chunks there are. When they
// fit the header, it writes the dictzip file from the plain file: workers
// (one per core) each read a few consecutive chunks and compress each with
// a fresh zlib raw deflate stream ended by Z_FULL_FLUSH; a batch of those
// runs is written in order before the next begins, so that only a few
// chunks per worker are ever in memory. The header, which needs every
// chunk's size, is written last over the place kept for it; the plain file
// is then removed.
//
// The 16-bit XLEN limits a file to 32,762 chunks (1,910,516,030 bytes with
// the usual chunk length). When the data are longer, the plain file is the
// output: Finish leaves it in place and writes no dictzip file.
#ifndef GLOSSMILL_WRITERS_DICTZIP_H_
#define GLOSSMILL_WRITERS_DICTZIP_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace glossmill {

struct DictzipOptions {
  // Uncompressed bytes per chunk. The chunk length Debian's dictzip uses;
  // at most 0xFFFF - 64 so that even incompressible chunks fit the 16-bit
  // size field.
  uint32_t chunk_length = 58315;
  // Chunks one file may index: (0xFFFF - 10) / 2.
  uint32_t max_chunks = 32762;
  // zlib's compression level, 1 to 9. At 9 (with memLevel 9) the chunks
  // are the very bytes Debian's dictzip makes, and compressing still costs
  // little beside reading the glossary, spread over every core. At 7 the
  // real glossaries come out up to 2.5 % larger, at 6 up to 4.7 %.
  int level = 9;
  // Compressing threads; 0: one per core.
  int threads = 0;
};

class DictzipWriter {
 public:
  // Prepares to write `dz_path` (or `plain_path` when the data outgrow a
  // dictzip file); `original_name` goes into the header's FNAME field.
  // Creates the plain file at once, to hold the data until Finish; neither
  // path may exist yet. Throws EFileError when the plain file cannot be
  // created.
  DictzipWriter(std::string dz_path, std::string plain_path,
                std::string original_name, const DictzipOptions& options = {});
  // A writer not finished, or whose Finish failed, removes its plain file
  // and leaves no file at either path.
  ~DictzipWriter();
  DictzipWriter(const DictzipWriter&) = delete;
  DictzipWriter& operator=(const DictzipWriter&) = delete;

  // Appends `data` to the uncompressed stream. Throws EFileError (naming
  // the plain file) when it cannot be written.
  void Write(std::string_view data);

  // Uncompressed bytes written so far: the offset the next byte gets.
  uint64_t Size() const;

  // Writes the output: compresses the data into dz_path and removes the
  // plain file, or keeps the plain file when the data outgrew dictzip.
  // Returns the path written. Throws EFileError (naming the path) when a
  // file cannot be written, std::runtime_error when zlib fails; then
  // nothing is left at dz_path. REQUIRES: called once.
  std::string Finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_DICTZIP_H_
