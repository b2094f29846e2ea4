#ifndef AVT_GENERIC_DATABASE_H
#define AVT_GENERIC_DATABASE_H

#include "avtDatabase.h"

class avtFileFormatInterface;

// A database that reaches its readers through a file-format interface.
class avtGenericDatabase : public avtDatabase {
public:
  // Takes over the interface.
  explicit avtGenericDatabase(avtFileFormatInterface* interface);
  ~avtGenericDatabase() override;

  int GetNumberOfTimesteps() const override;
  avtFileFormatInterface* GetFileFormatInterface() const { return interface; }

private:
  avtFileFormatInterface* interface;
};

#endif
