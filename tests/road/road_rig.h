#pragma once
// A road generator over tiny tile templates built in code: every tile is a bare root with the
// three markers, so tests control exactly where each tile ends and how it is rolled.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "platform/math.h"
#include "road/road_generate.h"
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
    return roadtiles::specs()[size_t(i)].name;
}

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

}  // namespace rv::test

namespace rv::test {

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

}  // namespace rv::test
