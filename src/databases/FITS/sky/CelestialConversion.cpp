#include "CelestialConversion.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <utility>

namespace {

using Vector = CelestialConversion::Vector;
using Matrix = CelestialConversion::Matrix;

const double degree = M_PI / 180.0;
const double arcsecond = 1.0 / 3600.0;

enum class Kind { Icrs, Fk5, Fk4, Fk4NoTerms, Galactic, Supergalactic, Ecliptic };

struct System {
  Kind kind;
  // Julian for FK5 and the ecliptic, Besselian for FK4.
  double equinox;
};

// The name's equinox after `prefix`, or `otherwise` when it gives none.
bool EquinoxAfter(const std::string& name, const std::string& prefix, double otherwise,
                  double& equinox) {
  if (name.compare(0, prefix.size(), prefix) != 0)
    return false;
  if (name.size() == prefix.size()) {
    equinox = otherwise;
    return true;
  }
  if (name[prefix.size()] != ' ')
    return false;
  const char* text = name.c_str() + prefix.size() + 1;
  char* end = nullptr;
  equinox = std::strtod(text, &end);
  // The precession polynomials hold for a few thousand years about their epochs.
  return end != text && *end == '\0' && std::isfinite(equinox) && std::abs(equinox - 2000.0) < 5e3;
}

std::optional<System> Parse(const std::string& name) {
  double equinox = 0.0;
  if (name == "equatorial" || name == "equatorial ICRS")
    return System{Kind::Icrs, 0.0};
  if (name == "galactic")
    return System{Kind::Galactic, 0.0};
  if (name == "supergalactic")
    return System{Kind::Supergalactic, 0.0};
  if (EquinoxAfter(name, "ecliptic", 2000.0, equinox))
    return System{Kind::Ecliptic, equinox};
  if (EquinoxAfter(name, "equatorial FK5", 2000.0, equinox))
    return System{Kind::Fk5, equinox};
  if (EquinoxAfter(name, "equatorial FK4-NO-E", 1950.0, equinox))
    return System{Kind::Fk4NoTerms, equinox};
  if (EquinoxAfter(name, "equatorial FK4", 1950.0, equinox))
    return System{Kind::Fk4, equinox};
  return std::nullopt;
}

Matrix Product(const Matrix& a, const Matrix& b) {
  Matrix c{};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j)
        c[r][j] += a[r][k] * b[k][j];
  return c;
}

Matrix Transposed(const Matrix& a) {
  Matrix t{};
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < 3; ++j)
      t[r][j] = a[j][r];
  return t;
}

Vector Times(const Matrix& a, const Vector& v) {
  return {a[0][0] * v[0] + a[0][1] * v[1] + a[0][2] * v[2],
          a[1][0] * v[0] + a[1][1] * v[1] + a[1][2] * v[2],
          a[2][0] * v[0] + a[2][1] * v[1] + a[2][2] * v[2]};
}

