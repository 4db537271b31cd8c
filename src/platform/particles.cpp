#include "platform/particles.h"

#include <cmath>

#include "platform/engine.h"

namespace rv {

Vec3 ParticleEmitter::position() const {
    return transform().position();
}

void ParticleEmitter::onFrame() {
    float dt = time().deltaTime;
    if (!(dt > 0)) return;  // paused
    // Particles are looks and nothing else: an engine that draws no frames keeps none.
    if (const Engine* e = object().engine(); e && !e->config().drawsFrames) {
        particles_.clear();
        carry_ = 0;
        return;
    }
    for (auto& p : particles_) {
        p.age += dt;
        p.position += p.velocity * dt;
    }
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
    // A bad rate (NaN from a division somewhere) must not jam the carry for good.
    if (!emitting || !(rateOverTime > 0) || !std::isfinite(rateOverTime)) {
        carry_ = 0;
        return;
    }
    carry_ += rateOverTime * dt;
    // Particle looks use their own generator so they never disturb the game's shared stream.
    while (carry_ >= 1 && int(particles_.size()) < maxParticles) {
        carry_ -= 1;
        uint32_t k = uint32_t(particles_.size() * 2654435761u + uint32_t(time().frameCount));
        float a = float(k % 628) * 0.01f;
        particles_.push_back({position(), Vec3{std::cos(a), 1.0f, std::sin(a)} * startSpeed, 0,
                              lifetime, startSize});
    }
    if (carry_ > 1) carry_ = 1;
}

}  // namespace rv
