/*
 * Finds the names that a file gives to several published items, by matching the text of the scan's
 * log with the metadata records. The constructor parses the log once, filling a list of uses for
 * each name and the order in which names first appear. Warnings and IsRead both depend on ReadUse,
 * which takes the last use not dropped as the one the host reads. Parsing is all or nothing: when
 * log and records disagree both containers are emptied, so there are no warnings and IsRead
 * answers true for every name.
 */
#include "NameUses.h"

#include <avtDatabaseMetaData.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>

namespace {
// Has to stay above the strings built from it, since the globals of one file are initialized in
// the order of their definitions. These texts must match the log's wording exactly, or its lines
// go unrecognized.
const std::string scanPrefix = "avtFITSFileFormat::Initialize: ";
// Images are published by the scan, table columns by the table reader after it.
const std::string logPrefixes[] = {scanPrefix + "Adding a ", "FITSTableReader::Publish: Adding a "};
const std::string hduMark = " for HDU ";
const std::string imageMark = " contains an image";
const std::string objectPrefix = "\tOBJECT=";
const std::string lengthsPrefix = scanPrefix + "Image dimensions: ";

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
  if (prefixSize == 0)
    return false;
  const struct {
    const char* what;
    NameUses::Kind kind;
  } kinds[] = {{"scalar called ", NameUses::Kind::Scalar},
               {"color vector called ", NameUses::Kind::Vector},
               {"curve called ", NameUses::Kind::Curve}};
  const std::string rest = line.substr(prefixSize);
  // A scalar named "a for HDU 2" in HDU 7 has the mark twice; the last one leaves the name whole
  // and gives 7.
  const std::size_t mark = rest.rfind(hduMark);
  if (mark == std::string::npos)
    return false;
  for (const auto& k : kinds) {
    const std::string what = k.what;
    // In "scalar called for HDU 7" the mark begins at 13, on the last space of the 14-character
    // phrase. Without the second test the name's length, 13 - 14, would wrap round to a huge
    // number.
    if (rest.compare(0, what.size(), what) != 0 || mark < what.size())
      continue;
    // std::stoi throws when no digits follow the mark or the number overflows an int; the line
    // then counts as no entry.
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

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A one-axis image HDU as the scan's lines tell it: the curve it names, and
// whether the scan published it.
struct CurveHdu {
  int hdu = 0;
  std::string object;
  std::string name;
  bool published = false;
};

// "Image dimensions: 500, " names a curve when it holds one length the scan keeps.
std::string CurveName(const std::string& line, const std::string& object) {
  std::istringstream lengths(line.substr(lengthsPrefix.size()));
  std::vector<long long> values;
  long long value = 0;
  char comma = 0;
  // Each length needs its comma: "500, " yields one value and "500, 300, " two, which is no curve.
  while (lengths >> value >> comma && comma == ',')
    values.push_back(value);
  if (values.size() != 1 || values[0] <= 0 || values[0] > std::numeric_limits<std::int32_t>::max())
    return "";
  // Without an object name, a length of 500 gives "image500".
  return object.empty() ? "image" + std::to_string(values[0]) : object;
}

// Gives "HDU 2", "HDUs 2 and 5" or "HDUs 2, 5 and 7".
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
    order.clear();
    uses.clear();
  }
}

