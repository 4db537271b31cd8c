#pragma once
// Small helpers for meshes made in code: flat-shaded faces with a colour per face, prisms with
// bevelled edges, rings and discs. Everything a builder adds goes into one mesh, so a car body or
// a tree is one mesh however many parts it has.
#include <vector>

#include "platform/render.h"

namespace rv {

class MeshBuilder {
  public:
    explicit MeshBuilder(const char* name);
    // A flat face (a convex polygon, three corners or more) in one colour; its normal points away
    // from `inside`.
    void face(const std::vector<Vec3>& corners, Color c, Vec3 inside);
    void quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Color col, Vec3 inside) { face({a, b, c, d}, col, inside); }
    // A box of `size` centred on `centre`.
    void box(Vec3 centre, Vec3 size, Color c);
    // A prism across x from -halfWidth to +halfWidth whose side outline is the convex polygon
    // `profile` (z, y pairs in order round it), every edge cut back by `bevel`.
    void bevelPrism(const std::vector<Vec2>& profile, float halfWidth, float bevel, Color c,
                    float xCentre = 0);
    // A cylinder along y from `base` up `height`, radii at the bottom and top (a cone when the top
    // is 0), `sides` faces round, capped.
    void cylinderY(Vec3 base, float height, float bottomRadius, float topRadius, int sides, Color c);
    // A rough ball: an icosahedron split once, pushed out to `radius` and squashed by `scale`,
    // with each corner moved in or out by up to `bumpiness` of the radius (`seed` picks how).
    void lumpyBall(Vec3 centre, float radius, Vec3 scale, float bumpiness, uint32_t seed, Color c);
    MeshRef finish();

  private:
    std::shared_ptr<Mesh> m_;
};

}  // namespace rv
