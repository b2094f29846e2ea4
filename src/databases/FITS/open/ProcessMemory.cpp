#include "ProcessMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace {

const std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();

std::uint64_t Left(std::uint64_t limit, std::uint64_t used) {
  return used < limit ? limit - used : 0;
}

// A whole file, or nothing when it cannot be read. These files are small;
// streams parsing them line by line cost more than the kernel's writing them.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The number after `field` in "name value" text (/proc/meminfo's "MemAvailable:",
// a cgroup's memory.stat), times `unit`; `fallback` when there is none.
std::uint64_t FieldIn(const std::string& text, const std::string& field, std::uint64_t unit,
                      std::uint64_t fallback) {
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const size_t after = at + field.size();
    if (after < end && text.compare(at, field.size(), field) == 0 &&
        (text[after] == ' ' || text[after] == '\t')) {
      const char* start = text.c_str() + after;
      char* stop = nullptr;
      const unsigned long long value = std::strtoull(start, &stop, 10);
      if (stop != start)
        return value * unit;
    }
    at = end + 1;
  }
  return fallback;
}

std::uint64_t Field(const std::string& path, const std::string& field, std::uint64_t unit,
                    std::uint64_t fallback) {
  return FieldIn(Contents(path), field, unit, fallback);
}

// A file holding one number, or "max"; `fallback` when unreadable.
std::uint64_t Number(const std::string& path, std::uint64_t fallback) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text))
    return fallback;
  if (text == "max")
    return unlimited;
  try {
    return std::stoull(text);
  } catch (const std::exception&) {
    return fallback;
  }
}

std::vector<std::string> Words(const std::string& line, char separator = ' ') {
  std::vector<std::string> words;
  for (size_t at = 0; at < line.size();) {
    const size_t end = std::min(line.find(separator, at), line.size());
    if (end > at)
      words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// One cgroup hierarchy that holds the memory controller.
struct Hierarchy {
  bool unified;
  std::string mountPoint;
  std::string mountRoot;
  std::string path;
};

bool HasMemoryOption(const std::string& options) {
  for (const std::string& option : Words(options, ','))
    if (option == "memory")
      return true;
  return false;
}

// Where each memory hierarchy is mounted, from mountinfo: "... root mountpoint
// options [optional...] - fstype source superoptions".
void FindMounts(const std::string& root, std::vector<Hierarchy>& hierarchies) {
  std::ifstream in(root + "/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> words = Words(line);
    const auto dash = std::find(words.begin(), words.end(), "-");
    if (words.size() < 5 || dash == words.end() || words.end() - dash < 4)
      continue;
    const std::string& type = dash[1];
    const bool unified = type == "cgroup2";
    if (!unified && !(type == "cgroup" && HasMemoryOption(dash[3])))
      continue;
    for (Hierarchy& h : hierarchies)
      if (h.unified == unified && h.mountPoint.empty()) {
        h.mountRoot = words[3];
        h.mountPoint = words[4];
      }
  }
}

// The process's memory cgroups: "0::/path" (unified) and "N:...memory...:/path".
std::vector<Hierarchy> MemoryHierarchies(const std::string& root) {
  std::vector<Hierarchy> hierarchies;
  std::ifstream in(root + "/proc/self/cgroup");
  for (std::string line; std::getline(in, line);) {
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos)
      continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const bool unified = line.compare(0, first, "0") == 0 && controllers.empty();
    if (unified || HasMemoryOption(controllers))
      hierarchies.push_back({unified, "", "", line.substr(second + 1)});
  }
  FindMounts(root, hierarchies);
  return hierarchies;
}

// What one cgroup's limit leaves; its page cache counts as free, since the
// kernel reclaims it before it refuses the group memory.
std::uint64_t GroupLeft(const std::string& dir, bool unified) {
  const std::string stat = Contents(dir + "/memory.stat");
  if (unified) {
    const std::uint64_t cache =
        FieldIn(stat, "inactive_file", 1, 0) + FieldIn(stat, "active_file", 1, 0);
    return Left(Number(dir + "/memory.max", unlimited),
                Left(Number(dir + "/memory.current", 0), cache));
  }
  const std::uint64_t cache =
      FieldIn(stat, "total_inactive_file", 1, FieldIn(stat, "inactive_file", 1, 0)) +
      FieldIn(stat, "total_active_file", 1, FieldIn(stat, "active_file", 1, 0));
  std::uint64_t limit = Number(dir + "/memory.limit_in_bytes", unlimited);
  // Version 1 writes "no limit" as the largest page multiple below 2^63.
  if (limit >= (std::uint64_t{1} << 62))
    limit = unlimited;
  return Left(limit, Left(Number(dir + "/memory.usage_in_bytes", 0), cache));
}

} // namespace

ProcessMemory::ProcessMemory() = default;

ProcessMemory::ProcessMemory(const std::string& root) : root(root) {}

std::uint64_t ProcessMemory::Available() const {
  return std::min({SystemAvailable(), LimitsLeft(), CgroupsLeft()});
}

std::uint64_t ProcessMemory::SystemAvailable() const {
  const std::uint64_t available = Field(root + "/proc/meminfo", "MemAvailable:", 1024, unlimited);
  if (available != unlimited)
    return available;
  // Kernels before 3.14 have no MemAvailable.
  const long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * pageSize : unlimited;
}

// What the address-space and data limits leave beyond what is mapped already.
std::uint64_t ProcessMemory::LimitsLeft() const {
  std::uint64_t left = unlimited;
  const struct {
    int resource;
    const char* field;
  } limits[] = {{RLIMIT_AS, "VmSize:"}, {RLIMIT_DATA, "VmData:"}};
  for (const auto& limit : limits) {
    struct rlimit value;
    if (getrlimit(limit.resource, &value) != 0 || value.rlim_cur == RLIM_INFINITY)
      continue;
    const std::uint64_t used = Field(root + "/proc/self/status", limit.field, 1024, 0);
    left = std::min<std::uint64_t>(left, Left(value.rlim_cur, used));
  }
  return left;
}

// The tightest limit among the process's cgroups and their parents up to the
// mount's root.
std::uint64_t ProcessMemory::CgroupsLeft() const {
  std::uint64_t left = unlimited;
  for (const Hierarchy& h : MemoryHierarchies(root)) {
    if (h.mountPoint.empty())
      continue;
    std::string relative = h.path.compare(0, h.mountRoot.size(), h.mountRoot) == 0
                               ? h.path.substr(h.mountRoot.size())
                               : std::string();
    for (;;) {
      left = std::min(left, GroupLeft(root + h.mountPoint + "/" + relative, h.unified));
      const size_t slash = relative.find_last_of('/');
      if (relative.empty())
        break;
      relative = slash == std::string::npos ? std::string() : relative.substr(0, slash);
    }
  }
  return left;
}

std::string ProcessMemory::Shortfall(std::uint64_t bytes, std::int64_t values,
                                     std::uint64_t available) {
  return "needs " + Size(bytes) + " for " + std::to_string(values) + " values; " + Size(available) +
         " available";
}

std::string ProcessMemory::Size(std::uint64_t bytes) {
  const struct {
    double scale;
    const char* unit;
  } units[] = {{1e9, "GB"}, {1e6, "MB"}, {1e3, "kB"}};
  char text[64];
  for (const auto& u : units)
    if (static_cast<double>(bytes) >= u.scale) {
      std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes) / u.scale, u.unit);
      return text;
    }
  return std::to_string(bytes) + " bytes";
}
