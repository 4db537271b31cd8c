/*
 * Plants copies along a line's path or inside an area's polygon, and can merge their meshes by
 * material. Both routes clear the earlier copies, work out where new ones go, draw their variation
 * from a generator seeded for this run, set them on the ground and create them under "Objects".
 * The flag put on each created object is what the next clearing looks for. All draws of a planting
 * come from one sequence, so their order is part of the result: adding, moving or removing a draw
 * changes the copies a seed gives.
 */
#include "strewer/planting.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "platform/engine.h"
#include "platform/object.h"
#include "platform/random.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/terrain.h"
#include "strewer/biarc_interpolation.h"
#include "strewer/strewer_area.h"
#include "strewer/strewer_line.h"
#include "strewer/terrain_tools.h"

namespace rv::planting {

namespace {

// The seed as the generator takes it; negative seeds stay distinct from positive ones.
Random generatorFor(int seed) {
    return Random(uint64_t(int64_t(seed)));
}

// Sorts the ends first, so a minimum set above its maximum still gives a value between the two.
float draw(Random& rng, float a, float b) {
    return rng.range(std::min(a, b), std::max(a, b));
}

// One draw per axis, x then y then z; named locals keep that order plain, and changing it would
// change what a seed plants.
Vec3 draw(Random& rng, Vec3 a, Vec3 b) {
    const float x = draw(rng, a.x, b.x);
    const float y = draw(rng, a.y, b.y);
    const float z = draw(rng, a.z, b.z);
    return {x, y, z};
}

Vec3 times(Vec3 a, Vec3 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

void log(Scene& scene, const std::string& line) {
    if (scene.hasEngine()) scene.engine().services().log().info(line);
}

// One copy of a template under "Objects", flagged as planted, at a world pose; `scale` multiplies
// the template's own.
GameObject* place(Scene& scene, GameObject& objects, const TemplateRef& t, Vec3 position,
                  Quat rotation, Vec3 scale) {
    GameObject* g = scene.instantiate(t, position, rotation, &objects.transform());
    if (!g) return nullptr;
    g->transform().setPositionAndRotation(position, rotation);
    g->transform().setLocalScale(times(g->transform().localScale(), scale));
    // Without this flag clearPlanted would take the copy for one placed by hand and leave it
    // behind at the next planting.
    g->addComponent<FlaggedByStrewer>();
    return g;
}

// A path through the chain of a line, by distance from its start.
class Path {
  public:
    // Holds the line's chain by reference, so the chain must not be rebuilt while the Path is in
    // use. Pairs of length 4 and 6 give starts_ 0 and 4 and a length of 10.
    explicit Path(const StrewerLine& line) : chain_(line.chain()), closed_(line.closed()) {
        double total = 0;
        for (const auto& pair : chain_) {
            starts_.push_back(total);
            total += double(pair[0].m_arcLen) + double(pair[1].m_arcLen);
        }
        length_ = total;
    }
    double length() const { return length_; }

    Vec3 at(double d) const {
        if (chain_.empty()) return {};
        // The inner fmod keeps the sign of d, so a length is added before the second one: on a
        // loop of 10, -1 becomes 9 and 12 becomes 2.
        if (closed_ && length_ > 0) d = std::fmod(std::fmod(d, length_) + length_, length_);
        d = std::clamp(d, 0.0, length_);
        // Finds the first start beyond d and steps back one, to the pair that holds d. With starts
        // 0 and 4, d = 4 gives the second pair at fraction 0, and d = 10 gives the same pair at
        // fraction 1.
        size_t i = size_t(std::upper_bound(starts_.begin(), starts_.end(), d) - starts_.begin());
        i = i == 0 ? 0 : i - 1;
        const auto& pair = chain_[i];
        const double len = double(pair[0].m_arcLen) + double(pair[1].m_arcLen);
        const float frac = len > 0 ? float((d - starts_[i]) / len) : 0.0f;
        return BiarcInterpolation::Interpolate(pair[0], pair[1], std::clamp(frac, 0.0f, 1.0f));
    }

    // Unit direction of travel on the ground at d; +x where the path gives none.
    Vec3 heading(double d) const {
        // Takes the direction from two points up to 0.05 either side of d, closer together on a
        // very short path. On an open path the points stop at the ends; on a closed one at() wraps
        // them, so the heading carries across the join.
        const double h = std::min(0.05, length_ / 4);
        double a = d - h, b = d + h;
        if (!closed_) {
            a = std::max(a, 0.0);
            b = std::min(b, length_);
        }
        Vec3 t = at(b) - at(a);
        t.y = 0;
        const float len = t.length();
        return len > 1e-6f ? t * (1.0f / len) : Vec3{1, 0, 0};
    }

  private:
    const std::vector<std::array<BiarcInterpolation::Arc, 2>>& chain_;
    bool closed_;
    std::vector<double> starts_;
    double length_ = 0;
};

// The ground under copies, as TerrainTools::GetGroundPosition answers it (the last covering tile
// wins, off every tile the height stays), with the list of active terrains fetched once per
// planting: fetched per copy, it scans every component of the scene, the copies' own included.
class Ground {
  public:
    explicit Ground(Scene& scene) : scene_(scene), terrains_(Terrain::activeTerrains(scene)) {}
    Vec3 at(Vec3 p) const {
        for (const Terrain* t : terrains_)
            if (t->covers(p)) p = TerrainTools::GetGroundPosition(scene_, p, t);
        return p;
    }

  private:
    Scene& scene_;
    std::vector<Terrain*> terrains_;
};

// A planned copy: how far along the path it stands and its layer number, which may lie past the
// last layer when it comes from a pattern.
struct Spot {
    double distance;
    int layer;
};

// Even-odd test on the ground (x, z).
bool inside(const std::vector<Vec3>& poly, float x, float z) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Vec3& a = poly[i];
        const Vec3& b = poly[j];
        // Counts the edges crossed going from the point towards +x. The first test also rules out
        // edges of constant z, so the division is never by zero. In a square from (0, 0) to (10,
        // 10), the point (4, 5) crosses only the edge at x = 10, so it is inside.
        if ((a.z > z) != (b.z > z) && x < (b.x - a.x) * (z - a.z) / (b.z - a.z) + a.x) in = !in;
    }
    return in;
}

}  // namespace

