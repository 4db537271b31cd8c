// Trigger pairs from Bullet's contact manifolds: enter and leave once per (trigger, other) pair,
// delivered to the components of the trigger's object.
#include <algorithm>
#include <vector>

#include "platform/object.h"
#include "platform/physics_internal.h"

namespace rv {

namespace {

Collider::Impl* triggerOf(const btCollisionObject* o) {
    if (!o || o->getUserIndex() != kOwnerCollider) return nullptr;
    auto* c = static_cast<Collider::Impl*>(o->getUserPointer());
    return c->builtTrigger ? c : nullptr;
}

}  // namespace

void PhysicsWorld::Impl::reportTriggers() {
    // Scratch lists kept between steps, so a step without enters or leaves allocates nothing.
    auto& now = triggerScratch.now;
    auto& leaving = triggerScratch.leaving;
    auto& entering = triggerScratch.entering;
    now.clear();
    leaving.clear();
    entering.clear();
    const int manifolds = dispatcher.getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        const btCollisionObject* a = m->getBody0();
        const btCollisionObject* b = m->getBody1();
        Collider::Impl* ta = triggerOf(a);
        Collider::Impl* tb = triggerOf(b);
        if (!ta && !tb) continue;
        for (int j = 0; j < m->getNumContacts(); ++j) {
            const btManifoldPoint& p = m->getContactPoint(j);
            if (p.getDistance() > 0) continue;  // near, not inside
            if (ta)
                if (Collider::Impl* o = colliderOf(b, p.m_partId1, p.m_index1); o && o != ta)
                    now.push_back({ta->serial, o->serial});
            if (tb)
                if (Collider::Impl* o = colliderOf(a, p.m_partId0, p.m_index0); o && o != tb)
                    now.push_back({tb->serial, o->serial});
        }
    }
    // In key order, each pair once: the order the enters go out in.
    std::sort(now.begin(), now.end());
    now.erase(std::unique(now.begin(), now.end()), now.end());

    for (auto& [key, pair] : pairs)
        if (!std::binary_search(now.begin(), now.end(), key)) leaving.push_back(key);
    for (auto& key : now)
        if (!pairs.count(key)) entering.push_back(key);

    // Handlers may disable or destroy colliders as we go; every pair is looked up again first.
    for (auto& key : leaving) {
        auto it = pairs.find(key);
        if (it == pairs.end()) continue;
        Collider& t = *it->second.trigger->owner;
        Collider& o = *it->second.other->owner;
        pairs.erase(it);
        deliver(t, o, key, false);
    }
    for (auto& key : entering) {
        auto t = bySerial.find(key.first), o = bySerial.find(key.second);
        if (t == bySerial.end() || o == bySerial.end() || pairs.count(key)) continue;
        if (!t->second->builtTrigger) continue;
        pairs[key] = {t->second, o->second};
        deliver(*t->second->owner, *o->second->owner, key, true);
    }
}

void PhysicsWorld::Impl::dropPairsOf(Collider::Impl& c) {
    // Taken out first and told after: the handlers may end more pairs, or free Impls, meanwhile.
    struct Gone {
        std::pair<uint64_t, uint64_t> key;
        Ref<Collider> trigger, other;
    };
    std::vector<Gone> gone;
    for (auto it = pairs.begin(); it != pairs.end();) {
        if (it->second.trigger == &c || it->second.other == &c) {
            gone.push_back({it->first, Ref<Collider>(it->second.trigger->owner),
                            Ref<Collider>(it->second.other->owner)});
            it = pairs.erase(it);
        } else {
            ++it;
        }
    }
    for (Gone& g : gone)
        if (g.trigger && g.other) deliver(*g.trigger, *g.other, g.key, false);
}

void PhysicsWorld::Impl::deliver(Collider& trigger, Collider& other,
                                 std::pair<uint64_t, uint64_t> key, bool enter) {
    Ref<Component> otherLife(&other);
    // A copy of the list: handlers may add components to the object.
    std::vector<Ref<Component>> targets;
    for (auto& comp : trigger.object().components()) targets.emplace_back(comp.get());
    for (auto& r : targets) {
        Component* c = r.get();
        // Objects being destroyed hear nothing more; that is also what keeps scene teardown quiet.
        if (!c || c->destroying()) continue;
        if (!otherLife) break;
        // A handler that ended the pair (disabled either side) already sent the leave; the rest
        // of the object must not hear an enter after it.
        if (enter && !pairs.count(key)) break;
        if (enter)
            c->guarded("onTriggerEnter", [&] { c->onTriggerEnter(other); });
        else
            c->guarded("onTriggerLeave", [&] { c->onTriggerLeave(other); });
    }
}

}  // namespace rv
