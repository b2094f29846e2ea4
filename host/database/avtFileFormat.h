/*
 * Declares the operations a host can ask of a file reader, whatever the file's layout in timesteps
 * and blocks. A reader must supply its format type and file name; the other operations have
 * defaults. Cycle and time queries signal "not known" with the two sentinels below, so callers
 * compare against those before using a result.
 */
#ifndef AVT_FILE_FORMAT_H
#define AVT_FILE_FORMAT_H

#include <string>
#include <vector>

// Root of every reader. The virtual operations are declared in the order of the
// host's table; readers built against it rely on that order, so keep it.
class avtFileFormat {
public:
  // One above the smallest 32-bit int, -2147483648. Zero and small negative cycles stay usable as
  // real values.
  static constexpr int INVALID_CYCLE = -2147483647;
  static constexpr double INVALID_TIME = -1.0e38;

  avtFileFormat();
  // Virtual, so deleting a reader through a base pointer also runs the concrete reader's
  // destructor.
  virtual ~avtFileFormat();
  avtFileFormat(const avtFileFormat&) = delete;
  avtFileFormat& operator=(const avtFileFormat&) = delete;

  virtual void ActivateTimestep();
  virtual void FreeUpResources();
  virtual void PopulateIOInformation(const std::string& meshName);
  virtual const char* GetFormatType() = 0;
  virtual const char* GetFilename() = 0;
  virtual bool PerformsMaterialSelection();
  virtual bool HasVarsDefinedOnSubMeshes();
  virtual bool HasInvariantMetaData() const;
  virtual bool HasInvariantSIL() const;
  virtual void TurnMaterialSelectionOff();
  virtual void TurnMaterialSelectionOn(const char* materialName);
  virtual bool CanCacheVariable(const char* varName);
  virtual void RegisterVariableList(const char* primaryVariable,
                                    const std::vector<std::string>& secondaryVariables);
  virtual void RegisterDataSelections(const std::vector<std::string>& selections);
  virtual void GetCycles(std::vector<int>& cycles);
  virtual int GetCycle(int timestep);
  // Overriding just one GetCycle overload in a reader hides the other for calls made through that
  // reader's own type; GetTime behaves the same way.
  virtual int GetCycle();
  virtual void GetTimes(std::vector<double>& times);
  virtual double GetTime(int timestep);
  virtual double GetTime();
  virtual int GetCycleFromFilename(const char* filename) const;
  virtual double GetTimeFromFilename(const char* filename) const;
  virtual void CloseFile();

protected:
  // The name counts only while the flag is true.
  bool doMaterialSelection = false;
  std::string materialName;
};

#endif