std::optional<std::vector<int>> parsePattern(const std::string& pattern) {
    std::vector<int> out;
    std::string number;
    // Ends the current run of digits. An empty run is fine, so doubled or trailing separators add
    // nothing.
    auto flush = [&] {
        if (number.empty()) return true;
        // Six digits at most keep std::stoi within the range of int, so it cannot throw; a longer
        // number fails the whole text.
        if (number.size() > 6) return false;
        out.push_back(std::stoi(number));
        number.clear();
        return true;
    };
    for (char c : pattern) {
        if (c >= '0' && c <= '9')
            number += c;
        else if (c == ' ' || c == ',') {
            if (!flush()) return std::nullopt;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            if (!flush()) return std::nullopt;
            // Setting bit 0x20 turns a capital into its small letter, so "B" and "b" both give 1.
            // A letter also ends a number: "12b" gives 12, then 1.
            out.push_back((c | 0x20) - 'a');
        } else
            return std::nullopt;
    }
    if (!flush()) return std::nullopt;
    return out;
}

void clearPlanted(Scene& scene, GameObject* objects) {
    if (!objects) return;
    // Gathered before any is removed, because unparenting a child changes the list being walked.
    std::vector<GameObject*> old;
    Transform& t = objects->transform();
    for (int i = 0; i < t.childCount(); ++i)
        if (GameObject& c = t.child(i)->object(); c.getComponent<FlaggedByStrewer>())
            old.push_back(&c);
    for (GameObject* g : old) {
        g->setActive(false);
        g->transform().setParent(nullptr, true);
        scene.destroy(*g);
    }
}

