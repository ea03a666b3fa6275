// The two astronomical events the Japanese lunisolar calendar is made of, new moons and the
// Sun's apparent longitude, as instants in Universal Time: plain functions of a number.
#pragma once

namespace koyomi {

// An instant as a Julian Day in Universal Time (UT1); 2451545.0 is 2000-01-01 12:00 UT.
using JulianDayUt = double;

// The instant of the new moon of lunation `k` (0 is the new moon of 2000-01-06; one more for
// each following new moon), by Meeus' "Astronomical Algorithms" (2nd ed., ch. 49) with all of
// its periodic and planetary terms: well under a minute from the modern lunar theory (the
// tests hold published instants to the minute), before the uncertainty of ΔT.
JulianDayUt newMoon(int k);

// The lunation whose new moon, as newMoon gives it, is the latest at or before `instant`.
int lunationAt(JulianDayUt instant);

// The Sun's apparent geocentric ecliptic longitude at `instant`, in degrees [0, 360): the
// Earth's position from ERFA's ephemeris (eraEpv00, a few kilometres), referred to the mean
// ecliptic and equinox of date (IAU 2006), with nutation in longitude (IAU 2000B) and
// aberration; good to a fraction of an arcsecond, which is a few seconds of time.
double solarLongitude(JulianDayUt instant);

// The instant, nearest to `estimate` (within about 15 days of it), at which the Sun's
// apparent longitude is `degrees`; converged to well under a second.
JulianDayUt solarLongitudeTime(double degrees, JulianDayUt estimate);

// ΔT = TT − UT in seconds for a decimal year, by the polynomials of Espenak and Meeus (Five
// Millennium Canon of Solar Eclipses, 2006) for 1900-2150: the observed values to 2005 and
// their extrapolation afterwards, which is the uncertain part of any future calendar.
double deltaTSeconds(double decimalYear);

}  // namespace koyomi
