/*
 * Turns a 64-bit seed into a repeatable stream of 32-bit values and maps them to integer and float
 * ranges. Every draw goes through nextU32, so the number of calls made so far decides what later
 * callers get: below may use up several values, while range(5, 5) on ints uses none.
 */
#include "platform/random.h"

namespace rv {

void Random::setSeed(uint64_t seed) {
    state_ = 0;
    inc_ = (0xda3e39cb94b95bdbULL << 1u) | 1u;
    nextU32();
    state_ += seed + 0x853c49e6748fea9bULL;
    nextU32();
    draws_ = 0;
}

uint32_t Random::nextU32() {
    ++draws_;
    uint64_t old = state_;
    state_ = old * 6364136223846793005ULL + inc_;
    uint32_t xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    uint32_t rot = static_cast<uint32_t>(old >> 59u);
    // The mask turns a rotation of 0 into a left shift of 0; a shift by 32 would be undefined.
    return (xorshifted >> rot) | (xorshifted << ((-rot) & 31u));
}

uint32_t Random::below(uint32_t bound) {
    if (bound <= 1) return 0;
    // Rejection keeps every value equally likely.
    uint32_t threshold = (0u - bound) % bound;
    for (;;) {
        // For bound 10 the threshold is 6, so 0..5 are drawn again.
        uint32_t r = nextU32();
        if (r >= threshold) return r % bound;
    }
}

int Random::range(int a, int b) {
    if (a == b) return a;
    if (a < b) {
        uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(b) - a);
        return static_cast<int>(static_cast<int64_t>(a) + below(span));
    }
    uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(a) - b);
    return static_cast<int>(static_cast<int64_t>(a) - below(span));
}

float Random::value() {
    // 24 bits so that 1.0 is reachable exactly and every step is representable.
    uint32_t r = nextU32() >> 8;
    return static_cast<float>(static_cast<double>(r) / 16777215.0);
}

float Random::range(float a, float b) {
    float t = value();
    float v = a + (b - a) * t;
    // Guard the ends against rounding past them.
    float lo = a < b ? a : b, hi = a < b ? b : a;
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace rv
