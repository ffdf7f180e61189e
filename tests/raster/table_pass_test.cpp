// The table pass's byte kernels: the vector lookup against the plain loop.
#include "raster/table_pass.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vellumark {
namespace {

// Every length around the 64-byte steps, in place and into another buffer,
// through tables that use both halves and the top entries.
TEST(TablePass, ByteLookupGivesThePlainLoopsBytes) {
  std::mt19937 random(3);
  for (size_t count :
       {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{127}, size_t{200}, size_t{18001}}) {
    uint8_t table[256];
    for (uint8_t& t : table) t = static_cast<uint8_t>(random());
    std::vector<uint8_t> source(count);
    for (uint8_t& b : source) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> expected(count), into(count), inPlace = source;
    MapBytesWithoutVectors(source.data(), expected.data(), count, table);
    MapBytes(source.data(), into.data(), count, table);
    MapBytes(inPlace.data(), inPlace.data(), count, table);
    EXPECT_EQ(into, expected) << count;
    EXPECT_EQ(inPlace, expected) << count;
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(expected[i], table[source[i]]);
  }
}

}  // namespace
}  // namespace vellumark
