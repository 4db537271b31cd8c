// Our own transcendental functions (the same in every build): accurate against references in
// long double, right on every special value the C standard names, close to the C library's own,
// and really the ones every caller gets, Debian's shared Bullet included.
#include "platform/portable_math.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace rv {
namespace {

namespace pm = portable;
constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Distance in representable floats (0 for equal, 1 for neighbours); signed zeros are equal.
std::int64_t ulps(float a, float b) {
    // A float's bits are sign and magnitude, so read as integers the negatives run backwards.
    // Negating the magnitude of a negative puts the values on one rising line: both zeros map to
    // 0, the smallest positive subnormal to 1 and its negative to -1, so those two are 2 apart.
    // NaN bits get a key like any other, so callers must sort out NaN themselves.
    auto key = [](float f) {
        std::int32_t i;
        std::memcpy(&i, &f, sizeof i);
        return i < 0 ? -static_cast<std::int64_t>(i & 0x7fffffff) : static_cast<std::int64_t>(i);
    };
    // The keys are widened to 64 bits because their difference may not fit in 32: between -2000
    // and 2000 it is already 2314469376.
    return std::llabs(key(a) - key(b));
}
std::int64_t ulps(double a, double b) {
    auto key = [](double d) {
        std::int64_t i;
        std::memcpy(&i, &d, sizeof i);
        // Masking off the sign before negating matters for -0.0, whose bits are the smallest
        // 64-bit integer: negating that would overflow, while the masked value is simply 0.
        return i < 0 ? -(i & 0x7fffffffffffffff) : i;
    };
    return std::llabs(key(a) - key(b));
}

// Floats from lo to hi, n of them spread evenly over their bit patterns (so small magnitudes get
// as many as large ones).
std::vector<float> floatsBetween(float lo, float hi, int n) {
    std::vector<float> out;
    auto toKey = [](float f) {
        std::int32_t i;
        std::memcpy(&i, &f, sizeof i);
        return i < 0 ? -static_cast<std::int64_t>(i & 0x7fffffff) : static_cast<std::int64_t>(i);
    };
    // The inverse of toKey: a negative key gives back its magnitude with the sign bit set. Key 0
    // comes back as +0, so -0 is not among the inputs generated here; the special value test
    // covers it.
    auto fromKey = [](std::int64_t k) {
        std::int32_t i = k < 0 ? static_cast<std::int32_t>(-k) | INT32_MIN : static_cast<std::int32_t>(k);
        float f;
        std::memcpy(&f, &i, sizeof f);
        return f;
    };
    std::int64_t a = toKey(lo), b = toKey(hi);
    // Both ends come out exactly, since i = 0 gives a and i = n - 1 gives b. n must be at least 2,
    // or this integer division is by zero. Multiplying before dividing keeps the spacing even, and
    // the product fits: about 2.3e9 keys times 1e6 steps is 2.3e15.
    for (int i = 0; i < n; ++i) out.push_back(fromKey(a + (b - a) * i / (n - 1)));
    return out;
}

// One row of the float test. ours computes in double and rounds once to float, as a float caller
// would see it; reference gets the same float widened exactly, so any difference comes from the
// function and not from the input. lo and hi are both tested.
struct FloatCase {
    const char* name;
    std::function<float(float)> ours;
    std::function<long double(long double)> reference;
    float lo, hi;
};

// Rounded from a reference with 11 more bits, ours is the correctly rounded float on all but a
// handful of a million inputs, and never more than one float away.
TEST(PortableMath, FloatFunctionsAreCorrectlyRoundedAlmostEverywhere) {
    // The ranges keep results within float. exp(88) is about 1.7e38, below the float limit of
    // 3.4e38, and exp(-103) is about 1.9e-45, which still rounds to the smallest subnormal. log
    // starts at 1e-40, a subnormal input. The pow(0.9, y) reference takes 0.9f and not 0.9L,
    // because the two are different numbers and ours is given the float.
    const FloatCase cases[] = {
        {"sin", [](float x) { return float(pm::sin(x)); }, [](long double x) { return sinl(x); }, -2000, 2000},
        {"cos", [](float x) { return float(pm::cos(x)); }, [](long double x) { return cosl(x); }, -2000, 2000},
        {"tan", [](float x) { return float(pm::tan(x)); }, [](long double x) { return tanl(x); }, -100, 100},
        {"asin", [](float x) { return float(pm::asin(x)); }, [](long double x) { return asinl(x); }, -1, 1},
        {"acos", [](float x) { return float(pm::acos(x)); }, [](long double x) { return acosl(x); }, -1, 1},
        {"atan", [](float x) { return float(pm::atan(x)); }, [](long double x) { return atanl(x); }, -1e6f, 1e6f},
        {"exp", [](float x) { return float(pm::exp(x)); }, [](long double x) { return expl(x); }, -103, 88},
        {"log", [](float x) { return float(pm::log(x)); }, [](long double x) { return logl(x); }, 1e-40f, 3e38f},
        {"pow(x, 2.5)", [](float x) { return float(pm::powForFloat(x, 2.5)); },
         [](long double x) { return powl(x, 2.5L); }, 0, 1e15f},
        {"pow(0.9, y)", [](float y) { return float(pm::powForFloat(0.9f, y)); },
         [](long double y) { return powl(0.9f, y); }, -800, 800},
    };
    for (const FloatCase& c : cases) {
        int off = 0, n = 0;
        std::int64_t worst = 0;
        for (float x : floatsBetween(c.lo, c.hi, 1'000'000)) {
            float want = static_cast<float>(c.reference(x));
            float got = c.ours(x);
            ++n;
            // NaN on one side alone is a failure of its own. It has to be caught before ulps,
            // which would turn the NaN's bits into a meaningless distance and spoil worst for the
            // whole function.
            if (std::isnan(want) != std::isnan(got)) {
                ADD_FAILURE() << c.name << "(" << x << "): " << got << ", want " << want;
                continue;
            }
            // Both are NaN here, which counts as agreement; the input stays in n.
            if (std::isnan(want)) continue;
            std::int64_t d = ulps(got, want);
            if (d) ++off;
            if (d > worst) worst = d;
        }
        EXPECT_LE(worst, 1) << c.name;
        // With a million inputs the integer division allows 10 misrounded results. The bound on
        // worst above is separate: one result two floats away fails even when off is small.
        EXPECT_LE(off, n / 100000) << c.name << ": " << off << " of " << n << " not correctly rounded";
    }
}

// The grid runs from -500 to 499 steps on each axis, so y reaches about -18.55 and x about -20.95,
// and all four quadrants are crossed. Index 500 gives exactly +0, which brings in both axes and
// the origin. Negative zeros do not occur here; they are in the special value table.
TEST(PortableMath, TwoArgumentArcTangentCoversEveryDirection) {
    int off = 0, n = 0;
    for (int i = 0; i < 1000; ++i)
        for (int j = 0; j < 1000; ++j) {
            float y = static_cast<float>((i - 500) * 0.0371), x = static_cast<float>((j - 500) * 0.0419);
            float want = static_cast<float>(atan2l(y, x));
            float got = static_cast<float>(pm::atan2(y, x));
            ++n;
            EXPECT_LE(ulps(got, want), 1) << "atan2(" << y << ", " << x << ")";
            if (got != want) ++off;
        }
    EXPECT_LE(off, n / 100000);
}

// The double functions stay within a unit or so in the last place of a long double reference:
// one for the polynomial ones, a little more where a quotient (tan) or a square root and atan2
// (asin, acos) come in.
TEST(PortableMath, DoubleFunctionsAreWithinAFewUlps) {
    // The pm functions are put into ours by bare name, which compiles only while each has a single
    // overload; a float overload of pm::sin would make the name ambiguous here. maxUlps is the
    // limit for that one function, in steps between neighbouring doubles.
    struct Case {
        const char* name;
        std::function<double(double)> ours;
        std::function<long double(long double)> reference;
        double lo, hi;
        std::int64_t maxUlps;
    };
    const Case cases[] = {
        {"sin", pm::sin, [](long double x) { return sinl(x); }, -1e5, 1e5, 1},
        {"cos", pm::cos, [](long double x) { return cosl(x); }, -1e5, 1e5, 1},
        {"tan", pm::tan, [](long double x) { return tanl(x); }, -10, 10, 3},
        {"atan", pm::atan, [](long double x) { return atanl(x); }, -50, 50, 1},
        {"asin", pm::asin, [](long double x) { return asinl(x); }, -1, 1, 2},
        {"acos", pm::acos, [](long double x) { return acosl(x); }, -1, 1, 2},
        {"exp", pm::exp, [](long double x) { return expl(x); }, -700, 700, 1},
        {"log", pm::log, [](long double x) { return logl(x); }, 1e-300, 1e300, 1},
    };
    for (const Case& c : cases) {
        std::int64_t worst = 0;
        const int n = 300'000;
        for (int i = 0; i < n; ++i) {
            // A geometric spread for log, linear for the rest.
            double t = double(i) / (n - 1);
            double x = c.lo > 0 ? c.lo * std::pow(c.hi / c.lo, t) : c.lo + (c.hi - c.lo) * t;
            double want = static_cast<double>(c.reference(x));
            std::int64_t d = ulps(c.ours(x), want);
            if (d > worst) worst = d;
        }
        EXPECT_LE(worst, c.maxUlps) << c.name;
    }
}

bool same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

TEST(PortableMath, SpecialValuesFollowTheCStandard) {
    // The literal is the double nearest to pi, and halving a double is exact, so half is the
    // correctly rounded pi / 2 as well.
    const double pi = 3.14159265358979311600, half = pi / 2;
    struct Case {
        const char* what;
        double got, want;
    };
    // The exp rows sit just around the edges of double: the largest finite result is near
    // exp(709.78), so 710 overflows, and results below half the smallest subnormal, from about
    // -745.13 down, become 0. That is why -745 still gives a subnormal and -746 does not. For pow,
    // a negative base needs an integer exponent: 1.0 / 3 is not one, so the result is NaN, while
    // 1e300 is an even integer, as is every double of that size.
    const Case cases[] = {
        {"sin(+0)", pm::sin(0.0), 0.0},
        {"sin(-0)", pm::sin(-0.0), -0.0},
        {"sin(inf)", pm::sin(kInf), kNaN},
        {"cos(-inf)", pm::cos(-kInf), kNaN},
        {"cos(nan)", pm::cos(kNaN), kNaN},
        {"tan(-0)", pm::tan(-0.0), -0.0},
        {"asin(-0)", pm::asin(-0.0), -0.0},
        {"asin(1)", pm::asin(1.0), half},
        {"asin(1.5)", pm::asin(1.5), kNaN},
        {"acos(1)", pm::acos(1.0), 0.0},
        {"acos(-1)", pm::acos(-1.0), pi},
        {"acos(-1.01)", pm::acos(-1.01), kNaN},
        {"atan(inf)", pm::atan(kInf), half},
        {"atan(-inf)", pm::atan(-kInf), -half},
        {"atan2(+0, +0)", pm::atan2(0.0, 0.0), 0.0},
        {"atan2(-0, +0)", pm::atan2(-0.0, 0.0), -0.0},
        {"atan2(+0, -0)", pm::atan2(0.0, -0.0), pi},
        {"atan2(-0, -1)", pm::atan2(-0.0, -1.0), -pi},
        {"atan2(1, 0)", pm::atan2(1.0, 0.0), half},
        {"atan2(-1, -0)", pm::atan2(-1.0, -0.0), -half},
        {"atan2(inf, inf)", pm::atan2(kInf, kInf), pi / 4},
        {"atan2(-inf, -inf)", pm::atan2(-kInf, -kInf), -3 * pi / 4},
        {"atan2(1, -inf)", pm::atan2(1.0, -kInf), pi},
        {"atan2(-1, inf)", pm::atan2(-1.0, kInf), -0.0},
        {"atan2(nan, 1)", pm::atan2(kNaN, 1.0), kNaN},
        {"exp(-inf)", pm::exp(-kInf), 0.0},
        {"exp(inf)", pm::exp(kInf), kInf},
        {"exp(710)", pm::exp(710.0), kInf},
        {"exp(-746)", pm::exp(-746.0), 0.0},
        {"exp(0)", pm::exp(0.0), 1.0},
        {"exp(-745) is the smallest subnormal", pm::exp(-745.0), 4.9406564584124654e-324},
        {"log(1)", pm::log(1.0), 0.0},
        {"log(+0)", pm::log(0.0), -kInf},
        {"log(-0)", pm::log(-0.0), -kInf},
        {"log(-1)", pm::log(-1.0), kNaN},
        {"log(inf)", pm::log(kInf), kInf},
        {"log(smallest subnormal)", pm::log(4.9406564584124654e-324), -744.44007192138122},
        {"pow(nan, 0)", pm::powForFloat(kNaN, 0.0), 1.0},
        {"pow(1, nan)", pm::powForFloat(1.0, kNaN), 1.0},
        {"pow(2, nan)", pm::powForFloat(2.0, kNaN), kNaN},
        {"pow(-0, -3)", pm::powForFloat(-0.0, -3.0), -kInf},
        {"pow(-0, -2)", pm::powForFloat(-0.0, -2.0), kInf},
        {"pow(-0, 3)", pm::powForFloat(-0.0, 3.0), -0.0},
        {"pow(-0, 0.5)", pm::powForFloat(-0.0, 0.5), 0.0},
        {"pow(-1, inf)", pm::powForFloat(-1.0, kInf), 1.0},
        {"pow(0.5, -inf)", pm::powForFloat(0.5, -kInf), kInf},
        {"pow(2, -inf)", pm::powForFloat(2.0, -kInf), 0.0},
        {"pow(0.5, inf)", pm::powForFloat(0.5, kInf), 0.0},
        {"pow(-inf, -3)", pm::powForFloat(-kInf, -3.0), -0.0},
        {"pow(-inf, 3)", pm::powForFloat(-kInf, 3.0), -kInf},
        {"pow(-inf, 2)", pm::powForFloat(-kInf, 2.0), kInf},
        {"pow(inf, -1)", pm::powForFloat(kInf, -1.0), 0.0},
        {"pow(-8, 1/3)", pm::powForFloat(-8.0, 1.0 / 3), kNaN},
        {"pow(-2, 3)", pm::powForFloat(-2.0, 3.0), -8.0},
        {"pow(-2, 1e300) (even)", pm::powForFloat(-2.0, 1e300), kInf},
        {"pow(10, 2)", pm::powForFloat(10.0, 2.0), 100.0},
    };
    // The one-ulp clause leaves out infinite and zero wants on purpose. The largest finite double
    // is one step from infinity, so exp(710) could otherwise stop short and pass; and ulps sees
    // both zeros as equal, so sin(-0) could lose its sign. The looser float comparison is chosen
    // by the label, so a new pow row must have a label that starts with "pow".
    for (const Case& c : cases) {
        // pow is exact enough for floats only: compare as floats where the value is finite.
        bool ok = same(c.got, c.want) ||
                  (std::isfinite(c.want) && c.want != 0 && ulps(c.got, c.want) <= 1) ||
                  (std::string(c.what).starts_with("pow") && std::isfinite(c.want) &&
                   static_cast<float>(c.got) == static_cast<float>(c.want));
        EXPECT_TRUE(ok) << c.what << " = " << c.got << ", want " << c.want;
    }
}

// The names every caller uses are ours. In this executable as in rovantis, Debian's shared Bullet
// libraries resolve sinf, sincosf, atan2f, ... to the executable's definitions first.
TEST(PortableMath, TheCLibraryNamesAreOurs) {
    // volatile keeps the compiler from working out the calls at compile time with its own maths,
    // which would test nothing that is linked in.
    volatile float x = 0.7f;
    float s = 0, c = 0;
    sincosf(x, &s, &c);
    // Exact equality is right here, with no tolerance: if the name leads to our function, both
    // sides run the same double code and round once to float.
    EXPECT_EQ(std::sin(float(x)), float(pm::sin(x)));
    EXPECT_EQ(s, float(pm::sin(x)));
    EXPECT_EQ(c, float(pm::cos(x)));
    EXPECT_EQ(std::atan2(float(x), 0.3f), float(pm::atan2(x, 0.3f)));
    EXPECT_EQ(std::pow(float(x), 1.7f), float(pm::powForFloat(x, 1.7f)));
    EXPECT_EQ(std::sin(double(x)), pm::sin(x));
    // dlsym with RTLD_DEFAULT searches in the order a shared library's own references follow,
    // executable first, but it finds the executable's functions only if they are exported to the
    // dynamic symbol table. Equal addresses show that both lookups end at one function; the value
    // checks above show whose it is. A name added to this list needs its own line below, or ours
    // stays null and the check fails.
    for (const char* name : {"sinf", "cosf", "sincosf", "asinf", "acosf", "atan2f", "powf"}) {
        void* global = dlsym(RTLD_DEFAULT, name);
        void* ours = nullptr;
        if (std::string(name) == "sinf") ours = reinterpret_cast<void*>(static_cast<float (*)(float)>(&::sinf));
        if (std::string(name) == "cosf") ours = reinterpret_cast<void*>(static_cast<float (*)(float)>(&::cosf));
        if (std::string(name) == "sincosf") ours = reinterpret_cast<void*>(&::sincosf);
        if (std::string(name) == "asinf") ours = reinterpret_cast<void*>(static_cast<float (*)(float)>(&::asinf));
        if (std::string(name) == "acosf") ours = reinterpret_cast<void*>(static_cast<float (*)(float)>(&::acosf));
        if (std::string(name) == "atan2f") ours = reinterpret_cast<void*>(static_cast<float (*)(float, float)>(&::atan2f));
        if (std::string(name) == "powf") ours = reinterpret_cast<void*>(static_cast<float (*)(float, float)>(&::powf));
        EXPECT_EQ(global, ours) << name << " is not the executable's own";
    }
}

#if defined(__GLIBC__)
// Against the C library's own (glibc's, looked up in libm itself): never more than one float
// apart, so nothing that relied on glibc's values moves by more than rounding.
TEST(PortableMath, AgreesWithTheCLibraryToOneFloat) {
    void* libm = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
    // Stopping here matters: in glibc a null handle means RTLD_DEFAULT, so the lookups below would
    // find the executable's functions and compare ours with themselves.
    ASSERT_NE(libm, nullptr) << dlerror();
    for (const char* name : {"sinf", "cosf", "tanf", "asinf", "acosf", "atanf", "expf", "logf"}) {
        // Looking the name up through the libm handle bypasses the executable's definitions, which
        // a plain call to sinf would reach.
        auto theirs = reinterpret_cast<float (*)(float)>(dlsym(libm, name));
        ASSERT_NE(theirs, nullptr) << name;
        std::function<double(double)> mine;
        std::string n = name;
        if (n == "sinf") mine = pm::sin;
        else if (n == "cosf") mine = pm::cos;
        else if (n == "tanf") mine = pm::tan;
        else if (n == "asinf") mine = pm::asin;
        else if (n == "acosf") mine = pm::acos;
        else if (n == "atanf") mine = pm::atan;
        else if (n == "expf") mine = pm::exp;
        else mine = pm::log;
        int differ = 0;
        // asinf and acosf get their domain of -1 to 1, logf positive values, and the others -80 to
        // 80, where expf stays finite (exp(80) is about 5.5e34).
        for (float x : floatsBetween(n == "logf" ? 1e-30f : (n[0] == 'a' && n != "atanf") ? -1 : -80,
                                     n == "logf" ? 1e30f : (n[0] == 'a' && n != "atanf") ? 1 : 80,
                                     200'000)) {
            float a = static_cast<float>(mine(x)), b = theirs(x);
            // If just one side is NaN, the check below fails, since NaN bits lie millions of steps
            // from any ordinary result.
            if (std::isnan(a) && std::isnan(b)) continue;
            EXPECT_LE(ulps(a, b), 1) << name << "(" << x << ")";
            if (a != b) ++differ;
        }
        // The count goes into the test report for information and does not decide whether the test
        // passes.
        RecordProperty(std::string(name) + "_differs", differ);
    }
    dlclose(libm);
}
#endif

}  // namespace
}  // namespace rv
