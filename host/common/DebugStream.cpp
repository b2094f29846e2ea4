#include "DebugStream.h"

#include <fstream>

namespace {
// The file that OpenAll shares among the levels. Defined before the streams so
// that it outlives their destructors, which flush it.
std::unique_ptr<std::filebuf> sharedFile;
} // namespace

DebugStream debug1_real(1);
DebugStream debug2_real(2);
DebugStream debug3_real(3);
DebugStream debug4_real(4);
DebugStream debug5_real(5);

namespace {
DebugStream* const levels[] = {&debug1_real, &debug2_real, &debug3_real, &debug4_real,
                               &debug5_real};
constexpr int levelCount = static_cast<int>(sizeof(levels) / sizeof(levels[0]));

int ClampLevel(int maxLevel) {
  if (maxLevel < 0)
    return 0;
  return maxLevel > levelCount ? levelCount : maxLevel;
}
} // namespace

// A null buffer sets badbit, which is what "off" means to writers.
DebugStream::DebugStream(int level) : std::ostream(nullptr), level(level) {}

DebugStream::~DebugStream() {
  Close();
}

bool DebugStream::Open(const std::string& path) {
  Close();
  auto opened = std::make_unique<std::filebuf>();
  if (!opened->open(path, std::ios::out | std::ios::trunc))
    return false;
  file = std::move(opened);
  rdbuf(file.get());
  return true;
}

void DebugStream::Attach(std::streambuf* target) {
  Close();
  // rdbuf() resets the state, so a null target leaves the stream off.
  rdbuf(target);
}

void DebugStream::Close() {
  if (rdbuf())
    flush();
  rdbuf(nullptr);
  file.reset();
}

bool DebugStream::OpenAll(const std::string& path, int maxLevel) {
  CloseAll();
  auto opened = std::make_unique<std::filebuf>();
  if (!opened->open(path, std::ios::out | std::ios::trunc))
    return false;
  // One buffer for every level keeps the lines in the order they were written.
  sharedFile = std::move(opened);
  AttachAll(sharedFile.get(), maxLevel);
  return true;
}

void DebugStream::AttachAll(std::streambuf* target, int maxLevel) {
  for (int i = 0; i < ClampLevel(maxLevel); ++i)
    levels[i]->Attach(target);
}

void DebugStream::CloseAll() {
  for (DebugStream* stream : levels)
    stream->Close();
  sharedFile.reset();
}
