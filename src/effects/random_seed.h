// Seeding and drawing of the C library generator used by the random effects
// (noise, shift, splash), with a seam that lets tests fix the seed.
#pragma once

#include <optional>

namespace vellumark {

// Seeds rand() for one call of a random effect: with the current time in
// seconds, or with the seed fixed by FixRandomSeed.
void SeedRandomForCall();

// Makes every later SeedRandomForCall use `seed` (tests); std::nullopt goes
// back to seeding from the time.
void FixRandomSeed(std::optional<unsigned> seed);

// One draw of rand() reduced to 0..32767, the range the effects' formulas
// are written for (the noise sum of four draws in particular).
int RandomDraw();

}  // namespace vellumark
