/*
 * Reports ad events and passes them to their listeners, with the report entry made before the
 * listeners run. The two free functions handle one event each, while Availability::raise turns a
 * yes or no answer into the matching scene and code pair and runs both in the order the caller
 * asks for.
 */
#include "ads/ad_events.h"

#include "platform/run_report.h"

namespace rv::ads {

void raise(Component& from, const SceneEvent& event, std::string_view name) {
    from.report().event(from, name);
    event.raise();
}

void raise(Component& from, const CodeEvent<>& event, std::string_view name) {
    if (event.empty()) return;
    from.report().event(from, name);
    event.raise();
}

void Availability::raise(Component& from, bool available, bool sceneFirst,
                         const SceneEvent& yesScene, const CodeEvent<>& yesCode,
                         const SceneEvent& noScene, const CodeEvent<>& noCode) {
    static constexpr const char* kNames[4] = {"WhenAdIsAvaiable", "whenAdIsAvaiable",
                                              "WhenAdIsNotAvaiable", "whenAdIsNotAvaiable"};
    // Joined once, on the first call, so later frames reuse strings such as
    // "VideoAd.WhenAdIsAvaiable" instead of building them again.
    if (counters_[0].empty())
        for (int i = 0; i < 4; ++i) counters_[i] = component_ + "." + kNames[i];
    // last_ starts at -1, which equals neither answer, so the first call counts as a change.
    const bool changed = last_ != int(available);
    last_ = int(available);
    // Each pair holds the scene name and then the code name, hence at and at + 1 below.
    const int at = available ? 0 : 2;
    const SceneEvent& scene = available ? yesScene : noScene;
    const CodeEvent<>& code = available ? yesCode : noCode;
    RunReport& report = from.report();
    auto sceneStep = [&] {
        report.add(counters_[at]);
        if (changed) report.event(from, kNames[at]);
        scene.raise();
    };
    auto codeStep = [&] {
        if (code.empty()) return;
        report.add(counters_[at + 1]);
        if (changed) report.event(from, kNames[at + 1]);
        code.raise();
    };
    if (sceneFirst) {
        sceneStep();
        codeStep();
    } else {
        codeStep();
        sceneStep();
    }
}

}  // namespace rv::ads
