// The sky frame: the gnomonic plane every world mesh of a database lies in.
#include <FITSSkyFrame.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct FramePoint {
  double referenceLon, referenceLat, lon, lat, x, y;
};

#include "wcs/ExpectedFrame.inc"

const double tolerance = 1e-6; // degrees

TEST(SkyFrame, PlacesPointsAsAstropyDoes) {
  for (const FramePoint& p : framePoints) {
    const FITSSkyFrame frame(p.referenceLon, p.referenceLat);
    double x = 0.0, y = 0.0;
    ASSERT_TRUE(frame.ToPlane(p.lon, p.lat, x, y)) << p.lon << ", " << p.lat;
    EXPECT_NEAR(x, p.x, tolerance) << "reference " << p.referenceLon << ", " << p.referenceLat;
    EXPECT_NEAR(y, p.y, tolerance) << "reference " << p.referenceLon << ", " << p.referenceLat;
  }
}

TEST(SkyFrame, NorthIsUpAndEastIsLeftWithTheClosedFormsOfTheGnomonicPlane) {
  const FITSSkyFrame frame(30.0, 0.0);
  double x = 1.0, y = 1.0;
  ASSERT_TRUE(frame.ToPlane(30.0, 0.0, x, y));
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(y, 0.0);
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
  EXPECT_TRUE(frame.ToPlane(100.0, 20.0 + 79.999, x, y));
  x = 5.0, y = 6.0;
  EXPECT_FALSE(frame.ToPlane(100.0, 20.0 - 80.0001, x, y));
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
    const double dLon = std::remainder(lon - p.lon, 360.0) * std::cos(p.lat * M_PI / 180.0);
    EXPECT_NEAR(dLon, 0.0, tolerance) << p.lon << ", " << p.lat;
    EXPECT_NEAR(lat, p.lat, tolerance);
    EXPECT_GE(lon, 0.0);
    EXPECT_LT(lon, 360.0);
  }
}

} // namespace
