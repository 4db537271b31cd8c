// Roadside dressing of a freshly appended flat tile: side hills, an obstacle on a lane, a prop.
// Everything is parented to the tile so it goes when the tile goes.
#include "platform/engine.h"
#include "platform/object.h"
#include "platform/random.h"
#include "platform/scene.h"
#include "road/road_generate.h"

namespace rv {

namespace {

// On failure out is left untouched, so callers must check the result before using the position.
bool markerPosition(GameObject* tile, const char* name, Vec3& out) {
    if (!tile) return false;
    Transform* m = tile->transform().find(name);
    if (!m) return false;
    out = m->position();
    return true;
}

}  // namespace

// The list must not be empty, which the callers check first, because the index is drawn from 0 to
// size - 1. The rotation is the cursor's, which makeRoadSegment has already moved on to the new
// tile's end marker.
GameObject* roadGenerate::placeDressing(const std::vector<TemplateRef>& list, Vec3 anchor) {
    GameObject* tile = lastTile.get();
    int index = random().range(0, int(list.size()));
    GameObject* copy =
        scene().instantiate(list[size_t(index)], anchor, Quat::euler(lastRoadTileEndRotation));
    if (!copy) return nullptr;
    if (tile) copy->transform().setParent(&tile->transform(), true);
    return copy;
}

// Tries a hill on the right at the laneR1 marker, then sometimes one on the left at laneL1. A
// missing marker or failed copy skips only that side.
void roadGenerate::makeSideHills() {
    if (hillsCount.empty()) return;
    Random& rnd = random();
    Vec3 anchor;
    if (markerPosition(lastTile.get(), "laneR1", anchor)) {
        if (GameObject* hill = placeDressing(hillsCount, anchor)) {
            Transform& t = hill->transform();
            t.translate({float(rnd.range(40, 80)), 0, 0});
            t.rotate({0, float(rnd.range(0, 360)), 0});
            float sx = rnd.range(0.7f, 1.2f);
            float sy = rnd.range(0.7f, 1.2f);
            float sz = rnd.range(0.7f, 1.2f);
            t.setLocalScale({sx, sy, sz});
            ++tally_.hills;
        }
    }
    // The draw gives 0 to 9 and 6 to 9 stop here, so the left side is tried about six times in
    // ten.
    if (rnd.range(0, 10) > 5) return;
    if (markerPosition(lastTile.get(), "laneL1", anchor)) {
        if (GameObject* hill = placeDressing(hillsCount, anchor)) {
            Transform& t = hill->transform();
            t.translate({float(rnd.range(-40, -80)), 0, 0});
            t.rotate({0, float(rnd.range(0, 360)), 0});
            float sx = rnd.range(0.7f, 1.2f);
            float sy = rnd.range(0.7f, 1.2f);
            float sz = rnd.range(0.7f, 1.2f);
            t.setLocalScale({sx, sy, sz});
            ++tally_.hills;
        }
    }
}

void roadGenerate::makeSpoilers() {
    if (obstaclesCount.empty()) return;
    Random& rnd = random();
    // The draw runs from 1 to 100, which makes spoilers a percentage: 0 lets nothing through, 25
    // lets through 25 draws in 100, and 100 lets through all of them.
    if (rnd.range(1, 101) > spoilers) return;
    const char* lane = rnd.range(0, 2) == 0 ? "laneL1" : "laneR1";
    Vec3 anchor;
    if (!markerPosition(lastTile.get(), lane, anchor)) return;
    // The obstacle starts 5 above the lane marker and is then moved by another 2, so it does not
    // begin at the road surface.
    if (GameObject* obstacle = placeDressing(obstaclesCount, anchor + Vec3{0, 5, 0})) {
        obstacle->transform().translate({0, 2, 0});
        ++tally_.obstacles;
    }
}

void roadGenerate::makeSideProps() {
    if (propsCount.empty()) return;
    Random& rnd = random();
    // Works as a percentage in the same way as the obstacle draw.
    if (rnd.range(1, 101) > sideProps) return;
    Vec3 anchor;
    if (!markerPosition(lastTile.get(), "laneR1", anchor)) return;
    GameObject* prop = placeDressing(propsCount, anchor);
    if (!prop) return;
    // Either across the road beyond the left verge, or just right of the right one.
    int side = rnd.range(0, 2);
    float d = side == 1 ? float(rnd.range(-12, -15)) : float(rnd.range(7, 10));
    prop->transform().translate({d, 0, 0});
    ++tally_.props;
}

}  // namespace rv
