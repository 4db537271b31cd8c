/*
 * Turns a scene into one frame of OpenGL draws. draw reads the scene's look, paints the sky and
 * ground plane, sorts mesh renderers into still batches, per-frame streams and big meshes drawn
 * alone, fills the sun's depth map if asked, then draws solids, decals, terrain, contact shadows,
 * translucent things, particles and debug lines in that order. GPU copies of meshes, terrains and
 * batches live in maps stamped with the frame counter, and what goes unused is released at the end
 * of a frame. init must succeed first, and the GL context must be current for init, draw and
 * destruction.
 */
#include "app/window/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "app/window/gl_program.h"
#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/particles.h"
#include "platform/terrain.h"

namespace rv {

namespace {

// litVariant cuts off the first 18 characters, the version line and its newline, and puts its own
// head there, so the text has to begin with exactly that line. vShadow needs no division by w
// because the shadow matrix is orthographic and its last row stays 0, 0, 0, 1.
const char* kLitVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aSurface;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat3 uNormal;
uniform vec4 uColor;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vColor;
out vec2 vSurface;
#ifdef SHADOW
uniform mat4 uShadowMatrix;
out vec3 vShadow;
#endif
void main() {
    vec4 w = uModel * vec4(aPos, 1.0);
    vWorld = w.xyz;
#ifdef SHADOW
    vShadow = (uShadowMatrix * w).xyz;
#endif
    vSurface = aSurface;
    vNormal = uNormal * aNormal;
    vColor = aColor * uColor;
    gl_Position = uViewProj * w;
}
)";

const char* kLitFragment = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColor;
in vec2 vSurface;
uniform vec3 uSun;
uniform sampler2D uNoise;
uniform float uTime;
uniform vec3 uEye;
uniform vec3 uFogColor;
uniform vec2 uFog;
uniform float uAmbient;
uniform float uEmissive;
#ifdef SHADOW
uniform sampler2DShadow uShadowMap;
in vec3 vShadow;
#endif
out vec4 fragColor;
void main() {
    vec3 toEye = uEye - vWorld;
    float f = clamp((length(toEye) - uFog.x) / max(uFog.y - uFog.x, 1e-3), 0.0, 1.0);
    if (uEmissive > 0.5) {  // a lamp shines in its own colour from every side
        fragColor = vec4(mix(vColor.rgb, uFogColor, f), vColor.a);
        return;
    }
    // The face we see always faces us; its plane decides which way the smooth normal points,
    // so content wound either way is lit alike and silhouettes do not go dark.
    vec3 face = cross(dFdx(vWorld), dFdy(vWorld));
    if (dot(face, toEye) < 0.0) face = -face;
    vec3 n = vNormal;
    if (length(n) < 1e-5) n = face;  // meshes without normals are lit by their faces
    n = normalize(n);
    // Turned only when it points away from us too: on a sliver seen edge-on the face's own
    // direction is noise, and flipping there would drop dark specks along the edge.
    if (dot(n, face) < 0.0 && dot(n, toEye) < 0.0) n = -n;
    vec3 base = vColor.rgb;
    // Grain: a fine speckle near the camera, in whole texels (cheap to fetch), faded out before
    // it could sparkle; the broad patches are in the vertex colours.
    float near = 1.0 - clamp(length(toEye) / 35.0, 0.0, 1.0);
    base *= 1.0 + vSurface.x * near * 0.22 * (texture(uNoise, vWorld.xz * 0.125).r - 0.5);
    float diffuse = max(dot(n, -uSun), 0.0);
#ifdef SHADOW
    // The sun's depth map round the car: one comparing fetch, bilinear, softens the edge over a
    // texel; toward the map's rim the shadow fades out so its end never shows as a line.
    {
        vec2 off = abs(vShadow.xy - 0.5);
        float rim = smoothstep(0.5, 0.4, max(off.x, off.y));
        float lightSeen = texture(uShadowMap, vec3(vShadow.xy, vShadow.z - 0.0005));
        diffuse *= mix(1.0, lightSeen, rim);
    }
#endif
    float sky = 0.5 + 0.5 * n.y;
    vec3 lit = base * (uAmbient + 0.22 * sky + 0.62 * diffuse);
#ifdef WATER
    // Open water (only triangles with some, drawn by their own program): ripples that drift, the
    // sky mirrored at a glance and the sun's glint.
    {
        vec2 p = vWorld.xz * 0.35;
        float a = texture(uNoise, p + vec2(uTime * 0.05, uTime * 0.031)).r;
        float b = texture(uNoise, p * 1.7 - vec2(uTime * 0.04, -uTime * 0.05)).r;
        vec3 wn = normalize(vec3((a - 0.5) * 0.5, 1.0, (b - 0.5) * 0.5));
        vec3 v = normalize(toEye);
        float rim = 1.0 - max(dot(wn, v), 0.0);
        float fresnel = rim * rim * rim;
        float glint = pow(max(dot(reflect(uSun, wn), v), 0.0), 60.0);
        vec3 water = base * (uAmbient + 0.5) + uFogColor * (0.25 + 0.6 * fresnel) + vec3(glint);
        lit = mix(lit, water, vSurface.y);
    }
#endif
    fragColor = vec4(mix(lit, uFogColor, f), vColor.a);
}
)";

// The sun's depth pass: positions only.
const char* kDepthVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uModel;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * (uModel * vec4(aPos, 1.0)); }
)";

// Depth is written by the fixed pipeline, and the target has no colour attachment, so there is
// nothing to output.
const char* kDepthFragment = R"(#version 330 core
void main() {}
)";

// Size shrinks with clip-space w, the depth in front of the eye: a size of 0.5 at 600 pixels per
// unit and w = 10 gives 30 pixels. The floor of 0.05 on w avoids dividing by zero at the eye, and
// the clamp keeps the result between 1 and 128 pixels.
const char* kPointVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in float aSize;
uniform mat4 uViewProj;
uniform float uPixelsPerUnit;
uniform vec3 uEye;
out vec4 vColor;
out float vDistance;
void main() {
    gl_Position = uViewProj * vec4(aPos, 1.0);
    gl_PointSize = clamp(aSize * uPixelsPerUnit / max(gl_Position.w, 0.05), 1.0, 128.0);
    vColor = aColor;
    vDistance = length(aPos - uEye);
}
)";

// Cuts the square point to a disc. r is the squared distance from the middle, so halfway to the
// rim it is 0.25 and the alpha factor 0.75, reaching 0 at the rim.
const char* kPointFragment = R"(#version 330 core
in vec4 vColor;
in float vDistance;
uniform vec3 uFogColor;
uniform vec2 uFog;
out vec4 fragColor;
void main() {
    vec2 c = gl_PointCoord * 2.0 - 1.0;
    float r = dot(c, c);
    if (r > 1.0) discard;
    float f = clamp((vDistance - uFog.x) / max(uFog.y - uFog.x, 1e-3), 0.0, 1.0);
    fragColor = vec4(mix(vColor.rgb, uFogColor, f), vColor.a * (1.0 - r));
}
)";

// Locations 0 and 1 match the LineVertex layout that draw sets up. Lines take neither light nor
// fog.
const char* kLineVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
uniform mat4 uViewProj;
out vec4 vColor;
void main() {
    gl_Position = uViewProj * vec4(aPos, 1.0);
    vColor = aColor;
}
)";

const char* kLineFragment = R"(#version 330 core
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; }
)";

// A triangle covering the screen at the far plane; each pixel finds where its ray meets the ground.
const char* kHorizonVertex = R"(#version 330 core
out vec2 vNdc;
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    vNdc = p;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

// Unprojects the pixel on the far plane to get its view ray. A ray that points down by more than a
// hair meets the ground at uHeight / -dir.y: from 2 units up with dir.y = -0.02 that is 100 units,
// which then sets the fog. Other rays get the sky gradient; squaring s three times gives its 8th
// power, and the product of three of those is the 24th power that shapes the sun's glow.
const char* kHorizonFragment = R"(#version 330 core
in vec2 vNdc;
uniform mat4 uInverseViewProj;
uniform vec3 uEye;
uniform vec3 uGround;
uniform vec3 uSky;
uniform vec3 uFogColor;
uniform vec2 uFog;
uniform float uHeight;
uniform vec3 uSunSky;
out vec4 fragColor;
void main() {
    vec4 far = uInverseViewProj * vec4(vNdc, 1.0, 1.0);
    vec3 dir = normalize(far.xyz / far.w - uEye);
    if (dir.y >= -1e-4) {
        // From the haze at the horizon (the fog's colour, so far things melt into it) up to a
        // deeper blue overhead, with the sun and a glow round it.
        float up = clamp(dir.y, 0.0, 1.0);
        vec3 zenith = uSky * vec3(0.52, 0.68, 0.98);
        vec3 c = mix(uFogColor, uSky, smoothstep(0.0, 0.12, up));
        c = mix(c, zenith, smoothstep(0.08, 0.9, up));
        float s = max(dot(dir, uSunSky), 0.0);
        float s8 = s * s;
        s8 *= s8;
        s8 *= s8;
        c += vec3(1.0, 0.93, 0.78) * (smoothstep(0.9994, 0.9997, s) + 0.35 * s8 * s8 * s8);
        fragColor = vec4(min(c, vec3(1.0)), 1.0);
        return;
    }
    float d = uHeight / -dir.y;
    float f = clamp((d - uFog.x) / max(uFog.y - uFog.x, 1e-3), 0.0, 1.0);
    fragColor = vec4(mix(uGround, uFogColor, f), 1.0);
}
)";



// Describes LitVertex for the vertex array and array buffer bound at the time, so both must be
// bound before the call. The locations match the lit vertex shader; the depth shader reads only
// location 0, which lets the same vertex arrays serve the shadow pass.
void litLayout() {
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(LitVertex),
                          (void*)offsetof(LitVertex, pos));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(LitVertex),
                          (void*)offsetof(LitVertex, normal));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(LitVertex),
                          (void*)offsetof(LitVertex, color));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(LitVertex),
                          (void*)offsetof(LitVertex, surface));
}

