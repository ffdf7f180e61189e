// Seeding and drawing of the C library generator for the random effects.
#include "effects/random_seed.h"

#include <cstdlib>
#include <ctime>

namespace vellumark {

namespace {
std::optional<unsigned>& FixedSeed() {
  static std::optional<unsigned> seed;
  return seed;
}
}  // namespace

void SeedRandomForCall() {
  const std::optional<unsigned>& fixed = FixedSeed();
  std::srand(fixed ? *fixed : static_cast<unsigned>(std::time(nullptr)));
}

void FixRandomSeed(std::optional<unsigned> seed) { FixedSeed() = seed; }

// glibc's rand() spans 0..2^31-1; its low 15 bits are as uniform as the rest.
int RandomDraw() { return std::rand() & 0x7FFF; }

}  // namespace vellumark
