#pragma once
// Darkens the whole screen to black. Added at run time to the object that starts a scene change;
// it keeps darkening on every GUI pass until the scene is replaced.
#include <string>

#include "platform/component.h"
#include "platform/registry.h"
#include "platform/routine.h"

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

// Every scene change of the modes: `fadeAfter` seconds from now (0: at once, inside this call) a
// fadeIn goes on the host's object, and `fadeFor` seconds after that the scene is asked for. If
// the engine refuses it (missing or broken; the engine logs why), that fade is removed so the
// current scene goes on visible. The routine belongs to the host and ends with it.
Routine fadeThenLoad(Component& host, std::string sceneName, float fadeAfter, float fadeFor);

}  // namespace rv
