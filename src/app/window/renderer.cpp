#include "app/window/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/particles.h"
#include "platform/terrain.h"

namespace rv {

namespace {

const char* kLitVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat3 uNormal;
uniform vec4 uColor;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vColor;
void main() {
    vec4 w = uModel * vec4(aPos, 1.0);
    vWorld = w.xyz;
    vNormal = uNormal * aNormal;
    vColor = aColor * uColor;
    gl_Position = uViewProj * w;
}
)";

const char* kLitFragment = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColor;
uniform vec3 uSun;
uniform vec3 uEye;
uniform vec3 uFogColor;
uniform vec2 uFog;
uniform float uAmbient;
uniform float uEmissive;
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
    if (dot(n, face) < 0.0) n = -n;
    float diffuse = max(dot(n, -uSun), 0.0);
    float sky = 0.5 + 0.5 * n.y;
    vec3 lit = vColor.rgb * (uAmbient + 0.22 * sky + 0.62 * diffuse);
    fragColor = vec4(mix(lit, uFogColor, f), vColor.a);
}
)";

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

const char* kHorizonFragment = R"(#version 330 core
in vec2 vNdc;
uniform mat4 uInverseViewProj;
uniform vec3 uEye;
uniform vec3 uGround;
uniform vec3 uSky;
uniform vec3 uFogColor;
uniform vec2 uFog;
uniform float uHeight;
out vec4 fragColor;
void main() {
    vec4 far = uInverseViewProj * vec4(vNdc, 1.0, 1.0);
    vec3 dir = normalize(far.xyz / far.w - uEye);
    if (dir.y >= -1e-4) {
        fragColor = vec4(uSky, 1.0);
        return;
    }
    float d = uHeight / -dir.y;
    float f = clamp((d - uFog.x) / max(uFog.y - uFog.x, 1e-3), 0.0, 1.0);
    fragColor = vec4(mix(uGround, uFogColor, f), 1.0);
}
)";

GLuint compile(GLenum kind, const char* src, std::string* error) {
#ifdef RV_GLES
    // The same shaders under the ES version line, with the precisions ES wants declared.
    std::string es = src;
    if (es.rfind("#version 330 core\n", 0) == 0)
        es.replace(0, 18,
                   "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                   "precision highp sampler2DShadow;\n");
    src = es.c_str();
#endif
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
        if (error)
            *error =
                std::string(kind == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader: " + log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

GLuint link(const char* vs, const char* fs, std::string* error) {
    GLuint v = compile(GL_VERTEX_SHADER, vs, error);
    if (!v) return 0;
    GLuint f = compile(GL_FRAGMENT_SHADER, fs, error);
    if (!f) {
        glDeleteShader(v);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(p, sizeof log - 1, nullptr, log);
        if (error) *error = std::string("shader link: ") + log;
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

struct LitVertex {
    float pos[3], normal[3], color[4];
};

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
}

// Uploads lit triangles into fresh buffers of a mesh or terrain record.
template <class Gpu>
void uploadLit(Gpu& g, const std::vector<LitVertex>& verts, const std::vector<uint32_t>& idx) {
    glGenVertexArrays(1, &g.vao);
    glGenBuffers(1, &g.vbo);
    glGenBuffers(1, &g.ibo);
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(LitVertex)), verts.data(),
                 GL_STATIC_DRAW);
    litLayout();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(uint32_t)), idx.data(),
                 GL_STATIC_DRAW);
    glBindVertexArray(0);
    g.indexCount = GLsizei(idx.size());
}

bool finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Color mul(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

bool readVec3(const json& j, const char* key, Vec3& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_array() || it->size() != 3) return false;
    for (auto& v : *it)
        if (!v.is_number()) return false;
    out = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()};
    return true;
}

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

uint64_t mix64(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

uint64_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

}  // namespace

