#include "platform/component.h"

#include "platform/engine.h"
#include "platform/object.h"
#include "platform/registry.h"
#include "platform/scene.h"

namespace rv {

Transform& Component::transform() const { return object_->transform(); }
Scene& Component::scene() const { return *object_->scene(); }
Engine& Component::engine() const { return object_->scene()->engine(); }
Time& Component::time() const { return engine().time(); }
Random& Component::random() const { return engine().random(); }
Input& Component::input() const { return engine().input(); }
Gui& Component::gui() const { return engine().gui(); }
PhysicsWorld& Component::physics() const { return engine().physics(); }
Resources& Component::resources() const { return engine().resources(); }
Services& Component::services() const { return engine().services(); }
DebugLines& Component::debugLines() const { return engine().debugLines(); }

const std::string& Component::typeName() const {
    static const std::string unknown = "Component";
    return type_ ? type_->name : unknown;
}

void Component::setEnabled(bool e) {
    if (e == enabled_) return;
    enabled_ = e;
    if (!object_ || !object_->scene() || !created_ || !object_->activeInHierarchy()) return;
    if (e)
        onEnable();
    else
        onDisable();
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && !destroying_ && object_ && object_->activeInHierarchy();
}

void Component::invoke(std::string_view operation, float delay) {
    if (object_ && object_->scene() && object_->scene()->hasEngine()) engine().invoke(*this, operation, delay);
}

void Component::cancelInvoke() {
    if (object_ && object_->scene() && object_->scene()->hasEngine()) engine().cancelInvokes(*this);
}

bool Component::callOperation(std::string_view operation) {
    if (!type_) return false;
    const OperationDesc* op = type_->operation(operation);
    if (!op) return false;
    op->call(*this, OpArg{});
    return true;
}

}  // namespace rv
