#pragma once
#include <cstdint>

namespace orva {
// A whole number from 0 to upperBound - 1 from the system's cryptographic random source.
std::uint32_t secureRandomBelow(std::uint32_t upperBound);
}  // namespace orva
