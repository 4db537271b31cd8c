#pragma once
// Darkens the whole screen to black. Added at run time to the object that starts a scene change;
// it keeps darkening on every GUI pass until the scene is replaced.
#include "platform/component.h"
#include "platform/registry.h"

namespace rv {

class fadeIn : public Component {
    TextureRef fadeTexture;
    float fadeSpeed = 0.8f;  // opacity per second
    int drawDepth = -1000;   // above everything else
    float alpha = 0;
    int fadeDir = 1;

  public:
    void onGui() override;

    float opacity() const { return alpha; }
    const TextureRef& texture() const { return fadeTexture; }
};

// The texture the fade draws over the screen.
inline constexpr const char* kFadeTexture = "Textures/black_texture";

}  // namespace rv
