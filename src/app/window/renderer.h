#pragma once
// Draws the current scene with OpenGL 3.3 core: mesh renderers in flat material colours with one
// sun and distance fog (emissive ones unlit), the decals of their shapes (road lines), terrain
// tiles, dust particles and debug lines, seen through the main camera.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/window/gl.h"
#include "app/window/view.h"
#include "platform/handle.h"
#include "platform/render.h"

namespace rv {

class Engine;
class Scene;
class Terrain;
class Component;
class MeshRenderer;

// Look of the 3D view. Scenes may override any of these in their "settings" object:
// {"sunDirection": [x, y, z], "fogStart": 80, "fogEnd": 600, "fogColor": [r, g, b], "ambient":
// 0.35,
//  "terrainColor": [r, g, b], "horizon": true, "groundColor": [r, g, b], "groundHeight": 0,
//  "shadowMap": false};
// the fog colour defaults to the camera's background.
//
// The horizon is ground drawn behind everything (at the far plane, so it never hides a road that
// dips below it) under the sky; it is on by default in driving scenes (with a "Player" object).
struct ViewLook {
    Vec3 sunDirection{-0.35f, -1.0f, 0.45f};  // the way the light travels
    float fogStart = 90, fogEnd = 650;
    bool fogFromCamera = true;
    Color fogColor{0.55f, 0.7f, 0.9f, 1};
    float ambient = 0.32f;
    Color terrainColor{0.34f, 0.5f, 0.24f, 1};
    Color sky{0.55f, 0.7f, 0.9f, 1};
    int horizon = -1;  // -1: when the scene has a player car; 0 off; 1 on
    Color groundColor{0.36f, 0.47f, 0.26f, 1};
    float groundHeight = 0;
    // The sun's shadows from a depth map round the camera; without it props and trees lay soft
    // patches round their feet and cars their own (cheaper under a software rasteriser).
    bool shadowMap = false;
};
// One vertex as the lit shader takes it.
struct LitVertex {
    float pos[3], normal[3], color[4];
    float surface[2];  // grain (0 smooth), water (0 none, 1 open water)
};

// Defaults with the scene's settings applied; unknown keys and wrong types are left at defaults.
ViewLook lookFromSettings(const Scene& scene);

class SceneRenderer {
  public:
    SceneRenderer() = default;
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Compiles the shaders; needs a current GL 3.3 context. False with the reason in `error`.
    bool init(std::string* error);
    // Clears to the sky and draws the scene into the bound framebuffer's viewport.
    void draw(Engine& engine, int width, int height);
    // Debug lines are the editor's (the ground map's outlines, a planter's path): an editor view
    // turns them on; the game view leaves them out.
    bool drawDebugLines = true;

    struct Stats {
        int meshesDrawn = 0, meshesCulled = 0, terrains = 0, particles = 0, lines = 0;
        int decals = 0;    // shape decals drawn (road lines)
        int emissive = 0;  // unlit meshes drawn (lamps)
        int drawCalls = 0;     // every draw call the frame issued (sky, batches, streams, ...)
        int batches = 0;       // merged cells of still scenery drawn
        int batchesBuilt = 0;  // of which built afresh this frame
        size_t cachedMeshes = 0;
        bool camera = false, horizon = false;
        bool shadowMap = false;  // the sun's depth map was drawn
        int shadowCasters = 0;   // draw calls into it
    };
    const Stats& stats() const { return stats_; }
    // The last view-projection used (identity before a camera was seen).
    const gl::Mat4& viewProjection() const { return viewProj_; }

    // Meshes up to this many vertices are merged into batches and streams.
    static constexpr size_t kMergeMaxVertices = 12000;
    // Frames an object must stand still, unchanged, before it joins its cell's batch.
    static constexpr int kStillFrames = 20;
    static constexpr float kCellSize = 160;  // units a side of a batching cell
    static constexpr int kNoiseSize = 256;
    // The sun's depth map: texels a side, half the side of the square it covers and half the
    // depth of its box, in units.
    static constexpr int kShadowSize = 1024;
    static constexpr float kShadowHalf = 40;
    static constexpr float kShadowDepth = 120;