// Uploads lit triangles into fresh buffers of a mesh or terrain record.
template <class Gpu>
void uploadLit(Gpu& g, const std::vector<LitVertex>& verts, const std::vector<uint32_t>& idx) {
    // Overwrites the names held in the record, so an old record has to be released before it comes
    // here.
    glGenVertexArrays(1, &g.vao);
    glGenBuffers(1, &g.vbo);
    glGenBuffers(1, &g.ibo);
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(LitVertex)), verts.data(),
                 GL_STATIC_DRAW);
    litLayout();
    // Bound while the vertex array is, which makes the vertex array remember it; later draws then
    // need only the vertex array.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(uint32_t)), idx.data(),
                 GL_STATIC_DRAW);
    // Unbound at once so that the next index buffer bound elsewhere does not replace the one just
    // recorded.
    glBindVertexArray(0);
    g.indexCount = GLsizei(idx.size());
}

// A single NaN or infinity would spread into bounds, cell keys and matrices, so callers drop such
// points or objects.
bool finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Alpha multiplies as well: a half transparent renderer with a half transparent material comes out
// at 0.25.
Color mul(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// Accepts exactly three numbers. On anything else it returns false and leaves out as it was, which
// is how callers keep their defaults.
bool readVec3(const json& j, const char* key, Vec3& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_array() || it->size() != 3) return false;
    for (auto& v : *it)
        if (!v.is_number()) return false;
    out = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()};
    return true;
}

// Takes three or four numbers, with alpha 1 when only three are given. As in readVec3, a malformed
// value leaves out untouched.
bool readColor(const json& j, const char* key, Color& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_array() || it->size() < 3 || it->size() > 4) return false;
    for (auto& v : *it)
        if (!v.is_number()) return false;
    out = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(),
           it->size() == 4 ? (*it)[3].get<float>() : 1.0f};
    return true;
}

bool readFloat(const json& j, const char* key, float& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return false;
    out = it->get<float>();
    return std::isfinite(out);
}

// Folds one value into a running signature. The result depends on order, so the same parts listed
// in another order give another signature and cause a rebuild.
uint64_t mix64(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

// Hashes the bit pattern rather than the value, so the smallest change in a float shows in a
// signature. memcpy is the defined way to reinterpret the bytes.
uint64_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}


// Tiling value noise in [0, 255]: a few octaves of smoothly blended random lattice values.
std::vector<uint8_t> noiseTexels(int size, uint32_t seed) {
    // size must be at least 16: the octaves start at 8 cells and stop at half the size, and with
    // none the total would stay 0 and be divided by below. A size of 256 gives five octaves, of 8,
    // 16, 32, 64 and 128 cells.
    std::vector<float> acc(size_t(size) * size_t(size), 0.0f);
    float amp = 1, total = 0;
    for (int cells = 8; cells <= size / 2 && cells <= 128; cells *= 2) {
        std::vector<float> lattice(size_t(cells) * size_t(cells));
        // Seeded anew from the cell count, so each octave has its own values and the texture is
        // the same on each run.
        uint32_t h = seed * 747796405u + uint32_t(cells);
        for (float& v : lattice) {
            h = h * 1664525u + 1013904223u;
            // The upper 24 bits fit a float exactly and give a value from 0 up to but not
            // including 1.
            v = float(h >> 8) / float(1u << 24);
        }
        auto at = [&](int x, int y) {
            // Wraps in both directions, so the last column blends into the first and the texture
            // tiles without a seam. The double remainder also brings negative coordinates into
            // range.
            return lattice[size_t((y % cells + cells) % cells) * size_t(cells) +
                           size_t((x % cells + cells) % cells)];
        };
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // Texel to lattice position: at size 256 with 8 cells, x = 40 gives 1.25, so cell
                // 1 and a quarter of the way to cell 2.
                float fx = float(x) * float(cells) / float(size), fy = float(y) * float(cells) / float(size);
                int ix = int(fx), iy = int(fy);
                float tx = fx - float(ix), ty = fy - float(iy);
                // Eases the fraction so the slope is zero at lattice points and no creases show:
                // 0.25 becomes 0.0625 * 2.5, about 0.156.
                tx = tx * tx * (3 - 2 * tx), ty = ty * ty * (3 - 2 * ty);
                float a = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
                float b = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
                acc[size_t(y) * size_t(size) + size_t(x)] += amp * (a + (b - a) * ty);
            }
        // Sums the weights given so far; dividing by it at the end brings the result back to 0..1
        // however many octaves ran.
        total += amp;
        amp *= 0.55f;
    }
    std::vector<uint8_t> out(acc.size());
    for (size_t i = 0; i < acc.size(); ++i)
        out[i] = uint8_t(std::clamp(acc[i] / total * 255.0f + 0.5f, 0.0f, 255.0f));
    return out;
}

// Broad light and dark patches, 0..1, smooth over tens of units: value noise on a lattice.
float broadNoise(float x, float z) {
    // Hashes the lattice point instead of keeping a table, so any place in the world has a fixed
    // value, and separately built meshes agree where they meet.
    auto lattice = [](int i, int j) {
        uint32_t h = uint32_t(i) * 0x8da6b343u ^ uint32_t(j) * 0xd8163841u;
        h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
        return float(h & 0xffff) / 65535.0f;
    };
    const float fx = x / 23.0f, fz = z / 23.0f;
    // Keeps the conversion to int below in range and, being negated, also catches NaN. The middle
    // value 0.5 leaves the colour unchanged in patch.
    if (!(std::fabs(fx) < 1e8f && std::fabs(fz) < 1e8f)) return 0.5f;
    // Floor, not truncation, so cells continue evenly below zero: x = -11.5 gives -0.5, cell -1
    // and fraction 0.5.
    const float flx = std::floor(fx), flz = std::floor(fz);
    const int i = int(flx), j = int(flz);
    float tx = fx - flx, tz = fz - flz;
    tx = tx * tx * (3 - 2 * tx), tz = tz * tz * (3 - 2 * tz);
    float a = lattice(i, j) + (lattice(i + 1, j) - lattice(i, j)) * tx;
    float b = lattice(i, j + 1) + (lattice(i + 1, j + 1) - lattice(i, j + 1)) * tx;
    return a + (b - a) * tz;
}

// A vertex's colour with the broad patches of its grain.
void patch(LitVertex& v) {
    // The position must be in world space, or the patches would repeat in each object and break at
    // the edges of tiles. The factor stays within 0.15 * grain of 1: for a grain of 0.8, from 0.88
    // to 1.12. A surface without grain keeps its colour.
    if (v.surface[0] <= 0) return;
    float k = 1 + 0.3f * v.surface[0] * (broadNoise(v.pos[0], v.pos[2]) - 0.5f);
    v.color[0] *= k, v.color[1] *= k, v.color[2] *= k;
}

// How coarse a material's surface is drawn, by its name.
float grainOf(const std::string& material) {
    // Looks for substrings and the first match wins, so a name holding both "grass" and "rock"
    // gets 0.8. Names that match nothing get no grain and are left alone by patch.
    if (material.find("asphalt") != std::string::npos) return 0.9f;
    if (material.find("grass") != std::string::npos) return 0.8f;
    if (material.find("hill") != std::string::npos) return 0.7f;
    if (material.find("bark") != std::string::npos) return 1.2f;
    if (material.find("rock") != std::string::npos) return 1.0f;
    return 0;
}

// Whether what stands in the scenery casts a soft shadow on the ground round its foot: props and
// trees (whatever has a material of its own) do; the ground itself, the road and its paint do not.
bool castsContactShadow(const std::string& material) {
    // Matching is by substring too: a material called "roadsign" contains "road" and casts
    // nothing.
    if (material.empty()) return false;
    for (const char* ground : {"asphalt", "grass", "hill", "road", "line", "ground", "terrain"})
        if (material.find(ground) != std::string::npos) return false;
    return true;
}

// Compares bits, so 0 and -0 count as different. That only restarts an object's count of still
// frames.
bool sameMatrix(const gl::Mat4& a, const gl::Mat4& b) {
    return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

}  // namespace

// Missing or malformed settings keep the defaults of ViewLook. draw calls this each frame, so a
// changed setting shows in the next one.
ViewLook lookFromSettings(const Scene& scene) {
    ViewLook look;
    const json& s = scene.settings;
    if (!s.is_object()) return look;
    Vec3 sun;
    // A direction of nearly zero length cannot be normalised, so the default sun stays.
    if (readVec3(s, "sunDirection", sun) && sun.sqrLength() > 1e-8f) look.sunDirection = sun;
    readFloat(s, "fogStart", look.fogStart);
    readFloat(s, "fogEnd", look.fogEnd);
    // A scene that names its fog colour keeps it; otherwise draw takes the camera's background, so
    // distant things fade into the sky.
    if (readColor(s, "fogColor", look.fogColor)) look.fogFromCamera = false;
    readFloat(s, "ambient", look.ambient);
    readColor(s, "terrainColor", look.terrainColor);
    if (auto it = s.find("shadowMap"); it != s.end() && it->is_boolean())
        look.shadowMap = it->get<bool>();
    // A boolean settles the question as 1 or 0. draw treats a negative value as undecided and then
    // looks for an object tagged Player.
    if (auto it = s.find("horizon"); it != s.end() && it->is_boolean())
        look.horizon = it->get<bool>() ? 1 : 0;
    readColor(s, "groundColor", look.groundColor);
    readFloat(s, "groundHeight", look.groundHeight);
    return look;
}

// Returns only whole triangles whose corners exist, so the GPU is never sent an index past the
// vertices. With 4 positions the triangle 1, 2, 4 is dropped, and of 7 indices the last one is
// ignored.
std::vector<uint32_t> checkedIndices(const Mesh& mesh) {
    std::vector<uint32_t> out;
    const size_t n = mesh.positions.size();
    out.reserve(mesh.indices.size());
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
        if (a < n && b < n && c < n) out.insert(out.end(), {a, b, c});
    }
    return out;
}

