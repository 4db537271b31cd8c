#pragma once
// The transcendental functions the simulation calls, in one implementation of our own, so that
// a run gives the same result to the bit on every C library (glibc natively, musl in the browser
// build) and every CPU (glibc picks FMA variants of its own at run time).
//
// Everything is worked out in double with +, -, *, / and sqrt only (all correctly rounded by
// IEEE 754, and the build turns off fused multiply-adds), on the classic argument reductions and
// minimax polynomials. The double results are within about one unit in the last place; the float
// functions round those to float, which almost always gives the correctly rounded float.
//
// portable_math_names.cpp defines the C library's own names (sinf, cosf, sincosf, atan2f, powf,
// ... and the double ones) on top of these, in every executable we link, so std::sin, Bullet's
// inline btSin and Debian's shared Bullet libraries all land here.
namespace rv::portable {

double sin(double x);
double cos(double x);
void sincos(double x, double* s, double* c);
double tan(double x);
double atan(double x);
double atan2(double y, double x);
double asin(double x);
double acos(double x);
double exp(double x);
double log(double x);
// x to the y with every special case of the C standard; worked out as exp(y log |x|) in double,
// exact enough for float results (powf), not for large double ones.
double powForFloat(double x, double y);

}  // namespace rv::portable
