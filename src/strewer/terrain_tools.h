#pragma once
// Questions the scenery planters ask about the ground under a horizontal position: the ground
// point, its height, the surface normal and which terrain tile covers it. Each either works on the
// terrain it is given or searches the scene's active terrains, fetched anew on every call.
#include "platform/math.h"

namespace rv {

class Scene;
class Terrain;

class TerrainTools {
  public:
    // (x, height sample, z). With a terrain: that terrain's sample, covering or not. Without one:
    // the sample of the last active terrain covering (x, z), bounds inclusive; y is left as given
    // where none covers it.
    static Vec3 GetGroundPosition(Scene& scene, Vec3 position, const Terrain* terrain = nullptr);

    // The height sample of the given terrain, or of the first active one covering (x, z); 0 where
    // none does.
    static float GetGroundHeight(Scene& scene, Vec3 position, const Terrain* terrain = nullptr);

    // The interpolated surface normal at world x = `x`, world z = `y` (the two numbers name one
    // horizontal position for the coverage test and the lookup alike). Without a terrain, the
    // first active one covering the position answers; up (0, 1, 0) where none does.
    static Vec3 GetNormal(Scene& scene, float x, float y, const Terrain* terrain = nullptr);

    // The first active terrain whose flat box (its x and z extent, one unit tall about y = 0)
    // holds (pos.x, 0, pos.z), faces included; pos.y plays no part. Null when none does.
    static Terrain* Get(Scene& scene, Vec3 pos);
};

}  // namespace rv
