#include "platform/random.h"

#include <sodium.h>

#include <cstdlib>

namespace orva {
std::uint32_t secureRandomBelow(std::uint32_t upperBound) {
    if (sodium_init() < 0)
        std::abort();  // no random source: nothing secret may be made without one
    return randombytes_uniform(upperBound);
}
}  // namespace orva
