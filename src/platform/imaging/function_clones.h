// Functions compiled for several instruction sets, the one for the running
// processor picked when the program loads (GCC's function multiversioning).
// The clones do the same arithmetic, so they give the same bytes. Two kinds
// of build compile such functions once, for the baseline: clang builds (the
// fuzz targets), because clang clones neither templates nor member
// functions, and AddressSanitizer builds, because the loader runs the clones'
// resolvers before the sanitizer's runtime is set up (their results then
// come out wrong).
#pragma once

#if defined(__clang__) || defined(__SANITIZE_ADDRESS__)
#define VELLUMARK_CLONES_AVX2
#define VELLUMARK_CLONES_AVX512_AVX2
#define VELLUMARK_CLONES_V4_AVX2
#else
#define VELLUMARK_CLONES_AVX2 __attribute__((target_clones("avx2", "default"), optimize("O3")))
// Floating-point work: no fused multiply-add, so every clone rounds alike.
#define VELLUMARK_CLONES_AVX512_AVX2 \
  __attribute__((target_clones("avx512f", "avx2", "default"), optimize("O3", "fp-contract=off")))
// The same for loops over bytes that need AVX-512's byte and word operations
// (x86-64-v4: AVX-512 F, BW, DQ, VL) to move bytes between lanes.
#define VELLUMARK_CLONES_V4_AVX2 \
  __attribute__((target_clones("arch=x86-64-v4", "avx2", "default"), optimize("O3", "fp-contract=off")))
#endif
