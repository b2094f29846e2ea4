#ifndef FITSPROBE_NAME_USES_H
#define FITSPROBE_NAME_USES_H

#include <map>
#include <string>
#include <vector>

class avtDatabaseMetaData;

// Which HDUs of one file publish each variable and curve name. The records
// carry no HDU numbers, so they come from the scan's log lines. A name given
// to several HDUs is read by the host from the last of them that the scan
// took, which hides the others: the file names its HDUs badly, and the host
// shows one of them. The scan takes a curve only under a name that is new, so
// a later one-axis HDU of a taken name is hidden without a record of its own.
class NameUses {
public:
  enum class Kind { Scalar, Vector, Curve };

  // scanLog is what the reader wrote to the level-4 debug log while it filled md.
  NameUses(const std::string& scanLog, const avtDatabaseMetaData& md);

  // One warning per name that more than one HDU uses, in the order of their first HDUs.
  std::vector<std::string> Warnings() const;
  // Whether the host reads this record's name as this record: the last HDU of
  // that name is of this kind on this mesh (a curve is its own mesh). True
  // whenever the log told nothing.
  bool IsRead(Kind kind, const std::string& name, const std::string& mesh) const;

private:
  struct Use {
    Kind kind;
    std::string mesh;
    int hdu;
    // A curve the scan passed over: its name was taken.
    bool dropped = false;
  };
  bool Parse(const std::string& scanLog, const avtDatabaseMetaData& md);
  void AddUse(const std::string& name, Use use);
  static const Use* ReadUse(const std::vector<Use>& named);
  static std::string Warning(const std::string& name, const std::vector<Use>& uses);

  std::vector<std::string> order;
  std::map<std::string, std::vector<Use>> uses;
};

#endif
