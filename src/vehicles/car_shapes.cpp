/*
 * Builds the meshes of car bodies and wheels from a few sizes, and picks a paint colour from a
 * seed and a place. A body comes as two separate meshes, paint and trim, both laid out from the
 * same size and the same cabin proportions about the body box's middle, so they fit only when
 * built with equal kind and size. The shape registrations at the end check the fields and hand
 * them to the builders. Lengths run along z with the nose at +z, and x is across the car.
 */
#include "vehicles/car_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/mesh_build.h"

namespace rv {

namespace {

const Color kGlass{0.16f, 0.22f, 0.3f, 1};
const Color kBumper{0.13f, 0.13f, 0.14f, 1};
const Color kGrille{0.05f, 0.05f, 0.06f, 1};
const Color kPlate{0.92f, 0.92f, 0.86f, 1};
const Color kWhite{1, 1, 1, 1};

// Where the cabin sits along the car, as fractions of its length from the middle (front +):
// its foot and its roof, and its height in units.
struct Cabin {
    float foot0, foot1, roof0, roof1, height;
};

// A saloon 4 units long has its cabin foot from -1.2 to 0.68 and its roof from -0.8 to 0.08. Kinds
// not named here get the saloon's figures; a van gets them too, but its branches never use them.
Cabin cabinOf(const std::string& kind) {
    if (kind == "hatchback") return {-0.47f, 0.16f, -0.44f, -0.05f, 0.5f};
    if (kind == "coupe") return {-0.3f, 0.14f, -0.2f, -0.02f, 0.42f};
    return {-0.3f, 0.17f, -0.2f, 0.02f, 0.48f};  // saloon
}

// The outline is the side view as (z, y) pairs, starting low at the tail, running forward along
// the bottom and back along the top; the glass and roof outlines go round the same way. The prism
// spreads it to half the width on each side.
void lowerBody(MeshBuilder& b, Vec3 s, Color paint, bool van) {
    const float L = s.z * 0.5f, H = s.y * 0.5f, W = s.x * 0.5f;
    std::vector<Vec2> outline;
    if (van) {
        // A tall box with a sloping nose and windscreen.
        outline = {{-L, -H + 0.06f}, {-L + 0.06f, -H},      {L - 0.08f, -H}, {L, -H + 0.1f},
                   {L, -H * 0.15f},  {L - 0.55f, H - 0.05f}, {L - 0.7f, H},   {-L + 0.06f, H},
                   {-L, H - 0.06f}};
    } else {
        outline = {{-L, -H + 0.1f}, {-L + 0.12f, -H},       {L - 0.14f, -H}, {L, -H + 0.12f},
                   {L, H - 0.16f},  {L - 0.3f, H},          {-L + 0.2f, H},  {-L, H - 0.08f}};
    }
    // The bevel is 0.08 for bodies whose half width is 0.4 or more, and shrinks with narrower
    // ones: a half width of 0.3 gives 0.06.
    b.bevelPrism(outline, W, std::min(0.08f, W * 0.2f), paint);
}

void trim(MeshBuilder& b, Vec3 s, bool van, const Cabin& cab) {
    const float L = s.z * 0.5f, H = s.y * 0.5f, W = s.x * 0.5f;
    // Bumpers round the nose and the tail, a little wider than the body so they read.
    const float by = -H + std::min(0.16f, s.y * 0.3f);
    b.box({0, by, L}, {s.x * 0.97f, 0.16f, 0.08f}, kBumper);
    b.box({0, by, -L}, {s.x * 0.97f, 0.16f, 0.08f}, kBumper);
    // Grille between the head lamps and the plates front and back.
    const float gy = van ? -H * 0.35f : H - 0.3f;
    b.box({0, gy, L + 0.005f}, {s.x * 0.42f, std::min(0.14f, s.y * 0.25f), 0.04f}, kGrille);
    // The bumper's outer face is at L + 0.04 and the plate spans L + 0.035 to L + 0.055, so it
    // sits slightly sunk into the bumper and shows in front of it.
    b.box({0, by, L + 0.045f}, {0.44f, 0.1f, 0.02f}, kPlate);
    b.box({0, by + 0.02f, -L - 0.045f}, {0.44f, 0.1f, 0.02f}, kPlate);
    // Dark sills along the bottom of the sides.
    for (float x : {-W - 0.01f, W + 0.01f}) b.box({x, -H + 0.05f, 0}, {0.03f, 0.08f, s.z * 0.7f}, kBumper);
    if (van) {
        // Windscreen on the slope and the cab's side windows; the load space stays blind.
        const Vec3 a{-W * 0.84f, -H * 0.15f + 0.18f, L - 0.1f}, top{0, H - 0.1f, L - 0.62f};
        Vec3 n{0, 0.55f / 0.7f, 1};
        n = n.normalized() * 0.015f;
        b.quad(Vec3{a.x, a.y, a.z} + n, Vec3{-a.x, a.y, a.z} + n, Vec3{W * 0.84f, top.y, top.z} + n,
               Vec3{-W * 0.84f, top.y, top.z} + n, kGlass, {0, 0, 0});
        // The panes stand 0.012 outside the paint so the two surfaces do not share a plane and
        // flicker. The lower front corner reaches 0.25 further forward than the upper one,
        // following the sloping nose: with L at 2.5 the window ends at 1.85 above and 2.1 below.
        for (float x : {-W - 0.012f, W + 0.012f}) {
            float zf = L - 0.55f - 0.1f, zb = L - 1.45f;
            b.quad({x, 0.05f, zb}, {x, 0.05f, zf + 0.25f}, {x, H - 0.12f, zf}, {x, H - 0.12f, zb},
                   kGlass, {0, 0, 0});
        }
        return;
    }
    // The glasshouse: a bevelled prism in glass colour standing on the body, the roof (paint)
    // covers its top.
    const float z = s.z;
    // The foot starts 0.02 below the top of the body so no gap shows between them.
    std::vector<Vec2> glass = {{cab.foot0 * z, H - 0.02f},
                               {cab.foot1 * z, H - 0.02f},
                               {cab.roof1 * z, H + cab.height},
                               {cab.roof0 * z, H + cab.height}};
    b.bevelPrism(glass, W * 0.86f, 0.07f, kGlass);
}

void roof(MeshBuilder& b, Vec3 s, const Cabin& cab, Color paint) {
    const float H = s.y * 0.5f, W = s.x * 0.5f, z = s.z, top = H + cab.height;
    // The lower edge overhangs the glass by 0.04 at both ends and starts 0.05 below its top, so
    // the roof wraps the upper rim of the glass instead of lying level with it.
    std::vector<Vec2> outline = {{cab.roof0 * z - 0.04f, top - 0.05f},
                                 {cab.roof1 * z + 0.04f, top - 0.05f},
                                 {cab.roof1 * z - 0.02f, top + 0.035f},
                                 {cab.roof0 * z + 0.02f, top + 0.035f}};
    b.bevelPrism(outline, W * 0.8f, 0.04f, paint);
    // Pillars at the back of the cabin and between the doors, so the glass reads as windows.
    const float mid = (cab.roof0 + cab.roof1) * 0.5f * z;
    for (float zc : {mid, cab.roof0 * z + 0.05f}) {
        // The exact comparison holds because zc is a copy of mid. For a saloon 4 long the middle
        // pillar leans from -0.26 at the foot to -0.36 at the top, and the back one from -1.08 to
        // -0.75.
        float footZ = zc == mid ? (cab.foot0 + cab.foot1) * 0.5f * z : cab.foot0 * z + 0.12f;
        for (float sgn : {-1.0f, 1.0f}) {
            float xTop = sgn * W * 0.8f, xFoot = sgn * W * 0.87f;
            b.quad({xFoot, H, footZ - 0.06f}, {xFoot, H, footZ + 0.06f}, {xTop, top, zc + 0.06f},
                   {xTop, top, zc - 0.06f}, paint, {0, H, zc});
        }
    }
}

}  // namespace

MeshRef carBodyMesh(const CarBodyShape& s) {
    const bool van = s.kind == "van";
    const Cabin cab = cabinOf(s.kind);
    MeshBuilder b(("car body " + s.kind + " " + s.part).c_str());
    if (s.part == "trim") {
        trim(b, s.size, van, cab);
    } else {
        // The paint part is built in white so that the renderer's colour, which carPaint sets per
        // car, decides how it looks. A van needs no roof piece because its outline already reaches
        // full height.
        lowerBody(b, s.size, kWhite, van);
        if (!van) roof(b, s.size, cab, kWhite);
    }
    return b.finish();
}

MeshRef carWheelMesh(const CarWheelShape& s) {
    MeshBuilder b("car wheel");
    // Clamped here as well as checked at registration, since carWheelMesh can be called directly.
    const int n = std::clamp(s.segments, 8, 64);
    const float r = s.radius, hw = s.width * 0.5f, rim = r * 0.66f;
    const Color tread{0.07f, 0.07f, 0.075f, 1}, wall{0.12f, 0.12f, 0.13f, 1};
    const Color metal{0.72f, 0.73f, 0.75f, 1}, dark{0.22f, 0.22f, 0.24f, 1};
    // Point k of a ring around the x axis, counted from the top (+y) toward +z. Calling it with k
    // equal to n comes back to the start, which closes the last segment.
    auto at = [&](int k, float radius, float x) {
        float a = 6.2831853f * float(k) / float(n);
        return Vec3{x, std::cos(a) * radius, std::sin(a) * radius};
    };
    const Vec3 o{0, 0, 0};
    for (int k = 0; k < n; ++k) {
        // Tread, with a shoulder rounding into each side wall.
        b.quad(at(k, r, -hw + 0.03f), at(k + 1, r, -hw + 0.03f), at(k + 1, r, hw - 0.03f),
               at(k, r, hw - 0.03f), tread, o);
        for (float sgn : {-1.0f, 1.0f}) {
            float x = sgn * hw;
            b.quad(at(k, r, sgn * (hw - 0.03f)), at(k + 1, r, sgn * (hw - 0.03f)),
                   at(k + 1, r - 0.03f, x), at(k, r - 0.03f, x), tread, o);
            b.quad(at(k, r - 0.03f, x), at(k + 1, r - 0.03f, x), at(k + 1, rim, x), at(k, rim, x),
                   wall, o);
            // The rim, sunk a little into the wheel: five spokes on a dark dish, and a hub.
            float xr = sgn * (hw - 0.02f);
            // The first n / 20 segments of each run of n / 5 are metal. With 20 segments these are
            // 0, 4, 8, 12 and 16; with 40 they are pairs, 0 and 1, 8 and 9, and so on. Below 20
            // segments n / 20 is zero, and the max keeps each spoke one segment wide. The number
            // of spokes is exactly five when n is a multiple of five.
            bool spoke = k % std::max(1, n / 5) < std::max(1, n / 20);
            b.face({Vec3{xr, 0, 0}, at(k, rim, xr), at(k + 1, rim, xr)}, spoke ? metal : dark,
                   Vec3{-sgn, 0, 0});
            b.quad(at(k, rim, x), at(k + 1, rim, x), at(k + 1, rim, xr), at(k, rim, xr), metal, o);
            b.face({Vec3{sgn * (hw - 0.015f), 0, 0}, at(k, r * 0.14f, sgn * (hw - 0.015f)),
                    at(k + 1, r * 0.14f, sgn * (hw - 0.015f))},
                   metal, Vec3{-sgn, 0, 0});
        }
    }
    return b.finish();
}

Color carPaintFor(uint64_t seed, Vec3 place) {
    static const Color palette[] = {
        {0.82f, 0.1f, 0.08f, 1},  {0.1f, 0.3f, 0.75f, 1},   {0.93f, 0.93f, 0.9f, 1},
        {0.12f, 0.12f, 0.13f, 1}, {0.62f, 0.64f, 0.67f, 1}, {0.95f, 0.72f, 0.1f, 1},
        {0.1f, 0.45f, 0.22f, 1},  {0.45f, 0.1f, 0.3f, 1},   {0.2f, 0.62f, 0.75f, 1},
        {0.9f, 0.42f, 0.08f, 1},
    };
    uint64_t h = seed * 0x9e3779b97f4a7c15ull + 0x632be59bd9b4e019ull;
    // Hashes the exact bits of each coordinate, so the smallest difference in place can change the
    // colour, and the same seed and place give the same one. Mixing after each coordinate makes
    // their order count: swapping x and z is a different place. The shift brings high bits back
    // down, as multiplying only carries changes upward.
    for (float f : {place.x, place.y, place.z}) {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        h ^= u;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
    }
    return palette[h % (sizeof palette / sizeof palette[0])];
}

RV_MESH_SHAPE(CarBodyShape, "carBody", t) {
    t.field("kind", &CarBodyShape::kind);
    t.field("part", &CarBodyShape::part);
    t.field("size", &CarBodyShape::size);
    t.check([](const CarBodyShape& s) -> ShapeProblem {
        if (s.kind != "hatchback" && s.kind != "saloon" && s.kind != "van" && s.kind != "coupe")
            return {"kind", "\"hatchback\", \"saloon\", \"van\" or \"coupe\""};
        if (s.part != "paint" && s.part != "trim") return {"part", "\"paint\" or \"trim\""};
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
        // Both limits are themselves excluded.
        for (float v : {s.size.x, s.size.y, s.size.z})
            if (!(v > 0.1f && v < 50)) return {"size", "three sizes from 0.1 to 50 units"};
        return {};
    });
    t.build([](const CarBodyShape& s) { return carBodyMesh(s); });
}

RV_MESH_SHAPE(CarWheelShape, "carWheel", t) {
    t.field("radius", &CarWheelShape::radius);
    t.field("width", &CarWheelShape::width);
    t.field("segments", &CarWheelShape::segments);
    t.check([](const CarWheelShape& s) -> ShapeProblem {
        if (!(s.radius > 0.05f && s.radius < 10)) return {"radius", "0.05 to 10 units"};
        // The shoulders take 0.03 from each side of the tread, so a width of 0.06 or less would
        // leave no tread between them; at 0.08 a strip of 0.02 remains.
        if (!(s.width > 0.07f && s.width < 10)) return {"width", "0.07 to 10 units"};
        if (s.segments < 8 || s.segments > 64) return {"segments", "8 to 64"};
        return {};
    });
    t.build([](const CarWheelShape& s) { return carWheelMesh(s); });
}

}  // namespace rv
