#ifndef TOLMAR_VERSION_H
#define TOLMAR_VERSION_H

// The host release; a database plug-in must have been built for exactly this one.
#define TOLMAR_VERSION "1.10.1"

#endif
