#include "writers/dictzip.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/unique_fd.h"
#include "writers/scratch_file.h"

namespace glossmill {
namespace {

// A final deflate block holding nothing but its end code (fixed Huffman,
// BFINAL set): what zlib's Z_FINISH emits after a full flush. It closes the
// stream of non-final chunk blocks so that gunzip reads the file whole.
constexpr unsigned char kFinalBlock[] = {0x03, 0x00};
// Bytes of a plain file written at a time.
constexpr size_t kPlainBufferSize = 1 << 20;

void PutLE16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void PutLE32(std::string& out, uint32_t value) {
  PutLE16(out, value & 0xFFFF);
  PutLE16(out, value >> 16);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Owns a raw inflate stream.
class Inflater {
 public:
  Inflater() {
    if (inflateInit2(&stream_, -15) != Z_OK) {
      throw std::runtime_error("zlib could not start decompressing");
    }
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
};

// The empty stored block a full flush ends with, from its byte-aligned
// length on: LEN 0, NLEN 0xFFFF. Its 3 header bits, all zero, go before.
constexpr char kFlushLengths[] = {'\x00', '\x00', '\xFF', '\xFF'};

// Compresses chunks as dictzip needs them: raw deflate that leaves the
// stream open and ends at a byte boundary, as zlib's full flush does.
// libdeflate compresses a whole buffer at once into a finished stream,
// whose last block is marked final; zlib's inflate, stopping at every
// block boundary, finds where that block starts and where the data end,
// so that the mark can be cleared and the empty stored block of a full
// flush put after the data.
class ChunkCompressor {
 public:
  explicit ChunkCompressor(int level)
      : compressor_(libdeflate_alloc_compressor(std::clamp(level, 1, 12))) {
    if (compressor_ == nullptr) {
      throw std::runtime_error("libdeflate could not start compressing");
    }
  }
  ~ChunkCompressor() { libdeflate_free_compressor(compressor_); }
  ChunkCompressor(const ChunkCompressor&) = delete;
  ChunkCompressor& operator=(const ChunkCompressor&) = delete;

  // Compresses `input` from a fresh state into `output`; the bytes inflate
  // on their own and need no final block.
  void CompressChunk(const std::string& input, std::string& output) {
    output.resize(libdeflate_deflate_compress_bound(compressor_, input.size()) +
                  1 + sizeof kFlushLengths);
    const size_t size = libdeflate_deflate_compress(
        compressor_, input.data(), input.size(), output.data(), output.size());
    if (size == 0) throw std::runtime_error("libdeflate could not compress");
    uint64_t final_block = 0;
    uint64_t end = 0;
    FindFinalBlock(output.data(), size, input.size(), &final_block, &end);
    unsigned char* const bytes =
        reinterpret_cast<unsigned char*>(output.data());
    bytes[final_block / 8] &=
        static_cast<unsigned char>(~(1u << (final_block % 8)));
    output.resize((end + 7) / 8);
    const unsigned used = static_cast<unsigned>(end % 8);  // in the last byte
    if (used != 0) {
      // The bits past the data, zero, begin the stored block's header.
      bytes[end / 8] &= static_cast<unsigned char>((1u << used) - 1);
    }
    // The 3 header bits need a byte of their own when fewer are left.
    if (used == 0 || used > 5) output += '\0';
    output.append(kFlushLengths, sizeof kFlushLengths);
  }

 private:
  // Sets `final_block` to the bit at which the last block of the deflate
  // stream `data` (`size` bytes, inflating to `inflated` bytes) starts,
  // `end` to the bit after its end code.
  void FindFinalBlock(const char* data, size_t size, size_t inflated,
                      uint64_t* final_block, uint64_t* end) {
    z_stream& stream = inflater_.stream();
    if (inflateReset(&stream) != Z_OK) {
      throw std::runtime_error("zlib could not restart decompressing");
    }
    scratch_.resize(inflated + 1);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = static_cast<uInt>(size);
    *final_block = 0;  // a raw stream's first block starts at once
    for (;;) {
      stream.next_out = reinterpret_cast<Bytef*>(scratch_.data());
      stream.avail_out = static_cast<uInt>(scratch_.size());
      // Z_BLOCK returns at each block's end, before the next header is
      // read, telling the bits of the last byte taken that are not used
      // yet and whether the block that ended was the last.
      const int result = inflate(&stream, Z_BLOCK);
      if (result != Z_OK) {
        throw std::runtime_error("zlib could not reread a compressed chunk");
      }
      const uint64_t at = uint64_t{size - stream.avail_in} * 8 -
                          static_cast<unsigned>(stream.data_type & 7);
      if ((stream.data_type & 128) == 0) {
        if (stream.avail_in == 0) {
          throw std::runtime_error("a compressed chunk ends early");
        }
        continue;
      }
      if ((stream.data_type & 64) != 0) {
        *end = at;
        return;
      }
      *final_block = at;
    }
  }

  libdeflate_compressor* const compressor_;
  Inflater inflater_;
  std::string scratch_;  // inflated bytes, not kept
};

}  // namespace

class DictzipWriter::Impl {
 public:
  Impl(std::string dz_path, std::string plain_path, std::string original_name,
       const DictzipOptions& options)
      : dz_path_(std::move(dz_path)),
        plain_path_(std::move(plain_path)),
        original_name_(std::move(original_name)),
        options_(options),
        scratch_(OpenScratchFile(FolderOf(dz_path_))) {
    options_.chunk_length =
        std::clamp<uint32_t>(options_.chunk_length, 1, 0xFFFF - 64);
    options_.max_chunks = std::clamp<uint32_t>(options_.max_chunks, 1, 32762);
    int threads = options_.threads;
    if (threads <= 0) {
      threads = static_cast<int>(std::thread::hardware_concurrency());
    }
    threads = std::max(threads, 1);
    // Enough chunks in flight that every worker stays busy while the
    // oldest chunk waits to be written.
    slots_.resize(static_cast<size_t>(threads) * 3);
    for (Slot& slot : slots_) slot.input.reserve(options_.chunk_length);
    for (int i = 0; i < threads; ++i) {
      workers_.emplace_back([this] { Work(); });
    }
  }

  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  void Write(std::string_view data) {
    size_ += data.size();
    if (plain_) {
      WritePlain(data);
      return;
    }
    while (!data.empty()) {
      std::string& input = slots_[filling_].input;
      if (input.empty() && submitted_ == options_.max_chunks) {
        SwitchToPlain();
        WritePlain(data);
        return;
      }
      const size_t room = options_.chunk_length - input.size();
      const size_t take = std::min(room, data.size());
      input.append(data.data(), take);
      data.remove_prefix(take);
      if (input.size() == options_.chunk_length) SubmitFilling();
    }
  }

  uint64_t Size() const { return size_; }

  std::string Finish() {
    if (plain_) {
      FlushPlain();
      if (::close(plain_fd_.release()) != 0) {
        throw WriteFileError(plain_path_, errno);
      }
      return plain_path_;
    }
    // An empty stream still gets one (empty) chunk: readers refuse a
    // header listing none.
    if (!slots_[filling_].input.empty() || submitted_ == 0) SubmitFilling();
    while (in_flight_ > 0) EmitOldest();

    UniqueFd out(::open(dz_path_.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out) throw CreateFileError(dz_path_, errno);
    const std::string header = Header();
    if (!WriteAll(out.get(), header.data(), header.size())) {
      throw WriteFileError(dz_path_, errno);
    }
    CopyScratchTo(out.get());
    std::string trailer(reinterpret_cast<const char*>(kFinalBlock),
                        sizeof kFinalBlock);
    PutLE32(trailer, crc_);
    PutLE32(trailer, static_cast<uint32_t>(size_ & 0xFFFFFFFF));
    if (!WriteAll(out.get(), trailer.data(), trailer.size()) ||
        ::close(out.release()) != 0) {
      throw WriteFileError(dz_path_, errno);
    }
    return dz_path_;
  }

 private:
  struct Slot {
    std::string input;
    std::string output;
    uint32_t crc = 0;
    bool done = false;
    std::string error;  // why compressing failed; "" when it did not
  };

  // Compresses slots taken from the queue until stopped.
  void Work() {
    ChunkCompressor compressor(options_.level);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      Slot* slot = queue_.front();
      queue_.pop_front();
      lock.unlock();
      std::string error;
      try {
        compressor.CompressChunk(slot->input, slot->output);
        // libdeflate's CRC-32 (the same as zlib's) uses the processor's
        // carry-less multiplication where it has it.
        slot->crc = libdeflate_crc32(0, slot->input.data(), slot->input.size());
      } catch (const std::exception& failure) {
        error = failure.what();
      }
      lock.lock();
      slot->error = std::move(error);
      slot->done = true;
      chunk_done_.notify_all();
    }
  }

  // Hands the slot being filled to the workers and moves to the next one,
  // writing out the oldest chunk first when every slot is in flight.
  void SubmitFilling() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slots_[filling_].done = false;
      queue_.push_back(&slots_[filling_]);
    }
    work_ready_.notify_one();
    ++submitted_;
    ++in_flight_;
    filling_ = (filling_ + 1) % slots_.size();
    if (in_flight_ == slots_.size()) EmitOldest();
  }

