// The sky frame: the gnomonic plane every world mesh of a database lies in.
#include <FITSSkyFrame.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One expected placement: the reference point that fixes the frame, a sky position, and the plane
// coordinates it must come out at. It stands before the include because the table there is made of
// it.
struct FramePoint {
  double referenceLon, referenceLat, lon, lat, x, y;
};

#include "wcs/ExpectedFrame.inc"

const double tolerance = 1e-6; // degrees

TEST(SkyFrame, PlacesPointsAsAstropyDoes) {
  for (const FramePoint& p : framePoints) {
    const FITSSkyFrame frame(p.referenceLon, p.referenceLat);
    double x = 0.0, y = 0.0;
    // The assertion ends the test at a refused point, whose x and y would still be the starting
    // zeros and say nothing.
    ASSERT_TRUE(frame.ToPlane(p.lon, p.lat, x, y)) << p.lon << ", " << p.lat;
    EXPECT_NEAR(x, p.x, tolerance) << "reference " << p.referenceLon << ", " << p.referenceLat;
    EXPECT_NEAR(y, p.y, tolerance) << "reference " << p.referenceLon << ", " << p.referenceLat;
  }
}

TEST(SkyFrame, NorthIsUpAndEastIsLeftWithTheClosedFormsOfTheGnomonicPlane) {
  const FITSSkyFrame frame(30.0, 0.0);
  // Both start at 1, so the exact zeros below can only come from ToPlane.
  double x = 1.0, y = 1.0;
  ASSERT_TRUE(frame.ToPlane(30.0, 0.0, x, y));
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(y, 0.0);
  // A point d away from the centre lies at tan(d) on the gnomonic plane, turned back into degrees:
  // for 10 degrees that is 0.17633 x 57.2958 = 10.1028. The reference is on the equator, so 10
  // degrees of longitude are also 10 degrees of arc and both axes share this value.
  const double d = 10.0, planeD = std::tan(d * M_PI / 180.0) * 180.0 / M_PI;
  ASSERT_TRUE(frame.ToPlane(30.0, d, x, y));
  EXPECT_NEAR(x, 0.0, 1e-12);
  EXPECT_NEAR(y, planeD, 1e-12);
  ASSERT_TRUE(frame.ToPlane(30.0 + d, 0.0, x, y));
  EXPECT_NEAR(x, -planeD, 1e-12);
  EXPECT_NEAR(y, 0.0, 1e-12);
}

TEST(SkyFrame, RefusesPointsEightyDegreesOrMoreAwayAndNonFiniteOnes) {
  const FITSSkyFrame frame(100.0, 20.0, "galactic");
  EXPECT_EQ(frame.CelestialSystem(), "galactic");
  double x = 5.0, y = 6.0;
  // Latitude 99.999 runs over the pole, yet along the meridian it is 79.999 degrees from the
  // reference, just within the limit.
  EXPECT_TRUE(frame.ToPlane(100.0, 20.0 + 79.999, x, y));
  // The accepted point has overwritten both, so they are set again; the checks at the end show
  // that a refusal leaves the outputs alone.
  x = 5.0, y = 6.0;
  EXPECT_FALSE(frame.ToPlane(100.0, 20.0 - 80.0001, x, y));
  // The antipode of the reference. The bare projection formula gives it the plane's centre, so
  // only the distance check keeps it out.
  EXPECT_FALSE(frame.ToPlane(280.0, -20.0, x, y));
  EXPECT_FALSE(frame.ToPlane(std::numeric_limits<double>::quiet_NaN(), 0.0, x, y));
  EXPECT_FALSE(frame.ToPlane(0.0, std::numeric_limits<double>::infinity(), x, y));
  EXPECT_EQ(x, 5.0);
  EXPECT_EQ(y, 6.0);
}

