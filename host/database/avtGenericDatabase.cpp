/*
 * Owns the file-format interface it is given, deletes it on destruction, and reports zero
 * timesteps when it is null.
 */
#include "avtGenericDatabase.h"

#include "avtFileFormatInterface.h"

avtGenericDatabase::avtGenericDatabase(avtFileFormatInterface* interface) : interface(interface) {}

avtGenericDatabase::~avtGenericDatabase() {
  delete interface;
}

int avtGenericDatabase::GetNumberOfTimesteps() const {
  return interface ? interface->GetNumberOfTimesteps() : 0;
}
