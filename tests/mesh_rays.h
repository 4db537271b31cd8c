#pragma once
// Rays against meshes answered from their plans, held to what Bullet's own tree walk answers: the
// physics tests run it over meshes built in code, the road's tests over every tile kind's.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/physics_internal.h"
#include "platform/random.h"
#include "platform/render.h"

namespace rv::test {

// A mesh as the physics world hands it to Bullet, with its plan built over the shape's tree.
struct PlannedMesh {
    explicit PlannedMesh(MeshRef m) : mesh(std::move(m)) {
        const btIndexedMesh part = bulletPartOf(*mesh);
        arrays.addIndexedMesh(part, PHY_INTEGER);
        shape = std::make_unique<btBvhTriangleMeshShape>(&arrays, true, true);
        plan.build(*mesh, shape.get());
    }
    MeshRef mesh;
    btTriangleIndexVertexArray arrays;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    MeshPlan plan;
};

// The closest hit with the part and triangle it came from.
struct RecordedHit : btCollisionWorld::ClosestRayResultCallback {
    using ClosestRayResultCallback::ClosestRayResultCallback;
    int part = -2, index = -2;
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool inWorld) override {
        part = r.m_localShapeInfo ? r.m_localShapeInfo->m_shapePart : -1;
        index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestRayResultCallback::addSingleResult(r, inWorld);
    }
};

inline bool sameBits(const btVector3& a, const btVector3& b) {
    return std::memcmp(&a[0], &b[0], 3 * sizeof(btScalar)) == 0;
}

// Everything a ray test reports, compared to the bit.
inline bool sameHit(const RecordedHit& a, const RecordedHit& b) {
    if (std::memcmp(&a.m_closestHitFraction, &b.m_closestHitFraction, sizeof(btScalar)) != 0)
        return false;
    if (a.m_collisionObject != b.m_collisionObject) return false;
    if (!a.hasHit()) return true;
    return sameBits(a.m_hitNormalWorld, b.m_hitNormalWorld) &&
           sameBits(a.m_hitPointWorld, b.m_hitPointWorld) && a.part == b.part && a.index == b.index;
}

// Thousands of rays at each mesh in four poses, from anywhere over it, over its vertices and
// over shared edges: every ray the plan answers must give Bullet's hit to the bit, and the plan
// must answer all but the long ones.
inline void expectPlanAnswersRaysAsBullet(const std::vector<MeshRef>& meshes, Random& r) {
    for (size_t k = 0; k < meshes.size(); ++k) {
        const PlannedMesh m(meshes[k]);
        ASSERT_TRUE(m.plan.answersRays()) << "mesh " << k;
        const std::vector<Vec3>& pos = m.mesh->positions;
        const std::vector<uint32_t>& idx = m.mesh->indices;
        for (int pose = 0; pose < 4; ++pose) {
            // As placed on the road: unmoved, turned about y and moved far out, and tipped.
            btCollisionObject object;
            object.setCollisionShape(m.shape.get());
            btTransform T(
                btQuaternion(btVector3(0, 1, 0), float(pose) * 0.9f),
                btVector3(float(pose) * 812.5f, float(pose) * 3.25f, 1530.0f * float(pose)));
            if (pose == 0) T.setIdentity();
            if (pose == 3)
                T.setRotation(btQuaternion(btVector3(0.2f, 1, -0.3f).normalized(), 2.3f));
            object.setWorldTransform(T);
            int rays = 0, answered = 0, hits = 0, differences = 0;
            for (int i = 0; i < 4000; ++i) {
                // Starts: anywhere over the mesh, over a vertex, or over a point of an edge that
                // two triangles share; most rays straight down like a wheel's or the dust probe.
                Vec3 local{r.range(-25.0f, 25.0f), r.range(-4.0f, 10.0f), r.range(-20.0f, 45.0f)};
                const size_t t = size_t(r.range(0, int(idx.size() / 3)));
                if (i % 4 == 1) local = pos[idx[3 * t + size_t(r.range(0, 3))]];
                if (i % 4 == 2) {
                    const Vec3 a = pos[idx[3 * t]], b = pos[idx[3 * t + 1]];
                    local = i % 8 == 2 ? (a + b) * 0.5f : a + (b - a) * r.range(0.0f, 1.0f);
                }
                if (i % 4 != 0) local.y += r.range(0.0f, 2.0f);
                Vec3 dir{0, -1, 0};
                if (i % 3 == 1) dir = Vec3{r.range(-0.3f, 0.3f), -1, r.range(-0.3f, 0.3f)};
                if (i % 7 == 3)
                    dir = {r.range(-1.0f, 1.0f), r.range(-1.0f, 1.0f), r.range(-1.0f, 1.0f)};
                float length = r.range(0.2f, 1.5f);  // a wheel's ray
                if (i % 5 == 0) length = 10;         // the dust probe
                if (i % 11 == 0) length = r.range(20.0f, 200.0f);
                const btVector3 from = T(toBt(local)),
                                to = from + T.getBasis() * toBt(dir.normalized() * length);
                btTransform fromT = btTransform::getIdentity(), toT = fromT;
                fromT.setOrigin(from);
                toT.setOrigin(to);
                RecordedHit bullet(from, to), ours(from, to);
                // Some rays come with a closer hit already found on another object.
                if (i % 6 == 5)
                    bullet.m_closestHitFraction = ours.m_closestHitFraction = r.range(0.05f, 1.0f);
                btCollisionWorld::rayTestSingle(fromT, toT, &object, m.shape.get(), T, bullet);
                ++rays;
                if (!m.plan.rayTest(fromT, toT, object, ours)) continue;
                ++answered;
                hits += bullet.hasHit() ? 1 : 0;
                if (!sameHit(bullet, ours)) {
                    if (++differences <= 5)
                        ADD_FAILURE()
                            << "mesh " << k << " pose " << pose << " ray " << i << ": Bullet "
                            << bullet.m_closestHitFraction << " triangle " << bullet.index
                            << ", plan " << ours.m_closestHitFraction << " triangle " << ours.index;
                }
            }
            EXPECT_EQ(differences, 0) << "mesh " << k << " pose " << pose;
            // Only the long rays go to Bullet.
            EXPECT_GT(answered, rays * 8 / 10) << "mesh " << k << " pose " << pose;
            EXPECT_GT(hits, 200) << "mesh " << k << " pose " << pose;
        }
    }
}

}  // namespace rv::test
