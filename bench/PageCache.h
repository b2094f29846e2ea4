#ifndef TOLMAR_BENCH_PAGE_CACHE_H
#define TOLMAR_BENCH_PAGE_CACHE_H

// Writes back and drops the whole page cache, so that the next read comes
// from the disk; needs root. Throws when it cannot.
void DropPageCache();

#endif
