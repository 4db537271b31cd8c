#pragma once
#include <vector>

#include "platform/component.h"
#include "platform/math.h"

namespace rv {

// A simple particle emitter: emits at `rateOverTime` per second while `emitting`, in an engine
// that draws frames (one that draws none keeps no particles).
class ParticleEmitter : public Component {
public:
    bool emitting = true;
    float rateOverTime = 10;
    float lifetime = 1.0f;
    float startSpeed = 1.0f;
    float startSize = 0.3f;
    Color color{0.6f, 0.5f, 0.4f, 0.6f};
    static constexpr int kMostParticles = 100000;  // what a scene may ask of one emitter
    int maxParticles = 200;

    struct Particle {
        Vec3 position, velocity;
        float age, lifetime, size;
    };
    const std::vector<Particle>& particles() const { return particles_; }
    Vec3 position() const;
    void onFrame() override;

private:
    std::vector<Particle> particles_;
    float carry_ = 0;
};

}  // namespace rv
