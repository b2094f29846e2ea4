#ifndef AVT_DATABASE_H
#define AVT_DATABASE_H

// What the host holds for an opened list of files.
class avtDatabase {
public:
  avtDatabase();
  virtual ~avtDatabase();
  avtDatabase(const avtDatabase&) = delete;
  avtDatabase& operator=(const avtDatabase&) = delete;

  virtual int GetNumberOfTimesteps() const = 0;
};

#endif