bool NameUses::Parse(const std::string& scanLog, const avtDatabaseMetaData& md) {
  // The n-th scalar line is the n-th scalar record, which names the mesh; so for vectors.
  int scalars = 0, vectors = 0, curves = 0;
  CurveHdu image;
  // Closes the image being followed: one that named a curve but had no matching curve line is
  // recorded as dropped. The reset makes a second call in a row add nothing.
  const auto endImage = [&] {
    if (!image.name.empty() && !image.published)
      AddUse(image.name, {Kind::Curve, image.name, image.hdu, true});
    image = {};
  };
  std::istringstream lines(scanLog);
  for (std::string line; std::getline(lines, line);) {
    if (StartsWith(line, scanPrefix + "Looking at HDU ")) {
      endImage();
    } else if (StartsWith(line, scanPrefix + "HDU ") && line.size() > imageMark.size() &&
               line.compare(line.size() - imageMark.size(), imageMark.size(), imageMark) == 0) {
      endImage();
      // The 4 skips "HDU ", and atoi stops at the first character after the digits.
      image.hdu = std::atoi(line.c_str() + scanPrefix.size() + 4);
    } else if (StartsWith(line, objectPrefix)) {
      image.object = line.substr(objectPrefix.size());
    } else if (StartsWith(line, lengthsPrefix)) {
      // Uses the object read so far, so the OBJECT line has to precede this one to give the curve
      // its name.
      image.name = CurveName(line, image.object);
    }
    LogEntry entry;
    if (!ParseLine(line, entry))
      continue;
    std::string mesh = entry.name;
    if (entry.kind == Kind::Scalar) {
      // Matched by position, then checked by name: the third scalar line must name scalar record
      // 2, or the whole log is rejected.
      if (scalars >= md.GetNumScalars() || md.GetScalars(scalars).name != entry.name)
        return false;
      mesh = md.GetScalars(scalars++).meshName;
    } else if (entry.kind == Kind::Vector) {
      if (vectors >= md.GetNumVectors() || md.GetVectors(vectors).name != entry.name)
        return false;
      mesh = md.GetVectors(vectors++).meshName;
    } else {
      ++curves;
      // The HDU is compared because the last image stays open while the table reader's lines
      // follow; a column's curve from another HDU must not mark that image as published.
      image.published = image.published || entry.hdu == image.hdu;
    }
    AddUse(entry.name, {entry.kind, mesh, entry.hdu});
  }
  // The last image has no following HDU line to close it.
  endImage();
  // A log that does not match the records (a file already open, say) tells nothing.
  return scalars == md.GetNumScalars() && vectors == md.GetNumVectors() &&
         curves == md.GetNumCurves();
}

void NameUses::AddUse(const std::string& name, Use use) {
  // The lookup creates an empty list for a new name, so emptiness means first sight and the name
  // enters the order once.
  std::vector<Use>& named = uses[name];
  if (named.empty())
    order.push_back(name);
  named.push_back(std::move(use));
}

const NameUses::Use* NameUses::ReadUse(const std::vector<Use>& named) {
  // Later uses win: with HDUs 1, 2 and 3, the last dropped, HDU 2 is read. Null means that every
  // use was dropped. The pointer leads into the list passed in.
  for (auto use = named.rbegin(); use != named.rend(); ++use)
    if (!use->dropped)
      return &*use;
  return nullptr;
}

std::vector<std::string> NameUses::Warnings() const {
  std::vector<std::string> warnings;
  for (const std::string& name : order) {
    const std::vector<Use>& named = uses.at(name);
    // A sole use is worth a warning just when it was dropped.
    if (named.size() > 1 || named.front().dropped)
      warnings.push_back(Warning(name, named));
  }
  return warnings;
}

std::string NameUses::Warning(const std::string& name, const std::vector<Use>& named) {
  std::vector<int> all;
  for (const Use& use : named)
    all.push_back(use.hdu);
  // Uses in HDUs 2, 2 and 3 leave 2 and 3 here, so the warning says 3 times in HDUs 2 and 3. Past
  // that check the HDU numbers all differ and can identify a use.
  std::vector<int> distinct;
  for (const int hdu : all)
    if (std::find(distinct.begin(), distinct.end(), hdu) == distinct.end())
      distinct.push_back(hdu);
  // Records of one HDU that share a name (two columns of one table, say) are
  // alike to the host: which of them it reads, their numbers cannot tell.
  if (distinct.size() < all.size())
    return "The name \"" + name + "\" is given " + std::to_string(all.size()) + " times in " +
           HduList(distinct) + ": the host reads one of them for it and hides the other" +
           (all.size() > 2 ? "s." : ".");
  const Use* readUse = ReadUse(named);
  if (!readUse)
    return "The curve \"" + name + "\" of " + HduList(all) +
           " is hidden: a mesh of the same name came first.";
  const Use& read = *readUse;
  std::vector<int> hidden;
  // Compares addresses, which works because the use being read is an element of this same list.
  for (const Use& use : named)
    if (&use != &read)
      hidden.push_back(use.hdu);
  const std::string hdu = std::to_string(read.hdu);
  // With two uses, a curve first and something else read, the one read must be the second, so the
  // message can say that the image took over the name.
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
  // Kind and mesh tell the records of one name apart; two that agree in both get the same answer.
  // A name whose uses were all dropped counts as read, like an unknown one.
  const Use* read = ReadUse(named->second);
  return !read || (read->kind == kind && read->mesh == mesh);
}
