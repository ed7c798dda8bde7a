// The processor features that the x86 kernels ask __builtin_cpu_supports
// for, where the compiler runtime leaves them unset. Its
// __cpu_indicator_init fills in __cpu_model; Zig's runtime, which the cross
// builds for macOS and FreeBSD link, leaves it empty, and there
// (QUOP_FILL_CPU_MODEL, set by cmake/zig-cross.cmake) these take the place
// of the runtime's, in the layout that GCC's and clang's runtimes share.
#if defined(QUOP_FILL_CPU_MODEL) && defined(__x86_64__)
#include <cpuid.h>
#if defined(__APPLE__)
#include <sys/sysctl.h>

#include <cstddef>
#endif

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the runtime's names
extern "C" {
struct RuntimeCpuModel {
  unsigned int vendor;
  unsigned int type;
  unsigned int subtype;
  unsigned int features[1];
};
RuntimeCpuModel __cpu_model;
unsigned int __cpu_features2[4];  // features past the first 32: none asked for

int __cpu_indicator_init() {
  static bool filled = false;
  if (filled) return 0;
  filled = true;
  // The bits of the features the x86 kernels ask for.
  enum { ssse3 = 6, avx2 = 10, avx512f = 15, avx512vl = 20, avx512bw = 21, avx512vbmi = 26 };
  unsigned int a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return 0;
  unsigned int features = 0;
  if ((c & bit_SSSE3) != 0) features |= 1u << ssse3;
  // AVX needs the system to save the YMM registers (XCR0 bits 1 and 2).
  unsigned int xcr0 = 0;
  if ((c & bit_OSXSAVE) != 0) {
    unsigned int xcr0_high;
    // volatile: xgetbv faults where the system has not turned XSAVE on, so
    // the compiler must not run it before the test above (g++ would).
    __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  }
  const bool avx_saved = (c & bit_AVX) != 0 && (xcr0 & 0x6) == 0x6;
#if defined(__APPLE__)
  // macOS turns on a thread's opmask and ZMM registers at its first AVX-512
  // instruction, so XCR0 need not show them yet; the system says whether it
  // will.
  int avx512 = 0;
  size_t size = sizeof avx512;
  const bool avx512_saved = avx_saved &&
                            sysctlbyname("hw.optional.avx512f", &avx512, &size, nullptr, 0) == 0 &&
                            avx512 != 0;
#else
  // AVX-512 also needs the opmask and ZMM registers saved (XCR0 bits 5 to 7).
  const bool avx512_saved = avx_saved && (xcr0 & 0xe0) == 0xe0;
#endif
  if (avx_saved && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
    if ((b & bit_AVX2) != 0) features |= 1u << avx2;
    if (avx512_saved) {
      if ((b & bit_AVX512F) != 0) features |= 1u << avx512f;
      if ((b & bit_AVX512VL) != 0) features |= 1u << avx512vl;
      if ((b & bit_AVX512BW) != 0) features |= 1u << avx512bw;
      if ((c & bit_AVX512VBMI) != 0) features |= 1u << avx512vbmi;
    }
  }
  __cpu_model.features[0] = features;
  return 0;
}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#endif
