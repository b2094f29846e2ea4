#ifndef TOLMAR_FUZZ_READ_EVERYTHING_H
#define TOLMAR_FUZZ_READ_EVERYTHING_H

// Drives the plug-in over one file the way the host does, for the fuzzer and
// for the replay of the crash corpus alike.

#include <string>

namespace fuzzing {

struct ReadSummary {
  int requests = 0;
  // Requests for what was published, answered with a host exception.
  int refused = 0;
  // Variables asked for as the other kind (a scalar as a color vector, ...),
  // which the reader may refuse.
  int crossRequests = 0;
};

// Builds a database for `path` through the plug-in's factory, fills the
// metadata and fetches every published mesh, scalar, color vector and curve,
// then does it again after FreeUpResources, without a metadata record. Host
// exceptions are counted as refusals; any other exception propagates, and so
// does std::logic_error for a returned object the host could not use safely.
// With `withReadOptions`, the factory gets the read options "Coordinates" =
// "World", "Undefined pixels" = "NaN" and "Tables" = "Read"; otherwise every
// option keeps its default.
ReadSummary ReadEverything(const std::string& path, bool withReadOptions = false);

} // namespace fuzzing

#endif