  // Waits for the oldest chunk in flight and appends it to the scratch
  // file.
  void EmitOldest() {
    Slot& slot = slots_[oldest_];
    {
      std::unique_lock<std::mutex> lock(mutex_);
      chunk_done_.wait(lock, [&slot] { return slot.done; });
    }
    if (!slot.error.empty()) throw std::runtime_error(slot.error);
    if (slot.output.size() >= 0xFFFF) {
      throw std::runtime_error("a compressed chunk does not fit dictzip");
    }
    if (!WriteAll(scratch_.get(), slot.output.data(), slot.output.size())) {
      throw WriteFileError(dz_path_, errno);
    }
    chunk_sizes_.push_back(static_cast<uint16_t>(slot.output.size()));
    crc_ = static_cast<uint32_t>(
        crc32_combine(crc_, slot.crc, static_cast<z_off_t>(slot.input.size())));
    slot.input.clear();
    oldest_ = (oldest_ + 1) % slots_.size();
    --in_flight_;
  }

  std::string Header() const {
    const uint32_t count = static_cast<uint32_t>(chunk_sizes_.size());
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
    for (uint16_t size : chunk_sizes_) PutLE16(header, size);
    header += original_name_;  // FNAME
    header += '\0';
    return header;
  }

  // Appends the scratch file's chunks to `out`.
  void CopyScratchTo(int out) {
    if (::lseek(scratch_.get(), 0, SEEK_SET) != 0) {
      throw WriteFileError(dz_path_, errno);
    }
    uint64_t left = 0;
    for (uint16_t size : chunk_sizes_) left += size;
    // In the kernel where it can; by reads and writes otherwise.
    while (left > 0) {
      const ssize_t copied =
          ::copy_file_range(scratch_.get(), nullptr, out, nullptr, left, 0);
      if (copied <= 0) break;
      left -= static_cast<uint64_t>(copied);
    }
    std::string buffer(kPlainBufferSize, '\0');
    while (left > 0) {
      const ssize_t got = ::read(scratch_.get(), buffer.data(),
                                 std::min<uint64_t>(left, buffer.size()));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw WriteFileError(dz_path_, got < 0 ? errno : EIO);
      if (!WriteAll(out, buffer.data(), static_cast<size_t>(got))) {
        throw WriteFileError(dz_path_, errno);
      }
      left -= static_cast<uint64_t>(got);
    }
  }

