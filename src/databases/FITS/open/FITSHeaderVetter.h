#ifndef FITS_HEADER_VETTER_H
#define FITS_HEADER_VETTER_H

#include <fitsio.h>

#include <cstddef>
#include <string>

// Vets one raw FITS header before CFITSIO parses it, for the few header
// values seen to crash CFITSIO 4.2 while it opens the file or moves to the
// HDU: writes past its buffers, divisions by zero, a table size left unset.
class FITSHeaderVetter {
public:
  // Vets the primary header of the plain file open as `descriptor`, read
  // from its start; false, with a message naming the keyword pushed with
  // ffpmsg, when the open must not go on.
  static bool PrimaryIsSafe(int descriptor);
  // The same for a file's bytes in memory (a compressed file, expanded).
  static bool PrimaryIsSafe(const char* bytes, size_t size);
  // Vets HDU `hdu`, the one after the current HDU of `handle`; false, with a
  // debug line saying why, when the walk must end before moving to it.
  static bool NextIsSafe(fitsfile* handle, int hdu);

  explicit FITSHeaderVetter(int hdu);
  // Takes the next records of the header; `bytes` is a multiple of 80.
  // True once the END record has been seen.
  bool Take(const char* records, size_t bytes);
  // What is wrong with the header taken so far, naming the HDU and the
  // keyword; empty when nothing is.
  std::string Problem() const;

private:
  void Vet(const char* record);
  bool Matters(const char* name) const;
  void VetTableCard(const char* name, const char* value);
  void VetCompressionCard(const char* name, const char* value);
  void VetTileSize(const char* name, bool converts, LONGLONG size);
  void Refuse(const std::string& why);
  std::string Described(const std::string& why) const;
  // True when nothing is wrong; otherwise pushes the problem with ffpmsg.
  bool Pushed() const;

  int hdu;
  // Wide enough for the records of a sparse file of any size.
  long long recordNumber = 0;
  bool isTable = false;
  bool isBinaryTable = false;
  bool isTileCompressed = false;
  long fieldCount = 0;
  // What is wrong with the cards only a tile-compressed image has, which
  // counts once the header is known to hold one.
  std::string compressionProblem;
  unsigned tileSizesSeen = 0;
  std::string problem;
};

#endif
