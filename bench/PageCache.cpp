/*
 * Syncs first, because the kernel's drop_caches frees only clean pages.
 */
#include "PageCache.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>

void DropPageCache() {
  sync();
  std::ofstream control("/proc/sys/vm/drop_caches");
  if (!(control << "3" << std::flush))
    throw std::runtime_error("cannot drop the page cache");
}
