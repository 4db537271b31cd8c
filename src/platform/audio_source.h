#pragma once
// A sound emitter on a scene object. Game code plays clips through it as one-shots: each one is
// handed to the engine's sound service at the source's volume times the caller's scale, and
// overlaps whatever the source already plays.
#include <string_view>

#include "platform/component.h"
#include "platform/resources.h"

namespace rv {

class AudioSource : public Component {
  public:
    AudioRef clip;     // the source's own clip, for PlayOneShot without one
    float volume = 1;  // 0..1, multiplies every clip played here
    bool mute = false;

    // Plays `c` once at volume × `volumeScale` (clamped to 0..1). A clip of none plays nothing.
    void PlayOneShot(const AudioRef& c, float volumeScale = 1);
    void PlayOneShot() { PlayOneShot(clip, 1); }
};

}  // namespace rv
