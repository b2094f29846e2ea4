/*
 * Routes each request for a timestep and block to the one reader in that cell of a two-dimensional
 * grid. GetReader does the bounds checking and answers null for a missing reader; ReaderAt turns
 * that null into an exception, and the forwarding calls go through ReaderAt. The grid is taken
 * over at construction and freed by the destructor.
 */
#include "avtSTSDFileFormatInterface.h"

#include "avtSTSDFileFormat.h"

#include <stdexcept>
#include <string>

avtSTSDFileFormatInterface::avtSTSDFileFormatInterface(avtSTSDFileFormat*** readers, int nTimesteps,
                                                       int nBlocks)
    : readers(readers), nTimesteps(nTimesteps), nBlocks(nBlocks) {
  // Refused before anything is taken over, so the caller still owns the grid.
  if (nTimesteps < 0 || nBlocks < 0 || (nTimesteps > 0 && !readers))
    throw std::invalid_argument("avtSTSDFileFormatInterface: bad reader grid of " +
                                std::to_string(nTimesteps) + " timesteps by " +
                                std::to_string(nBlocks) + " blocks");
}

// Frees from the inside out: the readers of a row, then the row, then the array of rows. Another
// order would read pointers from memory already released.
avtSTSDFileFormatInterface::~avtSTSDFileFormatInterface() {
  if (!readers)
    return;
  for (int t = 0; t < nTimesteps; ++t) {
    // A row may be null and is skipped; a null reader within a row needs no test, since deleting
    // null does nothing.
    if (!readers[t])
      continue;
    for (int b = 0; b < nBlocks; ++b)
      delete readers[t][b];
    delete[] readers[t];
  }
  delete[] readers;
}

avtSTSDFileFormat* avtSTSDFileFormatInterface::GetReader(int timestep, int block) const {
  // The range tests must come before readers[timestep] is read. With 3 timesteps and 2 blocks, (2,
  // 1) is the last cell, while (3, 0) yields null without touching the grid. With zero timesteps
  // every index fails here, so a null grid is never dereferenced.
  if (timestep < 0 || timestep >= nTimesteps || block < 0 || block >= nBlocks || !readers[timestep])
    return nullptr;
  return readers[timestep][block];
}

avtFileFormat* avtSTSDFileFormatInterface::GetFormat(int timestep, int block) const {
  return GetReader(timestep, block);
}

avtSTSDFileFormat& avtSTSDFileFormatInterface::ReaderAt(int timestep, int block) const {
  avtSTSDFileFormat* reader = GetReader(timestep, block);
  // Covers an index out of range, a null row and an empty cell alike; the message gives the grid
  // size to help tell them apart.
  if (!reader)
    throw std::out_of_range("No reader at timestep " + std::to_string(timestep) + ", block " +
                            std::to_string(block) + " of " + std::to_string(nTimesteps) +
                            " timesteps by " + std::to_string(nBlocks) + " blocks");
  return *reader;
}

void avtSTSDFileFormatInterface::SetDatabaseMetaData(avtDatabaseMetaData* md, int timestep,
                                                     int block) {
  ReaderAt(timestep, block).SetDatabaseMetaData(md);
}

vtkDataSet* avtSTSDFileFormatInterface::GetMesh(int timestep, int block, const char* meshName) {
  return ReaderAt(timestep, block).GetMesh(meshName);
}

vtkDataArray* avtSTSDFileFormatInterface::GetVar(int timestep, int block, const char* varName) {
  return ReaderAt(timestep, block).GetVar(varName);
}

vtkDataArray* avtSTSDFileFormatInterface::GetVectorVar(int timestep, int block,
                                                       const char* varName) {
  return ReaderAt(timestep, block).GetVectorVar(varName);
}

void avtSTSDFileFormatInterface::FreeUpResources(int timestep, int block) {
  ReaderAt(timestep, block).FreeUpResources();
}
