#pragma once
// Roads for tests from the road's own code: a generator over tiny tile templates built in code
// (or with the demo scene's settings), straight tiles of road strips, chains of the real tile
// kinds, and bare tiles that carry only their lane markers. Flat ground from engine parts alone
// is in car_rig.h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/road_tile_files.h"
#include "fixture.h"
#include "platform/math.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "road/road_generate.h"
#include "road/road_strip.h"
#include "road/road_tiles.h"

namespace rv::test {

struct TileShape {
    Vec3 end{0, 0, 40};      // where the next tile starts, in the tile's frame
    Vec3 endEuler{0, 0, 0};  // the next tile's heading relative to this one
    bool cleanup = false;    // carries roadDestruction
};

inline std::string vec(Vec3 v) {
    return "[" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) +
           "]";
}

inline std::string tileJson(const TileShape& s) {
    std::string comps = s.cleanup ? R"("components": [{"type": "roadDestruction"}],)" : "";
    float mid = s.end.z * 0.5f;
    return "{" + comps + R"("children": [)" + R"({"name": "roadEndCoords", "position": )" +
           vec(s.end) + R"(, "rotation": )" + vec(s.endEuler) + "}," +
           R"({"name": "laneR1", "position": )" + vec({2, 0, mid}) + "}," +
           R"({"name": "laneL1", "position": )" + vec({-2, 0, mid}) + "}]}";
}

// Template names of the kinds, from the tile table; the generator finds its first tile as
// "road_straight(Clone)".
inline const char* kindTemplateName(int i) {
    return roadtiles::specs().at(size_t(i)).name;
}

// A generator on a "Road" object, and a stand-in for the player's body ("Chassis", tagged
// "Player") unless asked for none. Its tiles come from useTiles or setKind, or the real ones with
// useSceneSettings.
struct RoadRig {
    World world;
    GameObject* player = nullptr;
    GameObject* host = nullptr;
    roadGenerate* gen = nullptr;

    explicit RoadRig(uint64_t seed = 1, bool withPlayer = true) : world(seed) {
        if (withPlayer) {
            player = &world.make("Chassis");
            player->tag = "Player";
        }
        host = &world.make("Road");
        gen = &host->addComponent<roadGenerate>();
    }

    TemplateRef tile(const TileShape& s, const std::string& name) {
        return world.templateJson(tileJson(s), name);
    }

    // Every kind gets the same shape unless given its own.
    void useTiles(const TileShape& all = {}) {
        auto fields = gen->tileFields();
        for (int i = 0; i < roadGenerate::kTileKinds; ++i)
            *const_cast<TemplateRef*>(fields[size_t(i)]) = tile(all, kindTemplateName(i));
    }
    void setKind(int i, const TileShape& s) {
        *const_cast<TemplateRef*>(gen->tileFields()[size_t(i)]) = tile(s, kindTemplateName(i));
    }
    // Every setting, the real tiles and dressing among them, as the generator in `scene` has them.
    void useSceneSettings(const std::string& scene) {
        auto asset = world.engine.content().loadScene(scene);
        const Component* proto = nullptr;
        for (auto& o : asset->objects)
            if (Component* c = o->getComponent("roadGenerate")) proto = c;
        ASSERT_NE(proto, nullptr) << scene << " has no roadGenerate";
        for (auto& f : gen->type().fields) f.copy(static_cast<Component*>(gen), proto);
    }

    // A frame with the player standing on the newest tile, so the road always wants to grow.
    void growFrame() {
        if (player)
            if (GameObject* t = gen->newestTile())
                player->transform().setPosition(t->transform().position());
        world.frame();
    }
    void grow(int frames) {
        for (int i = 0; i < frames; ++i) growFrame();
    }
    int built(const std::string& field) const {
        auto it = gen->tally().byKind.find(field);
        return it == gen->tally().byKind.end() ? 0 : it->second;
    }
};