std::vector<GameObject*> plantLine(StrewerLine& line, std::vector<TemplateRef>* from) {
    Scene& scene = line.scene();
    GameObject* objects = line.objects();
    std::vector<GameObject*> out;
    if (!objects) return out;
    // Clears before the checks below, so a line that can no longer be planted ends up with no
    // copies rather than stale ones.
    clearPlanted(scene, objects);
    // Must come before Path, which measures the chain once in its constructor.
    line.CreateBiarchChain();
    const Path path(line);
    const double length = path.length();
    const int layerCount = int(line.layers.size());
    // A negative count asks for nothing: only 0 selects planting by distance.
    if (line.chain().empty() || !(length >= 0) || layerCount == 0 || line.count < 0) return out;
    Random rng = generatorFor(line.randomSeed);

    // Where the copies go, and of which layer.
    std::vector<Spot> spots;
    bool capped = false;
    if (line.count > 0) {
        // A pattern that does not parse counts as empty, and each copy's layer is then drawn at
        // random. Those draws precede the offsets and turns, so filling in a pattern changes these
        // as well.
        const std::vector<int> pattern = parsePattern(line.pattern).value_or(std::vector<int>{});
        const int n = std::min(line.count, kMaxCopies);
        capped = line.count > kMaxCopies;
        // An open path has copies on both ends; a closed one does not repeat its start.
        const double gap = line.closed() ? length / n : (n > 1 ? length / (n - 1) : 0);
        // With length 30 and 4 copies, an open path gets them at 0, 10, 20 and 30, a closed one at
        // 0, 7.5, 15 and 22.5.
        for (int k = 0; k < n; ++k) {
            const int layer = pattern.empty() ? int(rng.below(uint32_t(layerCount)))
                                              : pattern[size_t(k) % pattern.size()];
            spots.push_back({gap * k, layer});
        }
    } else {
        for (int l = 0; l < layerCount; ++l) {
            const double step = line.layers[size_t(l)].cloningDistance;
            // Written so that NaN fails too; a zero, negative or endless distance leaves out this
            // layer alone.
            if (!(step > 0) || !std::isfinite(step)) continue;
            const double room = kMaxCopies - double(spots.size());
            // The small addend lets a quotient just short of a whole number, such as 2.9999999999,
            // count as 3. On an open path of length 10, a step of 3 gives 3 + 1 copies, at 0, 3, 6
            // and 9. A closed path drops the extra one, which could land on the start.
            double n = std::floor(length / step + 1e-9) + (line.closed() ? 0 : 1);
            if (line.closed() && n < 1) n = 1;
            // Compared as doubles before the cast to int below, which a tiny step could otherwise
            // overflow. The room is shared, so earlier layers use it up first.
            if (n > room) {
                n = room;
                capped = true;
            }
            for (int k = 0; k < int(n); ++k) spots.push_back({step * k, l});
        }
    }
    if (capped)
        log(scene, "StrewerLine " + line.object().path() + ": planting stops at " +
                       std::to_string(kMaxCopies) + " copies");

    const float baseY = line.transform().position().y;
    const Ground ground(scene);
    for (const Spot& s : spots) {
        // Every copy draws the same values in the same order, so one layer's settings never
        // shift the copies of another.
        const LineLayer* layer =
            s.layer >= 0 && s.layer < layerCount ? &line.layers[size_t(s.layer)] : nullptr;
        if (!layer) continue;  // a pattern number past the layers plants nothing there
        const Vec3 offset = draw(rng, layer->offsetMin, layer->offsetMax);
        const Vec3 turn = draw(rng, layer->rotationMin, layer->rotationMax);
        Vec3 factor;
        if (layer->scaleLock) {
            // One value for all three axes, so the copy keeps the proportions set by the layer's
            // scale.
            const float f = draw(rng, layer->scaleMinLocked, layer->scaleMaxLocked);
            factor = {f, f, f};
        } else {
            factor = draw(rng, layer->scaleMin, layer->scaleMax);
        }
        // Tested after the draws, so a layer without a template still uses its part of the
        // sequence, and giving it one later leaves the other copies' draws as they were.
        if (!layer->sourceObject) continue;

        const Vec3 along = path.heading(s.distance);
        const Vec3 across{along.z, 0, -along.x};  // to the right of travel
        // The offset follows the path, x sideways and z forward: travelling along +z, across is
        // +x, so an offset x of 2 shifts the copy by 2 towards +x.
        Vec3 p = path.at(s.distance) + across * offset.x + along * offset.z;
        // The line's own height stands wherever no terrain covers the point. The height offset is
        // added after the ground lookup, which could otherwise overwrite it.
        p.y = baseY;
        p = ground.at(p);
        p.y += offset.y;
        Quat rot = Quat::euler(layer->rotation + turn);
        if (line.align) {
            // Turns the template's +x side to face along the path: travel along +x gives 0
            // degrees, along +z gives -90. The layer's own rotation is applied first, then this
            // yaw.
            const float yaw = std::atan2(-along.z, along.x) * kRad2Deg;
            rot = Quat::euler(0, yaw, 0) * rot;
        }
        if (GameObject* g =
                place(scene, *objects, layer->sourceObject, p, rot, times(layer->scale, factor))) {
            out.push_back(g);
            // Added only together with a copy, so both lists keep matching indices even when a
            // template fails to instantiate.
            if (from) from->push_back(layer->sourceObject);
        }
    }
    if (line.combineMeshes) combineMeshes(scene, *objects, out);
    return out;
}

