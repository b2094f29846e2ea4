/*
 * Sorts grid names into sky, pixel and curve lists, each name once, and hands them out as one flat
 * group or two named ones.
 */
#include "BlockLayout.h"

#include "MeshFrame.h"

#include <avtDatabaseMetaData.h>

#include <algorithm>

BlockLayout::Place BlockLayout::PlaceOf(const avtDatabaseMetaData& md,
                                        const std::string& gridName) {
  // Curves are searched first, so a name shared with a mesh counts as a curve.
  for (int i = 0; i < md.GetNumCurves(); ++i)
    if (md.GetCurves(i).name == gridName)
      return Place::Curves;
  for (int i = 0; i < md.GetNumMeshes(); ++i)
    if (md.GetMeshes(i).name == gridName)
      return MeshFrame::OnSky(md.GetMeshes(i)) ? Place::Sky : Place::Pixels;
  return Place::Pixels;
}

void BlockLayout::Add(const avtDatabaseMetaData* md, const std::string& gridName) {
  if (std::find(all.begin(), all.end(), gridName) != all.end())
    return;
  all.push_back(gridName);
  const Place place = md ? PlaceOf(*md, gridName) : Place::Pixels;
  (place == Place::Sky      ? sky
   : place == Place::Pixels ? pixels
                            : curves)
      .gridNames.push_back(gridName);
}

std::vector<BlockLayout::Group> BlockLayout::Groups() const {
  if (!world)
    return {{"", all}};
  // Curves are left out here; the caller has to fetch them through Curves().
  return {sky, pixels};
}
