// Deriche's fourth-order recursive Gaussian over blocks of lines of byte
// samples: the coefficients for a radius, the filter of a block in place
// (every vector lane doing exactly the operations of one line's filter, so
// every instruction set and block shape gives the same bytes), and the
// interleaving of rows into blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellumark {

// Coefficients of Deriche's fourth-order recursive Gaussian for one sigma.
struct DericheCoefficients {
  double p[5], m[5], d[5];  // causal and anticausal numerators, shared denominators
  // Factor of the first (last) sample standing in for the samples before
  // (after) the line, for the first four outputs: the sums over k = K+1..4 of
  // p[k] - g+ d[k] (m[k] - g- d[k]).
  double causalBorder[4], anticausalBorder[4];
};

DericheCoefficients DericheFor(int radius);

// Rows filtered together in the horizontal pass: enough independent lanes to
// fill the vector units and hide the latency of the recursion, few enough
// that a block of work lines stays in cache.
constexpr int kGaussLinesPerBlock = 8;
// Byte columns filtered together in the vertical pass (one cache line of
// each row).
constexpr int kGaussColumnBytes = 64;

// Filters, in place, the kGaussColumnBytes byte columns from byte `offset`
// of `length` rows (each byte column one line), with `y` (length *
// kGaussColumnBytes doubles) as room for the causal output.
void FilterGaussColumns(const DericheCoefficients& c, uint8_t* const* rows, size_t offset, double* y, int length);
// The same over a block of kGaussColumnBytes lines, interleaved sample by
// sample (sample i of line l at block[i * kGaussColumnBytes + l]).
void FilterGaussColumnBlock(const DericheCoefficients& c, uint8_t* block, double* y, int length);
// The same over a block of kGaussLinesPerBlock rows of `bpp` (3 or 4) byte
// pixels, as InterleaveRows lays them out (each byte channel of each row a
// line of `length` samples).
void FilterGaussRows(const DericheCoefficients& c, int bpp, uint8_t* block, double* y, int length);

// The `w` pixels of `count` (at most kGaussLinesPerBlock) rows of `bpp`
// bytes, interleaved pixel by pixel into a block of kGaussLinesPerBlock *
// bpp bytes a sample (pixel x of row r at block[x * N + r * bpp]), and back.
void InterleaveRows(uint8_t* const* rows, int count, int w, int bpp, uint8_t* block);
void DeinterleaveRows(const uint8_t* block, int count, int w, int bpp, uint8_t* const* rows);

}  // namespace vellumark
