#pragma once
// Raising the ad components' events, each written into the run report under its own name as it is
// raised, so a headless run shows what a scene's listeners and code subscribers were told.
#include <string>
#include <string_view>

#include "platform/component.h"
#include "platform/registry.h"

namespace rv::ads {

// Listeners in the scene, always called.
void raise(Component& from, const SceneEvent& event, std::string_view name);
// Subscribers in code, called (and reported) only when there are any.
void raise(Component& from, const CodeEvent<>& event, std::string_view name);

// The availability events come every frame: they are counted every time and reported only when
// the answer changes.
class Availability {
  public:
    Availability(std::string component) : component_(std::move(component)) {}
    // Raises `available` ? (scene, code) available : not available, in the given order.
    void raise(Component& from, bool available, bool sceneFirst, const SceneEvent& yesScene,
               const CodeEvent<>& yesCode, const SceneEvent& noScene, const CodeEvent<>& noCode);

  private:
    std::string component_;
    int last_ = -1;
    std::string counters_[4];
};

}  // namespace rv::ads
