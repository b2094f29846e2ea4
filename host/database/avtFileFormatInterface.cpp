/*
 * Defines the virtual destructor through which avtGenericDatabase deletes its interface.
 */
#include "avtFileFormatInterface.h"

avtFileFormatInterface::~avtFileFormatInterface() = default;