TEST(SkyFrame, FromPlaneUndoesToPlane) {
  for (const FramePoint& p : framePoints) {
    const FITSSkyFrame frame(p.referenceLon, p.referenceLat);
    double lon = -1.0, lat = -1.0;
    frame.FromPlane(p.x, p.y, lon, lat);
    // The remainder folds the difference into -180 to 180, so 359.9999999 counts as close to 0.
    // The cosine turns it into arc on the sky, as longitude is poorly determined near a pole.
    const double dLon = std::remainder(lon - p.lon, 360.0) * std::cos(p.lat * M_PI / 180.0);
    EXPECT_NEAR(dLon, 0.0, tolerance) << p.lon << ", " << p.lat;
    EXPECT_NEAR(lat, p.lat, tolerance);
    EXPECT_GE(lon, 0.0);
    EXPECT_LT(lon, 360.0);
  }
}

// The sky is seen from inside, the Sun and the planets from outside: x grows
// against longitude on the sky and with it off the sky, in every way a point
// goes into the plane.
struct KindCase {
  // The system's name is all the constructor gets; kind, axis directions and the sign of x must
  // follow from it.
  const char* system;
  FITSSkyFrame::Kind kind;
  const char* xDirection;
  const char* yDirection;
  double xSign;
};

TEST(SkyFrame, EachKindOfFrameFacesItsViewers) {
  const KindCase cases[] = {
      {"equatorial", FITSSkyFrame::Kind::Celestial, "West", "North", -1.0},
      {"equatorial FK4 1950", FITSSkyFrame::Kind::Celestial, "West", "North", -1.0},
      {"galactic", FITSSkyFrame::Kind::Celestial, "West", "North", -1.0},
      {"helioprojective", FITSSkyFrame::Kind::Helioprojective, "Solar west", "Solar north", 1.0},
      {"heliographic Stonyhurst", FITSSkyFrame::Kind::Heliographic, "Solar west", "Solar north",
       1.0},
      {"heliographic Carrington", FITSSkyFrame::Kind::Heliographic, "Solar west", "Solar north",
       1.0},
      {"planetary MA", FITSSkyFrame::Kind::Planetary, "East", "North", 1.0},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.system);
    const FITSSkyFrame frame(40.0, 25.0, c.system);
    EXPECT_EQ(frame.FrameKind(), c.kind);
    EXPECT_STREQ(frame.XDirection(), c.xDirection);
    EXPECT_STREQ(frame.YDirection(), c.yDirection);
    // The reference itself, 3 degrees up in longitude, 4 up in latitude, and a point lower in
    // both.
    const double lon[] = {40.0, 43.0, 40.0, 31.5}, lat[] = {25.0, 25.0, 29.0, 17.0};
    double xyz[12];
    unsigned char placed[4];
    ASSERT_EQ(frame.PlacePoints(lon, lat, 4, xyz, placed), 4);
    for (int p = 0; p < 4; ++p) {
      // NaN fails every EXPECT_NEAR, so an output left unwritten can't pass.
      double x = NAN, y = NAN;
      ASSERT_TRUE(frame.ToPlane(lon[p], lat[p], x, y));
      EXPECT_NEAR(xyz[3 * p], x, 1e-12) << p;
      EXPECT_NEAR(xyz[3 * p + 1], y, 1e-12) << p;
      // The celestial frame's x mirrored: the same point seen from outside.
      const FITSSkyFrame sky(40.0, 25.0);
      double skyX = NAN, skyY = NAN;
      ASSERT_TRUE(sky.ToPlane(lon[p], lat[p], skyX, skyY));
      EXPECT_NEAR(x, -c.xSign * skyX, 1e-12) << p;
      EXPECT_NEAR(y, skyY, 1e-12) << p;
      double backLon = NAN, backLat = NAN;
      frame.FromPlane(x, y, backLon, backLat);
      EXPECT_NEAR(backLon, lon[p], 1e-9) << p;
      EXPECT_NEAR(backLat, lat[p], 1e-9) << p;
    }
    // Longitude grows toward +x off the sky, toward -x on it.
    EXPECT_GT(c.xSign * xyz[3], 0.0);
  }
}

} // namespace
