#include "writers/dictzip.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/unique_fd.h"

namespace glossmill {
namespace {

// A final deflate block holding nothing but its end code (fixed Huffman,
// BFINAL set): what zlib's Z_FINISH emits after a full flush. It closes the
// stream of non-final chunks so that gunzip reads the file whole.
constexpr char kFinalBlock[] = {'\x03', '\x00'};
// Bytes of data gathered before they are written to the plain file.
constexpr size_t kPlainBufferSize = 1 << 20;
// Chunks one worker compresses in a row; a batch holds this many for
// every worker, so that at most that many are in memory at once.
constexpr uint64_t kChunksPerWorker = 4;

void PutLE16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void PutLE32(std::string& out, uint32_t value) {
  PutLE16(out, value & 0xFFFF);
  PutLE16(out, value >> 16);
}

// Owns a raw deflate stream (no zlib or gzip wrapper: windowBits -15).
class Deflater {
 public:
  explicit Deflater(int level) {
    if (deflateInit2(&stream_, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
      throw std::runtime_error("zlib could not start compressing");
    }
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
};

// Compresses `input` with a fresh stream, ended by a full flush: the bytes
// hold no final block, end at a byte boundary (with the empty stored block
// 00 00 FF FF) and inflate without any chunk before them.
std::string CompressChunk(std::string_view input, int level) {
  Deflater deflater(level);
  z_stream& stream = deflater.stream();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  // deflateBound covers the data; the flush adds at most 6 bytes.
  std::string output(deflateBound(&stream, stream.avail_in) + 16, '\0');
  size_t used = 0;
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(output.data() + used);
    stream.avail_out = static_cast<uInt>(output.size() - used);
    const int result = deflate(&stream, Z_FULL_FLUSH);
    if (result != Z_OK && result != Z_BUF_ERROR) {
      throw std::runtime_error("zlib could not compress");
    }
    used = output.size() - stream.avail_out;
    // Room left over means zlib wrote all it had.
    if (stream.avail_out != 0) break;
    output.resize(output.size() * 2);
  }
  output.resize(used);
  return output;
}

// One chunk as it goes into the file.
struct CompressedChunk {
  std::string bytes;
  uint32_t crc = 0;     // CRC-32 of the uncompressed chunk
  uint32_t length = 0;  // uncompressed bytes
};

}  // namespace

class DictzipWriter::Impl {
 public:
  Impl(std::string dz_path, std::string plain_path, std::string original_name,
       const DictzipOptions& options)
      : dz_path_(std::move(dz_path)),
        plain_path_(std::move(plain_path)),
        original_name_(std::move(original_name)),
        options_(options) {
    options_.chunk_length =
        std::clamp<uint32_t>(options_.chunk_length, 1, 0xFFFF - 64);
    options_.max_chunks = std::clamp<uint32_t>(options_.max_chunks, 1, 32762);
    options_.level = std::clamp(options_.level, 1, 9);
    // O_EXCL: the file is this writer's own, so it may remove it.
    plain_fd_.reset(::open(plain_path_.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!plain_fd_) throw CreateFileError(plain_path_, errno);
  }

  ~Impl() {
    if (!finished_) {
      plain_fd_.reset();
      ::unlink(plain_path_.c_str());
    }
  }

  void Write(std::string_view data) {
    size_ += data.size();
    plain_buffer_.append(data.data(), data.size());
    if (plain_buffer_.size() >= kPlainBufferSize) FlushPlain();
  }

  uint64_t Size() const { return size_; }

  std::string Finish() {
    FlushPlain();
    // An empty stream still gets one (empty) chunk: readers refuse a
    // header listing none.
    const uint64_t chunk_count = std::max<uint64_t>(
        1, (size_ + options_.chunk_length - 1) / options_.chunk_length);
    if (chunk_count > options_.max_chunks) {
      // Too many chunks for the header's index: the plain file stays.
      if (::close(plain_fd_.release()) != 0) {
        throw WriteFileError(plain_path_, errno);
      }
      finished_ = true;
      return plain_path_;
    }
    UniqueFd out(::open(dz_path_.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!out) throw CreateFileError(dz_path_, errno);
    try {
      WriteDictzip(out.get(), static_cast<uint32_t>(chunk_count));
      if (::close(out.release()) != 0) throw WriteFileError(dz_path_, errno);
    } catch (...) {
      out.reset();
      ::unlink(dz_path_.c_str());
      throw;
    }
    plain_fd_.reset();
    ::unlink(plain_path_.c_str());
    finished_ = true;
    return dz_path_;
  }

 private:
  void FlushPlain() {
    if (!WriteAll(plain_fd_.get(), plain_buffer_.data(),
                  plain_buffer_.size())) {
      throw WriteFileError(plain_path_, errno);
    }
    plain_buffer_.clear();
  }

  // Writes the whole dictzip file to `out`: the header, the chunks
  // compressed from the plain file batch by batch, the final block and
  // the trailer.
  void WriteDictzip(int out, uint32_t chunk_count) {
    // The header lists every chunk's size, known once all are compressed:
    // until then a header of the same length, listing zeros, holds its
    // place.
    std::vector<uint16_t> sizes(chunk_count, 0);
    const std::string placeholder = Header(sizes);
    if (!WriteAll(out, placeholder.data(), placeholder.size())) {
      throw WriteFileError(dz_path_, errno);
    }
    int workers = options_.threads;
    if (workers <= 0) {
      workers = static_cast<int>(std::thread::hardware_concurrency());
    }
    workers = std::max(workers, 1);
    const uint64_t batch = static_cast<uint64_t>(workers) * kChunksPerWorker;
    uint32_t crc = 0;
    size_t written = 0;  // chunks in the file so far
    for (uint64_t first = 0; first < chunk_count; first += batch) {
      const uint64_t end = std::min<uint64_t>(chunk_count, first + batch);
      // Each worker compresses a run of consecutive chunks; the runs are
      // written in order once each is done. (A future's destructor waits
      // for its worker, so none outlives a failure here.)
      std::vector<std::future<std::vector<CompressedChunk>>> runs;
      for (uint64_t from = first; from < end; from += kChunksPerWorker) {
        const uint64_t to = std::min(end, from + kChunksPerWorker);
        runs.push_back(std::async(std::launch::async, [this, from, to] {
          return CompressChunks(from, to);
        }));
      }
      for (auto& run : runs) {
        for (const CompressedChunk& chunk : run.get()) {
          if (chunk.bytes.size() >= 0xFFFF) {
            throw std::runtime_error("a compressed chunk does not fit dictzip");
          }
          if (!WriteAll(out, chunk.bytes.data(), chunk.bytes.size())) {
            throw WriteFileError(dz_path_, errno);
          }
          sizes[written++] = static_cast<uint16_t>(chunk.bytes.size());
          crc = static_cast<uint32_t>(crc32_combine(
              crc, chunk.crc, static_cast<z_off_t>(chunk.length)));
        }
      }
    }
    std::string trailer(kFinalBlock, sizeof kFinalBlock);
    PutLE32(trailer, crc);
    PutLE32(trailer, static_cast<uint32_t>(size_ & 0xFFFFFFFF));  // ISIZE
    const std::string header = Header(sizes);
    if (!WriteAll(out, trailer.data(), trailer.size()) ||
        ::lseek(out, 0, SEEK_SET) != 0 ||
        !WriteAll(out, header.data(), header.size())) {
      throw WriteFileError(dz_path_, errno);
    }
  }

  // Reads chunks [from, to) from the plain file and compresses each.
  std::vector<CompressedChunk> CompressChunks(uint64_t from,
                                              uint64_t to) const {
    std::vector<CompressedChunk> chunks;
    std::string input;
    for (uint64_t i = from; i < to; ++i) {
      ReadChunk(i, input);
      CompressedChunk chunk;
      chunk.bytes = CompressChunk(input, options_.level);
      chunk.crc = static_cast<uint32_t>(
          crc32_z(0, reinterpret_cast<const Bytef*>(input.data()),
                  input.size()));
      chunk.length = static_cast<uint32_t>(input.size());
      chunks.push_back(std::move(chunk));
    }
    return chunks;
  }

  // Sets `input` to chunk `index` of the plain file.
  void ReadChunk(uint64_t index, std::string& input) const {
    const uint64_t offset = index * options_.chunk_length;
    input.resize(std::min<uint64_t>(options_.chunk_length, size_ - offset));
    size_t got = 0;
    while (got < input.size()) {
      const ssize_t n =
          ::pread(plain_fd_.get(), input.data() + got, input.size() - got,
                  static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw WriteFileError(dz_path_, n < 0 ? errno : EIO);
      got += static_cast<size_t>(n);
    }
  }

  std::string Header(const std::vector<uint16_t>& sizes) const {
    const uint32_t count = static_cast<uint32_t>(sizes.size());
    const uint32_t xlen = 10 + 2 * count;
    std::string header;
    header += "\x1F\x8B\x08\x0C";            // ID1 ID2 CM=deflate FLG
    PutLE32(header, 0);                      // MTIME: none
    header += '\x02';                        // XFL: best compression
    header += '\x03';                        // OS: Unix
    PutLE16(header, xlen);                   // XLEN
    header += "RA";                          // SI1 SI2
    PutLE16(header, xlen - 4);               // SUBLEN
    PutLE16(header, 1);                      // VER
    PutLE16(header, options_.chunk_length);  // CHLEN
    PutLE16(header, count);                  // CHCNT
    for (uint16_t size : sizes) PutLE16(header, size);
    header += original_name_;  // FNAME
    header += '\0';
    return header;
  }

  const std::string dz_path_;
  const std::string plain_path_;
  const std::string original_name_;
  DictzipOptions options_;
  UniqueFd plain_fd_;         // the data as written, read back by Finish
  std::string plain_buffer_;  // data not yet in the plain file
  uint64_t size_ = 0;
  bool finished_ = false;
};

DictzipWriter::DictzipWriter(std::string dz_path, std::string plain_path,
                             std::string original_name,
                             const DictzipOptions& options)
    : impl_(std::make_unique<Impl>(std::move(dz_path), std::move(plain_path),
                                   std::move(original_name), options)) {}

DictzipWriter::~DictzipWriter() = default;

void DictzipWriter::Write(std::string_view data) { impl_->Write(data); }

uint64_t DictzipWriter::Size() const { return impl_->Size(); }

std::string DictzipWriter::Finish() { return impl_->Finish(); }

}  // namespace glossmill
