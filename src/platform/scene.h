#pragma once
// A scene owns its objects; objects own their components. Destroying takes effect at the end of
// the frame, children with their parent.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/object.h"
#include "platform/registry.h"

namespace rv {

class Engine;

class Scene {
public:
    Scene(Engine* engine, std::string name);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return name_; }
    Engine& engine() const { return *engine_; }
    bool hasEngine() const { return engine_ != nullptr; }

    // A new empty object (at the world origin, or at the parent's origin).
    GameObject& createObject(std::string name, Transform* parent = nullptr);
    // Copies a template: the copy is named "<template>(Clone)" and every new component's onCreate
    // runs before this returns. Null for an empty template.
    GameObject* instantiate(const TemplateRef& t, Vec3 position, Quat rotation,
                            Transform* parent = nullptr);
    GameObject* instantiate(const TemplateRef& t);
    // Copies prototype trees (templates, scene files) into this scene; `rootName` renames the
    // single root when given. Returns the copies of `roots` in order.
    std::vector<GameObject*> copyTrees(const std::vector<GameObject*>& roots, const std::string* rootName,
                                       Transform* parent);

    // First active object of that name in creation order; "a/b" finds b under a root named a.
    GameObject* find(std::string_view name) const;
    GameObject* findWithTag(std::string_view tag) const;
    std::vector<GameObject*> findAllWithTag(std::string_view tag) const;
    // Every active object of that name, in creation order.
    std::vector<GameObject*> findAllByName(std::string_view name) const;
    template <class T>
    T* findComponent() const {
        for (auto* c : components_)
            if (auto* t = dynamic_cast<T*>(c); t && c->object().activeInHierarchy())
                return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> findComponents(bool includeInactive = false) const {
        std::vector<T*> out;
        for (auto* c : components_)
            if (auto* t = dynamic_cast<T*>(c);
                t && (includeInactive || c->object().activeInHierarchy()))
                out.push_back(t);
        return out;
    }

    // Marks for destruction at the end of the frame (with children); onDestroy runs then.
    void destroy(GameObject& o);
    void destroy(Component& c);
    void destroyAll();

    // Every live object in creation order (destroyed ones drop out at the end of the frame).
    const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }
    size_t objectCount() const { return objects_.size(); }
    // Every component in creation order.
    const std::vector<Component*>& components() const { return components_; }

    // Engine side: runs the pending destroys. Returns how many objects went.
    size_t flushDestroys();
    bool hasPendingDestroys() const { return pendingDestroy_; }
    // How many copies of each template (by asset path) this scene has made.
    const std::map<std::string, int>& instantiated() const { return instantiated_; }
    // Free-form scene settings from the scene file ("settings"), for the front end.
    json settings;

private:
    friend class GameObject;
    friend class Component;
    void registerObject(GameObject& o);
    void registerComponent(Component& c);
    void renamed(GameObject& o, const std::string& oldName);
    void markDestroy(GameObject& o);
    struct Copy {
        std::vector<GameObject*> roots;
        std::vector<Component*> components;
    };
    Copy cloneTrees(const std::vector<GameObject*>& roots, const std::string* rootName, Transform* parent);
    void create(const std::vector<Component*>& components);

    Engine* engine_;
    std::string name_;
    std::vector<std::unique_ptr<GameObject>> objects_;
    std::vector<Component*> components_;
    std::unordered_map<std::string, std::vector<GameObject*>> byName_;
    std::map<std::string, int> instantiated_;
    uint64_t nextSerial_ = 1;
    uint64_t nextOrder_ = 1;
    bool pendingDestroy_ = false;
};

}  // namespace rv
