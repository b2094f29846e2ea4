#ifndef FITSPROBE_STAGED_FILE_H
#define FITSPROBE_STAGED_FILE_H

#include <string>

// A file written under a hidden temporary name beside its final one and
// renamed into place only once complete, so that a write that fails or is cut
// short never leaves a partial file under the final name. Not committed, the
// temporary file is removed.
//
// The export folder may be writable by others: the temporary is made new
// under an unpredictable name, never through a link planted there, and
// written through the descriptor that made it, so whatever is renamed over
// its name meanwhile receives nothing and is never moved into place.
class StagedFile {
public:
  // std::runtime_error ("Cannot write PATH: REASON") when no temporary can be made.
  explicit StagedFile(const std::string& path);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Where to write: a name that opens the temporary file made here, truncated
  // or not, whatever its directory entry has become.
  const std::string& TemporaryPath() const { return writePath; }
  // The temporary's name in the folder, for messages and tests.
  const std::string& TemporaryName() const { return temporaryName; }
  // std::runtime_error when the rename fails or the name no longer holds the file written.
  void Commit();

private:
  std::string path;
  std::string finalName;
  std::string temporaryName;
  std::string writePath;
  int folder = -1;
  int descriptor = -1;
  bool committed = false;
};

#endif