  private:
    struct CpuMesh {
        std::vector<LitVertex> verts;
        std::vector<uint32_t> idx;
    };
    struct GpuMesh {
        std::shared_ptr<const CpuMesh> cpu;  // small meshes only
        std::weak_ptr<const Mesh> source;
        uint64_t id = 0;
        size_t vertexCount = 0, sourceIndexCount = 0;
        GLuint vao = 0, vbo = 0, ibo = 0;
        GLsizei indexCount = 0;
        Vec3 centre;
        float radius = 0;
        Vec3 lo{1, 1, 1}, hi{0, 0, 0};  // the mesh's own box (empty until known)
        int64_t lastUsed = 0;
    };
    struct GpuTerrain {
        Ref<Component> owner;
        uint64_t signature = 0;
        GLuint vao = 0, vbo = 0, ibo = 0;
        GLsizei indexCount = 0;
        GLsizei waterFirst = 0;  // triangles from here on have water
        int64_t lastUsed = 0;
    };
    struct Batch {
        GLuint vao = 0, vbo = 0, ibo = 0;
        GLsizei indexCount = 0;
    };
    struct Cell {
        uint64_t signature = 0;
        Batch solid, decal, shade;  // surfaces, paint, the props' soft shadows
        int64_t lastUsed = 0;
    };
    struct Stream {
        GLuint vao = 0, vbo = 0, ibo = 0;
    };
    struct StreamData {
        std::vector<LitVertex> verts;
        std::vector<uint32_t> idx;
        void clear() { verts.clear(), idx.clear(); }
    };
    // One drawn mesh: where, in what colour and grain, and its bounding sphere in the world.
    struct Part {
        GpuMesh* mesh = nullptr;
        gl::Mat4 model;
        Color color;
        float grain = 0;
        Vec3 centre;
        float radius = 0;
        bool casts = false;  // lays a soft shadow round its foot when still
        float ground = 0;    // the height its soft shadow is allowed down to
    };
    // How long a renderer has stood still, with what it looked like last frame.
    struct Still {
        int64_t frame = -10;
        int frames = 0;
        uint64_t mesh = 0;
        gl::Mat4 model;
        Color color;
        std::string material;
        float grain = 0;
        bool casts = false;
    };
    GpuMesh* meshFor(const MeshRef& mesh);
    GpuTerrain* terrainFor(const Terrain& t, const ViewLook& look, const GroundSampler& ground);
    void release(GpuMesh& m);
    void release(GpuTerrain& t);
    void release(Cell& c);
    void merge(const Part& p, std::vector<LitVertex>& verts, std::vector<uint32_t>& idx);
    void contactShadow(const Part& p, Vec3 sun, std::vector<LitVertex>& verts,
                       std::vector<uint32_t>& idx);
    void drawStream(Stream& st, const std::vector<LitVertex>& verts,
                    const std::vector<uint32_t>& idx);
    void uploadStream(Stream& st, const std::vector<LitVertex>& verts,
                      const std::vector<uint32_t>& idx);
    void sweep();
    bool shadowTarget();  // makes the sun's depth target on first use; false where it cannot be
    bool litVariant(bool shadow, bool wet, std::string* error);  // compiles one lit program

    GLuint noiseTexture_ = 0;
    Stream solidStream_, glowStream_, decalStream_, blendStream_;
    StreamData solid_, glow_, decal_, blend_;
    std::map<std::pair<int, int>, Cell> cells_;
    std::map<const MeshRenderer*, Still> still_;
    const Scene* lastScene_ = nullptr;

    GLuint litPrograms_[2] = {}, waterPrograms_[2] = {};  // without, with the sun's shadow
    GLuint litProgram_ = 0, waterProgram_ = 0;              // this frame's choice of them
    GLuint pointProgram_ = 0, lineProgram_ = 0, horizonProgram_ = 0, depthProgram_ = 0;
    GLint depthModel_ = -1, depthViewProj_ = -1;
    GLuint shadowFbo_ = 0, shadowTexture_ = 0;
    bool shadowReady_ = false;  // the depth target exists (made on first use)
    GLuint streamVao_ = 0, streamVbo_ = 0, emptyVao_ = 0;
    std::map<const Mesh*, GpuMesh> meshes_;
    std::map<const Terrain*, GpuTerrain> terrains_;
    int64_t frame_ = 0;
    Stats stats_;
    gl::Mat4 viewProj_;
    struct Uniforms {
        GLint model = -1, viewProj = -1, normal = -1, color = -1, sun = -1, eye = -1, fogColor = -1,
              fog = -1, ambient = -1, emissive = -1, noise = -1, time = -1, shadowMatrix = -1,
              shadowMap = -1;
    } lit_, water_, lits_[2], waters_[2];
    static Uniforms uniformsOf(GLuint program);
    GLint pointViewProj_ = -1, pointScale_ = -1, pointEye_ = -1, pointFogColor_ = -1,
          pointFog_ = -1;
    GLint lineViewProj_ = -1;
    struct HorizonUniforms {
        GLint inverseViewProj = -1, eye = -1, ground = -1, sky = -1, fogColor = -1, fog = -1,
              height = -1, sun = -1;
    } horizon_;
};

// Triangle indices with every triangle that names a missing vertex left out.
std::vector<uint32_t> checkedIndices(const Mesh& mesh);

}  // namespace rv
