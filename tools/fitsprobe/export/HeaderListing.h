#ifndef FITSPROBE_HEADER_LISTING_H
#define FITSPROBE_HEADER_LISTING_H

#include <map>
#include <optional>
#include <string>
#include <vector>

// The header cards of each image HDU, read back from the database comment in
// which the plug-in lists them ("Header listing for HDU #n:" and the HDU's
// records), so that fitsprobe learns a file's keywords through the plug-in's
// own checked reads rather than opening the file a second way.
class HeaderListing {
public:
  struct Hdu {
    int number = 0;
    // Keyword -> the value as its card writes it (a string keeps its quotes,
    // a number its text). The first card of a keyword counts.
    std::map<std::string, std::string> values;

    std::optional<std::string> Value(const std::string& keyword) const;
  };

  explicit HeaderListing(const std::string& comment);

  // The observation time (MJD) of the first HDU that has one. Each card
  // passed over for a value that is no time adds a warning naming `file`.
  std::optional<double> FirstTime(const std::string& file,
                                  std::vector<std::string>* warnings = nullptr) const;

  const std::vector<Hdu>& Hdus() const { return hdus; }

private:
  std::vector<Hdu> hdus;
};

#endif
