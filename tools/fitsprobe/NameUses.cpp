/*
 * Finds the names that several HDUs share by reading back the log of the reader's scan, and tells
 * which use of a name the host reads. The constructor hands the log to Parse, which pairs its
 * lines with the metadata records and files them by name, in log order. Warnings and IsRead both
 * rest on that order: the last use of a name is the one read. When log and records disagree,
 * nothing is kept, so Warnings is empty and IsRead answers true.
 */
#include "NameUses.h"

#include <avtDatabaseMetaData.h>

#include <sstream>

namespace {
// Images are published by the scan, table columns by the table reader after it.
const std::string logPrefixes[] = {"avtFITSFileFormat::Initialize: Adding a ",
                                   "FITSTableReader::Publish: Adding a "};
const std::string hduMark = " for HDU ";

struct LogEntry {
  NameUses::Kind kind;
  std::string name;
  int hdu;
};

// "Adding a scalar called NAME for HDU 7": the name may hold anything but a
// newline, so the HDU number is taken from the end.
bool ParseLine(const std::string& line, LogEntry& entry) {
  std::size_t prefixSize = 0;
  for (const std::string& prefix : logPrefixes)
    if (line.compare(0, prefix.size(), prefix) == 0)
      prefixSize = prefix.size();
  // Zero can stand for "no prefix matched" because neither prefix is empty.
  if (prefixSize == 0)
    return false;
  const struct {
    const char* what;
    NameUses::Kind kind;
  } kinds[] = {{"scalar called ", NameUses::Kind::Scalar},
               {"color vector called ", NameUses::Kind::Vector},
               {"curve called ", NameUses::Kind::Curve}};
  const std::string rest = line.substr(prefixSize);
  // Searching from the end keeps a name that holds the mark whole: "scalar called a for HDU 7 for
  // HDU 9" gives the name "a for HDU 7" and HDU 9.
  const std::size_t mark = rest.rfind(hduMark);
  if (mark == std::string::npos)
    return false;
  for (const auto& k : kinds) {
    const std::string what = k.what;
    // In "scalar called for HDU 7" the mark starts at 13, inside the 14 characters of the phrase;
    // without the second test the name's length would wrap around.
    if (rest.compare(0, what.size(), what) != 0 || mark < what.size())
      continue;
    try {
      entry = {k.kind, rest.substr(what.size(), mark - what.size()),
               std::stoi(rest.substr(mark + hduMark.size()))};
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }
  return false;
}

// {3} gives "HDU 3", {3, 5} gives "HDUs 3 and 5", {3, 5, 7} gives "HDUs 3, 5 and 7".
std::string HduList(const std::vector<int>& hdus) {
  std::string list = hdus.size() == 1 ? "HDU " : "HDUs ";
  for (std::size_t i = 0; i < hdus.size(); ++i) {
    if (i > 0)
      list += i + 1 == hdus.size() ? " and " : ", ";
    list += std::to_string(hdus[i]);
  }
  return list;
}
} // namespace

NameUses::NameUses(const std::string& scanLog, const avtDatabaseMetaData& md) {
  if (!Parse(scanLog, md)) {
    // Parse may fail halfway, and the uses filed until then would give wrong warnings.
    order.clear();
    uses.clear();
  }
}

bool NameUses::Parse(const std::string& scanLog, const avtDatabaseMetaData& md) {
  // The n-th scalar line is the n-th scalar record, which names the mesh; so for vectors.
  int scalars = 0, vectors = 0, curves = 0;
  std::istringstream lines(scanLog);
  for (std::string line; std::getline(lines, line);) {
    LogEntry entry;
    if (!ParseLine(line, entry))
      continue;
    // A curve has no mesh record here, so its own name stands in; IsRead must be given the same
    // for a curve.
    std::string mesh = entry.name;
    if (entry.kind == Kind::Scalar) {
      if (scalars >= md.GetNumScalars() || md.GetScalars(scalars).name != entry.name)
        return false;
      mesh = md.GetScalars(scalars++).meshName;
    } else if (entry.kind == Kind::Vector) {
      if (vectors >= md.GetNumVectors() || md.GetVectors(vectors).name != entry.name)
        return false;
      mesh = md.GetVectors(vectors++).meshName;
    } else {
      ++curves;
    }
    std::vector<Use>& named = uses[entry.name];
    // An empty list means a first appearance, so order holds each name once, whatever kinds share
    // it.
    if (named.empty())
      order.push_back(entry.name);
    named.push_back({entry.kind, mesh, entry.hdu});
  }
  // A log that does not match the records (a file already open, say) tells nothing.
  return scalars == md.GetNumScalars() && vectors == md.GetNumVectors() &&
         curves == md.GetNumCurves();
}

std::vector<std::string> NameUses::Warnings() const {
  std::vector<std::string> warnings;
  for (const std::string& name : order) {
    const std::vector<Use>& named = uses.at(name);
    if (named.size() > 1)
      warnings.push_back(Warning(name, named));
  }
  return warnings;
}

std::string NameUses::Warning(const std::string& name, const std::vector<Use>& named) {
  const Use& read = named.back();
  std::vector<int> all, hidden;
  for (const Use& use : named) {
    all.push_back(use.hdu);
    // Addresses are compared, not HDU numbers, so only the last entry itself is left out.
    if (&use != &read)
      hidden.push_back(use.hdu);
  }
  const std::string hdu = std::to_string(read.hdu);
  if (named.size() == 2 && named.front().kind == Kind::Curve && read.kind != Kind::Curve)
    return "The curve \"" + name + "\" of HDU " + std::to_string(named.front().hdu) +
           " is hidden: the image of HDU " + hdu + " took over its name, and the host reads HDU " +
           hdu + " for \"" + name + "\".";
  return "The name \"" + name + "\" is given to " + HduList(all) + ": the host reads HDU " + hdu +
         " for it and hides " + HduList(hidden) + ".";
}

bool NameUses::IsRead(Kind kind, const std::string& name, const std::string& mesh) const {
  const auto named = uses.find(name);
  if (named == uses.end())
    return true;
  // A list in uses is never empty, as Parse adds an entry as soon as it makes one.
  const Use& read = named->second.back();
  return read.kind == kind && read.mesh == mesh;
}
