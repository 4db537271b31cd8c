/*
 * Gives a component its way to the engine and contains the failures of its hooks. The accessors
 * follow object, scene and engine without null checks, so they need a component on a live scene
 * object; setEnabled and the invoke calls test that chain first. Hooks and operations run through
 * guarded, which hands an exception to hookFailed to be logged.
 */
#include "platform/component.h"

#include <cstdio>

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
RunReport& Component::report() const { return engine().report(); }

void Component::setType(const ComponentType* t) {
    type_ = t;
    // Kept in step with type_ because componentAs indexes its cache by this id and falls back to a
    // plain dynamic_cast when it is negative.
    typeId_ = t ? t->id : -1;
}

const std::string& Component::typeName() const {
    static const std::string unknown = "Component";
    return type_ ? type_->name : unknown;
}

void Component::setEnabled(bool e) {
    if (e == enabled_) return;
    // Set before the hook runs, so onEnable already sees enabled() as true; if it throws,
    // hookFailed sets the flag back to false. On an inactive or not yet created object only the
    // flag changes.
    enabled_ = e;
    if (!object_ || !object_->scene() || !created_ || !object_->activeInHierarchy()) return;
    if (e)
        guarded("onEnable", [this] { onEnable(); });
    else
        guarded("onDisable", [this] { onDisable(); });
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

bool Component::callOperation(std::string_view operation) { return callOperation(operation, OpArg{}); }

bool Component::callOperation(std::string_view operation, const OpArg& argument) {
    if (!type_) return false;
    const OperationDesc* op = type_->operation(operation);
    if (!op) return false;
    // An operation that throws still counts as called: guarded absorbs the exception, and the
    // result is true.
    guarded(op->name.c_str(), [&] { op->call(*this, argument); });
    return true;
}

void Component::hookFailed(const char* hook, std::exception_ptr error, bool switchOff) noexcept {
    std::string why = "an exception";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
    }
    // Building the message may itself throw, and an exception leaving a noexcept function would
    // end the program.
    try {
        std::string where = object_ ? object_->path() : std::string("?");
        std::string message = typeName() + "." + hook + " on \"" + where + "\" failed: " + why +
                              (switchOff ? "; the component is switched off" : "");
        if (object_ && object_->scene() && object_->scene()->hasEngine())
            engine().log().error(message);
        else
            std::fprintf(stderr, "rovantis: error: %s\n", message.c_str());
    } catch (...) {
    }
    // Off without its onDisable: the component has just shown it cannot be trusted to run.
    if (switchOff) enabled_ = false;
}

}  // namespace rv
