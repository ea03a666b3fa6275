// New moons by Meeus' lunar phase series and the Sun's apparent longitude through ERFA, both
// carried from Terrestrial Time to Universal Time by ΔT.
#include "koyomi/astronomy.h"

#include <erfa.h>

#include <cmath>
#include <numbers>

namespace koyomi {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kJ2000 = 2451545.0;
constexpr double kTropicalYearDays = 365.242189;

double sinDeg(double degrees) {
    return std::sin(std::fmod(degrees, 360.0) * kDegree);
}

double normalizedDegrees(double degrees) {
    const double d = std::fmod(degrees, 360.0);
    return d < 0 ? d + 360.0 : d;
}

double decimalYear(double julianDay) {
    return 2000.0 + (julianDay - kJ2000) / 365.25;
}

double toTerrestrial(JulianDayUt ut) {
    return ut + deltaTSeconds(decimalYear(ut)) / kSecondsPerDay;
}

JulianDayUt toUniversal(double tt) {
    return tt - deltaTSeconds(decimalYear(tt)) / kSecondsPerDay;
}

// The new moon of lunation k in Terrestrial Time (Meeus, ch. 49).
double newMoonTerrestrial(int k) {
    const double kk = k;
    const double t = kk / 1236.85;
    const double t2 = t * t, t3 = t2 * t, t4 = t3 * t;
    double jde =
        2451550.09766 + 29.530588861 * kk + 0.00015437 * t2 - 0.000000150 * t3 + 0.00000000073 * t4;
    const double e = 1.0 - 0.002516 * t - 0.0000074 * t2;
    const double m = 2.5534 + 29.10535670 * kk - 0.0000014 * t2 - 0.00000011 * t3;
    const double mp =
        201.5643 + 385.81693528 * kk + 0.0107582 * t2 + 0.00001238 * t3 - 0.000000058 * t4;
    const double f =
        160.7108 + 390.67050284 * kk - 0.0016118 * t2 - 0.00000227 * t3 + 0.000000011 * t4;
    const double omega = 124.7746 - 1.56375588 * kk + 0.0020672 * t2 + 0.00000215 * t3;

    jde +=
        -0.40720 * sinDeg(mp) + 0.17241 * e * sinDeg(m) + 0.01608 * sinDeg(2 * mp) +
        0.01039 * sinDeg(2 * f) + 0.00739 * e * sinDeg(mp - m) - 0.00514 * e * sinDeg(mp + m) +
        0.00208 * e * e * sinDeg(2 * m) - 0.00111 * sinDeg(mp - 2 * f) -
        0.00057 * sinDeg(mp + 2 * f) + 0.00056 * e * sinDeg(2 * mp + m) - 0.00042 * sinDeg(3 * mp) +
        0.00042 * e * sinDeg(m + 2 * f) + 0.00038 * e * sinDeg(m - 2 * f) -
        0.00024 * e * sinDeg(2 * mp - m) - 0.00017 * sinDeg(omega) - 0.00007 * sinDeg(mp + 2 * m) +
        0.00004 * sinDeg(2 * mp - 2 * f) + 0.00004 * sinDeg(3 * m) +
        0.00003 * sinDeg(mp + m - 2 * f) + 0.00003 * sinDeg(2 * mp + 2 * f) -
        0.00003 * sinDeg(mp + m + 2 * f) + 0.00003 * sinDeg(mp - m + 2 * f) -
        0.00002 * sinDeg(mp - m - 2 * f) - 0.00002 * sinDeg(3 * mp + m) + 0.00002 * sinDeg(4 * mp);

    // The planetary arguments, the same for every phase.
    struct Planetary {
        double base, perLunation, amplitude;
    };
    static constexpr Planetary kPlanetary[] = {
        {251.88, 0.016321, 0.000165}, {251.83, 26.651886, 0.000164}, {349.42, 36.412478, 0.000126},
        {84.66, 18.206239, 0.000110}, {141.74, 53.303771, 0.000062}, {207.14, 2.453732, 0.000060},
        {154.84, 7.306860, 0.000056}, {34.52, 27.261239, 0.000047},  {207.19, 0.121824, 0.000042},
        {291.34, 1.844379, 0.000040}, {161.72, 24.198154, 0.000037}, {239.56, 25.513099, 0.000035},
        {331.55, 3.592518, 0.000023},
    };
    jde += 0.000325 * sinDeg(299.77 + 0.107408 * kk - 0.009173 * t2);
    for (const Planetary& p : kPlanetary) jde += p.amplitude * sinDeg(p.base + p.perLunation * kk);
    return jde;
}

}  // namespace