double Dot(const Vector& a, const Vector& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vector Normal(const Vector& v) {
  const double length = std::sqrt(Dot(v, v));
  return {v[0] / length, v[1] / length, v[2] / length};
}

// The axes turned by `angle` degrees about axis `axis` (0 x, 1 y, 2 z): the
// matrix takes a vector's components into the turned axes.
Matrix Turn(int axis, double angle) {
  const double c = std::cos(angle * degree), s = std::sin(angle * degree);
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  Matrix m{};
  m[axis][axis] = 1.0;
  m[a][a] = m[b][b] = c;
  m[a][b] = s;
  m[b][a] = -s;
  return m;
}

Matrix Turns(std::initializer_list<std::pair<int, double>> turns) {
  Matrix m = Turn(0, 0.0);
  for (const auto& turn : turns)
    m = Product(m, Turn(turn.first, turn.second));
  return m;
}

// ICRS into FK5 J2000: the frame bias of the USNO Circular 179 (IERS 2003).
const Matrix& FrameBias() {
  static const Matrix bias =
      Turns({{0, 19.9e-3 * arcsecond}, {1, 9.1e-3 * arcsecond}, {2, -22.9e-3 * arcsecond}});
  return bias;
}

// ICRS into the mean ecliptic and equinox of `julian`, and ICRS into the mean
// equator and equinox, from the IAU 2006 precession angles of Fukushima and
// Williams.
void Ecliptic2006(double julian, Matrix& ecliptic, Matrix& equator) {
  const double t = (julian - 2000.0) / 100.0;
  const double gamma =
      (-0.052928 +
       (10.556378 + (0.4932044 + (-0.00031238 + (-0.000002788 + 0.0000000260 * t) * t) * t) * t) *
           t) *
      arcsecond;
  const double phi =
      (84381.412819 +
       (-46.811016 + (0.0511268 + (0.00053289 + (-0.000000440 - 0.0000000176 * t) * t) * t) * t) *
           t) *
      arcsecond;
  const double psi =
      (-0.041775 +
       (5038.481484 + (1.5584175 + (-0.00018522 + (-0.000026452 - 0.0000000148 * t) * t) * t) * t) *
           t) *
      arcsecond;
  const double epsilon =
      (84381.406 +
       (-46.836769 + (-0.0001831 + (0.00200340 + (-0.000000576 - 0.0000000434 * t) * t) * t) * t) *
           t) *
      arcsecond;
  ecliptic = Turns({{2, -psi}, {0, phi}, {2, gamma}});
  equator = Product(Turn(0, -epsilon), ecliptic);
}

// FK5 J2000 into FK5 of `julian` (IAU 2006 precession).
Matrix Fk5Precession(double julian) {
  Matrix ecliptic, at, at2000;
  Ecliptic2006(julian, ecliptic, at);
  Ecliptic2006(2000.0, ecliptic, at2000);
  return Product(at, Transposed(at2000));
}

// Newcomb's precession between Besselian equinoxes, for FK4.
Matrix Fk4Precession(double fromBesselian, double toBesselian) {
  const double t1 = (fromBesselian - 1850.0) / 1000.0;
  const double dt = (toBesselian - fromBesselian) / 1000.0;
  const double base = 23035.545 + 139.720 * t1 + 0.060 * t1 * t1;
  const double zeta = ((17.995 * dt + 30.240 - 0.27 * t1) * dt + base) * dt * arcsecond;
  const double z = ((18.325 * dt + 109.480 + 0.39 * t1) * dt + base) * dt * arcsecond;
  const double theta =
      ((-41.8 * dt - 42.65 - 0.37 * t1) * dt + 20051.12 - 85.29 * t1 - 0.37 * t1 * t1) * dt *
      arcsecond;
  return Turns({{2, -z}, {1, theta}, {2, -zeta}});
}

double BesselianJulianDate(double besselian) {
  return 2415020.31352 + (besselian - 1900.0) * 365.242198781;
}

// FK4 B1950 without E-terms into FK5 J2000 for an epoch of observation
// (Standish 1982, with the rotation of the FK4 frame of Murray 1989).
Matrix Fk4ToFk5(double besselianEpoch) {
  static const Matrix m = {{{0.9999256794956877, -0.0111814832204662, -0.0048590038153592},
                            {0.0111814832391717, 0.9999374848933135, -0.0000271625947142},
                            {0.0048590037723143, -0.0000271702937440, 0.9999881946023742}}};
  static const Matrix rotating = {{{-0.0026455262e-6, -1.1539918689e-6, 2.1111346190e-6},
                                   {1.1540628161e-6, -0.0129042997e-6, 0.0236021478e-6},
                                   {-2.1112979048e-6, -0.0056024448e-6, 0.0102587734e-6}}};
  // Julian centuries from 1950.
  const double t =
      ((BesselianJulianDate(besselianEpoch) - 2451545.0) / 365.25 + 2000.0 - 1950.0) / 100.0;
  Matrix b{};
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < 3; ++j)
      b[r][j] = m[r][j] + rotating[r][j] * t;
  return b;
}

// The E-terms of aberration of an FK4 equinox, as a vector.
Vector ETerms(double besselian) {
  const double jd = BesselianJulianDate(besselian);
  const double t = (jd - BesselianJulianDate(1950.0)) / 36525.0;
  const double e = (-0.000000126 * t - 0.00004193) * t + 0.01673011;
  const double perigee =
      (((0.012 * t + 1.65) * t + 6190.67) * t + 1015489.951) * arcsecond * degree;
  const double t2000 = (jd - 2451545.0) / 36525.0;
  const double obliquity =
      (84381.448 + (-46.8150 + (-0.00059 + 0.001813 * t2000) * t2000) * t2000) * arcsecond * degree;
  const double k = e * 0.0056932 * degree;
  return {k * std::sin(perigee), -k * std::cos(perigee) * std::cos(obliquity),
          -k * std::cos(perigee) * std::sin(obliquity)};
}

// FK5 J2000 into galactic, from the galactic pole and longitude of the
// north pole in FK5 that FK4 B1950's IAU definition gives.
const Matrix& Galactic() {
  static const Matrix galactic = Turns(
      {{2, 180.0 - 122.9319185680026}, {1, 90.0 - 27.12825118085622}, {2, 192.8594812065348}});
  return galactic;
}

// Galactic into supergalactic (de Vaucouleurs): the pole at (47.37, 6.32).
const Matrix& Supergalactic() {
  static const Matrix supergalactic = Turns({{2, 90.0}, {1, 90.0 - 6.32}, {2, 47.37}});
  return supergalactic;
}

// FK4 B1950 without E-terms into galactic: the IAU's definition, the pole at
// (192.25, 27.4) and the north pole at longitude 123.
const Matrix& GalacticOfFk4() {
  static const Matrix galactic = Turns({{2, 180.0 - 123.0}, {1, 90.0 - 27.4}, {2, 192.25}});
  return galactic;
}

