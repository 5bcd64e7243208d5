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
// Chunks are compressed by libdeflate, which makes a finished stream;
// zlib's inflate finds where its last block starts and where it ends, so
// that the block is marked not final and the stream left open and ended at
// a byte boundary, as zlib's full flush ends it.
//
// Data stream in through Write as they come; full chunks are compressed on
// worker threads (one per core) while more data arrive, and written in
// order to an unnamed temporary file beside the output, so that only a few
// chunks are ever held. Finish writes the header, which needs every
// chunk's size, then the chunks, then the trailer.
//
// The 16-bit XLEN limits a file to 32,762 chunks (1,910,516,030 bytes with
// the usual chunk length). When the data grow past that, the writer turns
// to a plain, uncompressed file at `plain_path` instead: what was
// compressed so far is inflated into it, and the rest is written as is.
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
  // libdeflate's compression level. At 7 the files come out within some
  // 3.5 % of Debian's dictzip (zlib at 9), most within 1 % or smaller,
  // and compressing takes half to a third of dictzip's time. zlib at 6 was
  // larger (6 % on short text full of character references) and slower on
  // every real glossary; libdeflate at 6 is faster still but 7 to 10 %
  // larger on some (the limit is 5 %).
  int level = 7;
  // Compressing threads; 0: one per core.
  int threads = 0;
};

class DictzipWriter {
 public:
  // Prepares to write `dz_path` (or `plain_path` when the data outgrow a
  // dictzip file); `original_name` goes into the header's FNAME field.
  // Nothing is created at either path before Finish, except the plain file
  // once the data have outgrown dictzip. Throws EFileError when no
  // temporary file can be made in dz_path's folder.
  DictzipWriter(std::string dz_path, std::string plain_path,
                std::string original_name, const DictzipOptions& options = {});
  // Stops the workers; a writer not finished leaves no file at dz_path
  // (the plain file, if begun, stays for the caller to remove).
  ~DictzipWriter();
  DictzipWriter(const DictzipWriter&) = delete;
  DictzipWriter& operator=(const DictzipWriter&) = delete;

  // Appends `data` to the uncompressed stream. Throws EFileError (naming
  // the output path) when a file cannot be written, std::runtime_error
  // when zlib fails.
  void Write(std::string_view data);

  // Uncompressed bytes written so far: the offset the next byte gets.
  uint64_t Size() const;

  // Compresses what is left and writes the output. Returns the path
  // written: dz_path, or plain_path when the data outgrew dictzip.
  // REQUIRES: called once.
  std::string Finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_DICTZIP_H_
