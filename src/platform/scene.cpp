/*
 * Owns the objects of a scene and keeps raw-pointer indexes over them and their components, by
 * name, type, hook and start state. New objects and components enter these indexes as they are
 * registered. Copying builds and links whole trees first and runs their handlers afterwards.
 * Destroying only sets marks; flushDestroys() later calls the handlers, removes the marked items
 * from the indexes and frees them, in that order, since the indexes would otherwise keep dangling
 * pointers.
 */
#include "platform/scene.h"

#include <algorithm>
#include <atomic>

#include "platform/content.h"
#include "platform/engine.h"

namespace rv {

Scene::Scene(Engine* engine, std::string name) : engine_(engine), name_(std::move(name)) {}

// Runs while the members still exist, so the onDestroy handlers find a working scene.
Scene::~Scene() { destroyAll(); }

void Scene::registerObject(GameObject& o) {
    // Serials only rise, so appending keeps each name's list in creation order, which find() and
    // renamed() rely on.
    o.serial_ = nextSerial_++;
    ++layout_;
    byName_[o.name()].push_back(&o);
}

void Scene::registerComponent(Component& c) {
    c.order_ = nextOrder_++;
    components_.push_back(&c);
    unstarted_.push_back(&c);
    // A component without type information is entered for all hooks. Otherwise each set bit picks
    // a list: a mask of 5 means lists 0 and 2.
    const unsigned hooks = c.type_ ? c.type_->hooks : kHookAll;
    for (int h = 0; h < 4; ++h)
        if (hooks & (1u << h)) hookLists_[h].push_back(&c);
    if (c.typeId_ < 0) {
        ++untyped_;
        ++classesVersion_;
    } else {
        if (size_t(c.typeId_) >= byType_.size()) byType_.resize(size_t(c.typeId_) + 1);
        auto& list = byType_[size_t(c.typeId_)];
        // The version moves when a class gains its first component here, and again in
        // flushDestroys() when it loses its last. Untyped components move it each time, as they
        // have no list to tell them apart.
        if (list.empty()) ++classesVersion_;
        list.push_back(&c);
    }
}

size_t Scene::newTypeQuerySlot() {
    static std::atomic<size_t> next{0};
    // Relaxed order is enough: callers need distinct numbers, and no other data is published
    // through the counter.
    return next.fetch_add(1, std::memory_order_relaxed);
}

// To be called after the name has changed, since o.name() must already give the new one. The
// object is inserted by serial, not appended: serial 5 joining a list of 3 and 9 lands between
// them, so lookups by name still prefer the oldest.
void Scene::renamed(GameObject& o, const std::string& oldName) {
    ++layout_;
    auto& old = byName_[oldName];
    std::erase(old, &o);
    auto& list = byName_[o.name()];
    auto at = std::upper_bound(list.begin(), list.end(), &o,
                               [](GameObject* a, GameObject* b) { return a->serial() < b->serial(); });
    list.insert(at, &o);
}

GameObject& Scene::createObject(std::string name, Transform* parent) {
    auto o = std::make_unique<GameObject>(this, std::move(name));
    GameObject& ref = *o;
    objects_.push_back(std::move(o));
    registerObject(ref);
    if (parent) ref.transform().setParent(parent, false);
    return ref;
}

Scene::Copy Scene::cloneTrees(const std::vector<GameObject*>& roots, const std::string* rootName,
                              Transform* parent) {
    Copy out;
    CloneMap map;
    std::vector<std::pair<const Component*, Component*>> pairs;
    // A std::function, because the lambda has to call itself for the children.
    std::function<GameObject*(const GameObject&, Transform*, const std::string*)> clone =
        [&](const GameObject& p, Transform* into, const std::string* nm) -> GameObject* {
        auto o = std::make_unique<GameObject>(this, nm ? *nm : p.name());
        GameObject& g = *o;
        objects_.push_back(std::move(o));
        registerObject(g);
        g.tag = p.tag;
        g.layer = p.layer;
        g.hideFlags = p.hideFlags;
        g.active_ = p.activeSelf();
        g.transform_.localPos_ = p.transform().localPosition();
        g.transform_.localRot_ = p.transform().localRotation();
        g.transform_.localScale_ = p.transform().localScale();
        if (into) {
            g.transform_.parent_ = into;
            into->children_.push_back(&g.transform_);
        }
        // The parent's value is already final here, because the recursion goes from the top down.
        g.activeInHierarchy_ = g.active_ && (!into || into->object().activeInHierarchy_);
        // Both maps must be complete before any field is remapped, since a component may refer to
        // an object that is cloned later. That is why the remapping waits until after the last
        // root.
        map.objects[&p] = &g;
        for (auto& pc : p.components()) {
            auto c = pc->type().copy(*pc);
            Component* raw = c.get();
            g.attach(std::move(c), false);
            map.components[pc.get()] = raw;
            pairs.push_back({pc.get(), raw});
            out.components.push_back(raw);
        }
        for (int i = 0; i < p.transform().childCount(); ++i)
            clone(p.transform().child(i)->object(), &g.transform_, nullptr);
        return &g;
    };
    // The given name applies only to a single root; several roots keep their own names.
    for (auto* r : roots) out.roots.push_back(clone(*r, parent, roots.size() == 1 ? rootName : nullptr));
    // References inside the copied trees now point at the copies.
    for (auto& [proto, copy] : pairs)
        for (auto& f : copy->type().fields)
            if (f.remap) f.remap(copy, map);
    return out;
}

void Scene::create(const std::vector<Component*>& comps) {
    // Held as Refs because a handler may destroy components further down the list; each is looked
    // up again before use.
    std::vector<Ref<Component>> refs(comps.begin(), comps.end());
    for (auto& r : refs) {
        Component* c = r.get();
        if (!c || c->created_) continue;
        // Set before the call, so a nested create() that reaches this component does not run
        // onCreate twice.
        c->created_ = true;
        c->guarded("onCreate", [c] { c->onCreate(); });
    }
    // A second pass, so each onEnable runs after the onCreate of all the components in the batch.
    // The state is read now, and a component that an onCreate disabled or destroyed is passed
    // over.
    for (auto& r : refs) {
        Component* c = r.get();
        if (c && c->enabled_ && !c->destroying_ && c->object().activeInHierarchy())
            c->guarded("onEnable", [c] { c->onEnable(); });
    }
}

std::vector<GameObject*> Scene::copyTrees(const std::vector<GameObject*>& roots, const std::string* rootName,
                                          Transform* parent) {
    Copy c = cloneTrees(roots, rootName, parent);
    create(c.components);
    return c.roots;
}

GameObject* Scene::instantiate(const TemplateRef& t, Vec3 position, Quat rotation, Transform* parent) {
    if (!t || !t->root()) return nullptr;
    std::string name = t->name + "(Clone)";
    ++instantiated_[t->path];
    Copy c = cloneTrees({t->root()}, &name, parent);
    GameObject* root = c.roots.front();
    // Placed before create(), so onCreate and onEnable already see the final position.
    root->transform().setPositionAndRotation(position, rotation);
    create(c.components);
    return root;
}

GameObject* Scene::instantiate(const TemplateRef& t) {
    if (!t || !t->root()) return nullptr;
    return instantiate(t, t->root()->transform().localPosition(), t->root()->transform().localRotation());
}

GameObject* Scene::find(std::string_view name) const {
    // A name with a slash is a path from a root: "Car/Wheels/Left" tries each parentless "Car" and
    // looks for "Wheels/Left" below it, going on to the next "Car" if that is absent or inactive.
    size_t slash = name.find('/');
    if (slash != std::string_view::npos) {
        std::string_view rootName = name.substr(0, slash);
        auto it = byName_.find(rootName);
        if (it == byName_.end()) return nullptr;
        for (auto* o : it->second) {
            if (o->transform().parent()) continue;
            if (Transform* t = o->transform().find(name.substr(slash + 1)); t && t->object().activeInHierarchy())
                return &t->object();
        }
        return nullptr;
    }
    auto it = byName_.find(name);
    if (it == byName_.end()) return nullptr;
    for (auto* o : it->second)
        if (o->activeInHierarchy()) return o;
    return nullptr;
}

std::vector<GameObject*> Scene::findAllByName(std::string_view name) const {
    std::vector<GameObject*> out;
    auto it = byName_.find(name);
    if (it == byName_.end()) return out;
    for (auto* o : it->second)
        if (o->activeInHierarchy()) out.push_back(o);
    return out;
}

GameObject* Scene::findWithTag(std::string_view tag) const {
    for (auto& o : objects_)
        if (o->tag == tag && o->activeInHierarchy()) return o.get();
    return nullptr;
}

std::vector<GameObject*> Scene::findAllWithTag(std::string_view tag) const {
    std::vector<GameObject*> out;
    for (auto& o : objects_)
        if (o->tag == tag && o->activeInHierarchy()) out.push_back(o.get());
    return out;
}

// Marks the whole subtree at once, so its objects can be seen as going before the flush. Nothing
// is freed here, and pointers stay valid until flushDestroys().
void Scene::markDestroy(GameObject& o) {
    if (o.destroying_) return;
    o.destroying_ = true;
    for (auto& c : o.components_) c->destroying_ = true;
    for (auto* ch : o.transform_.children_) markDestroy(ch->object());
}

void Scene::destroy(GameObject& o) {
    if (o.scene_ != this) return;
    markDestroy(o);
    pendingDestroy_ = true;
}

void Scene::destroy(Component& c) {
    if (!c.object_ || c.object_->scene_ != this) return;
    c.destroying_ = true;
    pendingDestroy_ = true;
}

void Scene::destroyAll() {
    for (auto& o : objects_) markDestroy(*o);
    pendingDestroy_ = true;
    flushDestroys();
}

size_t Scene::flushDestroys() {
    size_t gone = 0;
    // Repeats because an onDestroy handler may destroy more, which sets the flag again.
    while (pendingDestroy_) {
        pendingDestroy_ = false;
        // onDestroy first, children before their parents, so a parent's handler still sees them.
        std::vector<GameObject*> dying;
        for (auto& o : objects_)
            if (o->destroying_) dying.push_back(o.get());
        std::stable_sort(dying.begin(), dying.end(), [](GameObject* a, GameObject* b) {
            auto depth = [](GameObject* g) {
                int d = 0;
                for (Transform* t = g->transform().parent(); t; t = t->parent()) ++d;
                return d;
            };
            // Deepest first: a grandchild at depth 2 goes before its parent at 1 and the root at
            // 0. The stable sort keeps creation order among equals.
            return depth(a) > depth(b);
        });
        std::vector<Component*> lone;
        // Components whose object stays. Those of a dying object are left out, as they are ended
        // with it and must not be ended twice.
        for (auto* c : components_)
            if (c->destroying_ && !c->object_->destroying_) lone.push_back(c);
        // Routines end before the component their frames may refer to is freed.
        auto end = [this](Component* c) {
            // A component that never had its onCreate gets no onDestroy either.
            if (c->created_) c->guarded("onDestroy", [c] { c->onDestroy(); });
            if (engine_) engine_->stopRoutines(*c);
            c->markDead();
        };
        for (auto* c : lone) end(c);
        // Indexed rather than iterated, because a handler that attaches a component may reallocate
        // the vector.
        for (auto* o : dying)
            for (size_t i = 0; i < o->components_.size(); ++i) end(o->components_[i].get());
        for (auto* o : dying) o->markDead();
        // Unlink and free only what this pass collected: whatever an onDestroy above destroyed
        // goes in the next pass, with its own onDestroy and unlinking.
        // What this pass collected, and only that, is marked dead by now (an object or component
        // destroyed by an onDestroy above is not yet): the marks stand for the sets.
        auto going = [](Component* c) { return !c->alive() || !c->object_->alive(); };
        // Counted before the erase below, which removes these components from the list.
        for (Component* c : components_)
            if (c->typeId_ < 0 && going(c)) {
                --untyped_;
                ++classesVersion_;
            }
        // The test reads the component and its object, so all these lists must be filtered before
        // either is freed.
        std::erase_if(components_, going);
        for (auto& list : hookLists_) std::erase_if(list, going);
        std::erase_if(unstarted_, going);
        for (auto& list : byType_)
            if (!list.empty() && std::erase_if(list, going) && list.empty()) ++classesVersion_;
        for (auto* c : lone) {
            auto& list = c->object_->components_;
            std::erase_if(list, [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
        }
        if (!moved_.empty())
            std::erase_if(moved_, [](Transform* t) { return !t->object().alive(); });
        for (auto* o : dying) {
            // Only a surviving parent needs the unlinking; a dead one is freed in this same pass.
            if (Transform* p = o->transform_.parent_; p && p->object().alive())
                std::erase(p->children_, &o->transform_);
            auto it = byName_.find(o->name());
            if (it != byName_.end()) {
                std::erase(it->second, o);
                if (it->second.empty()) byName_.erase(it);
            }
        }
        // Counts objects only, so components destroyed on their own do not show in the result.
        gone += dying.size();
        ++layout_;
        // Comes last because the steps above still read the dying objects; this frees them along
        // with their components.
        std::erase_if(objects_, [](const std::unique_ptr<GameObject>& o) { return !o->alive(); });
    }
    return gone;
}

}  // namespace rv
