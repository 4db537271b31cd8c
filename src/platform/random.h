#pragma once
// The engine's shared generator: PCG32 with our own mapping to ranges, so the same seed gives the
// same run on every platform and standard library.
#include <cstdint>

#include "platform/math.h"

namespace rv {

class Random {
public:
    explicit Random(uint64_t seed = 0) { setSeed(seed); }
    void setSeed(uint64_t seed);
    uint32_t nextU32();
    // Uniform integer in [0, bound), bound > 0; 0 for bound <= 1.
    uint32_t below(uint32_t bound);
    // From a toward b, a included and b excluded: a..b-1 for a < b, a down to b+1 for a > b,
    // a for a == b.
    int range(int a, int b);
    // Uniform float in [a, b], both ends included.
    float range(float a, float b);
    // Uniform float in [0, 1], both ends included.
    float value();
    uint64_t draws() const { return draws_; }

private:
    uint64_t state_ = 0, inc_ = 0;
    uint64_t draws_ = 0;
};

}  // namespace rv
