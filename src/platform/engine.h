#pragma once
// The engine: owns the current scene and every subsystem, and runs the loop.
//
// One frame: pending onStart -> fixed physics steps (onPhysicsStep for all, the physics step,
// trigger enter/leave) -> onFrame -> due routines and timed invocations -> onLateFrame -> GUI pass
// (onGui) -> end-of-frame destroys -> pending scene load. Components run in creation order.
#include <coroutine>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content.h"
#include "platform/gui.h"
#include "platform/input.h"
#include "platform/random.h"
#include "platform/resources.h"
#include "platform/routine.h"
#include "platform/run_report.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/time.h"
#include "platform/ui_scale.h"

namespace rv {

class PhysicsWorld;

struct EngineConfig {
    std::filesystem::path assets;       // the assets folder
    std::filesystem::path prefsFolder;  // empty: preferences in memory only
    uint64_t seed = 0;
    int screenWidth = 1280, screenHeight = 720;
    // False where no frame is ever drawn (headless runs): poses kept only for the picture, such
    // as the wheels' visible meshes, are left where they are. Nothing a run reports or simulates
    // depends on them.
    bool drawsFrames = true;
};

class Engine {
public:
    explicit Engine(EngineConfig config);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Time& time() { return time_; }
    // The scene's draws (road, traffic, props): restarted from the run's seed at every scene
    // load, so a scene loaded again draws what it drew the first time.
    Random& random() { return random_; }
    // Draws that must differ from one load to the next (which random track comes next): seeded
    // once from the run's seed and never restarted, so a run still replays.
    Random& runRandom() { return runRandom_; }
    // The seed `random()` restarts from at each scene load: the run's seed until something deals
    // a new road (the menu does when a mode is chosen after the first drive); drawn from
    // `runRandom()`, so a whole session still replays from the run's seed.
    uint64_t sceneSeed() const { return sceneSeed_; }
    void dealNewRoad() { sceneSeed_ = runRandom_.nextU32(); }
    Input& input() { return input_; }
    Gui& gui() { return gui_; }
    PhysicsWorld& physics() { return *physics_; }
    Resources& resources() { return resources_; }
    Content& content() { return content_; }
    Services& services() { return services_; }
    DebugLines& debugLines() { return debugLines_; }
    Log& log() { return services_.log(); }
    RunReport& report() { return report_; }
    Scene& scene() { return *scene_; }
    const Scene& scene() const { return *scene_; }
    const EngineConfig& config() const { return config_; }

    // Replaces the current scene at once (start-up, tools, tests). Throws ContentError.
    void loadSceneNow(std::string_view name);
    void loadSceneNow(std::shared_ptr<const SceneAsset> asset);
    // Replaces the current scene at the end of this frame. An unknown or broken scene is logged
    // and the current scene keeps running; returns false then.
    bool loadScene(std::string_view name);

    // Advances one frame of `dt` unscaled seconds (cut to time().maximumDeltaTime).
    void frame(float dt);
    void setScreenSize(int w, int h);
    int screenWidth() const { return width_; }
    int screenHeight() const { return height_; }
    // Pixels per inch of the display the game is shown on; 0 (the default) when unknown.
    void setScreenDpi(float dpi) { dpi_ = dpi; }
    // How our own screen-space elements are sized on this screen (platform/ui_scale.h).
    UiScale uiScale() const { return UiScale::forScreen(float(width_), float(height_), dpi_); }

    struct SceneLoad {
        std::string name;
        double gameTime;
        int64_t frame;
        uint64_t seed;  // what `random()` restarted from
    };
    const std::vector<SceneLoad>& sceneLoads() const { return sceneLoads_; }
    // The object an editing tool has selected (none in the game). At the end of every frame, once
    // the frame's debug lines have expired, its components' onEditorSelected hooks run, so the
    // lines they emit are there to draw until the next frame ends.
    void selectForEditor(GameObject* object) { editorSelection_ = object; }
    GameObject* editorSelection() const { return editorSelection_.get(); }
    // Runs the selected object's onEditorSelected hooks now (each guarded like the other hooks).
    void runEditorSelection();

    // Called at the start of every frame, before input is smoothed: drivers fill input here.
    std::function<void(Engine&)> beforeFrame;
    // Called after a scene has been replaced, and just before the current one goes.
    std::function<void(Engine&)> afterSceneLoad;
    std::function<void(Engine&)> beforeSceneReplace;

    // ---- routines and timed invocation (used through Component and Routine) ----
    uint64_t adoptRoutine(std::coroutine_handle<Routine::promise_type> h);
    void stopRoutine(Routine r);
    void stopRoutines(const Component& owner);
    bool routineRunning(Routine r) const;
    size_t routineCount() const { return routines_.size(); }
    void invoke(Component& c, std::string_view operation, float delay);
    void cancelInvokes(const Component& c);
    size_t pendingInvokes() const { return invokes_.size(); }

private:
    void runStarts();
    void runRoutines();
    void runInvokes();
    template <class F>
    void forActive(int hook, const char* name, F&& f);
    void replaceScene(std::shared_ptr<const SceneAsset> asset);

    EngineConfig config_;
    Time time_;
    Random random_;
    Random runRandom_;
    uint64_t sceneSeed_;
    Input input_;
    Gui gui_;
    Resources resources_;
    Content content_;
    Services services_;
    DebugLines debugLines_;
    RunReport report_{*this};
    std::unique_ptr<PhysicsWorld> physics_;
    std::unique_ptr<Scene> scene_;
    std::shared_ptr<const SceneAsset> pendingScene_;
    std::vector<SceneLoad> sceneLoads_;
    Ref<GameObject> editorSelection_;
    double accumulator_ = 0;
    int width_, height_;
    float dpi_ = 0;

    struct RoutineEntry {
        std::coroutine_handle<Routine::promise_type> handle;
        Ref<Component> owner;
        uint64_t id;
        bool stopped = false;  // stopped from inside its own step; torn down once that step returns
    };
    std::vector<RoutineEntry> routines_;
    std::coroutine_handle<> running_;  // the routine being resumed, which must not be destroyed
    uint64_t nextRoutine_ = 1;
    struct InvokeEntry {
        Ref<Component> target;
        std::string operation;
        double due;
        int64_t queuedFrame;
    };
    std::vector<InvokeEntry> invokes_;
};

}  // namespace rv
