#pragma once
// Every random choice of ledgerwell-sample comes from here. Only the raw engine output is
// used (not the standard distributions, whose results differ between library
// implementations), so a seed gives the same data on every platform. For the same reason
// two draws never meet as operands or arguments of one call, whose order C++ leaves to the
// compiler: each has a statement of its own, or a link in a chain of calls.

#include <cstdint>
#include <random>

namespace lwsample {

class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_engine(seed) {}
    int between(int lo, int hi) {  // inclusive
        return lo + static_cast<int>(m_engine() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    bool chance(double p) { return static_cast<double>(m_engine() >> 11) * 0x1.0p-53 < p; }
    template <typename List>
    const auto& pick(const List& list) {
        return list[between(0, static_cast<int>(list.size()) - 1)];
    }
    std::uint64_t bits() { return m_engine(); }

private:
    std::mt19937_64 m_engine;
};

}  // namespace lwsample
