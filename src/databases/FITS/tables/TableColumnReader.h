#ifndef TABLE_COLUMN_READER_H
#define TABLE_COLUMN_READER_H

#include "PlainFitsFile.h"
#include "ReaderDescriptor.h"

#include <fitsio.h>

#include <cstdint>
#include <string>

// Reads one element of every row of a table column, as floats or doubles with
// CFITSIO's scaling and null handling, at the table HDU where a reader's handle
// stands. A table large enough to gain is read in row ranges by VTK's thread
// pool, each range through a read-only handle of its own opened through the
// reader's descriptor, so that it reads the reader's file, as image bands do;
// anything else, and any read in which a range failed, is one read on the
// reader's handle, so its failures are that read's.
class TableColumnReader {
public:
  struct Column {
    int number = 0;
    int typecode = 0;
    std::int64_t repeat = 1;
  };

  // `workers` defaults to what vtkSMPTools would run; `minimumBand` counts
  // elements, as for image bands.
  static constexpr std::int64_t everyElement = -1;

  explicit TableColumnReader(fitsfile* handle, int workers = 0, std::int64_t minimumBand = 0);

  // Reads element `component` (from 0) of rows 1 to `rows` into values, or
  // with everyElement all repeat elements of each row, in file order.
  // Returns 0, or the CFITSIO status of the failed read.
  template <typename T>
  int Read(const Column& column, std::int64_t component, std::int64_t rows, T* values);

  // What undefined values read as; -1.0 unless set.
  void SetUndefinedValue(double value) { undefinedValue = value; }
  // Row ranges the last read was planned in; 1 for one read on the reader's handle.
  int Bands() const { return bands; }

private:
  bool MayUseBands() const;
  template <typename T>
  bool InBands(const Column& column, std::int64_t component, std::int64_t rows, T* values);
  template <typename T>
  int ReadRows(fitsfile* own, const Column& column, std::int64_t component, std::int64_t first,
               std::int64_t last, T* values) const;
  template <typename T>
  int ReadElements(fitsfile* own, const Column& column, std::int64_t firstRow,
                   std::int64_t elements, T* values) const;
  FitsHandle OpenOwnHandle(const ReaderDescriptor& descriptor) const;

  fitsfile* handle;
  int workers;
  std::int64_t minimumBand;
  int hdu = 0;
  LONGLONG headStart = -1, dataStart = -1, fileSize = -1;
  int bands = 1;
  double undefinedValue = -1.0;
};

#endif