  // The data outgrow what one dictzip file indexes: inflates the chunks
  // written so far into the plain file; later data go there as they are.
  void SwitchToPlain() {
    while (in_flight_ > 0) EmitOldest();
    plain_fd_.reset(::open(plain_path_.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!plain_fd_) throw CreateFileError(plain_path_, errno);
    plain_ = true;
    if (::lseek(scratch_.get(), 0, SEEK_SET) != 0) {
      throw WriteFileError(plain_path_, errno);
    }
    Inflater inflater;
    z_stream& stream = inflater.stream();
    std::string in(kPlainBufferSize, '\0');
    std::string out(kPlainBufferSize, '\0');
    for (;;) {
      const ssize_t got = ::read(scratch_.get(), in.data(), in.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw WriteFileError(plain_path_, errno);
      if (got == 0) break;
      stream.next_in = reinterpret_cast<Bytef*>(in.data());
      stream.avail_in = static_cast<uInt>(got);
      while (stream.avail_in > 0) {
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        const int result = inflate(&stream, Z_SYNC_FLUSH);
        if (result != Z_OK && result != Z_BUF_ERROR) {
          throw std::runtime_error("zlib could not reread compressed chunks");
        }
        const size_t produced = out.size() - stream.avail_out;
        if (!WriteAll(plain_fd_.get(), out.data(), produced)) {
          throw WriteFileError(plain_path_, errno);
        }
        if (produced == 0 && result == Z_BUF_ERROR) break;
      }
    }
    chunk_sizes_.clear();
    scratch_.reset();
  }

  void WritePlain(std::string_view data) {
    plain_buffer_.append(data.data(), data.size());
    if (plain_buffer_.size() >= kPlainBufferSize) FlushPlain();
  }

  void FlushPlain() {
    if (!WriteAll(plain_fd_.get(), plain_buffer_.data(),
                  plain_buffer_.size())) {
      throw WriteFileError(plain_path_, errno);
    }
    plain_buffer_.clear();
  }

  const std::string dz_path_;
  const std::string plain_path_;
  const std::string original_name_;
  DictzipOptions options_;
  UniqueFd scratch_;  // the compressed chunks, in order
  uint64_t size_ = 0;
  uint32_t crc_ = 0;  // CRC-32 of the chunks emitted
  std::vector<uint16_t> chunk_sizes_;
  uint32_t submitted_ = 0;  // chunks handed to the workers in total

  // The ring of chunks: `filling_` receives data; `in_flight_` slots from
  // `oldest_` on are compressing or compressed and wait to be emitted.
  std::vector<Slot> slots_;
  size_t filling_ = 0;
  size_t oldest_ = 0;
  size_t in_flight_ = 0;

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable chunk_done_;
  std::deque<Slot*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;

  bool plain_ = false;
  UniqueFd plain_fd_;
  std::string plain_buffer_;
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
