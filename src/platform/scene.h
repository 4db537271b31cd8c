#pragma once
// A scene owns its objects; objects own their components. Destroying takes effect at the end of
// the frame, children with their parent.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/object.h"
#include "platform/registry.h"

namespace rv {

// The scene setting that names the outcome text which counts as winning the scene ("WIN !",
// "FINISH"): the run report marks such outcomes, and batches count them.
inline constexpr const char* kWinningOutcomeSetting = "winningOutcome";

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
    // Calls f(GameObject&) for each of them, building no list.
    template <class F>
    void forEachNamed(std::string_view name, F&& f) const {
        auto it = byName_.find(name);
        if (it == byName_.end()) return;
        for (GameObject* o : it->second)
            if (o->activeInHierarchy()) f(*o);
    }
    // First active component that is a T, in creation order.
    template <class T>
    T* findComponent() const {
        T* found = nullptr;
        forEachComponent<T>([&](T& t) {
            found = &t;
            return false;
        });
        return found;
    }
    // Every component that is a T, in creation order; inactive ones only when asked.
    template <class T>
    std::vector<T*> findComponents(bool includeInactive = false) const {
        std::vector<T*> out;
        forEachComponent<T>(
            [&](T& t) {
                out.push_back(&t);
                return true;
            },
            includeInactive);
        return out;
    }
    // Calls f(T&) for every component that is a T, in creation order, until f returns false; no
    // list is built, so a frame can ask as often as it likes. Components of a single registered
    // class are found through the scene's index by type without looking at any other.
    template <class T, class F>
    void forEachComponent(F&& f, bool includeInactive = false) const {
        const ptrdiff_t which = listOf<T>();
        if (which == TypeQuery::kNone) return;
        // Components that f adds wait for the next call; the list is looked up again each step
        // because one of a class new to the scene may move the lists by type.
        auto list = [&]() -> const std::vector<Component*>& {
            return which == TypeQuery::kScan ? components_ : byType_[size_t(which)];
        };
        const size_t n = list().size();
        for (size_t i = 0; i < n && i < list().size(); ++i) {
            Component* c = list()[i];
            if (T* t = componentAs<T>(c); t && (includeInactive || c->object().activeInHierarchy()))
                if (!f(*t)) return;
        }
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
    // Watched transforms (Transform::watch) changed since the watcher last took them, oldest first;
    // the taker clears the list.
    template <class F>
    void takeMoved(F&& f) {
        for (size_t i = 0; i < moved_.size(); ++i) {
            moved_[i]->movedQueued_ = false;
            f(*moved_[i]);
        }
        moved_.clear();
    }
    // Components whose onStart has not run yet, in creation order; the loop's start pass walks
    // these and not the whole scene.
    std::vector<Component*>& unstarted() { return unstarted_; }
    // Those whose type overrides a hook (one of HookBits, as an index 0..3), in creation order.
    const std::vector<Component*>& hookList(int hook) const { return hookLists_[hook]; }
    // Goes up whenever an object is added, renamed, reparented, removed, or becomes active or
    // inactive: what finds by name and lookups of children return stays the same while it does,
    // so a cache of them needs to look again only when it moves.
    uint64_t layoutVersion() const { return layout_; }
    // Goes up with every change of a transform in this scene (Transform::changeCount of it and
    // its descendants): while it stays, no transform of the scene has moved.
    uint64_t transformChanges() const { return transformChanges_; }
    // One T kept with this scene for whoever asks, made on the first ask and dropped with the
    // scene: what every component of a kind would otherwise work out for itself (the road the
    // cars' rescues search) is worked out once.
    template <class T>
    T& shared() {
        static const char key = 0;  // one address per T
        for (const SharedSlot& s : shared_)
            if (s.key == &key) return *static_cast<T*>(s.data.get());
        auto made = std::make_shared<T>();
        T& ref = *made;
        shared_.push_back({&key, std::move(made)});
        return ref;
    }

    // Engine side: runs the pending destroys. Returns how many objects went.
    size_t flushDestroys();
    bool hasPendingDestroys() const { return pendingDestroy_; }
    // How many copies of each template (by asset path) this scene has made.
    const std::map<std::string, int>& instantiated() const { return instantiated_; }
    // Free-form scene settings from the scene file ("settings"), for the front end; one of them,
    // kWinningOutcomeSetting, is checked when the scene loads.
    json settings;

private:
    friend class GameObject;
    friend class Component;
    friend class Transform;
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
    std::vector<Component*> hookLists_[4];
    std::vector<Component*> unstarted_;  // creation order; the loop starts them and drops them
    std::vector<Transform*> moved_;
    std::vector<std::vector<Component*>> byType_;  // by type id, creation order
    size_t untyped_ = 0;                            // components without a registered type
    // Goes up when a class gains its first component here or loses its last, or an unregistered
    // one comes or goes: the answers forEachComponent remembers hold while it stays.
    uint64_t classesVersion_ = 1;
    struct TypeQuery {
        static constexpr ptrdiff_t kNone = -1, kScan = -2;
        uint64_t classes = 0;    // classesVersion_ it was worked out at
        ptrdiff_t list = kNone;  // the byType_ list holding every T, or none, or scan them all
    };
    mutable std::vector<TypeQuery> typeQueries_;  // by slot, one slot per T asked for
    static size_t newTypeQuerySlot();
    // The byType_ list that holds every T, kNone, or kScan when they are of several classes (or
    // some are unregistered) and only a walk of everything keeps creation order. Worked out
    // again only when the scene's set of classes has changed since the last ask for T.
    template <class T>
    ptrdiff_t listOf() const {
        static const size_t slot = newTypeQuerySlot();
        if (slot >= typeQueries_.size()) typeQueries_.resize(slot + 1);
        TypeQuery& q = typeQueries_[slot];
        if (q.classes == classesVersion_) return q.list;
        q = {classesVersion_, untyped_ > 0 ? TypeQuery::kScan : TypeQuery::kNone};
        for (size_t k = 0; k < byType_.size() && q.list != TypeQuery::kScan; ++k) {
            if (byType_[k].empty() || !componentAs<T>(byType_[k].front())) continue;
            q.list = q.list == TypeQuery::kNone ? ptrdiff_t(k) : TypeQuery::kScan;
        }
        return q.list;
    }
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::vector<GameObject*>, NameHash, std::equal_to<>> byName_;
    std::map<std::string, int> instantiated_;
    uint64_t nextSerial_ = 1;
    uint64_t nextOrder_ = 1;
    bool pendingDestroy_ = false;
    uint64_t layout_ = 0;
    uint64_t transformChanges_ = 0;
    struct SharedSlot {
        const void* key;
        std::shared_ptr<void> data;
    };
    std::vector<SharedSlot> shared_;  // last member: goes first, before the objects it may name
};

}  // namespace rv