// A template assembled in code, for prototypes whose own load-time checks would need the physics
// components (traffic cars without a body, say).
inline TemplateRef codeTemplate(const std::string& name,
                                std::initializer_list<const char*> components) {
    auto t = std::make_shared<Template>();
    t->name = name;
    t->path = "templates/" + name;
    t->file = name + ".json";
    t->objects.push_back(std::make_unique<GameObject>(nullptr, name));
    for (const char* type : components) {
        const ComponentType* ct = Registry::global().find(type);
        EXPECT_NE(ct, nullptr) << type;
        if (ct) t->root()->addPrototypeComponent(ct->copy(*ct->make()));
    }
    return t;
}

// `tiles` straight tiles of `length` along +z, built as the road's tiles are: an asphalt strip 8
// wide with grass shoulders of 3, each its own mesh collider.
inline void stripRoad(World& w, int tiles, float length = 40) {
    RoadStrip strip;
    strip.length = length;
    strip.segments = 4;
    for (int i = 0; i < tiles; ++i) {
        GameObject& tile = w.make("road_straight(Clone)", {0, 0, float(i) * length});
        Vec3 at = tile.transform().position();
        GameObject& asphalt = w.make("asphalt", at, &tile);
        w.add<MeshFilter>(asphalt).setMesh(roadAsphalt(strip));
        w.add<MeshRenderer>(asphalt).materialName = "road_asphalt_mat";
        w.add<MeshCollider>(asphalt);
        GameObject& grass = w.make("shoulders", at, &tile);
        w.add<MeshFilter>(grass).setMesh(roadShoulders(strip));
        w.add<MeshRenderer>(grass).materialName = "grass_mat";
        w.add<MeshCollider>(grass);
    }
}

struct TileChain {
    std::vector<GameObject*> tiles;
    Vec3 endPosition;  // where the next tile would start
    Vec3 endEuler;
};

// The real tile kinds named in `kinds` (template names), chained end to end from (0, -0.5, 0) as
// the generator joins them. Their clean-up is left out: nothing in a test is far enough behind.
inline TileChain chainTiles(World& w, const std::vector<std::string>& kinds) {
    TileChain chain;
    Vec3 at{0, -0.5f, 0}, euler{};
    for (const std::string& kind : kinds) {
        const roadtiles::TileSpec* row = nullptr;
        for (auto& s : roadtiles::specs())
            if (kind == s.name) row = &s;
        EXPECT_NE(row, nullptr) << kind;
        if (!row) continue;
        json j = roadtiles::tileJson(*row);
        // The tile keeps how it fits what it is laid on; its clean-up goes.
        json kept = json::array();
        for (const json& c : j["components"])
            if (c["type"] != "roadDestruction") kept.push_back(c);
        j["components"] = kept;
        TemplateRef t = w.templateJson(j.dump(), kind);
        GameObject* tile = w.scene().instantiate(t, at, Quat::euler(euler));
        Transform* end = tile->transform().find("roadEndCoords");
        at = end->position();
        euler = end->eulerAngles();
        chain.tiles.push_back(tile);
    }
    chain.endPosition = at;
    chain.endEuler = euler;
    return chain;
}

// `count` bare "tile" objects `length` apart from the origin along the heading `yaw` (degrees
// about y), each with "laneR1" 2 right of its centre line halfway along and, with `oncoming`,
// "laneL1" 2 left of it: all the lane followers read of a road.
inline std::vector<GameObject*> laneTiles(World& w, int count, float yaw = 0, bool oncoming = false,
                                          float length = 40) {
    std::vector<GameObject*> tiles;
    const Quat heading = Quat::euler({0, yaw, 0});
    for (int i = 0; i < count; ++i) {
        GameObject& tile = w.make("tile", heading * Vec3{0, 0, length * float(i)});
        tile.transform().setEulerAngles({0, yaw, 0});
        w.make("laneR1", {}, &tile).transform().setLocalPosition({2, 0, length / 2});
        if (oncoming) w.make("laneL1", {}, &tile).transform().setLocalPosition({-2, 0, length / 2});
        tiles.push_back(&tile);
    }
    return tiles;
}

}  // namespace rv::test
