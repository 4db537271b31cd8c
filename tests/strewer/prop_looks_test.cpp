// Roadside props as a player sees them: trees stand upright on a banked tile, come in more than
// one kind and size, and the same place always grows the same tree.
#include "strewer/prop_looks.h"

#include <gtest/gtest.h>

#include <set>

#include "fixture.h"
#include "platform/content.h"
#include "platform/object.h"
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