ViewLook lookFromSettings(const Scene& scene) {
    ViewLook look;
    const json& s = scene.settings;
    if (!s.is_object()) return look;
    Vec3 sun;
    if (readVec3(s, "sunDirection", sun) && sun.sqrLength() > 1e-8f) look.sunDirection = sun;
    readFloat(s, "fogStart", look.fogStart);
    readFloat(s, "fogEnd", look.fogEnd);
    if (readColor(s, "fogColor", look.fogColor)) look.fogFromCamera = false;
    readFloat(s, "ambient", look.ambient);
    readColor(s, "terrainColor", look.terrainColor);
    if (auto it = s.find("horizon"); it != s.end() && it->is_boolean())
        look.horizon = it->get<bool>() ? 1 : 0;
    readColor(s, "groundColor", look.groundColor);
    readFloat(s, "groundHeight", look.groundHeight);
    return look;
}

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

SceneRenderer::~SceneRenderer() {
    for (auto& [k, m] : meshes_) release(m);
    for (auto& [k, t] : terrains_) release(t);
    if (streamVbo_) glDeleteBuffers(1, &streamVbo_);
    if (streamVao_) glDeleteVertexArrays(1, &streamVao_);
    if (emptyVao_) glDeleteVertexArrays(1, &emptyVao_);
    if (litProgram_) glDeleteProgram(litProgram_);
    if (horizonProgram_) glDeleteProgram(horizonProgram_);
    if (pointProgram_) glDeleteProgram(pointProgram_);
    if (lineProgram_) glDeleteProgram(lineProgram_);
}

bool SceneRenderer::init(std::string* error) {
    litProgram_ = link(kLitVertex, kLitFragment, error);
    pointProgram_ = litProgram_ ? link(kPointVertex, kPointFragment, error) : 0;
    lineProgram_ = pointProgram_ ? link(kLineVertex, kLineFragment, error) : 0;
    horizonProgram_ = lineProgram_ ? link(kHorizonVertex, kHorizonFragment, error) : 0;
    if (!horizonProgram_) return false;
    horizon_.inverseViewProj = glGetUniformLocation(horizonProgram_, "uInverseViewProj");
    horizon_.eye = glGetUniformLocation(horizonProgram_, "uEye");
    horizon_.ground = glGetUniformLocation(horizonProgram_, "uGround");
    horizon_.sky = glGetUniformLocation(horizonProgram_, "uSky");
    horizon_.fogColor = glGetUniformLocation(horizonProgram_, "uFogColor");
    horizon_.fog = glGetUniformLocation(horizonProgram_, "uFog");
    horizon_.height = glGetUniformLocation(horizonProgram_, "uHeight");
    lit_.model = glGetUniformLocation(litProgram_, "uModel");
    lit_.viewProj = glGetUniformLocation(litProgram_, "uViewProj");
    lit_.normal = glGetUniformLocation(litProgram_, "uNormal");
    lit_.color = glGetUniformLocation(litProgram_, "uColor");
    lit_.sun = glGetUniformLocation(litProgram_, "uSun");
    lit_.eye = glGetUniformLocation(litProgram_, "uEye");
    lit_.fogColor = glGetUniformLocation(litProgram_, "uFogColor");
    lit_.fog = glGetUniformLocation(litProgram_, "uFog");
    lit_.ambient = glGetUniformLocation(litProgram_, "uAmbient");
    lit_.emissive = glGetUniformLocation(litProgram_, "uEmissive");
    pointViewProj_ = glGetUniformLocation(pointProgram_, "uViewProj");
    pointScale_ = glGetUniformLocation(pointProgram_, "uPixelsPerUnit");
    pointEye_ = glGetUniformLocation(pointProgram_, "uEye");
    pointFogColor_ = glGetUniformLocation(pointProgram_, "uFogColor");
    pointFog_ = glGetUniformLocation(pointProgram_, "uFog");
    lineViewProj_ = glGetUniformLocation(lineProgram_, "uViewProj");
    glGenVertexArrays(1, &streamVao_);
    glGenVertexArrays(1, &emptyVao_);
    glGenBuffers(1, &streamVbo_);
    return true;
}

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