// Needs the GL context current. Names that are 0 were never created and are skipped, so a renderer
// whose init failed halfway can be destroyed as well.
SceneRenderer::~SceneRenderer() {
    for (auto& [k, c] : cells_) release(c);
    for (Stream* st : {&solidStream_, &glowStream_, &decalStream_, &blendStream_}) {
        if (st->ibo) glDeleteBuffers(1, &st->ibo);
        if (st->vbo) glDeleteBuffers(1, &st->vbo);
        if (st->vao) glDeleteVertexArrays(1, &st->vao);
    }
    if (noiseTexture_) glDeleteTextures(1, &noiseTexture_);
    for (auto& [k, m] : meshes_) release(m);
    for (auto& [k, t] : terrains_) release(t);
    if (streamVbo_) glDeleteBuffers(1, &streamVbo_);
    if (streamVao_) glDeleteVertexArrays(1, &streamVao_);
    if (emptyVao_) glDeleteVertexArrays(1, &emptyVao_);
    // litProgram_ and waterProgram_ are only copies of names in these two arrays, so they are not
    // deleted on their own.
    for (GLuint p : {litPrograms_[0], litPrograms_[1], waterPrograms_[0], waterPrograms_[1],
                     depthProgram_})
        if (p) glDeleteProgram(p);
    if (shadowFbo_) glDeleteFramebuffers(1, &shadowFbo_);
    if (shadowTexture_) glDeleteTextures(1, &shadowTexture_);
    if (horizonProgram_) glDeleteProgram(horizonProgram_);
    if (pointProgram_) glDeleteProgram(pointProgram_);
    if (lineProgram_) glDeleteProgram(lineProgram_);
}

// A uniform that a variant does not have, such as uShadowMap without SHADOW, gets location -1, and
// GL ignores writes to that location. One struct can therefore serve all the lit variants.
SceneRenderer::Uniforms SceneRenderer::uniformsOf(GLuint program) {
    Uniforms u;
    u.model = glGetUniformLocation(program, "uModel");
    u.viewProj = glGetUniformLocation(program, "uViewProj");
    u.normal = glGetUniformLocation(program, "uNormal");
    u.color = glGetUniformLocation(program, "uColor");
    u.sun = glGetUniformLocation(program, "uSun");
    u.eye = glGetUniformLocation(program, "uEye");
    u.fogColor = glGetUniformLocation(program, "uFogColor");
    u.fog = glGetUniformLocation(program, "uFog");
    u.ambient = glGetUniformLocation(program, "uAmbient");
    u.emissive = glGetUniformLocation(program, "uEmissive");
    u.noise = glGetUniformLocation(program, "uNoise");
    u.time = glGetUniformLocation(program, "uTime");
    u.shadowMatrix = glGetUniformLocation(program, "uShadowMatrix");
    u.shadowMap = glGetUniformLocation(program, "uShadowMap");
    return u;
}

// Returns false at the first program that fails to build, with the linker's message in error; draw
// must not be used then.
bool SceneRenderer::init(std::string* error) {
    // The lit programs without and with open water's code; those with the sun's shadow are made
    // when a scene first asks for it.
    for (int wet = 0; wet < 2; ++wet)
        if (!litVariant(false, wet == 1, error)) return false;
    // The pair in use; draw picks it again each frame, depending on whether the sun's shadow is
    // on.
    litProgram_ = litPrograms_[0], waterProgram_ = waterPrograms_[0];
    lit_ = lits_[0], water_ = waters_[0];
    pointProgram_ = gl::linkProgram(kPointVertex, kPointFragment, error);
    // Each link is tried only if the one before it worked, so error keeps the message of the first
    // failure and a single test at the end covers the three programs.
    lineProgram_ = pointProgram_ ? gl::linkProgram(kLineVertex, kLineFragment, error) : 0;
    horizonProgram_ = lineProgram_ ? gl::linkProgram(kHorizonVertex, kHorizonFragment, error) : 0;
    if (!horizonProgram_) return false;
    horizon_.inverseViewProj = glGetUniformLocation(horizonProgram_, "uInverseViewProj");
    horizon_.eye = glGetUniformLocation(horizonProgram_, "uEye");
    horizon_.ground = glGetUniformLocation(horizonProgram_, "uGround");
    horizon_.sky = glGetUniformLocation(horizonProgram_, "uSky");
    horizon_.fogColor = glGetUniformLocation(horizonProgram_, "uFogColor");
    horizon_.fog = glGetUniformLocation(horizonProgram_, "uFog");
    horizon_.height = glGetUniformLocation(horizonProgram_, "uHeight");
    pointViewProj_ = glGetUniformLocation(pointProgram_, "uViewProj");
    pointScale_ = glGetUniformLocation(pointProgram_, "uPixelsPerUnit");
    pointEye_ = glGetUniformLocation(pointProgram_, "uEye");
    pointFogColor_ = glGetUniformLocation(pointProgram_, "uFogColor");
    pointFog_ = glGetUniformLocation(pointProgram_, "uFog");
    lineViewProj_ = glGetUniformLocation(lineProgram_, "uViewProj");
    horizon_.sun = glGetUniformLocation(horizonProgram_, "uSunSky");
    // The grain of every surface: smooth value noise that tiles, made here rather than loaded.
    std::vector<uint8_t> noise = noiseTexels(kNoiseSize, 1);
    glGenTextures(1, &noiseTexture_);
    glBindTexture(GL_TEXTURE_2D, noiseTexture_);
    // Texels are one byte each, and GL by default expects rows padded to 4 bytes; 1 means rows
    // follow each other directly. The setting stays in force afterwards.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kNoiseSize, kNoiseSize, 0, GL_RED, GL_UNSIGNED_BYTE,
                 noise.data());
    // The shader samples by world position, far outside 0..1, so the texture has to repeat.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The layout is recorded once here because the buffer names never change; uploadStream only
    // refills the buffers behind them.
    for (Stream* st : {&solidStream_, &glowStream_, &decalStream_, &blendStream_}) {
        glGenVertexArrays(1, &st->vao);
        glGenBuffers(1, &st->vbo);
        glGenBuffers(1, &st->ibo);
        glBindVertexArray(st->vao);
        glBindBuffer(GL_ARRAY_BUFFER, st->vbo);
        litLayout();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, st->ibo);
        glBindVertexArray(0);
    }
    // Gets no layout here: points and debug lines share this vertex array and its buffer with
    // different vertex formats, so each sets its own attributes before drawing.
    glGenVertexArrays(1, &streamVao_);
    // A core profile refuses to draw without a vertex array bound, even when the shader reads no
    // attributes.
    glGenVertexArrays(1, &emptyVao_);
    glGenBuffers(1, &streamVbo_);
    return true;
}

// Builds one of the four lit programs, with or without shadow and water, and stores it with its
// uniform locations under index 0 or 1. On failure nothing is stored.
bool SceneRenderer::litVariant(bool shadow, bool wet, std::string* error) {
    std::string head = "#version 330 core\n";
    if (shadow) head += "#define SHADOW 1\n";
    if (wet) head += "#define WATER 1\n";
    std::string vs = kLitVertex, fs = kLitFragment;
    // 18 is the length of "#version 330 core" plus the newline. The defines must follow the
    // version line, which GLSL wants first, so the whole line is replaced by the head.
    vs.replace(0, 18, head);
    fs.replace(0, 18, head);
    GLuint p = gl::linkProgram(vs.c_str(), fs.c_str(), error);
    if (!p) return false;
    (wet ? waterPrograms_ : litPrograms_)[shadow ? 1 : 0] = p;
    (wet ? waters_ : lits_)[shadow ? 1 : 0] = uniformsOf(p);
    return true;
}

// Builds the shadow's programs and depth target on first use and tells whether they can be used.
// The flag is set before the work, so a failure is not retried each frame: later calls just see
// that shadowFbo_ is still 0.
bool SceneRenderer::shadowTarget() {
    if (shadowReady_) return shadowFbo_ != 0;
    shadowReady_ = true;
    // A driver that cannot build the shadow's programs draws the frame without it.
    std::string ignored;
    if (!litVariant(true, false, &ignored) || !litVariant(true, true, &ignored)) return false;
    depthProgram_ = gl::linkProgram(kDepthVertex, kDepthFragment, &ignored);
    if (!depthProgram_) return false;
    depthModel_ = glGetUniformLocation(depthProgram_, "uModel");
    depthViewProj_ = glGetUniformLocation(depthProgram_, "uViewProj");
    glGenTextures(1, &shadowTexture_);
    glBindTexture(GL_TEXTURE_2D, shadowTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize, 0,
                 GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    // Linear filtering together with the compare mode below blends the results of neighbouring
    // comparisons, not the depths, which is what softens the edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Needed by sampler2DShadow: a fetch compares the given depth with the stored one and returns
    // 1 where it is less or equal, meaning the point is lit.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindTexture(GL_TEXTURE_2D, 0);
    // This runs in the middle of draw, whose target need not be framebuffer 0, so the binding is
    // saved and put back.
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &shadowFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTexture_, 0);
    GLenum none = GL_NONE;
    // With no colour attachment, drawing to and reading from colour are switched off; otherwise
    // the framebuffer could count as incomplete.
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    if (!complete) {
        // No depth target here: the frame is drawn without the sun's shadow.
        glDeleteFramebuffers(1, &shadowFbo_);
        glDeleteTextures(1, &shadowTexture_);
        shadowFbo_ = shadowTexture_ = 0;
    }
    return shadowFbo_ != 0;
}

// Zeroes the names after deleting them, so releasing twice does nothing the second time.
void SceneRenderer::release(GpuMesh& m) {
    if (m.ibo) glDeleteBuffers(1, &m.ibo);
    if (m.vbo) glDeleteBuffers(1, &m.vbo);
    if (m.vao) glDeleteVertexArrays(1, &m.vao);
    m.vao = m.vbo = m.ibo = 0;
}

void SceneRenderer::release(GpuTerrain& t) {
    if (t.ibo) glDeleteBuffers(1, &t.ibo);
    if (t.vbo) glDeleteBuffers(1, &t.vbo);
    if (t.vao) glDeleteVertexArrays(1, &t.vao);
    t.vao = t.vbo = t.ibo = 0;
}

