/*
 * Keeps local poses and works out world poses on demand by walking up the parents, caching
 * position and rotation until the transform or an ancestor changes. The Transform setters end in
 * markChanged, which clears those caches down the tree and queues watched transforms on their
 * scene. GameObject caches a second derived value, activeInHierarchy, along the same parent links;
 * setActive refreshes it first and then runs the enable or disable hooks. Components enter through
 * attach, which takes ownership before a hook can run.
 */
#include "platform/object.h"

#include <algorithm>

#include "platform/engine.h"
#include "platform/registry.h"
#include "platform/scene.h"

namespace rv {

// ---- Transform ----------------------------------------------------------------------------

void Transform::markChanged() {
    // Counted once per change, however many descendants markTree then visits. A prototype has no
    // scene to count for.
    if (owner_->scene_) ++owner_->scene_->transformChanges_;
    markTree();
}

// The walk goes on even where caches are already cleared, because every descendant's own change
// count must rise too.
void Transform::markTree() {
    hasChanged = true;
    ++changes_;
    positionKnown_ = rotationKnown_ = false;
    // movedQueued_ keeps a transform that changes several times from being listed twice.
    if (watchers_ > 0 && !movedQueued_ && owner_->scene_) {
        movedQueued_ = true;
        owner_->scene_->moved_.push_back(this);
    }
    for (auto* c : children_) c->markTree();
}

void Transform::setLocalPosition(Vec3 p) {
    localPos_ = p;
    markChanged();
}
void Transform::setLocalRotation(Quat q) {
    // Quat::inverse only negates x, y and z, which is a true inverse for unit quaternions alone,
    // so stored rotations are normalised.
    localRot_ = q.normalized();
    markChanged();
}
void Transform::setLocalScale(Vec3 s) {
    localScale_ = s;
    markChanged();
}

Vec3 Transform::position() const {
    if (!parent_) return localPos_;
    if (!positionKnown_) {
        // The parent chain applies its scale as well: local x = 1 under a parent at x = 10 with
        // scale 2 gives 12.
        worldPos_ = parent_->transformPoint(localPos_);
        positionKnown_ = true;
    }
    return worldPos_;
}

Quat Transform::rotation() const {
    if (!parent_) return localRot_;
    if (!rotationKnown_) {
        // The recursion fills the ancestors' rotation caches on the way, so siblings asked later
        // stop at the shared parent.
        worldRot_ = parent_->rotation() * localRot_;
        rotationKnown_ = true;
    }
    return worldRot_;
}

Vec3 Transform::lossyScale() const {
    if (!parent_) return localScale_;
    return Vec3::scale(parent_->lossyScale(), localScale_);
}

// Scale, then rotation, then translation, and the result is a point in the parent's frame for the
// next level up.
Vec3 Transform::transformPoint(Vec3 local) const {
    Vec3 p = localPos_ + localRot_ * Vec3::scale(localScale_, local);
    return parent_ ? parent_->transformPoint(p) : p;
}

// An axis scaled to zero can't be undone; it maps to 0 instead of spreading infinities.
static float safeInv(float v) { return std::fabs(v) < 1e-20f ? 0.0f : 1.0f / v; }

// Undoes transformPoint from the root downward: with position x = 10 and scale 2, world x = 14
// becomes (14 - 10) / 2 = 2.
Vec3 Transform::inverseTransformPoint(Vec3 world) const {
    Vec3 p = parent_ ? parent_->inverseTransformPoint(world) : world;
    Vec3 d = localRot_.inverse() * (p - localPos_);
    return {d.x * safeInv(localScale_.x), d.y * safeInv(localScale_.y), d.z * safeInv(localScale_.z)};
}

void Transform::setPosition(Vec3 p) {
    localPos_ = parent_ ? parent_->inverseTransformPoint(p) : p;
    markChanged();
}

void Transform::setRotation(Quat q) {
    localRot_ = (parent_ ? parent_->rotation().inverse() * q : q).normalized();
    markChanged();
}

// setPosition then setRotation as one change: the children are told once.
void Transform::setPositionAndRotation(Vec3 p, Quat q) {
    localPos_ = parent_ ? parent_->inverseTransformPoint(p) : p;
    localRot_ = (parent_ ? parent_->rotation().inverse() * q : q).normalized();
    markChanged();
}

// A local delta is turned but not scaled, so its length is in world units even under a scaled
// parent.
void Transform::translate(Vec3 d, bool world) {
    setPosition(position() + (world ? d : rotation() * d));
}

void Transform::rotate(Vec3 e, bool world) {
    Quat q = Quat::euler(e);
    // A world turn multiplies from the left and a local one from the right; swapping them would
    // turn about the wrong axes.
    if (world)
        setRotation(q * rotation());
    else
        setLocalRotation(localRot_ * q);
}

void Transform::lookAt(Vec3 target, Vec3 up) {
    Vec3 d = target - position();
    // A target closer than about 1e-6 gives no usable direction, so the rotation stays.
    if (d.sqrLength() < 1e-12f) return;
    setRotation(Quat::lookRotation(d, up));
}

Transform* Transform::parent() const { return parent_; }

Transform& Transform::root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return *t;
}

