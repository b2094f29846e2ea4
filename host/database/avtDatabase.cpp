/*
 * Defines the defaulted constructor and virtual destructor of the abstract database.
 */
#include "avtDatabase.h"

avtDatabase::avtDatabase() = default;

avtDatabase::~avtDatabase() = default;
