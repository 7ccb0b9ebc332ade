#include "outside/kvtmisc/numbers.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int kMaxPlaces = 15;

// 10^places for 0 to kMaxPlaces places: every one of them is a double exactly.
constexpr double kPowersOfTen[kMaxPlaces + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Rounds a positive scaled value below 2^52 to a whole number, ties up, with a tolerance of a
// few units in the last place for values that are a half in decimal but not quite in binary.
// (Below 2^52 the whole part is the value cut to an integer, and the next double up is the one
// whose bits are one more: the same as floor and nextafter, without their calls.)
double RoundScaledMagnitude(double x) {
    const double whole = static_cast<double>(static_cast<std::int64_t>(x));
    const double fraction = x - whole;
    const double ulp = std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) + 1) - x;
    const double tolerance = 8.0 * ulp;
    return fraction >= 0.5 - tolerance ? whole + 1.0 : whole;
}

}  // namespace

double round(double value, int places) {
    if (!std::isfinite(value) || value == 0.0) return value;
    if (places < 0) places = 0;
    if (places > kMaxPlaces) places = kMaxPlaces;
    const double scale = kPowersOfTen[places];
    const double magnitude = std::fabs(value) * scale;
    // Beyond 2^52 every double is already a whole number at this scale.
    if (!std::isfinite(magnitude) || magnitude >= 4503599627370496.0) return value;
    const double rounded = RoundScaledMagnitude(magnitude) / scale;
    return value < 0 ? -rounded : rounded;
}

double AggressiveRound(double value, int places) {
    if (places < 0) places = 0;
    return round(round(value, places + 3), places);
}

CString fmt(double value, int places) {
    if (places < 0) places = 0;
    if (places > kMaxPlaces) places = kMaxPlaces;
    double r = round(value, places);
    if (r == 0.0) r = 0.0;  // no "-0.00"
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", places, r);
    return CString(buffer);
}

CString fmtd(double value, unsigned width, unsigned places) {
    CString text = fmt(value, static_cast<int>(places > kMaxPlaces ? kMaxPlaces : places));
    const int missing = static_cast<int>(width > 400 ? 400 : width) - text.GetLength();
    if (missing > 0) text = CString(' ', missing) + text;
    return text;
}

CString fmtdnz(double value, unsigned width, unsigned places) {
    if (round(value, static_cast<int>(places > kMaxPlaces ? kMaxPlaces : places)) == 0)
        return CString(' ', static_cast<int>(width > 400 ? 400 : width));
    return fmtd(value, width, places);
}
