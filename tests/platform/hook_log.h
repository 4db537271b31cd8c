#pragma once
// A component that writes every hook it receives as "<label>.<hook>" into a log the test owns,
// so tests compare what ran, and in which order, with what the loop promises.
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.h"
#include "platform/object.h"
#include "platform/routine.h"

namespace rv::test {

class HookProbe : public Component {
  public:
    static inline std::vector<std::string>* log = nullptr;

    std::string label;   // empty: the object's name
    bool ticks = false;  // start a routine that notes "routine" every frame
    bool pings = false;  // keep a zero-delay invocation of "Ping" going

    void note(std::string_view hook) {
        if (log)
            log->push_back((label.empty() ? object().name() : label) + "." + std::string(hook));
    }
    void onCreate() override { note("create"); }
    void onEnable() override { note("enable"); }
    void onDisable() override { note("disable"); }
    void onStart() override {
        note("start");
        if (ticks) ticker();
        if (pings) invoke("Ping", 0);
    }
    void onPhysicsStep() override { note("physics"); }
    void onFrame() override { note("frame"); }
    void onLateFrame() override { note("late"); }
    void onGui() override { note("gui"); }
    void onDestroy() override { note("destroy"); }
    void Ping() {
        note("invoke");
        invoke("Ping", 0);
    }

  private:
    Routine ticker() {
        for (;;) {
            co_await nextFrame();
            note("routine");
        }
    }
};

// Points the probes at `lines` for the life of this object.
struct ScopedHookLog {
    std::vector<std::string> lines;
    ScopedHookLog() { HookProbe::log = &lines; }
    ~ScopedHookLog() { HookProbe::log = nullptr; }
    ScopedHookLog(const ScopedHookLog&) = delete;
    ScopedHookLog& operator=(const ScopedHookLog&) = delete;

    // The entries whose hook is one of `hooks`, in order.
    std::vector<std::string> only(std::initializer_list<std::string_view> hooks) const {
        std::vector<std::string> out;
        for (auto& l : lines) {
            std::string_view hook = std::string_view(l).substr(l.rfind('.') + 1);
            for (auto h : hooks)
                if (hook == h) out.push_back(l);
        }
        return out;
    }
    void clear() { lines.clear(); }
};

}  // namespace rv::test
