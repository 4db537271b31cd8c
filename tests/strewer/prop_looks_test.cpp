// Roadside props as a player sees them: trees stand upright on a banked tile, come in more than
// one kind and size, and the same place always grows the same tree.
#include "strewer/prop_looks.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "fixture.h"
#include "platform/content.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace rv {
namespace {

TEST(TreeLook, TreesStandUprightOnATiltedTileAndVary) {
    test::World w;
    auto tree = w.engine.content().loadTemplate("templates/prop_tree");
    std::set<std::string> kinds;
    std::set<float> heights;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        GameObject* t = w.scene().instantiate(tree, {float(i) * 13.0f, 0, 5}, Quat::euler(8, 30.0f * float(i), -12));
        ASSERT_NE(t, nullptr);
        w.frame();
        Transform* crown = t->transform().find("canopy");
        ASSERT_NE(crown, nullptr);
        Vec3 up = crown->rotation() * Vec3::up();
        EXPECT_GT(up.y, 0.9999f);
        auto* mf = crown->object().getComponent<MeshFilter>();
        ASSERT_NE(mf->mesh, nullptr);
        kinds.insert(mf->mesh->name);
        heights.insert(mf->mesh->boundsMax.y);
        EXPECT_FALSE(t->transform().find("trunk")->object().getComponent<MeshRenderer>()->visible);
    }
    EXPECT_GE(kinds.size(), 2u);
    EXPECT_GE(heights.size(), 6u);
}

// Each obstacle and the billboard is drawn as what it is, not as its collider's box: a mesh of
// many more corners than a box's eight, filling the collider's box on every axis without
// reaching far past it; the barrel stands along y.
TEST(PropShapes, PropsAreShapedNotBoxesAndFillTheirColliders) {
    struct Case {
        const char* kind;
        Vec3 size;
        float past;  // how far the drawing may reach past the box (a rock's lumps, a walkway)
    };
    const Case cases[] = {{"crate", {1.4f, 1.4f, 1.4f}, 0.01f},
                          {"rock", {1.8f, 1.1f, 1.5f}, 0.25f},
                          {"barrel", {0.9f, 1.1f, 0.9f}, 0.02f},
                          {"billboard", {0.2f, 3, 6}, 0.35f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        PropShape s;
        s.kind = c.kind;
        s.size = c.size;
        MeshShape shape = MeshShape::make("prop", s);
        ASSERT_FALSE(shape.problem());
        MeshRef m = meshes::build(shape);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->problem(), "");
        std::set<std::tuple<float, float, float>> corners;
        for (Vec3 p : m->positions) corners.insert({p.x, p.y, p.z});
        EXPECT_GT(corners.size(), 40u);
        const Vec3 half = c.size * 0.5f;
        for (int axis = 0; axis < 3; ++axis) {
            const float lo = axis == 0 ? m->boundsMin.x : axis == 1 ? m->boundsMin.y : m->boundsMin.z;
            const float hi = axis == 0 ? m->boundsMax.x : axis == 1 ? m->boundsMax.y : m->boundsMax.z;
            const float h = axis == 0 ? half.x : axis == 1 ? half.y : half.z;
            EXPECT_GT(hi - lo, 2 * h * 0.8f) << "axis " << axis;
            EXPECT_LT(hi, h + c.past) << "axis " << axis;
            EXPECT_GT(lo, -h - c.past) << "axis " << axis;
        }
    }
    PropShape bad;
    bad.kind = "cone";
    EXPECT_EQ(MeshShape::make("prop", bad).problem().field, "kind");
    bad.kind = "crate";
    bad.size = {1, 0, 1};
    EXPECT_EQ(MeshShape::make("prop", bad).problem().field, "size");
}

// The obstacles keep the colliders they had; only the drawing changed.
TEST(PropShapes, ObstacleTemplatesDrawPropsOverUnchangedBoxes) {
    struct Case {
        const char* name;
        Vec3 collider;
    };
    for (const Case& c : {Case{"obstacle_crate", {1.4f, 1.4f, 1.4f}}, Case{"obstacle_rock", {1.8f, 1.1f, 1.5f}},
                          Case{"obstacle_barrel", {0.9f, 1.1f, 0.9f}}}) {
        SCOPED_TRACE(c.name);
        test::World w;
        GameObject* o = w.scene().instantiate(
            w.engine.content().loadTemplate(std::string("templates/") + c.name), {0, 2, 0}, Quat::identity());
        ASSERT_NE(o, nullptr);
        auto* box = o->getComponent<BoxCollider>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->size, c.collider);
        auto* mf = o->getComponentInChildren<MeshFilter>();
        ASSERT_NE(mf, nullptr);
        EXPECT_EQ(mf->shape.name(), "prop");
        ASSERT_NE(mf->mesh, nullptr);
        // Drawn upright over the box: its height is the collider's.
        Vec3 up = mf->transform().rotation() * Vec3::up();
        EXPECT_GT(up.y, 0.999f);
        EXPECT_NEAR(mf->mesh->boundsMax.y - mf->mesh->boundsMin.y, c.collider.y, 0.25f);
    }
}

TEST(PropShapes, BuildUsableMeshesAndRejectBadSettings) {
    for (const char* kind : {"round", "pine", "birch"}) {
        PropTreeShape s;
        s.kind = kind;
        MeshRef m = meshes::build(MeshShape::make("propTree", s));
        ASSERT_NE(m, nullptr) << kind;
        EXPECT_EQ(m->problem(), "");
        EXPECT_NEAR(m->boundsMin.y, 0, 0.05f) << kind << ": a tree stands on its foot";
    }
    PropTreeShape bad;
    bad.kind = "palm";
    EXPECT_EQ(MeshShape::make("propTree", bad).problem().field, "kind");
    PropSignShape sign;
    EXPECT_EQ(meshes::build(MeshShape::make("propSign", sign))->problem(), "");
    sign.size = {0, 1};
    EXPECT_EQ(MeshShape::make("propSign", sign).problem().field, "size");
    // A side hill's apron starts at the hill's rim and ends below the ground.
    MeshRef apron = hillApron({40, 10, 30}, 8);
    EXPECT_EQ(apron->problem(), "");
    EXPECT_LT(apron->boundsMin.y, -5);
    EXPECT_GT(apron->boundsMax.x, 20);
}

}  // namespace
}  // namespace rv
