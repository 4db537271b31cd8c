#pragma once
// The base of every behaviour attached to a scene object. The engine calls the hooks at the
// moments they are named after; a component reaches the engine only through its object.
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/handle.h"
#include "platform/math.h"

namespace rv {

class GameObject;
class Transform;
class Scene;
class Engine;
class Collider;
struct Time;
class Random;
class Input;
class Gui;
class PhysicsWorld;
class Resources;
class Services;
class DebugLines;
class RunReport;
struct ComponentType;
class Routine;
class GameObject;

// Argument of a named operation: none, int, float, text or object.
using OpArg = std::variant<std::monostate, int, float, std::string, Ref<GameObject>>;

class Component : public Tracked {
public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    ~Component() override = default;

    GameObject& object() const { return *object_; }
    Transform& transform() const;
    // The scene and engine of the object; only valid for components of live scene objects.
    Scene& scene() const;
    Engine& engine() const;
    Time& time() const;
    Random& random() const;
    Input& input() const;
    Gui& gui() const;
    PhysicsWorld& physics() const;
    Resources& resources() const;
    Services& services() const;
    DebugLines& debugLines() const;
    // Where the game reports outcomes, counters and events of the run.
    RunReport& report() const;

    const ComponentType& type() const { return *type_; }
    // The registered type's dense id, -1 while the component has none.
    int typeId() const { return typeId_; }
    const std::string& typeName() const;

    bool enabled() const { return enabled_; }
    void setEnabled(bool e);
    bool isActiveAndEnabled() const;
    bool started() const { return started_; }
    bool destroying() const { return destroying_; }
    // This component's own editor flags (HideFlags, object.h), apart from its object's; the game
    // only stores and reads them.
    unsigned hideFlags = 0;

    // Hooks, in the order the loop reaches them.
    virtual void onCreate() {}
    virtual void onEnable() {}
    virtual void onDisable() {}
    virtual void onStart() {}
    virtual void onPhysicsStep() {}
    virtual void onFrame() {}
    virtual void onLateFrame() {}
    virtual void onGui() {}
    virtual void onTriggerEnter(Collider& other) {}
    virtual void onTriggerLeave(Collider& other) {}
    virtual void onDestroy() {}
    virtual void onEditorSelected() {}

    // Runs the named operation of this component after `delay` seconds of scaled game time
    // (zero or less: on the next frame). Unknown names do nothing.
    void invoke(std::string_view operation, float delay);
    void cancelInvoke();
    // Calls a registered operation now; false when the type has no such operation.
    bool callOperation(std::string_view operation);
    bool callOperation(std::string_view operation, const OpArg& argument);

    // Runs one of this component's hooks (or an operation, or a routine step). One that throws is
    // logged with the component's type, the hook and the object, and the component is switched
    // off, so a single broken behaviour cannot stop the game.
    template <class F>
    void guarded(const char* hook, F&& f) {
        try {
            f();
        } catch (...) {
            hookFailed(hook, std::current_exception());
        }
    }
    void hookFailed(const char* hook, std::exception_ptr error, bool switchOff = true) noexcept;

private:
    friend class GameObject;
    friend class Scene;
    friend class Engine;
    friend class Content;
    friend struct ComponentType;
    void setType(const ComponentType* t);
    GameObject* object_ = nullptr;
    const ComponentType* type_ = nullptr;
    int typeId_ = -1;
    bool enabled_ = true;
    bool created_ = false;
    bool started_ = false;
    bool destroying_ = false;
    uint64_t order_ = 0;  // creation order across the scene
};

template <class T>
const ComponentType& componentTypeOf();

// `c` as a T when it is one (or derives from one), else null. Every component of a registered
// type has the same class, so the cast is worked out once per (T, type) and remembered; lookups
// in a frame compare a byte.
template <class T>
T* componentAs(Component* c) {
    if constexpr (std::is_same_v<std::remove_cv_t<T>, Component>) {
        return c;
    } else if constexpr (!std::is_base_of_v<Component, T>) {
        return dynamic_cast<T*>(c);
    } else {
        const int id = c->typeId();
        if (id < 0) return dynamic_cast<T*>(c);
        static std::vector<signed char> known;  // by type id: 0 not yet seen, 1 a T, -1 not
        if (size_t(id) >= known.size()) known.resize(size_t(id) + 1, 0);
        signed char& k = known[size_t(id)];
        if (k == 0) k = dynamic_cast<T*>(c) ? 1 : -1;
        return k > 0 ? static_cast<T*>(c) : nullptr;
    }
}

}  // namespace rv