double deltaTSeconds(double y) {
    if (y < 1920) {
        const double t = y - 1900;
        return -2.79 + 1.494119 * t - 0.0598939 * t * t + 0.0061966 * t * t * t -
               0.000197 * t * t * t * t;
    }
    if (y < 1941) {
        const double t = y - 1920;
        return 21.20 + 0.84493 * t - 0.076100 * t * t + 0.0020936 * t * t * t;
    }
    if (y < 1961) {
        const double t = y - 1950;
        return 29.07 + 0.407 * t - t * t / 233 + t * t * t / 2547;
    }
    if (y < 1986) {
        const double t = y - 1975;
        return 45.45 + 1.067 * t - t * t / 260 - t * t * t / 718;
    }
    if (y < 2005) {
        const double t = y - 2000;
        return 63.86 + 0.3345 * t - 0.060374 * t * t + 0.0017275 * t * t * t +
               0.000651814 * t * t * t * t + 0.00002373599 * t * t * t * t * t;
    }
    if (y < 2050) {
        const double t = y - 2000;
        return 62.92 + 0.32217 * t + 0.005589 * t * t;
    }
    const double u = (y - 1820) / 100;
    return -20 + 32 * u * u - 0.5628 * (2150 - y);
}

JulianDayUt newMoon(int k) {
    return toUniversal(newMoonTerrestrial(k));
}

int lunationAt(JulianDayUt instant) {
    int k = static_cast<int>(std::floor((instant - 2451550.1) / 29.530588861));
    // The mean lunation is off from the true one by up to about 14 hours either way.
    while (newMoon(k + 1) <= instant) ++k;
    while (newMoon(k) > instant) --k;
    return k;
}

double solarLongitude(JulianDayUt instant) {
    const double tt = toTerrestrial(instant);
    const double date1 = kJ2000, date2 = tt - kJ2000;
    double heliocentric[2][3], barycentric[2][3];
    eraEpv00(date1, date2, heliocentric, barycentric);
    // The Sun seen from the Earth, in the axes of the ICRS, then in those of the mean ecliptic
    // and equinox of date.
    double sun[3] = {-heliocentric[0][0], -heliocentric[0][1], -heliocentric[0][2]};
    double rotation[3][3];
    eraEcm06(date1, date2, rotation);
    double ecliptic[3];
    eraRxp(rotation, sun, ecliptic);
    const double distance = eraPm(ecliptic);
    double nutationLongitude, nutationObliquity;
    eraNut00b(date1, date2, &nutationLongitude, &nutationObliquity);
    // The aberration constant over the distance in au; it includes the light's time from the Sun.
    const double aberration = -20.4898 / 3600.0 / distance;
    const double longitude =
        std::atan2(ecliptic[1], ecliptic[0]) / kDegree + nutationLongitude / kDegree + aberration;
    return normalizedDegrees(longitude);
}

JulianDayUt solarLongitudeTime(double degrees, JulianDayUt estimate) {
    JulianDayUt t = estimate;
    for (int i = 0; i < 20; ++i) {
        double behind = normalizedDegrees(degrees - solarLongitude(t));
        if (behind > 180) behind -= 360;
        const double step = behind / 360.0 * kTropicalYearDays;
        t += step;
        if (std::abs(step) < 1e-6) break;  // a tenth of a second
    }
    return t;
}

}  // namespace koyomi
