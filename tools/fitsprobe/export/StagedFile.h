#ifndef FITSPROBE_STAGED_FILE_H
#define FITSPROBE_STAGED_FILE_H

#include <string>

// A file written under a hidden temporary name beside its final one and
// renamed into place only once complete, so that a write that fails or is cut
// short never leaves a partial file under the final name. Not committed, the
// temporary file is removed.
class StagedFile {
public:
  explicit StagedFile(const std::string& path);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Where to write.
  const std::string& TemporaryPath() const { return temporary; }
  // std::runtime_error when the rename fails.
  void Commit();

private:
  std::string path;
  std::string temporary;
  bool committed = false;
};

#endif
