#ifndef DEBUG_STREAM_H
#define DEBUG_STREAM_H

#include <memory>
#include <ostream>
#include <string>

// One level of the host's debug log. Off by default; while off its bad flag is
// set, so writers test the stream before formatting anything.
class DebugStream : public std::ostream {
public:
  explicit DebugStream(int level);
  ~DebugStream() override;
  DebugStream(const DebugStream&) = delete;
  DebugStream& operator=(const DebugStream&) = delete;

  // Switches the stream on into a file (truncated); false if it cannot be opened.
  bool Open(const std::string& path);
  // Switches the stream on into a caller's buffer, which must outlive it or Close().
  void Attach(std::streambuf* target);
  // Flushes and switches the stream off.
  void Close();

  bool IsOpen() const { return rdbuf() != nullptr; }
  int GetLevel() const { return level; }

  // Switches levels 1 to maxLevel on into one shared file (truncated) and the
  // others off; false, with every level off, if it cannot be opened.
  static bool OpenAll(const std::string& path, int maxLevel = 5);
  // Switches levels 1 to maxLevel on into a caller's buffer; the others keep their state.
  static void AttachAll(std::streambuf* target, int maxLevel = 5);
  // Switches every level off and closes the shared file.
  static void CloseAll();

private:
  int level;
  std::unique_ptr<std::filebuf> file;
};

extern DebugStream debug1_real;
extern DebugStream debug2_real;
extern DebugStream debug3_real;
extern DebugStream debug4_real;
extern DebugStream debug5_real;

#endif
