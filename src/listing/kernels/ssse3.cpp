// The SSSE3 kernel: a line a pass, from the windows it shares with the AVX2
// kernel (x86_line_pieces.h), which keep the position digits in a register
// for every digit count.
#include "listing/kernels/x86_line_pieces.h"

namespace quop {

#if defined(QUOP_X86_64) && !defined(QUOP_WITHOUT_SSSE3_KERNEL)

namespace {

__attribute__((target("ssse3"))) char* format_ssse3(const LineRun* runs, int count,
                                                    const unsigned char* bytes,
                                                    PositionDigits& digits) {
  return x86::format_line_runs<true>(runs, count, bytes, digits);
}

}  // namespace

extern const WholeLinesKernel QUOP_X86_ROW(ssse3) =
    kernel_row(QUOP_X86_ROW_NAME(ssse3), x86_runs_here<X86Instructions::ssse3>, format_ssse3, 1);

#else

extern const WholeLinesKernel QUOP_X86_ROW(ssse3) = kernel_row(QUOP_X86_ROW_NAME(ssse3), nullptr,
                                                               nullptr, 1);

#endif

}  // namespace quop
