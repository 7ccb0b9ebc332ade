#include "outside/kvtmisc/numbers.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int kMaxPlaces = 15;

double PowerOfTen(int places) {
    double p = 1.0;
    for (int i = 0; i < places; ++i) p *= 10.0;
    return p;
}

// Rounds a non-negative scaled value to a whole number, ties up, with a tolerance of a few units
// in the last place for values that are a half in decimal but not quite in binary.
double RoundScaledMagnitude(double x) {
    const double whole = std::floor(x);
    const double fraction = x - whole;
    const double ulp = std::nextafter(x, INFINITY) - x;
    const double tolerance = 8.0 * ulp;
    return fraction >= 0.5 - tolerance ? whole + 1.0 : whole;
}

}  // namespace

double round(double value, int places) {
    if (!std::isfinite(value) || value == 0.0) return value;
    if (places < 0) places = 0;
    if (places > kMaxPlaces) places = kMaxPlaces;
    const double scale = PowerOfTen(places);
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
