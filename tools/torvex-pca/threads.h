// threads.h - whether torvex-pca may start threads.
//
// std::thread, std::mutex and std::condition_variable exist where the C++ library has a thread
// layer; MinGW's win32 thread model has none, and there the work of threads is done on the calling
// thread, with the same results.
#ifndef TORVEX_TOOL_THREADS_H
#define TORVEX_TOOL_THREADS_H

#include <cstddef>  // defines __GLIBCXX__ and, with it, _GLIBCXX_HAS_GTHREADS where it applies

#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#  define TORVEX_TOOL_THREADS 0
#else
#  define TORVEX_TOOL_THREADS 1
#endif

#endif