// Finds or makes the GPU copy of a mesh. Returns null when no valid triangle is left, but stores
// that empty entry too, so the mesh is not examined again each frame. The pointer leads into
// meshes_; draw keeps it in its parts, which is why entries that are no longer used are swept only
// after drawing.
SceneRenderer::GpuMesh* SceneRenderer::meshFor(const MeshRef& mesh) {
    auto it = meshes_.find(mesh.get());
    if (it != meshes_.end()) {
        // Entries are found by address, so the address alone proves nothing; the tests below check
        // that it is still the same mesh with the same contents.
        GpuMesh& g = it->second;
        // The address may have been reused by a new mesh, or the mesh rebuilt in place.
        if (g.source.lock() == mesh && g.id == mesh->id &&
            g.vertexCount == mesh->positions.size() && g.sourceIndexCount == mesh->indices.size()) {
            g.lastUsed = frame_;
            return g.indexCount > 0 ? &g : nullptr;
        }
        // Stale: the buffers go first, since erasing the entry would lose their names.
        release(g);
        meshes_.erase(it);
    }
    GpuMesh g;
    g.source = mesh;
    g.id = mesh->id;
    g.vertexCount = mesh->positions.size();
    g.sourceIndexCount = mesh->indices.size();
    g.lastUsed = frame_;
    std::vector<uint32_t> idx = checkedIndices(*mesh);
    if (!idx.empty()) {
        // Normals and colours count only when there is one per position. Without them a vertex
        // gets a zero normal, which makes the shader light it by its face, and white.
        const bool normals = mesh->normals.size() == mesh->positions.size();
        const bool colors = mesh->colors.size() == mesh->positions.size();
        std::vector<LitVertex> verts(mesh->positions.size());
        // Starts inside out, so the first finite point sets both corners. If there is none, lo.x
        // stays above hi.x and the bounds are not filled in.
        Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        for (size_t i = 0; i < verts.size(); ++i) {
            Vec3 p = mesh->positions[i];
            Vec3 n = normals ? mesh->normals[i] : Vec3{};
            Color c = colors ? mesh->colors[i] : Color::white();
            verts[i] = {{p.x, p.y, p.z}, {n.x, n.y, n.z}, {c.r, c.g, c.b, c.a}, {0, 0}};
            if (finite(p)) {
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
        }
        if (lo.x <= hi.x) {
            // The sphere round the box, for culling: a box of 2 by 2 by 1 has a diagonal of 3 and
            // so a radius of 1.5.
            g.centre = (lo + hi) * 0.5f;
            g.radius = (hi - lo).length() * 0.5f;
            g.lo = lo, g.hi = hi;
        }
        // Has to come before the vectors are moved into the CPU copy below.
        uploadLit(g, verts, idx);
        // Small meshes keep their vertices here too, to be merged into batches.
        if (verts.size() <= kMergeMaxVertices) {
            // Shared, so copying the record into the map does not copy the vertices. Whether cpu
            // is set decides in draw if a mesh is merged or drawn alone.
            auto cpu = std::make_shared<CpuMesh>();
            cpu->verts = std::move(verts);
            cpu->idx = std::move(idx);
            g.cpu = std::move(cpu);
        }
    }
    auto& stored = meshes_[mesh.get()] = g;
    return stored.indexCount > 0 ? &stored : nullptr;
}

// Finds or builds the GPU copy of a terrain. Null means the terrain cannot be drawn and is left
// out. Vertices are relative to the terrain's position, which draw adds through the model matrix,
// while colours are worked out at world positions.
SceneRenderer::GpuTerrain* SceneRenderer::terrainFor(const Terrain& t, const ViewLook& look,
                                                     const GroundSampler& ground) {
    const int res = t.resolution;
    // One point has no cell to draw, and the upper limit keeps the point count, at most 4097 *
    // 4097 or about 16.8 million, within an int and a 32-bit index. The negated size tests reject
    // NaN as well.
    if (res < 2 || res > 4097 || !(t.size.x > 0) || !(t.size.z > 0)) return nullptr;
    const Vec3 origin = t.transform().position();
    // Painted on the height grid itself: a finer grid blends the kinds more smoothly but costs
    // more in vertices than the whole frame's scenery under a software rasteriser.
    const int drawn = res;
    // Writes the ground's look at one world point into a vertex. Without a sampler, or where it
    // has no answer, the terrain colour with a grain of 0.8 and no water is used.
    auto paint = [&](Vec3 world, LitVertex& v) {
        GroundLook g;
        g.color = look.terrainColor;
        if (!ground || !ground(world, g)) g = {look.terrainColor, 0.8f, 0};
        v.color[0] = g.color.r, v.color[1] = g.color.g, v.color[2] = g.color.b, v.color[3] = 1;
        v.surface[0] = g.grain, v.surface[1] = g.water;
    };
    // The signature covers what the vertices are built from. It is worked out anew on each call,
    // so heights edited in place are noticed without anyone reporting them.
    uint64_t sig = mix64(uint64_t(res), bitsOf(t.size.x));
    sig = mix64(sig, bitsOf(t.size.z));
    for (float h : t.heights) sig = mix64(sig, bitsOf(h));
    for (float c : {look.terrainColor.r, look.terrainColor.g, look.terrainColor.b})
        sig = mix64(sig, bitsOf(c));
    if (ground) {
        // A map that loads after the terrain was first drawn repaints it.
        for (int k = 0; k < 9; ++k) {
            // Nine probes at the quarter points of the terrain, not the whole ground: k = 5 looks
            // at 3/4 of the width and 2/4 of the depth.
            LitVertex v{};
            paint(origin + Vec3{t.size.x * float(k % 3 + 1) / 4, 0, t.size.z * float(k / 3 + 1) / 4}, v);
            // Packs red, green and water into one number with different weights, so a change in
            // one shows in the signature.
            sig = mix64(sig, bitsOf(v.color[0] + v.color[1] * 3 + v.surface[1] * 7));
        }
    }
    auto it = terrains_.find(&t);
    if (it != terrains_.end()) {
        GpuTerrain& g = it->second;
        // The owner test guards against a new terrain at the address of an old one; the signature
        // catches changes to the same terrain.
        if (g.owner.get() == &t && g.signature == sig) {
            g.lastUsed = frame_;
            return &g;
        }
        release(g);
        terrains_.erase(it);
    }
    GpuTerrain g;
    // The handle type wants a non-const pointer; the terrain is not changed through it. sweep uses
    // it to see when the terrain has gone.
    g.owner = Ref<Component>(const_cast<Terrain*>(&t));
    g.signature = sig;
    g.lastUsed = frame_;
    // There is one cell less than there are points: 101 points over 100 units lie 1 unit apart.
    const float dx = t.size.x / float(drawn - 1), dz = t.size.z / float(drawn - 1);
    // Each grid point takes the mean look of the ground round it, weighted by how much of each
    // neighbouring cell it colours (4 by 4 samples over the two cells either side), so an edge
    // between two kinds fades over about a cell instead of stepping from point to point.
    auto paintSmooth = [&](Vec3 world, LitVertex& v) {
        // Without a sampler the sixteen samples would be equal, so one is enough.
        if (!ground) {
            paint(world, v);
            return;
        }
        // Offsets in cells, with weights falling off linearly from the point. The weights add up
        // to 2 per axis, so total ends at 4.
        constexpr float kAt[4] = {-0.75f, -0.25f, 0.25f, 0.75f};
        constexpr float kWeight[4] = {0.25f, 0.75f, 0.75f, 0.25f};
        float sum[6] = {}, total = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                LitVertex one{};
                paint(world + Vec3{kAt[i] * dx, 0, kAt[j] * dz}, one);
                const float w = kWeight[i] * kWeight[j];
                for (int k = 0; k < 3; ++k) sum[k] += w * one.color[k];
                sum[3] += w * one.surface[0], sum[4] += w * one.surface[1];
                total += w;
            }
        for (int k = 0; k < 3; ++k) v.color[k] = sum[k] / total;
        v.color[3] = 1;
        v.surface[0] = sum[3] / total, v.surface[1] = sum[4] / total;
    };
    std::vector<LitVertex> verts(size_t(drawn) * size_t(drawn));
    for (int iz = 0; iz < drawn; ++iz)
        for (int ix = 0; ix < drawn; ++ix) {
            Vec3 local{float(ix) * dx, 0, float(iz) * dz};
            float h = t.heightAt(ix, iz);
            // The slope is taken from the neighbours on both sides: heights 1 on the left and 3 on
            // the right, with dx = 1, give x = (1 - 3) / 2 = -1, a normal leaning away from the
            // rise.
            float hl = t.heightAt(ix - 1, iz), hr = t.heightAt(ix + 1, iz);
            float hd = t.heightAt(ix, iz - 1), hu = t.heightAt(ix, iz + 1);
            Vec3 n = Vec3{(hl - hr) / (2 * dx), 1, (hd - hu) / (2 * dz)}.normalized();
            LitVertex& lv = verts[size_t(iz) * size_t(drawn) + size_t(ix)];
            lv = {{local.x, h, local.z}, {n.x, n.y, n.z}, {1, 1, 1, 1}, {0.8f, 0}};
            paintSmooth(origin + Vec3{local.x, h, local.z}, lv);
            // patch needs the world position, while the buffer holds local ones. So a copy is
            // moved and tinted, and only its colour is taken back.
            LitVertex world = lv;
            world.pos[0] += origin.x, world.pos[2] += origin.z;
            patch(world);
            std::copy(world.color, world.color + 4, lv.color);
        }
    std::vector<uint32_t> idx;
    idx.reserve(size_t(drawn - 1) * size_t(drawn - 1) * 6);
    for (int iz = 0; iz + 1 < drawn; ++iz)
        for (int ix = 0; ix + 1 < drawn; ++ix) {
            // The corners of one cell, with b beside a and c in the next row: with 3 points a
            // side, the cell at ix = 0, iz = 1 has a = 3, b = 4, c = 6, d = 7. It becomes the
            // triangles a c b and b c d.
            uint32_t a = uint32_t(iz * drawn + ix), b = a + 1, c = a + uint32_t(drawn), d = c + 1;
            idx.insert(idx.end(), {a, c, b, b, c, d});
        }
    // Dry triangles first, then those with water, which their own program draws.
    std::vector<uint32_t> wet;
    // Dry triangles are packed to the front of the same vector. The write position never passes
    // the triangle being read, so nothing is overwritten before it is used.
    size_t dry = 0;
    for (size_t i = 0; i + 2 < idx.size(); i += 3) {
        bool w = false;
        // One wet corner is enough, so the shoreline is drawn by the water program, which fades
        // the water in by its interpolated share.
        for (size_t k = 0; k < 3; ++k) w = w || verts[idx[i + k]].surface[1] > 0.01f;
        if (w)
            wet.insert(wet.end(), {idx[i], idx[i + 1], idx[i + 2]});
        else
            for (size_t k = 0; k < 3; ++k) idx[dry++] = idx[i + k];
    }
    idx.resize(dry);
    // Number of dry indices, and so the start of the wet ones: of 30 indices with two wet
    // triangles it is 24.
    g.waterFirst = GLsizei(dry);
    idx.insert(idx.end(), wet.begin(), wet.end());
    uploadLit(g, verts, idx);
    return &(terrains_[&t] = g);
}

