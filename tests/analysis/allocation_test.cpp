// A call allocates nothing: operator new and malloc fail the test while a call runs.
#include "data/analysis_cases.h"
#include "data/test_util.h"

#include <atomic>
#include <cstdlib>
#include <new>

extern "C" {
// The glibc allocator entry points, declared so the replacements below can reach the real
// allocator without calling themselves.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
}

namespace {
// g_forbidden opens the window in which allocations are counted, and g_attempts counts them; both
// are atomic so that an allocation on any thread is counted.
std::atomic<bool> g_forbidden{false};
std::atomic<int> g_attempts{0};

// Counts the request even when the real allocator returned null, then passes the result through
// unchanged.
void* guarded(void* p) {
    if (g_forbidden.load()) ++g_attempts;
    return p;
}
}  // namespace

extern "C" {
void* malloc(std::size_t n) { return guarded(__libc_malloc(n)); }
void* calloc(std::size_t n, std::size_t s) { return guarded(__libc_calloc(n, s)); }
void* realloc(void* p, std::size_t n) { return guarded(__libc_realloc(p, n)); }
// Releasing memory is never counted, so freeing inside a call does not fail the test.
void free(void* p) { __libc_free(p); }
}

void* operator new(std::size_t n) {
    if (g_forbidden.load()) ++g_attempts;
    // A zero-byte request asks for one byte so new returns a distinct pointer; null throws
    // bad_alloc as the throwing form must.
    void* p = __libc_malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }

using namespace torvex_test;

namespace {

TEST(Allocation, NoneDuringACall) {
    for (const char* name : {"ten by hundred", "six by fifty", "worked example", "one variable", "too many variables"}) {
        SCOPED_TRACE(name);
        HostCall h(analysis_case(name));
        torvex_test::StdoutCapture cap;
        cap.start();
        // HostCall and the capture are built before the window opens, so their own allocations are
        // not counted.
        g_attempts = 0;
        g_forbidden = true;
        h.run();
        g_forbidden = false;
        cap.stop();
        EXPECT_EQ(g_attempts.load(), 0);
    }
}

TEST(Allocation, TheGuardSeesAnAllocation) {
    g_attempts = 0;
    g_forbidden = true;
    // Through volatile pointers neither allocation can be optimised away: one malloc and one new,
    // each counted once, give exactly 2.
    void* volatile p = std::malloc(16);
    int* volatile q = new int(3);
    g_forbidden = false;
    std::free(p);
    delete q;
    EXPECT_EQ(g_attempts.load(), 2);
}

}  // namespace
