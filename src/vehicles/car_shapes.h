#pragma once
// The drawn car: a body with bevelled edges and a glazed cabin, and wheels with a tyre and a
// spoked rim, as mesh shapes content names. They only change what is drawn; the car's colliders
// stay the boxes and wheel colliders of its template.
//
//   {"shape": "carBody", "kind": "saloon", "part": "paint", "size": [1.7, 0.55, 4.0]}
//   {"shape": "carWheel", "radius": 0.33, "width": 0.24}
//
// `size` is the box of the lower body (width, height, length) centred on the object, front
// toward +z. The "paint" part is what takes the renderer's colour (panels, roof); the "trim" part
// keeps its own colours (glass, bumpers, grille, plates) and is drawn with a white renderer in
// the same frame.
#include <string>

#include "platform/render.h"

namespace rv {

struct CarBodyShape {
    std::string kind = "saloon";  // "hatchback", "saloon", "van" or "coupe"
    std::string part = "paint";   // "paint" or "trim"
    Vec3 size{1.8f, 0.6f, 4.2f};
};

struct CarWheelShape {
    float radius = 0.35f;  // units
    float width = 0.25f;   // units across the tyre (along x)
    int segments = 20;     // 8..64 round
};

MeshRef carBodyMesh(const CarBodyShape& s);
MeshRef carWheelMesh(const CarWheelShape& s);

// A paint colour for one car from the palette, by the road's seed and something that tells cars
// apart (where it was made); the same seed and place give the same colour.
Color carPaintFor(uint64_t seed, Vec3 place);

}  // namespace rv
