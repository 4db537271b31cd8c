#include "platform/engine.h"

#include <algorithm>
#include <cstdio>

#include "platform/physics.h"

namespace rv {

Engine::Engine(EngineConfig config)
    : config_(std::move(config)),
      random_(config_.seed),
      runRandom_(config_.seed ^ 0x72756e73u),
      sceneSeed_(config_.seed),
      resources_(config_.assets),
      content_(resources_),
      services_(config_.prefsFolder),
      width_(config_.screenWidth),
      height_(config_.screenHeight) {
    physics_ = std::make_unique<PhysicsWorld>(*this);
    scene_ = std::make_unique<Scene>(this, "");
    input_.setScreenSize(width_, height_);
    // Ads are simulated from the run's seed unless a front end brings the vendor's service.
    services_.setAds(std::make_unique<SimulatedAdService>(config_.seed));
    services_.ads().record = [this](std::string_view name, std::string_view detail) {
        report_.event("", "AdService", name, detail);
    };
}

Engine::~Engine() {
    // Routines first: their frames may refer to the scene's objects.
    for (auto& r : routines_)
        if (r.handle) r.handle.destroy();
    routines_.clear();
    scene_.reset();
    physics_.reset();
}

void Engine::setScreenSize(int w, int h) {
    width_ = std::max(1, w);
    height_ = std::max(1, h);
    input_.setScreenSize(width_, height_);
}

void Engine::replaceScene(std::shared_ptr<const SceneAsset> asset) {
    if (beforeSceneReplace) beforeSceneReplace(*this);
    report_.sceneEnding();
    // Routines end with their objects; drop them before the objects go.
    for (auto& r : routines_)
        if (r.handle) r.handle.destroy();
    routines_.clear();
    invokes_.clear();
    scene_->destroyAll();
    scene_.reset();
    physics_->clear();
    // The new scene starts where a fresh engine would: the same draws, and its first physics
    // step on the same frame (the physics world is a new one too).
    random_.setSeed(sceneSeed_);
    accumulator_ = 0;
    input_.settleAxes();
    scene_ = std::make_unique<Scene>(this, asset->name);
    scene_->settings = asset->settings;
    time_.sceneStartTime = time_.time;
    sceneLoads_.push_back({asset->name, time_.time, time_.frameCount, sceneSeed_});
    scene_->copyTrees(asset->roots, nullptr, nullptr);
    if (afterSceneLoad) afterSceneLoad(*this);
}

void Engine::loadSceneNow(std::string_view name) { replaceScene(content_.loadScene(name)); }
void Engine::loadSceneNow(std::shared_ptr<const SceneAsset> asset) { replaceScene(std::move(asset)); }

bool Engine::loadScene(std::string_view name) {
    try {
        pendingScene_ = content_.loadScene(name);
        return true;
    } catch (const ContentError& e) {
        log().error(std::string("cannot load scene: ") + e.what());
        return false;
    }
}

template <class F>
void Engine::forActive(int hook, const char* name, F&& f) {
    // Only the components whose type overrides this hook; those added while we iterate wait for
    // the next frame.
    Scene* s = scene_.get();
    const auto& list = s->hookList(hook);
    const size_t n = list.size();
    for (size_t i = 0; i < n && i < list.size(); ++i) {
        Component* c = list[i];
        if (!c->enabled_ || !c->started_ || !c->object_->activeInHierarchy()) continue;
        c->guarded(name, [&] { f(*c); });
        if (scene_.get() != s) return;  // never: scene changes wait for the end of the frame
    }
}

void Engine::runStarts() {
    Scene* s = scene_.get();
    std::vector<Component*>& pending = s->unstarted();
    if (pending.empty()) return;
    // A component started here may create more; those start in the same pass.
    for (size_t i = 0; i < pending.size(); ++i) {
        Component* c = pending[i];
        if (c->started_ || !c->created_ || !c->enabled_ || c->destroying_ || !c->object().activeInHierarchy())
            continue;
        c->started_ = true;
        c->guarded("onStart", [c] { c->onStart(); });
    }
    std::erase_if(pending, [](Component* c) { return c->started_; });
}

void Engine::frame(float dt) {
    if (!(dt >= 0)) dt = 0;
    dt = std::min(dt, time_.maximumDeltaTime);
    if (beforeFrame) beforeFrame(*this);
    time_.frameCount++;
    time_.unscaledDeltaTime = dt;
    time_.deltaTime = dt * time_.timeScale;
    time_.time += double(time_.deltaTime);
    time_.realtime += double(dt);
    input_.update(dt);
    // Service callbacks arrive here, between frames, on the main thread.
    services_.ads().update(time_.realtime);

    runStarts();

    accumulator_ += double(time_.deltaTime);
    const double fixed = time_.fixedDeltaTime;
    if (fixed > 0) {
        while (accumulator_ + 1e-9 >= fixed) {
            accumulator_ -= fixed;
            time_.inPhysicsStep = true;
            float frameDt = time_.deltaTime;
            time_.deltaTime = float(fixed);
            time_.fixedTime += fixed;
            forActive(0, "onPhysicsStep", [](Component& c) { c.onPhysicsStep(); });
            physics_->step(float(fixed));
            time_.deltaTime = frameDt;
            time_.inPhysicsStep = false;
        }
    }

    forActive(1, "onFrame", [](Component& c) { c.onFrame(); });
    runRoutines();
    runInvokes();
    forActive(2, "onLateFrame", [](Component& c) { c.onLateFrame(); });

    gui_.beginPass(width_, height_, &input_);
    forActive(3, "onGui", [this](Component& c) {
        gui_.setOwner(c.typeName());
        // Every component's GUI code starts from a plain tint and depth, so a fade cannot
        // darken or lift what others draw, nor a pass inherit the last one's colour.
        gui_.color = Color::white();
        gui_.depth = 0;
        c.onGui();
    });
    gui_.endPass();

    scene_->flushDestroys();
    debugLines_.expire(time_.time);
    input_.endFrame();

    if (pendingScene_) {
        auto next = std::move(pendingScene_);
        pendingScene_.reset();
        replaceScene(std::move(next));
    }
    // After the scene change: a selection in the scene that went reads as empty by now.
    runEditorSelection();
}

void Engine::runEditorSelection() {
    GameObject* o = editorSelection_.get();
    if (!o || !o->activeInHierarchy()) return;
    // A hook may add or remove components of the object; walk a copy of the list as it was.
    std::vector<Ref<Component>> list;
    for (const auto& c : o->components()) list.emplace_back(c.get());
    for (auto& r : list) {
        Component* c = r.get();
        if (!c || !c->enabled_ || !c->created_ || c->destroying_) continue;
        c->guarded("onEditorSelected", [c] { c->onEditorSelected(); });
    }
}

// ---- routines -----------------------------------------------------------------------------

Routine Routine::promise_type::get_return_object() {
    auto h = std::coroutine_handle<promise_type>::from_promise(*this);
    id = owner->engine().adoptRoutine(h);
    return Routine(id);
}

void Routine::promise_type::unhandled_exception() noexcept {
    // The routine ends here; its component keeps running, and the failure goes to the same log
    // as a failed hook.
    owner->hookFailed("routine", std::current_exception(), false);
}

void WaitAwaiter::await_suspend(std::coroutine_handle<Routine::promise_type> h) const {
    auto& p = h.promise();
    Engine& e = p.owner->engine();
    p.realtime = realtime;
    p.wakeAt = (realtime ? e.time().realtime : e.time().time) + double(seconds);
    p.suspendedFrame = e.time().frameCount;
}

uint64_t Engine::adoptRoutine(std::coroutine_handle<Routine::promise_type> h) {
    uint64_t id = nextRoutine_++;
    routines_.push_back({h, Ref<Component>(h.promise().owner), id});
    return id;
}

void Engine::stopRoutine(Routine r) {
    for (auto& e : routines_)
        if (e.id == r.id() && e.handle) {
            // A routine stopping itself is still executing: destroying it now would pull its frame
            // out from under it.
            if (std::coroutine_handle<>(e.handle) == running_) {
                e.stopped = true;
                continue;
            }
            e.handle.destroy();
            e.handle = {};
        }
}

void Engine::stopRoutines(const Component& owner) {
    for (auto& e : routines_)
        if (e.handle && e.owner.get() == &owner) {
            if (std::coroutine_handle<>(e.handle) == running_) {
                e.stopped = true;
                continue;
            }
            e.handle.destroy();
            e.handle = {};
        }
}

bool Engine::routineRunning(Routine r) const {
    for (auto& e : routines_)
        if (e.id == r.id()) return e.handle && !e.handle.done() && !e.stopped;
    return false;
}

void Engine::runRoutines() {
    constexpr double eps = 1e-9;
    size_t n = routines_.size();
    for (size_t i = 0; i < n && i < routines_.size(); ++i) {
        auto h = routines_[i].handle;
        if (!h || h.done() || routines_[i].stopped) continue;
        Component* owner = routines_[i].owner.get();
        if (!owner || owner->destroying()) continue;  // cleaned below
        auto& p = h.promise();
        if (p.suspendedFrame >= time_.frameCount) continue;
        double now = p.realtime ? time_.realtime : time_.time;
        if (now + eps < p.wakeAt) continue;
        running_ = h;
        h.resume();
        running_ = nullptr;
    }
    // Drop finished routines and those whose object is gone.
    std::erase_if(routines_, [](RoutineEntry& e) {
        Component* o = e.owner.get();
        bool dead = !e.handle || e.handle.done() || e.stopped || !o || o->destroying();
        if (dead && e.handle) e.handle.destroy();
        return dead;
    });
}

void Engine::invoke(Component& c, std::string_view operation, float delay) {
    double due = time_.time + double(std::max(0.0f, delay));
    invokes_.push_back({Ref<Component>(&c), std::string(operation), due, time_.frameCount});
}

void Engine::cancelInvokes(const Component& c) {
    std::erase_if(invokes_, [&](const InvokeEntry& e) { return e.target.get() == &c; });
}

void Engine::runInvokes() {
    constexpr double eps = 1e-9;
    // Due ones in the order they were asked for; new ones wait for a later frame.
    std::vector<InvokeEntry> due;
    std::erase_if(invokes_, [&](const InvokeEntry& e) {
        if (!e.target) return true;
        if (e.queuedFrame >= time_.frameCount || time_.time + eps < e.due) return false;
        due.push_back(e);
        return true;
    });
    for (auto& e : due) {
        Component* c = e.target.get();
        if (!c || c->destroying()) continue;
        c->callOperation(e.operation);
    }
}

}  // namespace rv
