#ifndef FITS_READ_OPTIONS_H
#define FITS_READ_OPTIONS_H

#include <DBOptionsAttributes.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The reader's read options: declared here with their defaults, and parsed and
// checked here, once, from what the host hands over.
class FITSReadOptions {
public:
  // A point on the sky in degrees.
  struct SkyPoint {
    double ra = 0.0;
    double dec = 0.0;
  };

  static const char* const coordinatesName;
  static const char* const undefinedPixelsName;
  static const char* const skyReferenceName;
  static const char* const spectralScaleName;
  static const char* const tablesName;
  static const char* const resolutionName;
  static const char* const largestArrayName;
  static const char* const pieceName;

  // How an image is read: every pixel, blocks of given factors along the
  // FITS axes, or the smallest even factor whose arrays fit LargestArray().
  struct Resolution {
    enum Kind { Full, Factors, Fit } kind = Full;
    std::array<std::int64_t, 3> factors{{1, 1, 1}};
  };
  // Slab `index` of `count` along an image's slowest mesh axis.
  struct Piece {
    std::int64_t index = 0;
    std::int64_t count = 1;
  };
  static const char* const placementName;
  static const char* const skyFrameName;

  // Every option at its default, as the plug-in declares them to the host.
  static DBOptionsAttributes Declared();

  // Every option at its default.
  FITSReadOptions() = default;
  // Options missing from `given` keep their defaults; null gives them all.
  // Throws DatabaseException, listing what is valid, for an unknown name or value.
  explicit FITSReadOptions(const DBOptionsAttributes* given);

  bool WorldCoordinates() const { return worldCoordinates; }
  // What an undefined pixel reads as: -1.0, or NaN.
  float UndefinedValue() const { return undefinedValue; }
  bool UndefinedIsNaN() const;
  // The frame's reference point; empty: the first celestial HDU's.
  const std::optional<SkyPoint>& SkyReference() const { return skyReference; }
  // Empty when the spectral scale is "auto".
  const std::optional<double>& SpectralScale() const { return spectralScale; }
  // Whether tables publish their columns ("Read") or only log their headers ("Listed").
  bool ReadTables() const { return readTables; }
  const Resolution& Blocks() const { return resolution; }
  // The bytes "Fit" keeps every array of an image within.
  std::uint64_t LargestArray() const { return largestArray; }
  const Piece& Slab() const { return piece; }
  // How far, in pixels, a world mesh's nodes may move to lie on a rectilinear
  // or evenly spaced grid; empty: "Exact", every node where wcslib puts it.
  const std::optional<double>& PlacementTolerance() const { return placementTolerance; }
  // Whether sky nodes go on the unit celestial sphere ("Sphere") rather than
  // into the frame's gnomonic plane ("Plane").
  bool SkyOnSphere() const { return skyOnSphere; }

private:
  int ChoiceOf(const DBOptionsAttributes& given, const std::string& name,
               const std::vector<std::string>& choices) const;
  std::string TextOf(const DBOptionsAttributes& given, const std::string& name) const;
  void ParseSkyReference(const std::string& text);
  void ParseSpectralScale(const std::string& text);
  void ParseResolution(const std::string& text);
  void ParseLargestArray(const std::string& text);
  void ParsePiece(const std::string& text);
  void ParsePlacement(const std::string& text);

  bool worldCoordinates = false;
  float undefinedValue = -1.0f;
  std::optional<SkyPoint> skyReference;
  std::optional<double> spectralScale = 1.0;
  bool readTables = false;
  Resolution resolution;
  std::uint64_t largestArray = std::uint64_t{1024} * 1000000;
  Piece piece;
  std::optional<double> placementTolerance;
  bool skyOnSphere = false;
};

#endif
