/*
 * Gives the optional reader operations a body that does nothing or answers "not known", so a
 * concrete reader overrides just what its format supports. Missing cycles and times are reported
 * in two ways: the list calls leave an empty vector, the single-value calls return a sentinel. The
 * state changed here is the material selection, a flag and a name that the two
 * TurnMaterialSelection calls set together.
 */
#include "avtFileFormat.h"

// The defaults describe a reader of one invariant timestep with no materials,
// cycles or times; readers override what their format knows better.

avtFileFormat::avtFileFormat() = default;

avtFileFormat::~avtFileFormat() = default;

void avtFileFormat::ActivateTimestep() {}

void avtFileFormat::FreeUpResources() {}

void avtFileFormat::PopulateIOInformation(const std::string&) {}

bool avtFileFormat::PerformsMaterialSelection() {
  return false;
}

bool avtFileFormat::HasVarsDefinedOnSubMeshes() {
  return false;
}

bool avtFileFormat::HasInvariantMetaData() const {
  return true;
}

bool avtFileFormat::HasInvariantSIL() const {
  return true;
}

void avtFileFormat::TurnMaterialSelectionOff() {
  doMaterialSelection = false;
  // The name goes with the flag, so no earlier material lingers while selection is off.
  materialName.clear();
}

void avtFileFormat::TurnMaterialSelectionOn(const char* materialName) {
  doMaterialSelection = true;
  // A std::string cannot be built from a null pointer, so null becomes an empty name; selection is
  // on even then.
  this->materialName = materialName ? materialName : "";
}

bool avtFileFormat::CanCacheVariable(const char*) {
  return true;
}

void avtFileFormat::RegisterVariableList(const char*, const std::vector<std::string>&) {}

void avtFileFormat::RegisterDataSelections(const std::vector<std::string>&) {}

void avtFileFormat::GetCycles(std::vector<int>& cycles) {
  // Entries the caller left in the vector are dropped, so an empty result means no known cycles.
  cycles.clear();
}

int avtFileFormat::GetCycle(int) {
  return INVALID_CYCLE;
}

int avtFileFormat::GetCycle() {
  return INVALID_CYCLE;
}

void avtFileFormat::GetTimes(std::vector<double>& times) {
  times.clear();
}

double avtFileFormat::GetTime(int) {
  return INVALID_TIME;
}

double avtFileFormat::GetTime() {
  return INVALID_TIME;
}

int avtFileFormat::GetCycleFromFilename(const char*) const {
  return INVALID_CYCLE;
}

double avtFileFormat::GetTimeFromFilename(const char*) const {
  return INVALID_TIME;
}

void avtFileFormat::CloseFile() {}