// Must run when no pointer into the two maps is in use any more, so draw calls it last, or before
// it returns early for want of a camera.
void SceneRenderer::sweep() {
    // Road tiles come and go all the time; drop what has not been drawn for a while.
    for (auto it = meshes_.begin(); it != meshes_.end();) {
        // Goes at once when the mesh itself is gone, otherwise after more than 120 frames without
        // use, about two seconds at 60 frames a second. Removing entries this late avoids
        // uploading again what is only briefly out of use.
        if (it->second.source.expired() || frame_ - it->second.lastUsed > 120) {
            release(it->second);
            it = meshes_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = terrains_.begin(); it != terrains_.end();) {
        // The same rule for terrains, with an empty owner handle standing for a destroyed one.
        if (!it->second.owner || frame_ - it->second.lastUsed > 120) {
            release(it->second);
            it = terrains_.erase(it);
        } else {
            ++it;
        }
    }
}

// The counts are cleared along with the names because a rebuild uploads only the kinds that have
// triangles. A cell that lost its decals would otherwise keep the old count and be drawn from a
// deleted vertex array.
void SceneRenderer::release(Cell& c) {
    for (Batch* b : {&c.solid, &c.decal, &c.shade}) {
        if (b->ibo) glDeleteBuffers(1, &b->ibo);
        if (b->vbo) glDeleteBuffers(1, &b->vbo);
        if (b->vao) glDeleteVertexArrays(1, &b->vao);
        b->vao = b->vbo = b->ibo = 0;
        b->indexCount = 0;
    }
}

// Appends a mesh's triangles to `out` in world space, its colour and grain baked in.
void SceneRenderer::merge(const Part& p, std::vector<LitVertex>& verts, std::vector<uint32_t>& idx) {
    // The part's mesh must have a CPU copy; callers send meshes without one to drawAlone.
    const CpuMesh& m = *p.mesh->cpu;
    float nm[9];
    // Normals need their own matrix to stay at right angles to surfaces under uneven scale. It is
    // stored by columns, hence the steps of three below. Their length is left as it comes, since
    // the shader normalises.
    gl::normalMatrix(p.model, nm);
    // The mesh's indices start at 0, so they are shifted by the vertices already there: after 100
    // vertices, index 2 becomes 102.
    const auto base = uint32_t(verts.size());
    for (const LitVertex& v : m.verts) {
        LitVertex o = v;
        Vec3 w = p.model.transformPoint({v.pos[0], v.pos[1], v.pos[2]});
        o.pos[0] = w.x, o.pos[1] = w.y, o.pos[2] = w.z;
        const float* n = v.normal;
        o.normal[0] = nm[0] * n[0] + nm[3] * n[1] + nm[6] * n[2];
        o.normal[1] = nm[1] * n[0] + nm[4] * n[1] + nm[7] * n[2];
        o.normal[2] = nm[2] * n[0] + nm[5] * n[1] + nm[8] * n[2];
        o.color[0] *= p.color.r, o.color[1] *= p.color.g, o.color[2] *= p.color.b;
        o.color[3] *= p.color.a;
        // patch reads both the grain and the world position, so it comes after they are set.
        o.surface[0] = p.grain;
        patch(o);
        verts.push_back(o);
    }
    for (uint32_t i : m.idx) idx.push_back(base + i);
}

// A soft dark patch on the ground under a prop: an ellipse round its foot, stretched and moved the
// way the sun throws its shadow, darkest in the middle and clear at the rim.
void SceneRenderer::contactShadow(const Part& p, Vec3 sun, std::vector<LitVertex>& verts,
                                  std::vector<uint32_t>& idx) {
    // Works from the bounding box alone, not the triangles, and adds nothing for props that fail
    // the tests below.
    const GpuMesh& m = *p.mesh;
    if (!(m.lo.x <= m.hi.x)) return;
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (int k = 0; k < 8; ++k) {
        // The three bits of k choose the corner: k = 5 takes the high x, the low y and the high z.
        // The turned box gets a new upright box round it in world space.
        Vec3 c{k & 1 ? m.hi.x : m.lo.x, k & 2 ? m.hi.y : m.lo.y, k & 4 ? m.hi.z : m.lo.z};
        Vec3 w = p.model.transformPoint(c);
        lo = {std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
        hi = {std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
    }
    // A part held up off the ground (a billboard's board, a sign's panel) leaves the shadow to
    // what holds it.
    if (lo.y > p.ground + 0.6f) return;
    const float height = hi.y - lo.y;
    const float rx = (hi.x - lo.x) * 0.5f, rz = (hi.z - lo.z) * 0.5f;
    // Skips what would look wrong as one soft ellipse: things nearly flat, taller than 40 units or
    // wider than 24, and boxes that are not finite.
    if (!finite(lo) || !finite(hi) || height < 0.2f || height > 40 || rx > 12 || rz > 12) return;
    // Where the sun puts the shadow of the middle of the height, and the way it falls.
    Vec3 flat{sun.x, 0, sun.z};
    // Held at 0.35 or more, so a sun near the horizon does not stretch the patch without end.
    const float down = std::max(-sun.y, 0.35f);
    Vec3 along = flat.sqrLength() > 1e-6f ? flat.normalized() : Vec3{0, 0, 1};
    // How far the sun carries the shadow of the middle height. For the direction (0.6, -0.8, 0)
    // and a height of 4 it is 0.6 / 0.8 * 4 * 0.5 = 1.5, below the cap of 4.8.
    const float reach = std::min(flat.length() / down * height * 0.5f, height * 1.2f);
    Vec3 across{along.z, 0, -along.x};
    const float base = std::max(std::max(rx, rz), 0.25f);
    // Half lengths along and across the sun. With a base of 1 and a reach of 1.5 they are 0.9 +
    // 0.9 + 0.15 = 1.95 and 0.85 + 0.15 = 1.
    const float ra = base * 0.9f + reach * 0.6f + 0.15f, rc = base * 0.85f + 0.15f;
    // Raised 0.04 above the prop's lowest point so the patch does not lie in the same plane as the
    // ground.
    Vec3 centre{(lo.x + hi.x) * 0.5f, lo.y + 0.04f, (lo.z + hi.z) * 0.5f};
    centre = centre + along * (reach * 0.55f);
    // Darker for something big and solid, fainter for a thin post.
    const float dark = std::clamp(0.3f + 0.1f * std::min(base, 2.0f), 0.3f, 0.5f);
    // verts already holds the patches of other props in the cell, so this patch's indices count
    // from here.
    const auto first = uint32_t(verts.size());
    auto put = [&](Vec3 at, float a) {
        verts.push_back({{at.x, at.y, at.z}, {0, 1, 0}, {0, 0, 0, a}, {0, 0}});
    };
    put(centre, dark);
    // One middle point and two rings of 14 make 29 vertices and 42 triangles. The inner ring, at
    // 0.55 of the radius, keeps three quarters of the darkness; the outer one is clear.
    constexpr int kRim = 14;
    for (int ring = 1; ring <= 2; ++ring) {
        const float r = ring == 1 ? 0.55f : 1.0f;
        for (int i = 0; i < kRim; ++i) {
            float t = float(i) * (2 * kPi / kRim);
            put(centre + along * (std::cos(t) * ra * r) + across * (std::sin(t) * rc * r),
                ring == 1 ? dark * 0.75f : 0.0f);
        }
    }
    for (uint32_t i = 0; i < kRim; ++i) {
        // Wraps round, so the last wedge, i = 13, joins the first point again and closes the
        // ellipse.
        uint32_t j = (i + 1) % kRim;
        // a and b lie on the inner ring, c and d straight outside them. Each wedge has one
        // triangle to the middle and two between the rings.
        uint32_t a = first + 1 + i, b = first + 1 + j, c = a + kRim, d = b + kRim;
        idx.insert(idx.end(), {first, a, b, a, c, b, b, c, d});
    }
}

// Relies on uploadStream leaving the stream's vertex array bound. The program and its uniforms are
// the caller's business.
void SceneRenderer::drawStream(Stream& st, const std::vector<LitVertex>& verts,
                               const std::vector<uint32_t>& idx) {
    if (idx.empty()) return;
    uploadStream(st, verts, idx);
    glDrawElements(GL_TRIANGLES, GLsizei(idx.size()), GL_UNSIGNED_INT, nullptr);
    ++stats_.drawCalls;
}

// Leaves st.vao bound. An empty stream keeps its old contents, so callers must test idx before
// drawing from it.
void SceneRenderer::uploadStream(Stream& st, const std::vector<LitVertex>& verts,
                                 const std::vector<uint32_t>& idx) {
    if (idx.empty()) return;
    glBindVertexArray(st.vao);
    glBindBuffer(GL_ARRAY_BUFFER, st.vbo);
    // A full glBufferData gives the buffer new storage, so a stream can be refilled several times
    // in a frame while earlier draws keep the data they were issued with.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(LitVertex)), verts.data(),
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, st.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(uint32_t)), idx.data(),
                 GL_STREAM_DRAW);
}

void SceneRenderer::draw(Engine& engine, int width, int height) {
    // Raised before anything else, because the stamps below compare with it to tell this frame's
    // use from older ones.
    ++frame_;
    stats_ = {};
    Scene& scene = engine.scene();
    ViewLook look = lookFromSettings(scene);
    Camera* cam = Camera::main(scene);
    Color sky = cam ? cam->background : look.sky;
    if (look.fogFromCamera) look.fogColor = sky;
    if (&scene != lastScene_) {
        // A new scene: nothing of the old one's batches can be reused.
        for (auto& [k, c] : cells_) release(c);
        cells_.clear();
        // Counts of still frames are kept by renderer address, which means nothing in another
        // scene.
        still_.clear();
        lastScene_ = &scene;
    }

    glViewport(0, 0, std::max(1, width), std::max(1, height));
    // glClear obeys the scissor test and the depth mask, so both are set first; otherwise parts of
    // the old picture or depth could survive.
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearColor(sky.r, sky.g, sky.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!cam) {
        sweep();
        return;
    }
    stats_.camera = true;

    Transform& ct = cam->transform();
    Vec3 eye = ct.position();
    float aspect = height > 0 ? float(width) / float(height) : 1.0f;
    gl::Mat4 proj = gl::perspective(cam->fieldOfView, aspect, cam->nearClip, cam->farClip);
    viewProj_ = proj * gl::viewMatrix(eye, ct.rotation());
    gl::Frustum frustum = gl::Frustum::from(viewProj_);
    Vec3 sun = look.sunDirection.normalized();
    // Fog is complete at the far plane at the latest, so things fade out rather than being cut
    // off: a fog end of 1000 with a far plane of 500 becomes 500. The start is held to 95% of
    // that, here 475, which keeps the range from shrinking to nothing.
    float fogEnd = std::min(look.fogEnd, cam->farClip);
    float fogStart = std::min(look.fogStart, fogEnd * 0.95f);

    bool horizon =
        look.horizon == 1 || (look.horizon < 0 && scene.findWithTag("Player") != nullptr);
    gl::Mat4 inverse;
    if (horizon && gl::invert(viewProj_, inverse)) {
        // The lit shader's sum for a level surface, whose sky term is 1 and whose diffuse term is
        // -sun.y, so the plane matches real ground of the same colour.
        Vec3 lit = Vec3{look.groundColor.r, look.groundColor.g, look.groundColor.b} *
                   (look.ambient + 0.22f + 0.62f * std::max(0.0f, -sun.y));
        // The sun is drawn where the light comes from, but never so high that the chase camera
        // could not see it.
        Vec3 toSun = -sun;
        Vec3 flat{toSun.x, 0, toSun.z};
        // With the sun straight overhead there is no compass direction to keep, so one is picked
        // to avoid normalising zero.
        if (flat.sqrLength() < 1e-6f) flat = {0, 0, 1};
        flat = flat.normalized();
        // 0.38 radians is about 22 degrees: a sun 60 degrees up is drawn at 22, a lower one at its
        // true height.
        float elevation = std::min(std::asin(std::clamp(toSun.y, -1.0f, 1.0f)), 0.38f);
        Vec3 sunSky = flat * std::cos(elevation) + Vec3{0, std::sin(elevation), 0};
        // The triangle sits at the far plane and is only a backdrop. It writes no depth, so
        // whatever is drawn later covers it.
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glUseProgram(horizonProgram_);
        glUniformMatrix4fv(horizon_.inverseViewProj, 1, GL_FALSE, inverse.m);
        glUniform3f(horizon_.eye, eye.x, eye.y, eye.z);
        glUniform3f(horizon_.ground, lit.x, lit.y, lit.z);
        glUniform3f(horizon_.sky, sky.r, sky.g, sky.b);
        glUniform3f(horizon_.fogColor, look.fogColor.r, look.fogColor.g, look.fogColor.b);
        glUniform2f(horizon_.fog, fogStart, fogEnd);
        // At least 1, so the shader's distance to the ground stays positive even with the eye at
        // or below ground level.
        glUniform1f(horizon_.height, std::max(1.0f, eye.y - look.groundHeight));
        glUniform3f(horizon_.sun, sunSky.x, sunSky.y, sunSky.z);
        glBindVertexArray(emptyVao_);  // the triangle comes from gl_VertexID alone
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++stats_.drawCalls;
        glDepthMask(GL_TRUE);
        stats_.horizon = true;
    }

    glEnable(GL_DEPTH_TEST);
    // Equal depth passes, so a surface drawn later in the same place is not rejected.
    glDepthFunc(GL_LEQUAL);
    // Content may wind its triangles either way; the shader lights the side we see.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);

    // The sun's shadow: a depth map over a square round what the camera looks at, snapped to
    // whole texels of the map so its edges do not crawl as the camera moves.
    gl::Mat4 shadowViewProj, shadowMatrix;
    // The order matters: the shadow's programs and texture are built only once a scene asks for
    // them.
    const bool shadow = look.shadowMap && shadowTarget();
    if (shadow) {
        Vec3 z = sun;
        // Axes across the light. Up will not do as a reference when the light runs nearly along
        // it, because the cross product would vanish, so the x axis stands in.
        Vec3 x = Vec3::cross(std::fabs(z.y) < 0.99f ? Vec3::up() : Vec3{1, 0, 0}, z).normalized();
        Vec3 y = Vec3::cross(z, x);
        // Only the level part of the view counts, so tilting the camera does not move the map.
        // Looking straight down leaves the map centred on the eye.
        Vec3 ahead = ct.forward();
        ahead.y = 0;
        ahead = ahead.sqrLength() > 1e-6f ? ahead.normalized() : Vec3{};
        Vec3 focus = eye + ahead * (kShadowHalf * 0.7f);
        const float texel = 2 * kShadowHalf / float(kShadowSize);
        // With a texel of 0.05, say, 3.12 snaps to 3.10. The map then moves in whole texels, and a
        // still edge falls on the same texels from frame to frame.
        float fx = std::round(Vec3::dot(focus, x) / texel) * texel;
        float fy = std::round(Vec3::dot(focus, y) / texel) * texel;
        float fz = Vec3::dot(focus, z);
        const float h = kShadowHalf, d = kShadowDepth;
        // Scales the box round the focus to -1..1 on each axis. Only three rows are written; the
        // last one stays as the matrix starts out.
        const Vec3 rows[3] = {x * (1 / h), y * (1 / h), z * (1 / d)};
        const float shift[3] = {-fx / h, -fy / h, -fz / d};
        for (int r = 0; r < 3; ++r) {
            shadowViewProj.at(r, 0) = rows[r].x, shadowViewProj.at(r, 1) = rows[r].y;
            shadowViewProj.at(r, 2) = rows[r].z, shadowViewProj.at(r, 3) = shift[r];
            // The same in the map's texture space, 0..1 on every axis.
            shadowMatrix.at(r, 0) = rows[r].x * 0.5f, shadowMatrix.at(r, 1) = rows[r].y * 0.5f;
            shadowMatrix.at(r, 2) = rows[r].z * 0.5f, shadowMatrix.at(r, 3) = shift[r] * 0.5f + 0.5f;
        }
    }
    // Means something only when there is a shadow; the one use below tests that first.
    const gl::Frustum shadowBox = gl::Frustum::from(shadowViewProj);
    litProgram_ = litPrograms_[shadow ? 1 : 0], waterProgram_ = waterPrograms_[shadow ? 1 : 0];
    lit_ = lits_[shadow ? 1 : 0], water_ = waters_[shadow ? 1 : 0];
    stats_.shadowMap = shadow;

    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, noiseTexture_);
    // Wrapped each hour, because a large float would lose the fine steps that the drifting ripples
    // need.
    const float now = float(std::fmod(engine.time().time, 3600.0));
    // Uniforms belong to a program, so this must run for each lit program in use, after
    // glUseProgram has made it current.
    auto setFrame = [&](const Uniforms& u) {
        glUniform1i(u.noise, 0);
        glUniform1f(u.time, now);
        glUniformMatrix4fv(u.viewProj, 1, GL_FALSE, viewProj_.m);
        glUniform3f(u.sun, sun.x, sun.y, sun.z);
        glUniform3f(u.eye, eye.x, eye.y, eye.z);
        glUniform3f(u.fogColor, look.fogColor.r, look.fogColor.g, look.fogColor.b);
        glUniform2f(u.fog, fogStart, fogEnd);
        glUniform1f(u.ambient, look.ambient);
        glUniform1f(u.emissive, 0);
        if (shadow) {
            glUniformMatrix4fv(u.shadowMatrix, 1, GL_FALSE, shadowMatrix.m);
            // Unit 1, because the noise is on unit 0 and GL refuses to draw when samplers of
            // different types point at the same unit.
            glUniform1i(u.shadowMap, 1);
        }
    };
    glUseProgram(litProgram_);
    setFrame(lit_);

    // Everything that has stood still for a while is merged into batches per cell of the ground
    // and per kind (surfaces, paint), rebuilt only when what stands in the cell changes; what
    // moves is merged afresh every frame into one stream per kind. A frame then costs a handful of
    // draw calls however many objects the scene has. Meshes too big to merge are drawn alone.
    struct Item {
        Part part;
        // Squared distance from the eye to the centre, used to sort translucent items.
        float depth;
        bool emissive = false;
    };
    // Meshes without a CPU copy, kept by kind because each kind is drawn at a different point of
    // the frame.
    std::vector<Item> alone, aloneBlended, aloneDecals;
    solid_.clear(), glow_.clear(), decal_.clear(), blend_.clear();
    std::vector<Item> blended;
    // Parts by ground cell; the flag is true for a decal. They are gathered again each frame, but
    // the buffers are rebuilt only when the signature changes.
    std::map<std::pair<int, int>, std::vector<std::pair<Part, bool>>> staticParts;
    std::vector<Item> moving, movingDecals;
    for (MeshRenderer* mr : scene.findComponents<MeshRenderer>()) {
        if (!mr->enabled() || !mr->visible) continue;
        MeshFilter* mf = mr->object().getComponent<MeshFilter>();
        if (!mf || !mf->mesh) continue;
        Transform& t = mr->transform();
        Vec3 pos = t.position(), scale = t.lossyScale();
        // Has to come before the cell key is worked out, where a NaN could not be turned into an
        // int.
        if (!finite(pos) || !finite(scale)) continue;
        GpuMesh* g = meshFor(mf->mesh);
        if (!g) continue;
        gl::Mat4 model = gl::trs(pos, t.rotation().normalized(), scale);
        // The largest factor, so the sphere still holds the mesh under uneven scale: a radius of 2
        // scaled by (1, 3, 1) becomes 6.01 with the margin.
        float s = std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
        Vec3 centre = model.transformPoint(g->centre);
        float radius = g->radius * s + 0.01f;
        Color base = mr->hasInstance() ? mr->material().color : mr->sharedMaterial()->color;
        Color c = mul(mr->color, base);
        Still& st = still_[mr];
        // Still means present in the frame before with the same mesh, matrix and colour. Any
        // difference, or one frame of being hidden, starts the count again.
        if (st.frame == frame_ - 1 && st.mesh == g->id && sameMatrix(st.model, model) &&
            st.color == c)
            ++st.frames;
        else
            st.frames = 0;
        // The name is searched for its grain only when the mesh or material changes, not each
        // frame.
        if (st.mesh != g->id || st.material != mr->materialName) {
            st.material = mr->materialName;
            st.grain = grainOf(st.material);
            st.casts = castsContactShadow(st.material);
        }
        // Stored after the comparison above, so it is what the next frame compares with.
        st.frame = frame_, st.mesh = g->id, st.model = model, st.color = c;
        Part part{g, model, c, st.grain, centre, radius, st.casts};
        // A prop stands on the ground where its whole (the root of its objects) stands.
        if (st.casts) part.ground = t.root().position().y;
        // Some shapes carry a second mesh of paint, which uses the same matrix and bounds as its
        // base.
        MeshRef d = meshes::decal(mf->shape);
        GpuMesh* gd = d ? meshFor(d) : nullptr;
        const bool opaque = c.a >= 0.999f;
        // The paint keeps its own colours; only the renderer's alpha carries over.
        Part paint{gd, model, {1, 1, 1, c.a}, 0, centre, radius};
        // Both the mesh and its paint must be mergeable, so that they take the same path. There is
        // no view test here, because the cell is tested as a whole further down.
        if (opaque && !mr->emissive && st.frames >= kStillFrames && g->cpu &&
            (!gd || gd->cpu)) {
            // Floor keeps the cells either side of zero apart: with cells of 50 units, x = 5 falls
            // in cell 0 and x = -5 in cell -1.
            const auto key = std::make_pair(int(std::floor(centre.x / kCellSize)),
                                            int(std::floor(centre.z / kCellSize)));
            auto& list = staticParts[key];
            list.push_back({part, false});
            if (gd) list.push_back({paint, true});
            continue;
        }
        // An object culled here is also missing from the sun's depth map, so when out of view it
        // casts no shadow into the picture.
        if (!frustum.intersectsSphere(centre, radius)) {
            ++stats_.meshesCulled;
            continue;
        }
        float depth = (centre - eye).sqrLength();
        if (mr->emissive) ++stats_.emissive;
        ++stats_.meshesDrawn;
        Item it{part, depth, mr->emissive};
        if (!g->cpu)
            (opaque ? alone : aloneBlended).push_back(it);
        else if (opaque)
            moving.push_back(it);
        else
            blended.push_back(it);
        if (gd) {
            ++stats_.decals;
            Item di{paint, depth};
            (gd->cpu ? movingDecals : aloneDecals).push_back(di);
        }
    }

    // Needs litProgram_ to be current and leaves its own matrix and colour behind, so worldSpace
    // has to run before the next batch or stream.
    auto drawAlone = [&](const Item& it) {
        float nm[9];
        gl::normalMatrix(it.part.model, nm);
        glUniformMatrix4fv(lit_.model, 1, GL_FALSE, it.part.model.m);
        glUniformMatrix3fv(lit_.normal, 1, GL_FALSE, nm);
        glUniform4f(lit_.color, it.part.color.r, it.part.color.g, it.part.color.b,
                    it.part.color.a);
        if (it.emissive) glUniform1f(lit_.emissive, 1);
        glBindVertexArray(it.part.mesh->vao);
        glDrawElements(GL_TRIANGLES, it.part.mesh->indexCount, GL_UNSIGNED_INT, nullptr);
        ++stats_.drawCalls;
        if (it.emissive) glUniform1f(lit_.emissive, 0);
    };

    // Static cells: rebuilt when their members change; drawn when in view, and into the sun's
    // depth map when they stand in its box.
    std::vector<Cell*> cellsSeen, cellsShading, cellDecals, cellShades;
    // Soft patches only where there is ground under the scenery (driving scenes, or a scene that
    // asks for the horizon); a menu's floating boards cast none.
    const bool patches = !shadow && horizon;
    for (auto& [key, parts] : staticParts) {
        // Starts from whether soft patches are wanted, so switching the shadow map or the horizon
        // rebuilds cells with or without them.
        uint64_t sig = mix64(0x51ed27u, patches ? 1 : 0);
        Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        for (auto& [p, isDecal] : parts) {
            sig = mix64(sig, p.mesh->id);
            for (float f : p.model.m) sig = mix64(sig, bitsOf(f));
            // The shifts give each channel its own place, so swapping two channels changes the
            // signature.
            sig = mix64(sig, bitsOf(p.color.r) ^ (bitsOf(p.color.g) << 1) ^ (bitsOf(p.color.b) << 2));
            lo = {std::min(lo.x, p.centre.x - p.radius), std::min(lo.y, p.centre.y - p.radius),
                  std::min(lo.z, p.centre.z - p.radius)};
            hi = {std::max(hi.x, p.centre.x + p.radius), std::max(hi.y, p.centre.y + p.radius),
                  std::max(hi.z, p.centre.z + p.radius)};
        }
        Vec3 centre = (lo + hi) * 0.5f;
        float radius = (hi - lo).length() * 0.5f;
        Cell& cell = cells_[key];
        // Stamped even when the cell is out of view, so turning the camera away does not throw its
        // buffers out.
        cell.lastUsed = frame_;
        const bool seen = frustum.intersectsSphere(centre, radius);
        const bool shading = shadow && shadowBox.intersectsSphere(centre, radius);
        if (!seen) stats_.meshesCulled += int(parts.size());
        // A changed cell that nobody sees is not rebuilt yet; its old signature stays and triggers
        // the work when it comes into view.
        if (!seen && !shading) continue;
        // No vertex array means the cell was never built, whatever the signature says.
        if (cell.signature != sig || !cell.solid.vao) {
            release(cell);
            cell.signature = sig;
            std::vector<LitVertex> sv, dv, hv;
            std::vector<uint32_t> si, di, hi;
            for (auto& [p, isDecal] : parts) {
                merge(p, isDecal ? dv : sv, isDecal ? di : si);
                if (!isDecal && p.casts && patches) contactShadow(p, sun, hv, hi);
            }
            // Empty kinds are not uploaded; release has set their counts to 0, and the tests below
            // then skip them.
            for (auto [b, v, i] : {std::tuple{&cell.solid, &sv, &si}, std::tuple{&cell.decal, &dv, &di},
                                   std::tuple{&cell.shade, &hv, &hi}})
                if (!i->empty()) uploadLit(*b, *v, *i);
            ++stats_.batchesBuilt;
        }
        // A cell behind the camera may still throw its shadow into view, so this is settled before
        // the view test.
        if (shading && cell.solid.indexCount > 0) cellsShading.push_back(&cell);
        if (!seen) continue;
        for (auto& [p, isDecal] : parts) ++(isDecal ? stats_.decals : stats_.meshesDrawn);
        cellsSeen.push_back(&cell);
        if (cell.decal.indexCount > 0) cellDecals.push_back(&cell);
        if (cell.shade.indexCount > 0) cellShades.push_back(&cell);
        ++stats_.batches;
    }
    for (auto it = cells_.begin(); it != cells_.end();) {
        // A cell stamped in frame 100 goes in frame 103. The cells listed for drawing were stamped
        // in this frame, so their pointers stay good.
        if (frame_ - it->second.lastUsed > 2) {
            release(it->second);
            it = cells_.erase(it);
        } else {
            ++it;
        }
    }
    // Merged and uploaded before the shadow pass, because the depth map and the picture both draw
    // from this stream. Glowing things go to a stream of their own, which the depth pass leaves
    // out.
    for (const Item& it : moving) merge(it.part, it.emissive ? glow_.verts : solid_.verts,
                                         it.emissive ? glow_.idx : solid_.idx);
    uploadStream(solidStream_, solid_.verts, solid_.idx);

    if (shadow) {
        // The sun's depth pass: what casts (cells, the moving stream, big meshes drawn alone)
        // into its own target, then back to the frame's framebuffer as it was.
        GLint target = 0;
        // The frame may be going to a framebuffer other than 0, so the binding is asked for and
        // put back.
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
        glViewport(0, 0, kShadowSize, kShadowSize);
        glClear(GL_DEPTH_BUFFER_BIT);
        glDepthFunc(GL_LESS);
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Pushes stored depths away from the sun, more on steep slopes, so that a lit surface does
        // not shadow itself in stripes. The shader subtracts a small amount more when comparing.
        glPolygonOffset(2.0f, 2.0f);
        glUseProgram(depthProgram_);
        glUniformMatrix4fv(depthViewProj_, 1, GL_FALSE, shadowViewProj.m);
        for (const Item& it : alone) {
            glUniformMatrix4fv(depthModel_, 1, GL_FALSE, it.part.model.m);
            glBindVertexArray(it.part.mesh->vao);
            glDrawElements(GL_TRIANGLES, it.part.mesh->indexCount, GL_UNSIGNED_INT, nullptr);
            ++stats_.drawCalls;
        }
        // A fresh matrix is the identity, which is right for cells and the stream, whose vertices
        // are already in world space.
        const gl::Mat4 world;
        glUniformMatrix4fv(depthModel_, 1, GL_FALSE, world.m);
        for (Cell* c : cellsShading) {
            glBindVertexArray(c->solid.vao);
            glDrawElements(GL_TRIANGLES, c->solid.indexCount, GL_UNSIGNED_INT, nullptr);
            ++stats_.drawCalls;
        }
        if (!solid_.idx.empty()) {
            glBindVertexArray(solidStream_.vao);
            glDrawElements(GL_TRIANGLES, GLsizei(solid_.idx.size()), GL_UNSIGNED_INT, nullptr);
            ++stats_.drawCalls;
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(target));
        // Undoes what the depth pass changed: the viewport, the depth test and, below, the
        // program.
        glViewport(0, 0, std::max(1, width), std::max(1, height));
        glDepthFunc(GL_LEQUAL);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, shadowTexture_);
        // Back to unit 0, which the rest of the frame and the unbinding at its end work on.
        glActiveTexture(GL_TEXTURE0);
        glUseProgram(litProgram_);
        stats_.shadowCasters = int(alone.size() + cellsShading.size()) + (solid_.idx.empty() ? 0 : 1);
    }

    for (auto& it : alone) drawAlone(it);

    // Batches and streams are in world space, coloured per vertex.
    const gl::Mat4 identity;
    float identityNormal[9];
    gl::normalMatrix(identity, identityNormal);
    // Resets what drawAlone or a terrain left in the lit program, so world-space vertices are not
    // moved or tinted a second time.
    auto worldSpace = [&] {
        glUniformMatrix4fv(lit_.model, 1, GL_FALSE, identity.m);
        glUniformMatrix3fv(lit_.normal, 1, GL_FALSE, identityNormal);
        glUniform4f(lit_.color, 1, 1, 1, 1);
    };
    worldSpace();
    for (Cell* c : cellsSeen) {
        if (c->solid.indexCount <= 0) continue;
        glBindVertexArray(c->solid.vao);
        glDrawElements(GL_TRIANGLES, c->solid.indexCount, GL_UNSIGNED_INT, nullptr);
        ++stats_.drawCalls;
    }
    if (!solid_.idx.empty()) {
        glBindVertexArray(solidStream_.vao);
        glDrawElements(GL_TRIANGLES, GLsizei(solid_.idx.size()), GL_UNSIGNED_INT, nullptr);
        ++stats_.drawCalls;
    }
    if (!glow_.idx.empty()) {
        glUniform1f(lit_.emissive, 1);
        drawStream(glowStream_, glow_.verts, glow_.idx);
        // The value stays in the program until changed, so without this the things drawn next
        // would glow too.
        glUniform1f(lit_.emissive, 0);
    }

    if (!cellDecals.empty() || !movingDecals.empty() || !aloneDecals.empty()) {
        // Pulled toward the camera in depth so paint a few centimetres up never sinks into a
        // surface drawn at the same place.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(-1.0f, -4.0f);
        for (Cell* c : cellDecals) {
            glBindVertexArray(c->decal.vao);
            glDrawElements(GL_TRIANGLES, c->decal.indexCount, GL_UNSIGNED_INT, nullptr);
            ++stats_.drawCalls;
        }
        // The moving paint is merged only now, since nothing before this point draws it.
        for (const Item& it : movingDecals) merge(it.part, decal_.verts, decal_.idx);
        drawStream(decalStream_, decal_.verts, decal_.idx);
        for (auto& it : aloneDecals) drawAlone(it);
        // drawAlone has left the last decal's matrix in the program.
        worldSpace();
        glDisable(GL_POLYGON_OFFSET_FILL);
    }

    GroundSampler ground;
    bool groundAsked = false;
    for (Terrain* t : Terrain::activeTerrains(scene)) {
        if (!t->enabled()) continue;
        // Asked for at most once a frame, and only if there is an enabled terrain to paint.
        if (!groundAsked) ground = groundSamplerFor(scene), groundAsked = true;
        GpuTerrain* g = terrainFor(*t, look, ground);
        if (!g) continue;
        Vec3 p = t->transform().position();
        // Only the position counts: terrains are drawn without turn or scale.
        gl::Mat4 model = gl::trs(p, Quat::identity(), Vec3::one());
        float nm[9];
        gl::normalMatrix(model, nm);
        glUniformMatrix4fv(lit_.model, 1, GL_FALSE, model.m);
        glUniformMatrix3fv(lit_.normal, 1, GL_FALSE, nm);
        glUniform4f(lit_.color, 1, 1, 1, 1);
        glBindVertexArray(g->vao);
        // A terrain that is entirely under water has no dry triangles and skips this draw.
        if (g->waterFirst > 0) {
            glDrawElements(GL_TRIANGLES, g->waterFirst, GL_UNSIGNED_INT, nullptr);
            ++stats_.drawCalls;
        }
        if (g->indexCount > g->waterFirst) {
            glUseProgram(waterProgram_);
            // The water program has its own uniforms, so it needs the frame's values, the matrices
            // and the colour set as well.
            setFrame(water_);
            glUniformMatrix4fv(water_.model, 1, GL_FALSE, model.m);
            glUniformMatrix3fv(water_.normal, 1, GL_FALSE, nm);
            glUniform4f(water_.color, 1, 1, 1, 1);
            // The offset is in bytes: with 24 dry indices the wet ones start at 96.
            glDrawElements(GL_TRIANGLES, g->indexCount - g->waterFirst, GL_UNSIGNED_INT,
                           (void*)(size_t(g->waterFirst) * sizeof(uint32_t)));
            ++stats_.drawCalls;
            // The next terrain and the passes below expect the lit program to be current.
            glUseProgram(litProgram_);
        }
        ++stats_.terrains;
    }

    if (!cellShades.empty()) {
        // The props' soft shadows, over the ground and the road's paint, under everything
        // translucent.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // The patches are tested against depth but do not write it, so where two overlap neither
        // hides the other.
        glDepthMask(GL_FALSE);
        glEnable(GL_POLYGON_OFFSET_FILL);
        // A stronger pull than the -4 used for paint, so a patch lies over road markings as well
        // as the ground.
        glPolygonOffset(-1.0f, -8.0f);
        worldSpace();
        for (Cell* c : cellShades) {
            glBindVertexArray(c->shade.vao);
            glDrawElements(GL_TRIANGLES, c->shade.indexCount, GL_UNSIGNED_INT, nullptr);
            ++stats_.drawCalls;
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }

    if (!blended.empty() || !aloneBlended.empty()) {
        // Far to near, merged into one stream in that order (shadows, glass).
        for (auto& it : aloneBlended) blended.push_back(it);
        // Blending depends on order: what lies behind has to be in the picture before what covers
        // it.
        std::sort(blended.begin(), blended.end(),
                  [](const Item& a, const Item& b) { return a.depth > b.depth; });
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        worldSpace();
        for (const Item& it : blended) {
            // Small meshes pile up in the stream until a big one comes. The stream is then drawn
            // and emptied first, which keeps the order: for small A, big B, small C from far to
            // near, the draws are A, B, C.
            if (it.part.mesh->cpu) {
                merge(it.part, blend_.verts, blend_.idx);
                continue;
            }
            drawStream(blendStream_, blend_.verts, blend_.idx);
            blend_.clear();
            drawAlone(it);
            // drawAlone put the big mesh's matrix in place; the merged vertices that follow need
            // the identity.
            worldSpace();
        }
        // Draws what has gathered since the last big mesh; with nothing left it returns without a
        // draw.
        drawStream(blendStream_, blend_.verts, blend_.idx);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }

    // Dust: world-space points, fading with age.
    struct PointVertex {
        // Eight floats, 32 bytes, in the order of the point shader's locations 0, 1 and 2.
        float pos[3], color[4], size;
    };
    std::vector<PointVertex> points;
    for (ParticleEmitter* pe : scene.findComponents<ParticleEmitter>()) {
        if (!pe->enabled()) continue;
        for (auto& p : pe->particles()) {
            if (!finite(p.position)) continue;
            // Share of life left, used as an alpha factor: age 1.5 of 6 gives 0.75. A lifetime of
            // zero or less counts as dead.
            float life = p.lifetime > 0 ? math::clamp01(1 - p.age / p.lifetime) : 0;
            if (life <= 0) continue;
            points.push_back({{p.position.x, p.position.y, p.position.z},
                              {pe->color.r, pe->color.g, pe->color.b, pe->color.a * life},
                              std::isfinite(p.size) ? std::max(0.0f, p.size) : 0.0f});
        }
    }
    if (!points.empty()) {
        glUseProgram(pointProgram_);
        glUniformMatrix4fv(pointViewProj_, 1, GL_FALSE, viewProj_.m);
        // Pixels covered by one world unit at distance 1.
        glUniform1f(pointScale_, 0.5f * float(height) * proj.m[5]);
        glUniform3f(pointEye_, eye.x, eye.y, eye.z);
        glUniform3f(pointFogColor_, look.fogColor.r, look.fogColor.g, look.fogColor.b);
        glUniform2f(pointFog_, fogStart, fogEnd);
#ifndef RV_GLES  // ES always takes the size from the shader
        glEnable(GL_PROGRAM_POINT_SIZE);
#endif
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Particles are not sorted; without depth writes, a nearer one cannot cut a hole in one
        // drawn after it.
        glDepthMask(GL_FALSE);
        glBindVertexArray(streamVao_);
        glBindBuffer(GL_ARRAY_BUFFER, streamVbo_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(points.size() * sizeof(PointVertex)),
                     points.data(), GL_STREAM_DRAW);
        // Set each time, because the debug lines use the same vertex array with a shorter vertex.
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(PointVertex),
                              (void*)offsetof(PointVertex, pos));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(PointVertex),
                              (void*)offsetof(PointVertex, color));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, sizeof(PointVertex),
                              (void*)offsetof(PointVertex, size));
        glDrawArrays(GL_POINTS, 0, GLsizei(points.size()));
        ++stats_.drawCalls;
        // The line vertices have no third attribute, so the array is not left enabled for them.
        glDisableVertexAttribArray(2);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
