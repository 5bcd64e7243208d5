// The three standard descriptors, made safe to rely on.
#ifndef GLOSSMILL_BASE_STANDARD_STREAMS_H_
#define GLOSSMILL_BASE_STANDARD_STREAMS_H_

namespace glossmill {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (read
// only for 0, write only for 1 and 2). A program started with one of them
// closed would otherwise give that number to the first file it opens, and
// what it writes to standard output or error would land in that file. Call
// it first thing in main, before any file is opened. Returns false when a
// closed descriptor could not be filled (no /dev/null to be had).
bool EnsureStandardDescriptors();

}  // namespace glossmill

#endif  // GLOSSMILL_BASE_STANDARD_STREAMS_H_
