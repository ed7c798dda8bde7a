// The AVX-512 intrinsics over SIMDe, which emulates them on any processor,
// for the build of the AVX-512 kernel that only the tests hold
// (QUOP_EMULATED_AVX512).
#pragma once

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

#include <cstdint>
#include <cstring>

// SIMDe 0.7 has no masked byte store. This one stores exactly the bytes
// the mask picks, as the instruction does, so that the kernel's own store
// lines are the ones its tables run here.
inline void quop_emulated_mask_storeu_epi8(void* at, uint64_t mask, simde__m512i window) {
  unsigned char bytes[64];
  memcpy(bytes, &window, sizeof bytes);
  for (int i = 0; i < 64; ++i) {
    if ((mask >> i & 1) != 0) static_cast<unsigned char*>(at)[i] = bytes[i];
  }
}
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the intrinsic's name
#define _mm512_mask_storeu_epi8 quop_emulated_mask_storeu_epi8