bool GalacticFamily(Kind kind) {
  return kind == Kind::Galactic || kind == Kind::Supergalactic;
}

// Galactic into a system of the galactic family.
Matrix FromGalactic(Kind kind) {
  return kind == Kind::Supergalactic ? Supergalactic() : Turn(0, 0.0);
}

// ICRS into a system (without FK4's E-terms), and back.
void FromIcrs(const System& system, Matrix& into, Matrix& back) {
  switch (system.kind) {
  case Kind::Icrs:
    into = Turn(0, 0.0);
    break;
  case Kind::Fk5:
    into = Product(Fk5Precession(system.equinox), FrameBias());
    break;
  case Kind::Fk4:
  case Kind::Fk4NoTerms: {
    const Matrix b = Fk4ToFk5(system.equinox);
    // The FK4 frame's rotation makes b not quite orthogonal: its transpose
    // goes the other way, as astronomy's libraries take it.
    into = Product(Product(Fk4Precession(1950.0, system.equinox), Transposed(b)), FrameBias());
    back = Product(Product(Transposed(FrameBias()), b), Fk4Precession(system.equinox, 1950.0));
    return;
  }
  case Kind::Galactic:
    into = Product(Galactic(), FrameBias());
    break;
  case Kind::Supergalactic:
    into = Product(Supergalactic(), Product(Galactic(), FrameBias()));
    break;
  case Kind::Ecliptic: {
    Matrix equator;
    Ecliptic2006(system.equinox, into, equator);
    break;
  }
  }
  back = Transposed(into);
}

bool Fk4Family(Kind kind) {
  return kind == Kind::Fk4 || kind == Kind::Fk4NoTerms;
}

} // namespace

std::optional<CelestialConversion> CelestialConversion::Between(const std::string& from,
                                                                const std::string& to) {
  const std::optional<System> source = Parse(from), target = Parse(to);
  if (from == to || !source || !target)
    return std::nullopt;
  CelestialConversion conversion;
  conversion.from = from;
  conversion.to = to;
  if (Fk4Family(source->kind) && Fk4Family(target->kind)) {
    // Within FK4 the equinox alone changes.
    conversion.matrix = Fk4Precession(source->equinox, target->equinox);
  } else if (Fk4Family(source->kind) && GalacticFamily(target->kind)) {
    // Galactic coordinates are defined in FK4: no detour through FK5 and
    // the rotation of FK4's frame since 1950.
    conversion.matrix = Product(FromGalactic(target->kind),
                                Product(GalacticOfFk4(), Fk4Precession(source->equinox, 1950.0)));
  } else if (GalacticFamily(source->kind) && Fk4Family(target->kind)) {
    conversion.matrix =
        Product(Fk4Precession(1950.0, target->equinox),
                Product(Transposed(GalacticOfFk4()), Transposed(FromGalactic(source->kind))));
  } else {
    Matrix into, back, unused;
    FromIcrs(*source, unused, back);
    FromIcrs(*target, into, unused);
    conversion.matrix = Product(into, back);
  }
  if (source->kind == Kind::Fk4)
    conversion.removeTerms = ETerms(source->equinox);
  if (target->kind == Kind::Fk4)
    conversion.addTerms = ETerms(target->equinox);
  return conversion;
}

CelestialConversion::Vector CelestialConversion::Convert(const Vector& direction) const {
  Vector v = direction;
  if (removeTerms) {
    const Vector& a = *removeTerms;
    const double along = Dot(a, v);
    v = Normal(
        {v[0] - a[0] + along * v[0], v[1] - a[1] + along * v[1], v[2] - a[2] + along * v[2]});
  }
  v = Times(matrix, v);
  if (addTerms) {
    // The inverse of taking them away, by iteration; it settles in a few steps.
    const Vector& a = *addTerms;
    const Vector start = Normal(v);
    v = start;
    for (int step = 0; step < 10; ++step) {
      const double along = 1.0 + Dot(a, v);
      v = {(a[0] + start[0]) / along, (a[1] + start[1]) / along, (a[2] + start[2]) / along};
    }
  }
  return Normal(v);
}

void CelestialConversion::Convert(double& lon, double& lat) const {
  if (!std::isfinite(lon) || !std::isfinite(lat) || std::abs(lat) > 90.0) {
    lon = lat = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  const double cosLat = std::cos(lat * degree);
  const Vector v = Convert(Vector{cosLat * std::cos(lon * degree), cosLat * std::sin(lon * degree),
                                  std::sin(lat * degree)});
  lon = std::atan2(v[1], v[0]) / degree;
  if (lon < 0.0)
    lon += 360.0;
  if (lon >= 360.0)
    lon = 0.0;
  lat = std::atan2(v[2], std::hypot(v[0], v[1])) / degree;
}
