// The shared generator: a fixed stream per seed (pinned, so a change of algorithm shows), and the
// integer and float range forms the game's draws are written against.
#include "platform/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>

#include "fixture.h"

namespace rv {
namespace {

TEST(RandomStream, IsPinnedPerSeed) {
    // Replays and recorded runs depend on these exact values.
    Random a(1);
    const uint32_t first[] = {2152574232u, 1400840743u, 900158851u, 224746037u, 3811657971u};
    for (uint32_t want : first) EXPECT_EQ(a.nextU32(), want);

    Random b(12345);
    const int ints[] = {3, 6, 5, 0, 9, 0, 3, 5};
    for (int want : ints) EXPECT_EQ(b.range(0, 10), want);

    Random c(12345);
    const float floats[] = {-0.861874819f, -0.737887979f, 0.97339654f, 0.652892351f};
    for (float want : floats) EXPECT_FLOAT_EQ(c.range(-1.0f, 1.0f), want);
}

TEST(RandomStream, SameSeedSameStreamAndReseedingRestarts) {
    Random a(77), b(77), other(78);
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        uint32_t x = a.nextU32();
        EXPECT_EQ(x, b.nextU32());
        differs = differs || x != other.nextU32();
    }
    EXPECT_TRUE(differs);
    a.setSeed(77);
    Random fresh(77);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(a.nextU32(), fresh.nextU32());
    EXPECT_EQ(a.draws(), 10u);

    // The engine's generator is seeded from its configuration.
    test::World w(77);
    Random same(77);
    EXPECT_EQ(w.engine.random().nextU32(), same.nextU32());
}

TEST(RandomRange, IntegerFormsIncludeTheFirstBoundAndExcludeTheSecond) {
    struct Case {
        int a, b;
        int lo, hi;  // every value from lo to hi, and nothing else
    };
    const Case cases[] = {
        {0, 5, 0, 4},         {5, 0, 1, 5},  // reversed: a down to b + 1
        {-40, -80, -79, -40},                // the left hill's offset
        {-3, 2, -3, 1},       {2, -3, -2, 2}, {7, 7, 7, 7}, {0, 1, 0, 0}, {1, 0, 1, 1},
    };
    for (const auto& c : cases) {
        std::set<int> want;
        for (int v = c.lo; v <= c.hi; ++v) want.insert(v);
        Random r(3);
        std::set<int> seen;
        for (int i = 0; i < 4000; ++i) {
            int v = r.range(c.a, c.b);
            ASSERT_TRUE(want.count(v)) << v << " from (" << c.a << ", " << c.b << ")";
            seen.insert(v);
        }
        EXPECT_EQ(seen, want) << "(" << c.a << ", " << c.b << ")";
    }
}

TEST(RandomRange, ExtremeIntegerBoundsDoNotOverflow) {
    Random r(9);
    for (int i = 0; i < 1000; ++i) {
        int up = r.range(INT_MIN, INT_MAX);
        EXPECT_LT(up, INT_MAX);
        int down = r.range(INT_MAX, INT_MIN);
        EXPECT_GT(down, INT_MIN);
    }
    EXPECT_EQ(r.range(INT_MAX, INT_MAX), INT_MAX);
}

TEST(RandomRange, IntegerDrawsAreEvenlySpread) {
    Random r(5);
    std::map<int, int> counts;
    const int n = 60000;
    for (int i = 0; i < n; ++i) ++counts[r.range(0, 6)];
    for (auto& [v, k] : counts) EXPECT_NEAR(k, n / 6, 400) << v;
}

TEST(RandomRange, FloatFormIncludesBothEndsInEitherOrder) {
    Random r(11);
    float lo = 1, hi = 0;
    for (int i = 0; i < 20000; ++i) {
        float v = r.range(2.0f, 5.0f);
        ASSERT_GE(v, 2.0f);
        ASSERT_LE(v, 5.0f);
        float back = r.range(5.0f, 2.0f);
        ASSERT_GE(back, 2.0f);
        ASSERT_LE(back, 5.0f);
        float u = r.value();
        lo = std::min(lo, u);
        hi = std::max(hi, u);
    }
    EXPECT_LT(lo, 0.001f);
    EXPECT_GT(hi, 0.999f);
    EXPECT_EQ(r.range(3.0f, 3.0f), 3.0f);
}

}  // namespace
}  // namespace rv