std::vector<GameObject*> plantArea(StrewerArea& area, std::vector<TemplateRef>* from) {
    Scene& scene = area.scene();
    GameObject* objects = area.objects();
    std::vector<GameObject*> out;
    if (!objects) return out;
    clearPlanted(scene, objects);
    GameObject* markers = area.markers();
    if (!markers) return out;

    std::vector<Vec3> poly;
    Transform& m = markers->transform();
    // The order of the children is the order of the corners, so reordering the markers changes the
    // polygon.
    for (int i = 0; i < m.childCount(); ++i) poly.push_back(m.child(i)->position());
    if (poly.size() < 3) return out;
    double twice = 0;
    Vec3 lo = poly[0], hi = poly[0];
    for (size_t i = 0; i < poly.size(); ++i) {
        const Vec3& a = poly[i];
        const Vec3& b = poly[(i + 1) % poly.size()];
        // Shoelace sum, twice the signed area on the ground. A square of side 100 gives 20000 or
        // -20000 by winding, and 10000 once halved without its sign.
        twice += double(a.x) * b.z - double(b.x) * a.z;
        lo = {std::min(lo.x, a.x), 0, std::min(lo.z, a.z)};
        hi = {std::max(hi.x, a.x), 0, std::max(hi.z, a.z)};
    }
    const double surface = std::fabs(twice) / 2;
    if (area.addTreesToTerrain)
        log(scene, "StrewerArea " + area.object().path() +
                       ": terrains keep no trees of their own; the copies are planted as objects");

    std::vector<const AreaLayer*> layers;
    for (const AreaLayer& l : area.layers) layers.push_back(&l);
    // The single layer goes last, so it gets only the room the listed layers leave under the cap.
    if (area.layer.sourceObject) layers.push_back(&area.layer);

    Random rng = generatorFor(area.randomSeed);
    const float baseY = area.transform().position().y;
    const Ground ground(scene);
    bool capped = false, missed = false;
    for (const AreaLayer* layer : layers) {
        if (!layer->sourceObject || layer->density <= 0) continue;
        // A surface of 2500 at density 10 gives 2.5, rounded to 3 copies; a surface of 400 gives
        // 0.4, which plants none.
        double want = std::round(surface * layer->density / 10000.0);
        const double room = kMaxCopies - double(out.size());
        if (want > room) {
            want = room;
            capped = true;
        }
        if (!(want >= 1)) continue;  // none, or markers so far out that the area is not a number
        for (int k = 0; k < int(want); ++k) {
            // Uniform in the bounding box, kept when inside: uniform over the polygon.
            float x = 0, z = 0;
            bool found = false;
            // The limit on attempts keeps a sliver of a polygon, or one with all corners in a
            // line, from looping forever.
            for (int attempt = 0; attempt < 10000 && !found; ++attempt) {
                x = rng.range(lo.x, hi.x);
                z = rng.range(lo.z, hi.z);
                found = inside(poly, x, z);
            }
            if (!found) {
                missed = true;
                // Gives up on this layer only; the next one still tries.
                break;
            }
            const float s = draw(rng, layer->minScale, layer->maxScale);
            const float up = draw(rng, layer->offsetYmin, layer->offsetYmax);
            const float yaw = rng.range(0.0f, 360.0f);
            Vec3 p = ground.at({x, baseY, z});
            p.y += up;
            if (GameObject* g = place(scene, *objects, layer->sourceObject, p,
                                      Quat::euler(0, yaw, 0), {s, s, s})) {
                out.push_back(g);
                if (from) from->push_back(layer->sourceObject);
            }
        }
    }
    if (capped)
        log(scene, "StrewerArea " + area.object().path() + ": planting stops at " +
                       std::to_string(kMaxCopies) + " copies");
    if (missed)
        log(scene, "StrewerArea " + area.object().path() +
                       ": the polygon is too thin to find points in; some copies are left out");
    if (area.combineMeshes) combineMeshes(scene, *objects, out);
    return out;
}

