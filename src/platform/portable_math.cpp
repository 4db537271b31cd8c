/*
 * Computes sine, cosine, tangent, their inverses, exp, log and a power function from basic
 * arithmetic and bit patterns, so results do not depend on the platform's maths library. The usual
 * path settles special inputs first, shrinks the argument to a short interval, evaluates a
 * polynomial there and then undoes the shrinking. sin, cos and tan share one reduction and two
 * kernels, asin and acos go through atan2 to atan, and powForFloat combines exp and log. No state
 * is kept between calls. The arithmetic must be evaluated in the order written, because
 * reassociating it would cancel the rounding corrections.
 */
#include "platform/portable_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// Nothing from the C library's maths but sqrt, which IEEE 754 rounds correctly like + and *. The
// reductions and polynomials are the classic ones of the freely distributable fdlibm.
namespace rv::portable {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// memcpy is the defined way to view a double as an integer; a pointer cast would break the
// aliasing rules.
std::uint64_t bits(double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}
double fromBits(std::uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}
// The high 32 bits: sign, exponent and the top 20 bits of the mantissa.
std::uint32_t high(double x) { return static_cast<std::uint32_t>(bits(x) >> 32); }
// With the sign gone, these words order like the magnitudes themselves, so the functions below
// test ranges with integer compares. The low 32 bits are ignored, which makes such limits slightly
// coarse. Infinities and NaN give 0x7ff00000 or more.
std::uint32_t absHigh(double x) { return high(x) & 0x7fffffffu; }
// NaN is the one value unequal to itself. A build mode that assumes there are no NaNs would fold
// this to false.
bool isNaN(double x) { return x != x; }
double fabs(double x) { return fromBits(bits(x) & ~(std::uint64_t{1} << 63)); }
// Reads the sign bit, so -0.0 counts as negative, which x < 0 would miss. atan2 and powForFloat
// need that distinction.
bool negative(double x) { return (bits(x) >> 63) != 0; }
// 2^k for k in [-1022, 1023].
double pow2(int k) { return fromBits(static_cast<std::uint64_t>(k + 1023) << 52); }
// Nearest whole number, ties to even, for |x| < 2^51.
double roundNearest(double x) {
    // Around this value neighbouring doubles are exactly 1 apart, so the addition rounds the
    // fraction away and the subtraction restores the size: 2.5 gives 2, 3.5 gives 4. The extra
    // half of 2^52 keeps the sum in the same range for negative x.
    constexpr double shift = 6755399441055744.0;  // 1.5 * 2^52
    return (x + shift) - shift;
}

// --- sine and cosine ------------------------------------------------------------------------

// sin(x + y) for |x| <= pi/4, y the tail of the reduced argument.
double kernelSin(double x, double y) {
    constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                     S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                     S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
    double z = x * x;
    double v = z * x;
    double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    // The tail enters to first order as y * (1 - z/2), since the slope of sine is cosine. x is
    // added last so that the small terms are summed before the large one rounds them.
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

// cos(x + y) for |x| <= pi/4.
double kernelCos(double x, double y) {
    constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                     C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                     C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
    double z = x * x;
    double r = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
    double hz = 0.5 * z;
    double w = 1.0 - hz;
    // w is 1 - hz after rounding, and (1 - w) - hz recovers what that rounding lost. The tail
    // contributes -x * y, the slope of cosine being about -x here.
    return w + (((1.0 - w) - hz) + (z * r - x * y));
}

// The reduced angle is a pair because one double cannot hold enough of it when x lies near a
// multiple of pi/2 and most leading digits cancel. lo carries the bits that did not fit in hi.
struct Reduced {
    double hi, lo;  // x - n pi/2 = hi + lo, |hi| <= about pi/4
    int n;          // quadrant, modulo 4
};

// x - n pi/2 with pi/2 in three 33-bit pieces: each product with n is exact while |n| < 2^20,
// which covers every angle a game passes (|x| up to 1.6 million radians). Beyond that the result
// is still the same in every build, only no longer accurate.
Reduced reduce(double x) {
    constexpr double invPio2 = 6.36619772367581382433e-01;
    constexpr double pio2_1 = 1.57079632673412561417e+00, pio2_2 = 6.07710050630396597660e-11,
                     pio2_2t = 2.02226624879595063154e-21, pio2_3 = 2.02226624871116645580e-21,
                     pio2_3t = 8.47842766036889956997e-32;
    if (absHigh(x) <= 0x3fe921fbu) return {x, 0.0, 0};  // |x| <= pi/4
    double fn = roundNearest(x * invPio2);
    if (fabs(fn) >= 1125899906842624.0) fn = 0;  // 2^50: out of any sane range, keep it finite
    double r = x - fn * pio2_1;
    double t = r;
    double w = fn * pio2_2;
    r = t - w;
    w = fn * pio2_2t - ((t - r) - w);
    t = r;
    w = fn * pio2_3;
    r = t - w;
    // (t - r) - w is the rounding error of the subtraction just done. Together with the last piece
    // of pi/2 it forms the correction, which is then split into hi and lo.
    w = fn * pio2_3t - ((t - r) - w);
    double hi = r - w;
    double lo = (r - hi) - w;
    // fn is below 2^50 in size here, so it fits 64 bits, though it might not fit an int.
    auto n = static_cast<std::int64_t>(fn);
    // The mask also maps negative n to 0..3. For x = -2, fn is -1 and n becomes 3, hi is about
    // -0.429, and sin returns -cos(-0.429), about -0.909.
    return {hi, lo, static_cast<int>(n & 3)};
}

}  // namespace

double sin(double x) {
    if (absHigh(x) >= 0x7ff00000u) return x - x;  // NaN for NaN and infinities
    Reduced r = reduce(x);
    switch (r.n) {
        case 0: return kernelSin(r.hi, r.lo);
        case 1: return kernelCos(r.hi, r.lo);
        case 2: return -kernelSin(r.hi, r.lo);
        default: return -kernelCos(r.hi, r.lo);
    }
}

double cos(double x) {
    if (absHigh(x) >= 0x7ff00000u) return x - x;
    Reduced r = reduce(x);
    // The same quadrants as in sin, moved on by one, because cos(x) = sin(x + pi/2).
    switch (r.n) {
        case 0: return kernelCos(r.hi, r.lo);
        case 1: return -kernelSin(r.hi, r.lo);
        case 2: return -kernelCos(r.hi, r.lo);
        default: return kernelSin(r.hi, r.lo);
    }
}

// Gives exactly the values of separate sin and cos calls, at the cost of reducing x twice. Both
// pointers are written unconditionally.
void sincos(double x, double* s, double* c) {
    *s = sin(x);
    *c = cos(x);
}

double tan(double x) {
    if (absHigh(x) >= 0x7ff00000u) return x - x;
    if (absHigh(x) < 0x3e400000u) return x;  // |x| < 2^-27: tan x = x to the last bit
    Reduced r = reduce(x);
    double s = kernelSin(r.hi, r.lo), c = kernelCos(r.hi, r.lo);
    // Tangent repeats every pi, so only the parity of the quadrant matters. An odd one uses tan(r
    // + pi/2) = -cos r / sin r.
    return (r.n & 1) ? -c / s : s / c;
}

double atan(double x) {
    // High and low parts of atan(0.5), atan(1), atan(1.5) and pi/2, indexed by id below. The low
    // parts hold what the high ones lose to rounding.
    constexpr double atanhi[] = {4.63647609000806093515e-01, 7.85398163397448278999e-01,
                                 9.82793723247329054082e-01, 1.57079632679489655800e+00};
    constexpr double atanlo[] = {2.26987774529616870924e-17, 3.06161699786838301793e-17,
                                 1.39033110312309984516e-17, 6.12323399573676603587e-17};
    constexpr double aT[] = {3.33333333333329318027e-01,  -1.99999999998764832476e-01,
                             1.42857142725034663711e-01,  -1.11111104054623557880e-01,
                             9.09088713343650656196e-02,  -7.69187620504482999495e-02,
                             6.66107313738753120669e-02,  -5.83357013379057348645e-02,
                             4.97687799461593236017e-02,  -3.65315727442169155270e-02,
                             1.62858201153657823623e-02};
    std::uint32_t ix = absHigh(x);
    // The sign must be saved now, since the reduction replaces x by its absolute value and then by
    // a quotient that can have either sign.
    bool neg = negative(x);
    if (ix >= 0x44100000u) {  // |x| >= 2^66, NaN or infinite
        if (isNaN(x)) return x + x;
        return neg ? -(atanhi[3] + atanlo[3]) : atanhi[3] + atanlo[3];
    }
    int id;
    if (ix < 0x3fdc0000u) {                 // |x| < 0.4375
        if (ix < 0x3e400000u) return x;     // |x| < 2^-27
        // Marks an argument small enough for the polynomial alone, with no table entry to add and
        // the sign still in x.
        id = -1;
    } else {
        x = fabs(x);
        if (ix < 0x3ff30000u) {             // |x| < 1.1875
            if (ix < 0x3fe60000u) {         // 7/16 <= |x| < 11/16
                id = 0;
                x = (2.0 * x - 1.0) / (2.0 + x);
            } else {                        // 11/16 <= |x| < 19/16
                id = 1;
                x = (x - 1.0) / (x + 1.0);
            }
        } else if (ix < 0x40038000u) {      // |x| < 2.4375
            id = 2;
            // Each branch uses atan(x) = atan(c) + atan((x - c) / (1 + c * x)), with c = 0.5, 1 or
            // 1.5, or infinity in the last one. For x = 2 the quotient is 0.5 / 4 = 0.125, and
            // 0.98279 + 0.12435 gives 1.10715.
            x = (x - 1.5) / (1.0 + 1.5 * x);
        } else {                            // 2.4375 <= |x| < 2^66
            id = 3;
            x = -1.0 / x;
        }
    }
    double z = x * x;
    double w = z * z;
    // Even and odd coefficients are summed separately in powers of w = x^4, and the two halves are
    // joined as s1 + s2.
    double s1 = z * (aT[0] + w * (aT[2] + w * (aT[4] + w * (aT[6] + w * (aT[8] + w * aT[10])))));
    double s2 = w * (aT[1] + w * (aT[3] + w * (aT[5] + w * (aT[7] + w * aT[9]))));
    if (id < 0) return x - x * (s1 + s2);
    z = atanhi[id] - ((x * (s1 + s2) - atanlo[id]) - x);
    return neg ? -z : z;
}

double atan2(double y, double x) {
    constexpr double pi = 3.1415926535897931160e+00, piLo = 1.2246467991473531772e-16,
                     piOver2 = 1.5707963267948965580e+00, piOver4 = 7.8539816339744827900e-01;
    if (isNaN(x) || isNaN(y)) return x + y;
    // Dividing by 1 changes nothing, and atan already handles signed zeros and infinities in y.
    if (x == 1.0) return atan(y);
    // m: bit 0 the sign of y, bit 1 the sign of x.
    int m = (negative(y) ? 1 : 0) | (negative(x) ? 2 : 0);
    if (y == 0) {
        switch (m) {
            case 0:
            case 1: return y;  // atan(+-0, +anything) = +-0
            case 2: return pi;
            default: return -pi;
        }
    }
    // y is not zero from here on, so the answer is a quarter turn with the sign of y.
    if (x == 0) return negative(y) ? -piOver2 : piOver2;
    bool xInf = absHigh(x) == 0x7ff00000u && (bits(x) & 0xffffffffu) == 0;
    bool yInf = absHigh(y) == 0x7ff00000u && (bits(y) & 0xffffffffu) == 0;
    if (xInf) {
        if (yInf) {
            switch (m) {
                case 0: return piOver4;
                case 1: return -piOver4;
                case 2: return 3.0 * piOver4;
                default: return -3.0 * piOver4;
            }
        }
        switch (m) {
            case 0: return 0.0;
            case 1: return -0.0;
            case 2: return pi;
            default: return -pi;
        }
    }
    if (yInf) return negative(y) ? -piOver2 : piOver2;
    // The difference of the exponents estimates log2 |y/x| without dividing, so extreme ratios are
    // caught before the quotient can overflow.
    int k = static_cast<int>(absHigh(y) >> 20) - static_cast<int>(absHigh(x) >> 20);
    double z;
    if (k > 60) {  // |y/x| > 2^60
        z = piOver2 + 0.5 * piLo;
        // At such a steep angle the sign of x no longer matters. Clearing its bit sends the switch
        // to the first two cases, giving pi/2 with the sign of y.
        m &= 1;
    } else if (negative(x) && k < -60) {  // |y|/x < -2^-60
        z = 0.0;
    } else {
        // The quotient's sign is dropped and the quadrant comes from m alone. For (y, x) = (1,
        // -1), z is pi/4 and m is 2, so the result is pi - pi/4. piLo adds the part of pi that the
        // double constant lacks.
        z = atan(fabs(y / x));
    }
    switch (m) {
        case 0: return z;
        case 1: return -z;
        case 2: return pi - (z - piLo);
        default: return (z - piLo) - pi;
    }
}

double asin(double x) {
    if (isNaN(x)) return x + x;
    double a = fabs(x);
    if (a > 1.0) return kNaN;
    if (absHigh(x) < 0x3e400000u) return x;  // |x| < 2^-27
    // (1 - a)(1 + a) rather than 1 - a^2: exact enough near |x| = 1, where 1 - a is exact.
    return atan2(x, std::sqrt((1.0 - a) * (1.0 + a)));
}

double acos(double x) {
    if (isNaN(x)) return x + x;
    double a = fabs(x);
    if (a > 1.0) return kNaN;
    // The signed x in the second argument puts the angle in the right half: acos(-1) becomes
    // atan2(0, -1) = pi, and acos(0) becomes atan2(1, 0) = pi/2.
    return atan2(std::sqrt((1.0 - a) * (1.0 + a)), x);
}

// --- exponential and logarithm --------------------------------------------------------------

double exp(double x) {
    constexpr double oThreshold = 7.09782712893383973096e+02,
                     uThreshold = -7.45133219101941108420e+02;
    // ln2Hi ends in enough zero bits that its product with any k used here is exact. ln2Lo
    // supplies the rest of ln 2.
    constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10,
                     invLn2 = 1.44269504088896338700e+00;
    constexpr double P1 = 1.66666666666666019037e-01, P2 = -2.77777777770155933842e-03,
                     P3 = 6.61375632143793436117e-05, P4 = -1.65339022054652515390e-06,
                     P5 = 4.13813679705723846039e-08;
    if (isNaN(x)) return x + x;
    // These two limits also catch the infinities and keep k within -1075..1024, so the conversion
    // to int below cannot overflow.
    if (x > oThreshold) return kInf;
    if (x < uThreshold) return 0.0;
    std::uint32_t hx = absHigh(x);
    bool neg = negative(x);
    double hi = 0, lo = 0;
    int k = 0;
    if (hx > 0x3fd62e42u) {                  // |x| > 0.5 ln2
        if (hx < 0x3ff0a2b2u) {              // |x| < 1.5 ln2
            hi = neg ? x + ln2Hi : x - ln2Hi;
            lo = neg ? -ln2Lo : ln2Lo;
            k = neg ? -1 : 1;
        } else {
            // For x = 10, invLn2 * x is 14.43, k is 14 and the remainder is about 0.296. The
            // result is then e^0.296 * 2^14, or 1.3444 * 16384, about 22026.
            k = static_cast<int>(invLn2 * x + (neg ? -0.5 : 0.5));  // toward zero: to nearest
            double t = k;
            hi = x - t * ln2Hi;
            lo = t * ln2Lo;
        }
        x = hi - lo;
    } else if (hx < 0x3e300000u) {           // |x| < 2^-28
        return 1.0 + x;
    }
    double t = x * x;
    double c = x - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
    if (k == 0) return 1.0 - ((x * c) / (c - 2.0) - x);
    // Evaluates 1 + r + r * c / (2 - c) for the reduced r, but takes hi and lo separately so that
    // the rounding of hi - lo is made good.
    double y = 1.0 - ((lo - (x * c) / (2.0 - c)) - hi);
    if (k >= -1021) {
        // pow2(1024) would produce the bit pattern of infinity, so one doubling is done apart.
        if (k == 1024) return y * 2.0 * pow2(1023);
        return y * pow2(k);
    }
    return y * pow2(k + 1000) * pow2(-1000);  // a subnormal result, rounded once
}

double log(double x) {
    constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
    constexpr double Lg1 = 6.666666666666735130e-01, Lg2 = 3.999999999940941908e-01,
                     Lg3 = 2.857142874366239149e-01, Lg4 = 2.222219843214978396e-01,
                     Lg5 = 1.818357216161805012e-01, Lg6 = 1.531383769920937332e-01,
                     Lg7 = 1.479819860511658591e-01;
    if (isNaN(x)) return x + x;
    // Must come before the sign test, because -0.0 has its sign bit set and would otherwise give
    // NaN.
    if (x == 0) return -kInf;
    if (negative(x)) return kNaN;
    if (x == kInf) return x;
    int k = 0;
    if (high(x) < 0x00100000u) {  // subnormal: scale up by 2^54
        k -= 54;
        x *= 18014398509481984.0;
    }
    std::uint32_t hx = high(x);
    k += static_cast<int>(hx >> 20) - 1023;
    hx &= 0x000fffffu;
    // i is set when the mantissa is about sqrt(2) or more; x is then halved and k raised by one.
    // For x = 3 the mantissa 1.5 becomes 0.75 and k goes from 1 to 2, as 3 = 0.75 * 4. This keeps
    // f small on both sides of 1.
    std::uint32_t i = (hx + 0x95f64u) & 0x100000u;
    // x scaled into [sqrt(2)/2, sqrt(2)).
    x = fromBits((static_cast<std::uint64_t>(hx | (i ^ 0x3ff00000u)) << 32) |
                 (bits(x) & 0xffffffffu));
    k += static_cast<int>(i >> 20);
    double f = x - 1.0;
    double dk = k;
    if ((0x000fffffu & (2 + hx)) < 3) {  // -2^-20 <= f < 2^-20
        if (f == 0) return k == 0 ? 0.0 : dk * ln2Hi + dk * ln2Lo;
        // For so small an f the series f - f^2/2 + f^3/3 is enough, and R holds its last two terms
        // negated.
        double R = f * f * (0.5 - 0.33333333333333333 * f);
        return k == 0 ? f - R : dk * ln2Hi - ((R - dk * ln2Lo) - f);
    }
    // With this s, 1 + f = (1 + s) / (1 - s), so the logarithm is 2s + s * R, where R is a series
    // in s^2 alone. Since 2s = f - s * f, the returns below can start from the exact f.
    double s = f / (2.0 + f);
    double z = s * s;
    int ii = static_cast<int>(hx) - 0x6147a;
    double w = z * z;
    int j = 0x6b851 - static_cast<int>(hx);
    double t1 = w * (Lg2 + w * (Lg4 + w * Lg6));
    double t2 = z * (Lg1 + w * (Lg3 + w * (Lg5 + w * Lg7)));
    // The OR is negative if either operand is, so ii > 0 means hx lies between both bounds, a
    // mantissa of roughly 1.38 to 1.42. That band takes the form with f^2/2 split off.
    ii |= j;
    double R = t2 + t1;
    if (ii > 0) {
        double hfsq = 0.5 * f * f;
        if (k == 0) return f - (hfsq - s * (hfsq + R));
        return dk * ln2Hi - ((hfsq - (s * (hfsq + R) + dk * ln2Lo)) - f);
    }
    if (k == 0) return f - s * (f - R);
    return dk * ln2Hi - ((s * (f - R) - dk * ln2Lo) - f);
}

// Any error in y * log(ax) becomes a relative error of the result and grows with the size of that
// product, up to around 2^-42. That costs a double several bits but leaves far more than a float's
// 24.
double powForFloat(double x, double y) {
    // These two tests precede the NaN test on purpose: anything to the power 0 is 1, and 1 to any
    // power is 1, even when the other argument is NaN.
    if (y == 0) return 1.0;
    if (x == 1.0) return 1.0;
    if (isNaN(x) || isNaN(y)) return x + y;
    double ay = fabs(y);
    bool yInf = ay == kInf;
    // Whether y is a whole number, and an odd one (|y| >= 2^53 is always even).
    bool yWhole = yInf || ay >= 9007199254740992.0 || roundNearest(ay) == ay;
    // Half of an odd number is changed by rounding: 3 gives 1.5, then 2, and 2 * 2 is not 3.
    // Parity decides the sign for negative x.
    bool yOdd = !yInf && yWhole && ay < 9007199254740992.0 &&
                roundNearest(ay * 0.5) * 2.0 != ay;
    double ax = fabs(x);
    if (yInf) {
        if (ax == 1.0) return 1.0;
        // Infinite when the base shrinks and y is -infinity, or the base grows and y is +infinity;
        // zero in the other two pairings.
        return (ax < 1.0) == (y < 0) ? kInf : 0.0;
    }
    if (x == 0) {
        double r = y < 0 ? kInf : 0.0;
        return yOdd && negative(x) ? -r : r;
    }
    if (ax == kInf) {
        double r = y < 0 ? 0.0 : kInf;
        return yOdd && negative(x) ? -r : r;
    }
    if (negative(x) && !yWhole) return kNaN;
    // ax is finite and above zero here, so log gives a finite value, and exp turns an oversized
    // product into infinity or 0. For (-2)^3, exp(3 * 0.693) is about 8 and the odd power makes it
    // negative.
    double r = exp(y * log(ax));
    return negative(x) && yOdd ? -r : r;
}

}  // namespace rv::portable
