// The builds of the SSSE3 and AVX2 kernels. The benchmark builds them again
// under rows of their own (bench/CMakeLists.txt), to tell their stores from
// their arithmetic: QUOP_STORES_SUNK computes every window and drops it,
// QUOP_STORES_ALONE stores blanks in its place and computes nothing else.
// quop holds the kernels as they are, their windows stored.
#pragma once

// Each build's row and its name, and the namespace that keeps its pieces
// apart, so that the linker cannot take one build's inline functions for
// another's.
#if defined(QUOP_STORES_SUNK)
#define QUOP_X86_ROW(kernel) kernel##_kernel_stores_sunk
#define QUOP_X86_ROW_NAME(kernel) #kernel "-stores-sunk"
#define QUOP_X86_BUILD stores_sunk
#elif defined(QUOP_STORES_ALONE)
#define QUOP_X86_ROW(kernel) kernel##_kernel_stores_alone
#define QUOP_X86_ROW_NAME(kernel) #kernel "-stores-alone"
#define QUOP_X86_BUILD stores_alone
#else
#define QUOP_X86_ROW(kernel) kernel##_kernel
#define QUOP_X86_ROW_NAME(kernel) #kernel
#define QUOP_X86_BUILD stores_kept
#endif

// A window's store in each build: `store(at, window)` stores it, `blanks`
// is a window of blanks, computed only where the build stores those.
#if defined(QUOP_STORES_SUNK)
#define QUOP_X86_STORE(store, at, window, blanks) \
  do {                                            \
    static_cast<void>(at);                        \
    asm volatile("" : : "x"(window));             \
  } while (false)
#elif defined(QUOP_STORES_ALONE)
#define QUOP_X86_STORE(store, at, window, blanks) \
  do {                                            \
    static_cast<void>(window);                    \
    store(at, blanks);                            \
  } while (false)
#else
#define QUOP_X86_STORE(store, at, window, blanks) store(at, window)
#endif
