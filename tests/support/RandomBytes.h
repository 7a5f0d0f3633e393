#pragma once

#include <cstddef>
#include <string>

// size bytes of a Mersenne twister (std::mt19937) seeded with seed, the low byte of each number: every byte value,
// no compression to speak of, and the same bytes again for the same seed.
std::string RandomBytes(std::size_t size, unsigned seed);
