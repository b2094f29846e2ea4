#ifndef VTK_TOLMAR_FITS_READER_H
#define VTK_TOLMAR_FITS_READER_H

#include "TolmarFITSParaViewReaderModule.h"

#include <vtkMultiBlockDataSetAlgorithm.h>

#include <memory>

// ParaView's reader of FITS files: it loads the Tolmar plug-in
// libMFITSDatabase through the stand-in host, as fitsprobe does, builds one
// database over its files (one time step per file) and gives the blocks
// fitsprobe exports (BlockLayout): one block per mesh or curve, its child the
// dataset of the file read; in world coordinates grouped into "Sky", "Pixels"
// and, where the files have curves, "Curves" (the export's curves collection).
// Each read option of the plug-in is a property; changing one reads the files
// again. A time step's time is its file's observation time as MJD
// (TimestepTimes). With several pieces (MPI ranks), piece K of N reads slab K
// of N of every image (the read option "Piece"); curves and catalogs come
// whole in piece 0.
class TOLMARFITSPARAVIEWREADER_EXPORT vtkTolmarFITSReader : public vtkMultiBlockDataSetAlgorithm {
public:
  static vtkTolmarFITSReader* New();
  vtkTypeMacro(vtkTolmarFITSReader, vtkMultiBlockDataSetAlgorithm);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  // The files, in time order.
  void AddFileName(const char* name);
  void RemoveAllFileNames();
  unsigned int GetNumberOfFileNames() const;
  const char* GetFileName(unsigned int index) const;

  // Whether the name carries an extension the reader claims.
  int CanReadFile(const char* name);

  // The plug-in's read options, by the index of their choice or as text.
  void SetCoordinates(int choice);
  int GetCoordinates() const;
  void SetUndefinedPixels(int choice);
  int GetUndefinedPixels() const;
  void SetTables(int choice);
  int GetTables() const;
  void SetSkyReference(const char* text);
  const char* GetSkyReference() const;
  void SetSpectralScale(const char* text);
  const char* GetSpectralScale() const;
  // fitsprobe's --array-name: every image's scalar under one name; empty: their own.
  void SetArrayName(const char* text);
  const char* GetArrayName() const;
  // "Full", "Fit", "N" or "NX,NY[,NZ]": block averages of every image.
  void SetResolution(const char* text);
  const char* GetResolution() const;
  // With "Fit", the largest array in megabytes.
  void SetLargestArray(const char* text);
  const char* GetLargestArray() const;
  // "Exact", or a tolerance in pixels within which a world mesh may be
  // published rectilinear or evenly spaced.
  void SetPlacement(const char* text);
  const char* GetPlacement() const;
  // 0: sky positions in the tangent plane; 1: on the celestial sphere.
  void SetSkyFrame(int choice);
  int GetSkyFrame() const;

  vtkTolmarFITSReader(const vtkTolmarFITSReader&) = delete;
  void operator=(const vtkTolmarFITSReader&) = delete;

protected:
  vtkTolmarFITSReader();
  ~vtkTolmarFITSReader() override;

  int RequestInformation(vtkInformation* request, vtkInformationVector** inputs,
                         vtkInformationVector* outputs) override;
  int RequestData(vtkInformation* request, vtkInformationVector** inputs,
                  vtkInformationVector* outputs) override;

private:
  struct Internals;
  bool Rebuild();
  bool LoadPlugin();
  bool ApplyReadOptions();
  void ShareSkyReference();
  void ScanFiles();
  int TimeIndex(double time) const;
  void Warn(const std::string& text);
  void Refuse(const std::string& text);

  std::unique_ptr<Internals> internals;
};

#endif