void combineMeshes(Scene& scene, GameObject& objects, const std::vector<GameObject*>& copies) {
    struct Merged {
        std::shared_ptr<Mesh> mesh = std::make_shared<Mesh>();
    };
    // Ordered by material name, so the merged children are created in the same order each time.
    std::map<std::string, Merged> byMaterial;
    const Transform& into = objects.transform();
    for (GameObject* copy : copies) {
        for (MeshRenderer* r : copy->getComponentsInChildren<MeshRenderer>()) {
            auto* f = r->object().getComponent<MeshFilter>();
            // Renderers passed over here stay as they are: a hidden one is not brought back by
            // merging, and a mesh that reports a problem is kept out of the merged one.
            if (!f || !f->mesh || !r->visible || !f->mesh->problem().empty()) continue;
            const Mesh& src = *f->mesh;
            Mesh& dst = *byMaterial[r->materialName].mesh;
            const Transform& from = r->object().transform();
            // Taken before this mesh's vertices are appended, since its indices count from its own
            // first vertex: with 24 already merged, index 5 becomes 29.
            const auto base = uint32_t(dst.positions.size());
            for (size_t i = 0; i < src.positions.size(); ++i) {
                dst.positions.push_back(
                    into.inverseTransformPoint(from.transformPoint(src.positions[i])));
                // Vertices without a colour count as white, which leaves the renderer's tint
                // unchanged. The tint goes into the vertices because copies of different colours
                // can share one merged renderer.
                Color c = i < src.colors.size() ? src.colors[i] : Color::white();
                dst.colors.push_back(
                    {c.r * r->color.r, c.g * r->color.g, c.b * r->color.b, c.a * r->color.a});
            }
            for (uint32_t idx : src.indices) dst.indices.push_back(base + idx);
            r->visible = false;  // the merged mesh draws it; colliders stay on the copy
        }
    }
    for (auto& [material, merged] : byMaterial) {
        Mesh& mesh = *merged.mesh;
        mesh.name = "Combined " + material;
        mesh.id = Mesh::newId();
        mesh.computeNormals();
        mesh.computeBounds();
        GameObject& g = scene.createObject(mesh.name, &objects.transform());
        // The vertices are already in the space of "Objects", so the child needs an identity local
        // pose; any other would shift the merged mesh away from the copies.
        g.transform().setLocalPosition({0, 0, 0});
        g.transform().setLocalRotation(Quat::identity());
        g.transform().setLocalScale({1, 1, 1});
        // Lets the next clearPlanted remove the merged mesh along with the copies.
        g.addComponent<FlaggedByStrewer>();
        g.addComponent<MeshFilter>().setMesh(merged.mesh);
        g.addComponent<MeshRenderer>().materialName = material;
    }
}

}  // namespace rv::planting
