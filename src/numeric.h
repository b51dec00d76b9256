#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

// Numeric rules shared by every unit. Each rule is written once, here: call sites never
// add their own 0.5 or clamp on their own. Every conversion to int saturates at the int
// range (NaN gives 0), so absurd input yields clamped values instead of undefined
// behaviour. Inline, since the scan loop calls some of them for every edge and row.

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = kPi / 2;
constexpr double kThreeHalfPi = 3 * kPi / 2;
constexpr double kTwoPi = 2 * kPi;
constexpr double kFiveHalfPi = 5 * kPi / 2;

/// Floor of `v` as an int, saturated at INT_MIN / INT_MAX; NaN gives 0.
inline int floorToInt(double v) {
  if (std::isnan(v)) return 0;
  const double f = std::floor(v);
  if (f >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (f <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(f);
}

/// Ceiling of `v` as an int, saturated at INT_MIN / INT_MAX; NaN gives 0.
inline int ceilToInt(double v) {
  if (std::isnan(v)) return 0;
  const double c = std::ceil(v);
  if (c >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (c <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(c);
}

/// Round half up, kept as a double: floor(v + 0.5), no saturation.
inline double roundedHalfUp(double v) {
  return std::floor(v + 0.5);
}

/// Round half up: floor(v + 0.5) as an int, saturated.
inline int roundHalfUp(double v) {
  return floorToInt(roundedHalfUp(v));
}

/// The rotate rule: floor(v) + 0.5 truncated toward zero (-0.3 -> 0, -1.2 -> -1, 2.7 -> 2).
// trunc of an integral-or-half value is integral, so floorToInt only saturates it.
inline int rotateRound(double v) {
  return floorToInt(std::trunc(std::floor(v) + 0.5));
}

/// `v` truncated toward zero, saturated; NaN gives 0. Counts and codes read as numbers.
inline int truncateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

/// `v` clamped into the int range.
inline int saturatedInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

/// a + b saturated at the int range.
inline int saturatingAdd(int a, int b) {
  return saturatedInt(std::int64_t{a} + b);
}

/// The leading base-10 integer of `text` (an optional sign, then digits), saturated at
/// the int range; trailing text is ignored and no number gives 0.
// strtoll itself saturates at the long long range, so any length of digits is safe.
inline int saturatedInteger(const char* text) {
  return saturatedInt(std::strtoll(text, nullptr, 10));
}

/// An arc angle with one turn added when it is negative.
inline double normalisedAngle(double angle) {
  return angle < 0 ? angle + kTwoPi : angle;
}

/// Counter-clockwise angle of an arc from start to end in [0, 2pi) (0 to 2pi is a whole
/// turn), or its complement clockwise.
inline double arcLength(double start_angle, double end_angle, bool clockwise) {
  double arc = normalisedAngle(end_angle) - normalisedAngle(start_angle);
  if (arc < 0) arc += kTwoPi;
  return clockwise ? kTwoPi - arc : arc;
}

/// A resolution in dots per inch as whole dots per metre, rounded half up, at least 1 and
/// within the 31 bits that PNG's integers allow (2400 dpi gives 94488, read back as
/// 2399.995).
inline std::uint32_t dotsPerMetre(double dpi) {
  return static_cast<std::uint32_t>(std::clamp(roundHalfUp(dpi / 0.0254), 1, INT_MAX));
}

/// floor(n / d) for d > 0.
inline std::int64_t floorDiv(std::int64_t n, std::int64_t d) {
  return n / d - (n % d < 0 ? 1 : 0);
}

/// floor(sqrt(n)), exactly.
inline std::uint64_t floorSqrt(std::uint64_t n) {
  auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
  while (r * r > n) --r;
  while ((r + 1) * (r + 1) <= n) ++r;
  return r;
}

/// n - floor(n / d) * d, in [0, d), for d > 0.
inline std::int64_t floorMod(std::int64_t n, std::int64_t d) {
  return n - floorDiv(n, d) * d;
}

/// ceil(n / d) for d > 0.
inline std::int64_t ceilDiv(std::int64_t n, std::int64_t d) {
  return n / d + (n % d > 0 ? 1 : 0);
}

/// 10 to the power `n`: exact from a table for the shifts coordinates use (every power up
/// to 10^22 is a double, which std::pow also returns), std::pow beyond.
inline double powerOfTen(long long n) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (n >= 0 && n < static_cast<long long>(std::size(kPowers))) return kPowers[n];
  return std::pow(10.0, static_cast<double>(n));
}
