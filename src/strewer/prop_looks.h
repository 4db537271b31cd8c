#pragma once
// What the roadside props look like: trees of three kinds, a warning sign with an arrow, and the
// apron that lets a side hill meet the ground. All drawing only; the props' colliders stay the
// boxes of their templates.
//
//   {"shape": "propTree", "kind": "pine", "height": 6, "seed": 3}
//   {"shape": "propSign", "size": [1.6, 1.0]}
#include <string>

#include "platform/component.h"
#include "platform/render.h"

namespace rv {

struct PropTreeShape {
    std::string kind = "round";  // "round", "pine" or "birch"
    float height = 5;            // units from the foot to the top of the crown
    int seed = 0;                // which lumps the crown has
};

struct PropSignShape {
    Vec2 size{1.6f, 1.0f};  // units across and up the board
};

// The look of a prop or obstacle whose collider is a box of `size` centred on its origin:
//   {"shape": "prop", "kind": "crate", "size": [1.4, 1.4, 1.4]}
// "crate": boarded sides in a darker frame; "rock": a rough boulder filling the box; "barrel":
// standing along y, with hoops and a lid; "billboard": a framed board facing -x and +x with a
// bold poster on both faces. Colours are shades of white, so the renderer's colour tints them.
struct PropShape {
    std::string kind = "crate";
    Vec3 size{1, 1, 1};
    int seed = 0;  // the rock's lumps
};

MeshRef propTreeMesh(const PropTreeShape& s);
MeshRef propMesh(const PropShape& s);
MeshRef propSignMesh(const PropSignShape& s);
// A skirt round a side hill: from the hill's rim it slopes out and down below the ground, so a
// hill standing on a raised tile meets the ground instead of ending in a ledge.
MeshRef hillApron(Vec3 size, int segments);

// Gives a tree its look: a kind, height and crown picked from where it stands (so a road replays
// its trees), drawn upright whatever tilt the tile it stands on has. Copies a planter placed keep
// the rotation the planter gave them, so a planter asked to tilt them still can.
class treeLook : public Component {
  public:
    std::string crown = "canopy";  // the child that shows the tree
    std::string trunk = "trunk";   // a child hidden once the tree has its look
    void onStart() override;
};

}  // namespace rv
