// read_ahead.h - the bytes of a source read a few blocks ahead on a thread of its own, for
// torvex-pca.
//
// Reading a large file costs two passes over its bytes: the kernel's copy into memory (read) and
// the reader's scan. A thread that reads the next block while the caller scans the current one
// overlaps the two. The thread and the caller hand kReadAheadBlocks fixed blocks between them: the
// thread fills a free one with one call of the source, the caller copies from the oldest full one
// and frees it when it has taken all of it.
//
// Only a source whose every read ends in bounded time may be read ahead, so that the thread can be
// stopped and joined whenever the caller is done, at the end or on an early fault: a regular file
// is such a source; a pipe, a FIFO, a terminal or a socket may wait indefinitely for bytes that
// never come, and is read on the calling thread instead. So is every source where the C++ library
// has no threads (MinGW's win32 thread model).
#ifndef TORVEX_TOOL_READ_AHEAD_H
#define TORVEX_TOOL_READ_AHEAD_H

#include "csv.h"
#include "threads.h"

#include <cstddef>
#include <cstdio>
#include <memory>

#if TORVEX_TOOL_THREADS
#  include <condition_variable>
#  include <mutex>
#  include <thread>
#endif

namespace torvex_tool {

// Bytes per block: one read of the source fills one. As large as the reader's own largest read, so
// that each of its reads is served from one block; small enough that the blocks stay in the cache.
constexpr std::size_t kReadAheadBlock = std::size_t{1} << 18;
// Blocks: one being read by the caller, one being filled by the thread, one spare for when the two
// do not keep pace.
constexpr std::size_t kReadAheadBlocks = 3;

class ReadAhead {
public:
    // Reads source ahead on a thread of its own, in blocks of block bytes, when ahead is true (the
    // source's reads end in bounded time) and threads exist; else read() calls source itself.
    ReadAhead(ByteSource source, bool ahead, std::size_t block = kReadAheadBlock);
    // Stops the thread after the read it is in, if any, and joins it.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // A ByteSource over the same bytes: up to size bytes into buf, 0 at the end; on a failed read
    // of the source (every byte before it delivered), 0 with *failed set.
    std::size_t read(char* buf, std::size_t size, bool* failed);
    // Whether a thread reads ahead.
    bool ahead() const noexcept;

private:
    ByteSource source_;
#if TORVEX_TOOL_THREADS
    struct Block {
        std::size_t size = 0;  // bytes read into it
        bool failed = false;   // the read failed
    };
    void fill() noexcept;  // the thread

    std::size_t block_;
    std::unique_ptr<char[]> bytes_;  // kReadAheadBlocks blocks of block_ bytes
    Block blocks_[kReadAheadBlocks];
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t filled_ = 0;  // blocks filled so far, under mutex_ (block n is n % kReadAheadBlocks)
    std::size_t taken_ = 0;   // blocks the caller has taken whole; changed under mutex_ by the caller
    bool stop_ = false;       // under mutex_
    std::size_t at_ = 0;      // the caller's place in block taken_
    bool done_ = false;       // the caller has met the end or the failure
    std::thread thread_;      // last: started when every member above is ready
#endif
};

// The bytes of f, one fread a call (with f unbuffered, one read of the file), as ReadAhead and
// RecordReader take them; on a read error, *error holds its errno (that of the thread that read).
ByteSource file_bytes(std::FILE* f, int* error);

// Whether f reads a regular file, whose reads end in bounded time (not a pipe, a FIFO, a terminal,
// a socket or a device).
bool regular_file(std::FILE* f) noexcept;

}  // namespace torvex_tool

#endif
