#pragma once
// Scene objects: name, tag, active flag, transform and components, owned by their Scene.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handle.h"
#include "platform/math.h"

namespace rv {

class Component;
class GameObject;
class Scene;
class Engine;

// Editor-facing flags; the game only stores and reads them.
enum HideFlags : unsigned {
    HideNone = 0,
    HideInHierarchy = 1,
    HideInInspector = 2,
    DontSaveInEditor = 4,
    NotEditable = 8,
    DontSaveInBuild = 16,
    HideAndDontSave = 1 | 4 | 8 | 16 | 32,
};

// Position, rotation and scale of one object relative to its parent, with the world pose derived.
class Transform {
public:
    explicit Transform(GameObject& owner) : owner_(&owner) {}
    GameObject& object() const { return *owner_; }

    Vec3 localPosition() const { return localPos_; }
    Quat localRotation() const { return localRot_; }
    Vec3 localScale() const { return localScale_; }
    Vec3 localEulerAngles() const { return localRot_.eulerAngles(); }
    void setLocalPosition(Vec3 p);
    void setLocalRotation(Quat q);
    void setLocalEulerAngles(Vec3 e) { setLocalRotation(Quat::euler(e)); }
    void setLocalScale(Vec3 s);

    Vec3 position() const;
    Quat rotation() const;
    Vec3 eulerAngles() const { return rotation().eulerAngles(); }
    // Scale as the product of the chain's scales (rotation's effect on skew ignored).
    Vec3 lossyScale() const;
    void setPosition(Vec3 p);
    void setRotation(Quat q);
    void setEulerAngles(Vec3 e) { setRotation(Quat::euler(e)); }
    void setPositionAndRotation(Vec3 p, Quat q);

    Vec3 forward() const { return rotation() * Vec3::forward(); }
    Vec3 right() const { return rotation() * Vec3::right(); }
    Vec3 up() const { return rotation() * Vec3::up(); }
    Vec3 transformPoint(Vec3 local) const;
    Vec3 inverseTransformPoint(Vec3 world) const;
    Vec3 transformDirection(Vec3 local) const { return rotation() * local; }
    Vec3 inverseTransformDirection(Vec3 world) const { return rotation().inverse() * world; }
    void translate(Vec3 delta, bool worldSpace = false);
    void rotate(Vec3 eulerDegrees, bool worldSpace = false);
    void lookAt(Vec3 target, Vec3 worldUp = Vec3::up());

    Transform* parent() const;
    // keepWorld: the object stays where it is in the world; otherwise its local values are kept.
    void setParent(Transform* parent, bool keepWorld = true);
    Transform& root();
    int childCount() const { return static_cast<int>(children_.size()); }
    // Direct child by index; null when out of range.
    Transform* child(int index) const;
    // Direct child by name, or a descendant by a "a/b/c" path; null when missing.
    Transform* find(std::string_view path) const;
    int siblingIndex() const;
    bool isChildOf(const Transform& other) const;

    // Set by every change of this transform or of an ancestor; only code clears it.
    bool hasChanged = true;
    // Counts the same changes, for engine caches that must leave hasChanged to game code.
    uint64_t changeCount() const { return changes_; }
    // Engine caches that keep something per transform (the physics world's colliders) watch it:
    // a watched transform that changes goes on its scene's list of moved ones, so the cache looks
    // at what moved and not at everything it holds.
    void watch() { ++watchers_; }
    void unwatch() {
        if (watchers_ > 0) --watchers_;
    }

private:
    friend class GameObject;
    friend class Scene;
    void markChanged();
    void markTree();  // markChanged's walk down, the scene's count left alone
    GameObject* owner_;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    Vec3 localPos_{};
    Quat localRot_{};
    Vec3 localScale_{1, 1, 1};
    uint64_t changes_ = 0;
    uint32_t watchers_ = 0;
    bool movedQueued_ = false;
    // World position and rotation as last worked out, until this transform or an ancestor
    // changes: the same values position() and rotation() would compute again.
    mutable bool positionKnown_ = false, rotationKnown_ = false;
    mutable Vec3 worldPos_{};
    mutable Quat worldRot_{};
};

class GameObject : public Tracked {
public:
    GameObject(Scene* scene, std::string name);
    ~GameObject() override;
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    const std::string& name() const { return name_; }
    void setName(std::string n);
    std::string tag = "Untagged";
    int layer = 0;
    unsigned hideFlags = HideNone;
    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    bool activeSelf() const { return active_; }
    // Cached: kept up to date by setActive and by parent changes, since every hook asks.
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void setActive(bool active);

    // Null for template prototypes, which live outside any scene.
    Scene* scene() const { return scene_; }
    Engine* engine() const;
    bool isPrototype() const { return scene_ == nullptr; }
    // Path from the root, "root/child/grandchild".
    std::string path() const;
    // Creation order within the scene; later objects have larger serials.
    uint64_t serial() const { return serial_; }
    bool destroying() const { return destroying_; }

    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    template <class T>
    T* getComponent() const {
        for (auto& c : components_)
            if (auto* t = componentAs<T>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> getComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (auto* t = componentAs<T>(c.get())) out.push_back(t);
        return out;
    }
    // This object first, then its descendants depth-first; inactive ones only when asked.
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> getComponentsInChildren(bool includeInactive = false) const;
    template <class T>
    T* getComponentInParent() const;
    Component* getComponent(std::string_view typeName) const;

    // Adds a component of a registered type; its onCreate runs before this returns.
    template <class T>
    T& addComponent();
    Component* addComponent(std::string_view typeName);
    // Content side: adds a component to a prototype without running any hook.
    void addPrototypeComponent(std::unique_ptr<Component> c) { attach(std::move(c), false); }

private:
    friend class Scene;
    friend class Transform;
    friend class Component;
    friend class Content;
    void attach(std::unique_ptr<Component> c, bool create);
    // Works activeInHierarchy out again for this object and its descendants.
    void refreshActive();
    std::string name_;
    Scene* scene_;
    Transform transform_;
    bool active_ = true;
    bool activeInHierarchy_ = true;
    bool destroying_ = false;
    uint64_t serial_ = 0;
    std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace rv

#include "platform/component.h"

namespace rv {

template <class T>
T* GameObject::getComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto* t = getComponent<T>()) return t;
    for (auto* c : transform_.children_)
        if (auto* t = c->object().getComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::getComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    if (!includeInactive && !activeInHierarchy()) return out;
    for (auto* t : getComponents<T>()) out.push_back(t);
    for (auto* c : transform_.children_) {
        auto sub = c->object().getComponentsInChildren<T>(includeInactive);
        out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
}

template <class T>
T* GameObject::getComponentInParent() const {
    for (const Transform* t = &transform_; t; t = t->parent())
        if (auto* c = t->object().getComponent<T>()) return c;
    return nullptr;
}

template <class T>
T& GameObject::addComponent() {
    auto c = std::make_unique<T>();
    T& ref = *c;
    c->setType(&componentTypeOf<T>());
    attach(std::move(c), true);
    return ref;
}

}  // namespace rv
