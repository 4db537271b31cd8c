/*
 * Exposes `atStart` as a field and raises it from onStart.
 */
#include "modes/start_event.h"

namespace rv {

void StartEvent::onStart() {
    atStart.raise();
}

RV_COMPONENT(StartEvent, t) {
    t.field("atStart", &StartEvent::atStart);
}

}  // namespace rv