void Transform::setParent(Transform* p, bool keepWorld) {
    if (p == parent_) return;
    // Never make an object its own ancestor.
    for (Transform* a = p; a; a = a->parent_)
        if (a == this) return;
    // Read before the links change: afterwards these would mix the old local values with the new
    // parent.
    Vec3 wp = position();
    Quat wr = rotation();
    Vec3 ws = lossyScale();
    if (parent_) std::erase(parent_->children_, this);
    parent_ = p;
    if (p) p->children_.push_back(this);
    if (owner_->scene_) ++owner_->scene_->layout_;
    owner_->refreshActive();
    if (keepWorld) {
        if (p) {
            localPos_ = p->inverseTransformPoint(wp);
            localRot_ = (p->rotation().inverse() * wr).normalized();
            Vec3 ps = p->lossyScale();
            // World scale 6 under a parent scale of 2 leaves local 3; a zero parent axis leaves
            // local 0.
            localScale_ = {ws.x * safeInv(ps.x), ws.y * safeInv(ps.y), ws.z * safeInv(ps.z)};
        } else {
            localPos_ = wp;
            localRot_ = wr;
            localScale_ = ws;
        }
    }
    markChanged();
}

Transform* Transform::child(int i) const {
    if (i < 0 || i >= int(children_.size())) return nullptr;
    return children_[size_t(i)];
}

// The first child with a matching name is followed without backtracking, so with two children
// called "a", "a/b" looks below the first alone.
Transform* Transform::find(std::string_view path) const {
    const Transform* cur = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const Transform* next = nullptr;
        for (auto* c : cur->children_)
            if (c->owner_->name() == part) {
                next = c;
                break;
            }
        if (!next) return nullptr;
        cur = next;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    // Still at the start only when the path was empty, which counts as not found.
    return const_cast<Transform*>(cur == this ? nullptr : cur);
}

int Transform::siblingIndex() const {
    if (!parent_) return 0;
    auto it = std::find(parent_->children_.begin(), parent_->children_.end(), this);
    return int(it - parent_->children_.begin());
}

// A transform counts as a child of itself.
bool Transform::isChildOf(const Transform& other) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == &other) return true;
    return false;
}

// ---- GameObject ---------------------------------------------------------------------------

GameObject::GameObject(Scene* scene, std::string name)
    : name_(std::move(name)), scene_(scene), transform_(*this) {}

GameObject::~GameObject() {
    markDead();
    // Children and parent links are undone by the owner before deletion.
}

void GameObject::setName(std::string n) {
    // The old name is saved because the scene is told of both, after the new one is in place.
    std::string old = std::move(name_);
    name_ = std::move(n);
    if (scene_) scene_->renamed(*this, old);
}

// Reads the parent's cached flag, so parents must be refreshed before children. It changes flags
// only and runs no hooks.
void GameObject::refreshActive() {
    const Transform* p = transform_.parent_;
    bool now = active_ && (!p || p->owner_->activeInHierarchy_);
    if (now == activeInHierarchy_) return;  // descendants follow from this one, unchanged
    activeInHierarchy_ = now;
    if (scene_) ++scene_->layout_;
    for (auto* c : transform_.children_) c->owner_->refreshActive();
}

static void notifyActive(GameObject& o, bool becameActive) {
    for (auto& c : o.components()) {
        if (!c->enabled()) continue;
        Component* comp = c.get();
        if (becameActive)
            comp->guarded("onEnable", [comp] { comp->onEnable(); });
        else
            comp->guarded("onDisable", [comp] { comp->onDisable(); });
    }
    for (int i = 0; i < o.transform().childCount(); ++i) {
        GameObject& ch = o.transform().child(i)->object();
        // A child switched off by its own flag was inactive before and stays so; its subtree hears
        // nothing.
        if (ch.activeSelf()) notifyActive(ch, becameActive);
    }
}

void GameObject::setActive(bool a) {
    if (a == active_) return;
    // Under an inactive parent the own flag flips but the hierarchy state doesn't, so no hook
    // runs.
    bool before = activeInHierarchy();
    active_ = a;
    refreshActive();
    bool after = activeInHierarchy();
    if (scene_ && before != after) notifyActive(*this, after);
}

Engine* GameObject::engine() const { return scene_ && scene_->hasEngine() ? &scene_->engine() : nullptr; }

std::string GameObject::path() const {
    std::string p = name_;
    for (const Transform* t = transform_.parent(); t; t = t->parent()) p = t->object().name() + "/" + p;
    return p;
}

Component* GameObject::getComponent(std::string_view typeName) const {
    for (auto& c : components_)
        if (c->type_ && c->type_->name == typeName) return c.get();
    return nullptr;
}

Component* GameObject::addComponent(std::string_view typeName) {
    const ComponentType* t = Registry::global().find(typeName);
    if (!t) return nullptr;
    auto c = t->make();
    // Set before attach, so the type is known when onCreate runs.
    c->setType(t);
    Component* raw = c.get();
    attach(std::move(c), true);
    return raw;
}

void GameObject::attach(std::unique_ptr<Component> c, bool create) {
    c->object_ = this;
    Component* raw = c.get();
    components_.push_back(std::move(c));
    if (scene_) scene_->registerComponent(*raw);
    if (create && scene_) {
        raw->created_ = true;
        raw->guarded("onCreate", [raw] { raw->onCreate(); });
        // Checked after onCreate, which may have disabled the component or its object.
        if (raw->enabled_ && activeInHierarchy()) raw->guarded("onEnable", [raw] { raw->onEnable(); });
    }
}

}  // namespace rv
