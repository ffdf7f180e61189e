// Named tolerances for results whose last bits legitimately drift between
// library versions: antialiased text edges, resampling, lossy codecs.
#pragma once

namespace vellumark {

// Glyph edges are antialiased and placed by the font engine: the ink box of
// the same text drawn two ways may differ by this many pixels per side.
constexpr int kTextEdgeTolerance = 1;
// Ink box sizes predicted from font metrics (em fractions) hold within this
// fraction of the em size.
constexpr double kTextMetricTolerance = 0.08;

}  // namespace vellumark
