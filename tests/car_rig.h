#pragma once
// Cars and the flat ground they drive on, from engine parts alone so the engine's physics tests
// share them with the game's: a flat mesh strip, a straight road of such strips, and a car of four
// wheel colliders of the size and mass the game drives. Roads from the road's own code are in
// road_rig.h.
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace rv::test {

// A flat strip on y = 0, `width` across x and from z = 0 to `length`, in `rows` rows of two
// up-facing triangles: the layout of a straight road tile, without the road.
inline MeshRef flatStrip(float width, float length, int rows = 8) {
    auto m = std::make_shared<Mesh>();
    m->name = "flat strip";
    m->id = Mesh::newId();
    for (int i = 0; i <= rows; ++i) {
        float z = length * float(i) / float(rows);
        m->positions.push_back({-width / 2, 0, z});
        m->positions.push_back({width / 2, 0, z});
    }
    for (int i = 0; i < rows; ++i) {
        auto a = uint32_t(2 * i);
        m->indices.insert(m->indices.end(), {a, a + 2, a + 3, a, a + 3, a + 1});
    }
    m->computeNormals();
    m->computeBounds();
    return m;
}

// `count` flat tiles of `length` units laid end to end along +z from the origin, each its own
// static mesh collider over one shared mesh.
inline std::vector<GameObject*> straightRoad(World& w, int count, float length = 20) {
    MeshRef mesh = flatStrip(12, length);
    std::vector<GameObject*> tiles;
    for (int i = 0; i < count; ++i) {
        GameObject& tile = w.make("road_tile", {0, 0, float(i) * length});
        w.add<MeshFilter>(tile).mesh = mesh;
        w.add<MeshRenderer>(tile).materialName = "road_asphalt_mat";
        w.add<MeshCollider>(tile);
        tiles.push_back(&tile);
    }
    return tiles;
}

struct Car {
    GameObject* chassis = nullptr;
    RigidBody* body = nullptr;
    WheelCollider* wheels[4] = {};  // front left, front right, rear left, rear right
    void drive(float torque, bool allWheels = false) {
        for (int i = 0; i < 4; ++i) wheels[i]->motorTorque = (allWheels || i >= 2) ? torque : 0;
    }
    void brake(float torque) {
        for (auto* w : wheels) w->brakeTorque = torque;
    }
    void steer(float degrees) {
        wheels[0]->steerAngle = degrees;
        wheels[1]->steerAngle = degrees;
    }
    bool allGrounded() const {
        for (auto* w : wheels)
            if (!w->isGrounded()) return false;
        return true;
    }
    Vec3 position() const { return chassis->transform().position(); }
    float speed() const { return body->speed(); }
};

// A 1500 kg car on four wheels, its body a box a little above the road.
inline Car makeCar(World& w, Vec3 at = {0, 1.0f, 5}, Quat facing = {}) {
    Car car;
    car.chassis = &w.make("Chassis", at);
    car.chassis->transform().setRotation(facing);
    car.chassis->tag = "Player";
    car.body = &w.add<RigidBody>(*car.chassis);
    car.body->mass = 1500;
    car.body->centerOfMass = {0, -0.3f, 0};
    auto& box = w.add<BoxCollider>(*car.chassis);
    box.size = {1.8f, 0.6f, 4.2f};
    box.center = {0, 0.25f, 0};
    const Vec3 at4[4] = {
        {-0.8f, -0.2f, 1.3f}, {0.8f, -0.2f, 1.3f}, {-0.8f, -0.2f, -1.3f}, {0.8f, -0.2f, -1.3f}};
    for (int i = 0; i < 4; ++i) {
        GameObject& wheel = w.make("wheel" + std::to_string(i), {}, car.chassis);
        wheel.transform().setLocalPosition(at4[i]);
        car.wheels[i] = &w.add<WheelCollider>(wheel);
        car.wheels[i]->radius = 0.35f;
    }
    return car;
}

// Throttle ("Vertical") and steering ("Horizontal") held for every following frame.
inline void holdDrive(World& w, float vertical, float horizontal = 0) {
    w.holdAxes({{"Vertical", vertical}, {"Horizontal", horizontal}});
}

}  // namespace rv::test