#ifndef RV_GLES
        glDisable(GL_PROGRAM_POINT_SIZE);
#endif
        stats_.particles = int(points.size());
    }

    const auto& lines = engine.debugLines().lines();
    if (drawDebugLines && !lines.empty()) {
        struct LineVertex {
            float pos[3], color[4];
        };
        std::vector<LineVertex> lv;
        lv.reserve(lines.size() * 2);
        for (auto& l : lines) {
            // Drops the whole segment if one end is bad, since a single leftover point would pair
            // up wrongly with the next line.
            if (!finite(l.from) || !finite(l.to)) continue;
            lv.push_back(
                {{l.from.x, l.from.y, l.from.z}, {l.color.r, l.color.g, l.color.b, l.color.a}});
            lv.push_back({{l.to.x, l.to.y, l.to.z}, {l.color.r, l.color.g, l.color.b, l.color.a}});
        }
        glUseProgram(lineProgram_);
        glUniformMatrix4fv(lineViewProj_, 1, GL_FALSE, viewProj_.m);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // The depth test is still on, so lines behind solid things stay hidden.
        glBindVertexArray(streamVao_);
        glBindBuffer(GL_ARRAY_BUFFER, streamVbo_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(lv.size() * sizeof(LineVertex)), lv.data(),
                     GL_STREAM_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(LineVertex),
                              (void*)offsetof(LineVertex, pos));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(LineVertex),
                              (void*)offsetof(LineVertex, color));
        glDrawArrays(GL_LINES, 0, GLsizei(lv.size()));
        ++stats_.drawCalls;
        glDisable(GL_BLEND);
        // Two vertices per segment, so this counts the segments that were really drawn.
        stats_.lines = int(lv.size() / 2);
    }

    // Unbound so that buffer calls made after this frame cannot alter the vertex array used last.
    glBindVertexArray(0);
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_DEPTH_TEST);
    // Forgets renderers that were hidden, skipped or destroyed this frame, which keeps the map
    // from growing and makes them earn their place in a batch again.
    for (auto it = still_.begin(); it != still_.end();)
        it = it->second.frame == frame_ ? std::next(it) : still_.erase(it);
    // Only now, because the parts gathered above point into the maps it clears. The count below is
    // therefore of what remains.
    sweep();
    stats_.cachedMeshes = meshes_.size();
}

}  // namespace rv
