// The road's tile meshes under the physics' own ray answers: every kind of the tile table, one
// mesh at a time against Bullet's tree walk and laid out as a road against Bullet's world.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "car_rig.h"
#include "fixture.h"
#include "mesh_rays.h"
#include "platform/physics.h"
#include "platform/physics_internal.h"
#include "platform/random.h"
#include "platform/render.h"
#include "road/road_tiles.h"

namespace rv {
namespace {

using test::RecordedHit;
using test::World;

// The collision meshes of every tile kind: asphalt and shoulders.
std::vector<MeshRef> tileMeshes(World& w) {
    std::vector<MeshRef> out;
    for (const roadtiles::TileSpec& s : roadtiles::specs()) {
        GameObject* tile =
            w.scene().instantiate(w.engine.content().loadTemplate(roadtiles::templatePath(s)));
        if (!tile) continue;
        for (int i = 0; i < tile->transform().childCount(); ++i) {
            GameObject& part = tile->transform().child(i)->object();
            auto* filter = part.getComponent<MeshFilter>();
            if (filter && filter->mesh && part.getComponent<MeshCollider>())
                out.push_back(filter->mesh);
        }
    }
    return out;
}

TEST(RoadTileRays, AnswerEveryRayExactlyAsBulletsTreeWalk) {
    World w;
    const std::vector<MeshRef> meshes = tileMeshes(w);
    ASSERT_GE(meshes.size(), 2 * roadtiles::specs().size())
        << "asphalt and shoulders of every kind";
    Random r(29);
    test::expectPlanAnswersRaysAsBullet(meshes, r);
}

TEST(RoadTileRays, WorldRayTestsMatchBulletsOnARoad) {
    World w;
    // Every tile kind, laid out apart and turned, with a crate and a car among them.
    std::vector<Vec3> corners;  // of the tiles' collision meshes, in the world
    const std::vector<roadtiles::TileSpec>& kinds = roadtiles::specs();
    for (size_t i = 0; i < kinds.size(); ++i) {
        TemplateRef t = w.engine.content().loadTemplate(roadtiles::templatePath(kinds[i]));
        GameObject* tile =
            w.scene().instantiate(t, {float(i % 4) * 60.0f, float(i) * 0.5f, float(i / 4) * 60.0f},
                                  Quat::euler(0, float(i) * 25.0f, 0));
        ASSERT_NE(tile, nullptr) << kinds[i].name;
        for (int c = 0; c < tile->transform().childCount(); ++c) {
            const Transform& part = *tile->transform().child(c);
            auto* filter = part.object().getComponent<MeshFilter>();
            if (!filter || !filter->mesh || !part.object().getComponent<MeshCollider>()) continue;
            for (Vec3 p : filter->mesh->positions) corners.push_back(part.transformPoint(p));
        }
    }
    ASSERT_FALSE(corners.empty());
    GameObject& crate = w.make("crate", {2, 1, 10});
    w.add<BoxCollider>(crate);
    test::makeCar(w, {62, 1.5f, 8});
    w.frame();
    PhysicsWorld& physics = w.engine.physics();
    PhysicsWorld::Impl& impl = physics.impl();
    Random r(5);
    int hits = 0, differences = 0;
    for (int i = 0; i < 20000; ++i) {
        Vec3 origin{r.range(-20.0f, 210.0f), r.range(-2.0f, 12.0f), r.range(-20.0f, 230.0f)};
        // Over a corner, where asphalt and shoulder meet: equal hits on two objects.
        if (i % 2 == 0)
            origin =
                corners[size_t(r.range(0, int(corners.size())))] + Vec3{0, r.range(0.1f, 3.0f), 0};
        Vec3 dir{0, -1, 0};
        if (i % 4 == 1) dir = {r.range(-0.2f, 0.2f), -1, r.range(-0.2f, 0.2f)};
        if (i % 9 == 2) dir = {r.range(-1.0f, 1.0f), r.range(-0.3f, 0.3f), r.range(-1.0f, 1.0f)};
        // The dust probe's 10 m, a wheel's reach, a long ray.
        const float length = i % 3 == 0 ? 10.0f : i % 3 == 1 ? 1.2f : 300.0f;
        RaycastHit hit;
        const bool ours = physics.raycast(origin, dir, hit, length);
        const Vec3 d = dir.normalized();
        const btVector3 from = toBt(origin), to = toBt(origin + d * length);
        RecordedHit bullet(from, to);
        bullet.m_collisionFilterGroup = kGroupDynamic;
        bullet.m_collisionFilterMask = kGroupSolid;
        impl.world.rayTest(from, to, bullet);
        Collider::Impl* c =
            bullet.hasHit() ? impl.colliderOf(bullet.m_collisionObject, bullet.part, bullet.index)
                            : nullptr;
        bool same = ours == (c != nullptr);
        if (same && ours) {
            ++hits;
            const float distance = bullet.m_closestHitFraction * length;
            same = std::memcmp(&distance, &hit.distance, sizeof(float)) == 0 &&
                   hit.collider == c->owner &&
                   hit.triangleIndex == (c->concave && bullet.part >= 0 ? bullet.index : -1);
        }
        if (!same && ++differences <= 5)
            ADD_FAILURE() << "ray " << i << " from " << origin.x << ", " << origin.y << ", "
                          << origin.z;
    }
    EXPECT_EQ(differences, 0);
    EXPECT_GT(hits, 2000);
}

}  // namespace
}  // namespace rv
