#ifndef AVT_FITS_FILE_FORMAT_H
#define AVT_FITS_FILE_FORMAT_H

#include "BandReader.h"
#include "BlockGrid.h"
#include "FITSReadOptions.h"
#include "FITSTableReader.h"
#include "FITSWorldCoordinates.h"

#include <avtSTSDFileFormat.h>

#include <fitsio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DBOptionsAttributes;
class ExpandedFile;
class avtDatabaseMetaData;
class vtkDataArray;
class vtkDataSet;

// Reads the images of one FITS file: a rectilinear mesh per image shape, a
// zone-centred scalar per image, a color vector per three-plane image and a
// curve per one-axis image. The file is opened and scanned on first use.
class avtFITSFileFormat : public avtSTSDFileFormat {
public:
  // Throws DatabaseException for read options it does not know; null options
  // are the defaults.
  explicit avtFITSFileFormat(const char* fileName,
                             const DBOptionsAttributes* readOptions = nullptr);
  ~avtFITSFileFormat() override;
  avtFITSFileFormat(const avtFITSFileFormat&) = delete;
  avtFITSFileFormat& operator=(const avtFITSFileFormat&) = delete;

  void FreeUpResources() override;
  const char* GetFormatType() override;
  vtkDataSet* GetMesh(const char* meshName) override;
  vtkDataArray* GetVar(const char* varName) override;
  vtkDataArray* GetVectorVar(const char* varName) override;
  void FillDatabaseMetaData(avtDatabaseMetaData* md) override;

  // Opens and scans the file unless it is open; publishes records into md
  // when md is given.
  void Initialize(avtDatabaseMetaData* md);
  // Reads a string keyword of the current HDU into value, which must hold
  // FLEN_VALUE bytes; false when absent or unreadable.
  bool ReadStringKeyword(const char* keyword, char* value);

protected:
  fitsfile* fitsHandle;
  std::map<std::string, std::vector<std::int32_t>> meshAxisLengths;
  std::map<std::string, std::int32_t> variableHDU;
  std::map<std::string, std::string> variableMesh;
  FITSReadOptions readOptions;
  FITSWorldCoordinates worldCoordinates;
  FITSTableReader tables;

private:
  // What a compressed file expanded into; fitsHandle reads it, so it goes
  // only after the close.
  std::unique_ptr<ExpandedFile> expandedFile;

  // Steps of the scan; `status` is the scan's one status word.
  void ScanImage(avtDatabaseMetaData* md, int n, int keyCount, int& status, std::string& listing);
  std::vector<long> ReadAxisLengths(int& status);
  void PublishShape(avtDatabaseMetaData* md, int n, const std::string& meshName,
                    const std::vector<std::int32_t>& axes);
  void PublishVariable(avtDatabaseMetaData* md, int n, const std::string& varName,
                       const std::string& meshName, const std::vector<std::int32_t>& axes,
                       const std::string& bunit);
  void LogBinaryTable(int n, int keyCount, int& status);

  // Steps of the data reads.
  const std::vector<std::int32_t>& LookUpAxes(const char* varName);
  void CheckPixelsExist(const char* varName, std::int64_t count);
  // Reports a failed pixel read and refuses the variable.
  void CheckRead(const char* varName, int status);
  // Reads the current HDU's pixels as the read options say.
  BandReader Bands() const;
  vtkDataSet* GetCurveMesh(const char* meshName, std::int32_t count);

  // What a request reads of the image of `meshName` (whose lengths are
  // `axes`) under "Resolution" and "Piece"; `planes` limits the third axis
  // to its first three planes and the rest to one, as a color vector reads.
  BlockGrid GridOf(const std::string& meshName, const std::vector<std::int32_t>& axes,
                   bool planes = false) const;
  // The block factors "Resolution" gives the image along its first three axes.
  std::array<std::int64_t, 3> FactorsOf(const std::string& meshName,
                                        const std::vector<std::int32_t>& axes) const;
  // Whether the request is for a piece after the first, where curves and
  // tables are absent.
  bool LaterPiece() const { return readOptions.Slab().index > 0; }
  vtkDataArray* GetBlockedVar(const char* varName, const std::vector<std::int32_t>& axes,
                              const BlockGrid& grid);
  vtkDataArray* GetBlockedColors(const char* varName, const BlockGrid& grid);
  vtkDataSet* GetBlockedMesh(const char* meshName, const std::vector<std::int32_t>& axes,
                             const BlockGrid& grid);
  void LogGrid(const char* operation, const std::string& name, const BlockGrid& grid) const;
};

#endif
