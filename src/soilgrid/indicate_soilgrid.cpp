/*
 * Looks up the scene's soilgrid once at start, then each frame asks it about the player's position
 * and writes the surface name to the text element.
 */
#include "soilgrid/indicate_soilgrid.h"

#include "platform/object.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace rv {

void IndicateSoilgrid::onStart() { soilgrid = scene().findComponent<Soilgrid>(); }

void IndicateSoilgrid::onFrame() {
    // Without all three references there is nothing to show, and existing text is left alone.
    if (!soilgrid || !outText || !player) return;
    try {
        outText->text = surfaceTypeDisplay(soilgrid->GetSurfaceType(player->transform().position()));
    } catch (const SoilgridIndexError&) {
        // The map is broken under the player; keep last frame's text.
    }
}

RV_COMPONENT(IndicateSoilgrid, t) {
    t.field("outText", &IndicateSoilgrid::outText);
    t.field("player", &IndicateSoilgrid::player);
    t.field("soilgrid", &IndicateSoilgrid::soilgrid);
}

}  // namespace rv
