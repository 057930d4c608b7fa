/*
 * Supplies the bytes of a source to a reader, either straight from the source or through a thread
 * that fills a ring of kReadAheadBlocks blocks ahead of the reader. The constructor starts fill()
 * only when read-ahead is asked for and a thread can be made. read() then copies from the oldest
 * filled block and, once that block is used up, raises taken_ under the mutex, which lets fill()
 * reuse its slot. The destructor sets stop_ and joins the thread. Without a thread, read() calls
 * the source itself; file_bytes and regular_file build and vet such sources over a FILE.
 */
#include "read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#if defined(_WIN32)
#  include <io.h>
#endif

namespace torvex_tool {

ByteSource file_bytes(std::FILE* f, int* error) {
    // A zero count with the stream's error flag clear is the end of the file. A short nonzero
    // count is passed on as it is, and the next call then reports the end or the error.
    return [f, error](char* buf, std::size_t size, bool* failed) {
        const std::size_t got = std::fread(buf, 1, size, f);
        if (got == 0 && std::ferror(f)) {
            *error = errno;
            *failed = true;
        }
        return got;
    };
}

bool regular_file(std::FILE* f) noexcept {
#if defined(_WIN32)
    struct _stat64 st;
    return _fstat64(_fileno(f), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat st;
    return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

#if TORVEX_TOOL_THREADS

ReadAhead::ReadAhead(ByteSource source, bool ahead, std::size_t block) : source_(std::move(source)), block_(block) {
    if (!ahead || block == 0) return;
    // The buffer must exist before the thread starts, because fill() writes into it at once.
    bytes_.reset(new char[kReadAheadBlocks * block]);
    try {
        thread_ = std::thread(&ReadAhead::fill, this);
    } catch (const std::system_error&) {  // no thread to be had: read on the calling thread
        // thread_ stays unjoinable here, so ahead() is false and read() falls back to calling the
        // source on the caller's thread.
        bytes_.reset();
    }
}

ReadAhead::~ReadAhead() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool ReadAhead::ahead() const noexcept { return thread_.joinable(); }

// Block n waits until the caller has taken block n - kReadAheadBlocks, which it overwrites. The last
// block filled holds the end (no bytes) or the failure.
void ReadAhead::fill() noexcept {
    for (std::size_t n = 0;; ++n) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // With three blocks, block 3 reuses slot 0 and so waits until taken_ >= 1, the point
            // at which the caller has finished block 0.
            changed_.wait(lock, [&] { return stop_ || n - taken_ < kReadAheadBlocks; });
            if (stop_) return;
        }
        const std::size_t b = n % kReadAheadBlocks;
        bool failed = false;
        std::size_t got = 0;
        try {
            got = source_(&bytes_[b * block_], block_, &failed);
        } catch (...) {  // a source that throws has failed
            failed = true;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A failed block records no bytes, so read() treats it exactly like the end, with the
            // flag set.
            blocks_[b].size = failed ? 0 : got;
            blocks_[b].failed = failed;
            ++filled_;
        }
        changed_.notify_all();
        // The thread ends after the end or a failure. It stays joinable, so the destructor still
        // joins it.
        if (failed || got == 0) return;
    }
}

std::size_t ReadAhead::read(char* buf, std::size_t size, bool* failed) {
    // No thread: the source is read directly, and its own end and failure reporting apply.
    if (!thread_.joinable()) return source_(buf, size, failed);
    if (done_ || size == 0) return 0;
    const std::size_t b = taken_ % kReadAheadBlocks;  // taken_ changes on this thread alone
    if (at_ == 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The caller waits only at the start of a block; a nonzero at_ means block taken_ has
        // already been filled.
        changed_.wait(lock, [&] { return filled_ > taken_; });
    }
    const Block& block = blocks_[b];
    // done_ keeps later calls at 0 rather than waiting for a block that fill(), having returned,
    // will never fill.
    if (block.failed || block.size == 0) {
        done_ = true;
        *failed = block.failed;
        return 0;
    }
    const std::size_t n = std::min(size, block.size - at_);
    std::memcpy(buf, &bytes_[b * block_ + at_], n);
    at_ += n;
    // Only a block taken whole frees its slot, so a small size spreads one block over several
    // calls.
    if (at_ == block.size) {
        at_ = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++taken_;
        }
        changed_.notify_all();
    }
    return n;
}

#else  // no threads: the source is read on the calling thread

ReadAhead::ReadAhead(ByteSource source, bool, std::size_t) : source_(std::move(source)) {}
ReadAhead::~ReadAhead() = default;
bool ReadAhead::ahead() const noexcept { return false; }
std::size_t ReadAhead::read(char* buf, std::size_t size, bool* failed) { return source_(buf, size, failed); }

#endif

}  // namespace torvex_tool
