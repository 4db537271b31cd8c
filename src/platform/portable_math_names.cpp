// The C library's names for the functions of portable_math.h. Defined in the executable, they
// take the place of the C library's own for every caller: our code (std::sin and friends, and
// the sincos calls the compiler makes of a sin and cos of one angle), Bullet's inline maths, and
// Debian's shared Bullet libraries, whose calls the dynamic linker binds to the executable's
// definitions first. In the browser build everything is linked statically and the same
// definitions win over musl's.
//
// This file includes no C library header on purpose: glibc declares these names noexcept and
// musl does not, and a definition must match the declaration it follows.
#include "platform/portable_math.h"

#if defined(__EMSCRIPTEN__)
#define RV_LIBC_NOEXCEPT
#else
#define RV_LIBC_NOEXCEPT noexcept
#endif

namespace pm = rv::portable;

extern "C" {

double sin(double x) RV_LIBC_NOEXCEPT { return pm::sin(x); }
double cos(double x) RV_LIBC_NOEXCEPT { return pm::cos(x); }
void sincos(double x, double* s, double* c) RV_LIBC_NOEXCEPT { pm::sincos(x, s, c); }
double tan(double x) RV_LIBC_NOEXCEPT { return pm::tan(x); }
double asin(double x) RV_LIBC_NOEXCEPT { return pm::asin(x); }
double acos(double x) RV_LIBC_NOEXCEPT { return pm::acos(x); }
double atan(double x) RV_LIBC_NOEXCEPT { return pm::atan(x); }
double atan2(double y, double x) RV_LIBC_NOEXCEPT { return pm::atan2(y, x); }
double exp(double x) RV_LIBC_NOEXCEPT { return pm::exp(x); }
double log(double x) RV_LIBC_NOEXCEPT { return pm::log(x); }

float sinf(float x) RV_LIBC_NOEXCEPT { return static_cast<float>(pm::sin(x)); }
float cosf(float x) RV_LIBC_NOEXCEPT { return static_cast<float>(pm::cos(x)); }
void sincosf(float x, float* s, float* c) RV_LIBC_NOEXCEPT {
    double sd, cd;
    pm::sincos(x, &sd, &cd);
    *s = static_cast<float>(sd);
    *c = static_cast<float>(cd);
}
float tanf(float x) RV_LIBC_NOEXCEPT { return static_cast<float>(pm::tan(x)); }
float asinf(float x) RV_LIBC_NOEXCEPT { return static_cast<float>(pm::asin(x)); }
float acosf(float x) RV_LIBC_NOEXCEPT { return static_cast<float>(pm::acos(x)); }
float atanf(float x) RV_LIBC_NOEXCEPT { return static_cast<float>(pm::atan(x)); }
float atan2f(float y, float x) RV_LIBC_NOEXCEPT { return static_cast<float>(pm::atan2(y, x)); }
float expf(float x) RV_LIBC_NOEXCEPT { return static_cast<float>(pm::exp(x)); }
float logf(float x) RV_LIBC_NOEXCEPT { return static_cast<float>(pm::log(x)); }
float powf(float x, float y) RV_LIBC_NOEXCEPT {
    return static_cast<float>(pm::powForFloat(x, y));
}

}  // extern "C"
