#pragma once
// Dust thrown up behind the rear wheels wherever they roll on loose or soft ground, in the colour
// of that ground, thicker the faster the car goes and the more its wheels slide or spin. Looks
// only: it runs in engines that draw frames, reads the wheels and the ground, and touches neither
// the physics nor the driving.
#include <string_view>
#include <vector>

#include "platform/component.h"
#include "platform/handle.h"
#include "platform/math.h"
#include "soilgrid/surface_type.h"

namespace rv {

class ParticleEmitter;
class WheelCollider;

// What a wheel's ground throws up.
enum class DustKind { none, gravel, sand, mud, dirt, grass, snow };

// By the ground-type map's kind: tarmac, water and kinds without a name throw nothing.
DustKind dustKindOf(SurfaceType type);
// By the material of what the wheel stands on, where the scene has no ground-type map: the road's
// asphalt throws nothing, a material that names its ground throws that, anything else dirt.
DustKind dustKindOfMaterial(std::string_view materialName);
// The colour of a kind's dust (alpha at its thickest).
Color dustColor(DustKind kind);
// How thick the dust is, 0..1, for the car's speed and its wheels' slip (both m/s).
float dustStrength(float speed, float slip);

class wheelDust : public Component {
  public:
    // The car's own dust emitter (its driving script's), styled in the ground's colour; the
    // wheels' emitters fill in where it stays off although the wheels are on loose ground.
    Ref<ParticleEmitter> emitter;
    float rate = 60;  // particles a second from one wheel at full strength

    void onStart() override;
    void onLateFrame() override;
    // What the rear wheels stood on at the last frame, and how thick their dust was.
    DustKind kind() const { return kind_; }
    float strength() const { return strength_; }
    // The wheels' own emitters while they exist (windowed runs only).
    std::vector<ParticleEmitter*> wheelEmitters() const;

  private:
    struct Wheel {
        Ref<WheelCollider> collider;
        Ref<ParticleEmitter> dust;
    };
    std::vector<Wheel> wheels_;
    DustKind kind_ = DustKind::none;
    float strength_ = 0;
    bool started_ = false;
};

}  // namespace rv