SceneRenderer::GpuMesh* SceneRenderer::meshFor(const MeshRef& mesh) {
    auto it = meshes_.find(mesh.get());
    if (it != meshes_.end()) {
        GpuMesh& g = it->second;
        // The address may have been reused by a new mesh, or the mesh rebuilt in place.
        if (g.source.lock() == mesh && g.id == mesh->id &&
            g.vertexCount == mesh->positions.size() && g.sourceIndexCount == mesh->indices.size()) {
            g.lastUsed = frame_;
            return g.indexCount > 0 ? &g : nullptr;
        }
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
        const bool normals = mesh->normals.size() == mesh->positions.size();
        const bool colors = mesh->colors.size() == mesh->positions.size();
        std::vector<LitVertex> verts(mesh->positions.size());
        Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        for (size_t i = 0; i < verts.size(); ++i) {
            Vec3 p = mesh->positions[i];
            Vec3 n = normals ? mesh->normals[i] : Vec3{};
            Color c = colors ? mesh->colors[i] : Color::white();
            verts[i] = {{p.x, p.y, p.z}, {n.x, n.y, n.z}, {c.r, c.g, c.b, c.a}};
            if (finite(p)) {
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
        }
        if (lo.x <= hi.x) {
            g.centre = (lo + hi) * 0.5f;
            g.radius = (hi - lo).length() * 0.5f;
        }
        uploadLit(g, verts, idx);
    }
    auto& stored = meshes_[mesh.get()] = g;
    return stored.indexCount > 0 ? &stored : nullptr;
}

SceneRenderer::GpuTerrain* SceneRenderer::terrainFor(const Terrain& t) {
    const int res = t.resolution;
    if (res < 2 || res > 4097 || !(t.size.x > 0) || !(t.size.z > 0)) return nullptr;
    uint64_t sig = mix64(uint64_t(res), bitsOf(t.size.x));
    sig = mix64(sig, bitsOf(t.size.z));
    for (float h : t.heights) sig = mix64(sig, bitsOf(h));
    auto it = terrains_.find(&t);
    if (it != terrains_.end()) {
        GpuTerrain& g = it->second;
        if (g.owner.get() == &t && g.signature == sig) {
            g.lastUsed = frame_;
            return &g;
        }
        release(g);
        terrains_.erase(it);
    }
    GpuTerrain g;
    g.owner = Ref<Component>(const_cast<Terrain*>(&t));
    g.signature = sig;
    g.lastUsed = frame_;
    const float dx = t.size.x / float(res - 1), dz = t.size.z / float(res - 1);
    std::vector<LitVertex> verts(size_t(res) * size_t(res));
    for (int iz = 0; iz < res; ++iz)
        for (int ix = 0; ix < res; ++ix) {
            float h = t.heightAt(ix, iz);
            float hl = t.heightAt(ix - 1, iz), hr = t.heightAt(ix + 1, iz);
            float hd = t.heightAt(ix, iz - 1), hu = t.heightAt(ix, iz + 1);
            Vec3 n = Vec3{(hl - hr) / (2 * dx), 1, (hd - hu) / (2 * dz)}.normalized();
            verts[size_t(iz) * size_t(res) + size_t(ix)] = {
                {float(ix) * dx, h, float(iz) * dz}, {n.x, n.y, n.z}, {1, 1, 1, 1}};
        }
    std::vector<uint32_t> idx;
    idx.reserve(size_t(res - 1) * size_t(res - 1) * 6);
    for (int iz = 0; iz + 1 < res; ++iz)
        for (int ix = 0; ix + 1 < res; ++ix) {
            uint32_t a = uint32_t(iz * res + ix), b = a + 1, c = a + uint32_t(res), d = c + 1;
            idx.insert(idx.end(), {a, c, b, b, c, d});
        }
    uploadLit(g, verts, idx);
    return &(terrains_[&t] = g);
}

void SceneRenderer::sweep() {
    // Road tiles come and go all the time; drop what has not been drawn for a while.
    for (auto it = meshes_.begin(); it != meshes_.end();) {
        if (it->second.source.expired() || frame_ - it->second.lastUsed > 120) {
            release(it->second);
            it = meshes_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = terrains_.begin(); it != terrains_.end();) {
        if (!it->second.owner || frame_ - it->second.lastUsed > 120) {
            release(it->second);
            it = terrains_.erase(it);
        } else {
            ++it;
        }
    }
}

void SceneRenderer::draw(Engine& engine, int width, int height) {
    ++frame_;
    stats_ = {};
    Scene& scene = engine.scene();
    ViewLook look = lookFromSettings(scene);
    Camera* cam = Camera::main(scene);
    Color sky = cam ? cam->background : look.sky;
    if (look.fogFromCamera) look.fogColor = sky;

    glViewport(0, 0, std::max(1, width), std::max(1, height));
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
    float fogEnd = std::min(look.fogEnd, cam->farClip);
    float fogStart = std::min(look.fogStart, fogEnd * 0.95f);

    bool horizon =
        look.horizon == 1 || (look.horizon < 0 && scene.findWithTag("Player") != nullptr);
    gl::Mat4 inverse;
    if (horizon && gl::invert(viewProj_, inverse)) {
        Vec3 lit = Vec3{look.groundColor.r, look.groundColor.g, look.groundColor.b} *
                   (look.ambient + 0.22f + 0.62f * std::max(0.0f, -sun.y));
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glUseProgram(horizonProgram_);
        glUniformMatrix4fv(horizon_.inverseViewProj, 1, GL_FALSE, inverse.m);
        glUniform3f(horizon_.eye, eye.x, eye.y, eye.z);
        glUniform3f(horizon_.ground, lit.x, lit.y, lit.z);
        glUniform3f(horizon_.sky, sky.r, sky.g, sky.b);
        glUniform3f(horizon_.fogColor, look.fogColor.r, look.fogColor.g, look.fogColor.b);
        glUniform2f(horizon_.fog, fogStart, fogEnd);
        glUniform1f(horizon_.height, std::max(1.0f, eye.y - look.groundHeight));
        glBindVertexArray(emptyVao_);  // the triangle comes from gl_VertexID alone
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glDepthMask(GL_TRUE);
        stats_.horizon = true;
    }

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Content may wind its triangles either way; the shader lights the side we see.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);

    glUseProgram(litProgram_);
    glUniformMatrix4fv(lit_.viewProj, 1, GL_FALSE, viewProj_.m);
    glUniform3f(lit_.sun, sun.x, sun.y, sun.z);
    glUniform3f(lit_.eye, eye.x, eye.y, eye.z);
    glUniform3f(lit_.fogColor, look.fogColor.r, look.fogColor.g, look.fogColor.b);
    glUniform2f(lit_.fog, fogStart, fogEnd);
    glUniform1f(lit_.ambient, look.ambient);
    glUniform1f(lit_.emissive, 0);

    struct Item {
        GpuMesh* mesh;
        gl::Mat4 model;
        Color color;
        float depth;
        bool emissive = false;
    };
    std::vector<Item> opaque, blended, decals;
    for (MeshRenderer* mr : scene.findComponents<MeshRenderer>()) {
        if (!mr->enabled() || !mr->visible) continue;
        MeshFilter* mf = mr->object().getComponent<MeshFilter>();
        if (!mf || !mf->mesh) continue;
        Transform& t = mr->transform();
        Vec3 pos = t.position(), scale = t.lossyScale();
        if (!finite(pos) || !finite(scale)) continue;
        GpuMesh* g = meshFor(mf->mesh);
        if (!g) continue;
        gl::Mat4 model = gl::trs(pos, t.rotation().normalized(), scale);
        float s = std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
        Vec3 centre = model.transformPoint(g->centre);
        if (!frustum.intersectsSphere(centre, g->radius * s + 0.01f)) {
            ++stats_.meshesCulled;
            continue;
        }
        Color base = mr->hasInstance() ? mr->material().color : mr->sharedMaterial()->color;
        Color c = mul(mr->color, base);
        float depth = (centre - eye).sqrLength();
        (c.a < 0.999f ? blended : opaque).push_back({g, model, c, depth, mr->emissive});
        // The paint keeps its own colours; only the renderer's alpha carries over.
        if (MeshRef d = meshes::decal(mf->shape))
            if (GpuMesh* gd = meshFor(d)) decals.push_back({gd, model, {1, 1, 1, c.a}, depth});
    }
    auto drawItem = [&](const Item& it) {
        float nm[9];
        gl::normalMatrix(it.model, nm);
        glUniformMatrix4fv(lit_.model, 1, GL_FALSE, it.model.m);
        glUniformMatrix3fv(lit_.normal, 1, GL_FALSE, nm);
        glUniform4f(lit_.color, it.color.r, it.color.g, it.color.b, it.color.a);
        if (it.emissive) glUniform1f(lit_.emissive, 1);
        glBindVertexArray(it.mesh->vao);
        glDrawElements(GL_TRIANGLES, it.mesh->indexCount, GL_UNSIGNED_INT, nullptr);
        if (it.emissive) {
            glUniform1f(lit_.emissive, 0);
            ++stats_.emissive;
        }
        ++stats_.meshesDrawn;
    };
    for (auto& it : opaque) drawItem(it);
    if (!decals.empty()) {
        // Pulled toward the camera in depth so paint a few centimetres up never sinks into a
        // surface drawn at the same place.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(-1.0f, -4.0f);
        for (auto& it : decals) {
            drawItem(it);
            --stats_.meshesDrawn;
            ++stats_.decals;
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
    }

    for (Terrain* t : Terrain::activeTerrains(scene)) {
        if (!t->enabled()) continue;
        GpuTerrain* g = terrainFor(*t);
        if (!g) continue;
        Vec3 p = t->transform().position();
        gl::Mat4 model = gl::trs(p, Quat::identity(), Vec3::one());
        float nm[9];
        gl::normalMatrix(model, nm);
        glUniformMatrix4fv(lit_.model, 1, GL_FALSE, model.m);
        glUniformMatrix3fv(lit_.normal, 1, GL_FALSE, nm);
        Color c = look.terrainColor;
        glUniform4f(lit_.color, c.r, c.g, c.b, 1);
        glBindVertexArray(g->vao);
        glDrawElements(GL_TRIANGLES, g->indexCount, GL_UNSIGNED_INT, nullptr);
        ++stats_.terrains;
    }

    if (!blended.empty()) {
        std::sort(blended.begin(), blended.end(),
                  [](const Item& a, const Item& b) { return a.depth > b.depth; });
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        for (auto& it : blended) drawItem(it);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }

    // Dust: world-space points, fading with age.
    struct PointVertex {
        float pos[3], color[4], size;
    };
    std::vector<PointVertex> points;
    for (ParticleEmitter* pe : scene.findComponents<ParticleEmitter>()) {
        if (!pe->enabled()) continue;
        for (auto& p : pe->particles()) {
            if (!finite(p.position)) continue;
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
        glDepthMask(GL_FALSE);
        glBindVertexArray(streamVao_);
        glBindBuffer(GL_ARRAY_BUFFER, streamVbo_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(points.size() * sizeof(PointVertex)),
                     points.data(), GL_STREAM_DRAW);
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
            if (!finite(l.from) || !finite(l.to)) continue;
            lv.push_back(
                {{l.from.x, l.from.y, l.from.z}, {l.color.r, l.color.g, l.color.b, l.color.a}});
            lv.push_back({{l.to.x, l.to.y, l.to.z}, {l.color.r, l.color.g, l.color.b, l.color.a}});
        }
        glUseProgram(lineProgram_);
        glUniformMatrix4fv(lineViewProj_, 1, GL_FALSE, viewProj_.m);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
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
        glDisable(GL_BLEND);
        stats_.lines = int(lv.size() / 2);
    }

    glBindVertexArray(0);
    glUseProgram(0);
    glDisable(GL_DEPTH_TEST);
    sweep();
    stats_.cachedMeshes = meshes_.size();
}

}  // namespace rv
