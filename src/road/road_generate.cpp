/*
 * Grows the road one tile at a time ahead of the player. A cursor, lastRoadTilePosition with
 * lastRoadTileEndRotation, marks where the next tile goes, and makeRoadSegment moves it to the end
 * marker of each tile it lays. onStart lays the first straight tile; after that onFrame measures
 * the distance from the newest tile to the player and, when it is short, lays either a ramp or a
 * flat tile. Only flat tiles get hills, obstacles and props, while traffic may come with either.
 * The checks at the end run on the component's data as it is read.
 */
#include "road/road_generate.h"

#include <algorithm>
#include <functional>

#include "platform/engine.h"
#include "platform/object.h"
#include "platform/random.h"
#include "platform/registry.h"
#include "platform/run_report.h"
#include "platform/scene.h"

namespace rv {

namespace {

constexpr float kLookAhead = 150.0f;  // grow while the newest tile is nearer than this
constexpr const char* kEndMarker = "roadEndCoords";
constexpr const char* kRightLane = "laneR1";
constexpr const char* kLeftLane = "laneL1";

// The traffic component lives in the vehicles library; the road reaches it by its registered
// name so that road code depends on the engine only.
Component* findTrafficScript(GameObject& car) {
    // The object itself is tried first, then its children depth first, and the first match is
    // returned.
    if (Component* c = car.getComponent("vehicleScript")) return c;
    for (int i = 0; i < car.transform().childCount(); ++i)
        if (Component* c = findTrafficScript(car.transform().child(i)->object())) return c;
    return nullptr;
}

// A car without the script is left as it is.
void setLane(GameObject& car, const char* lane) {
    if (Component* c = findTrafficScript(car)) setSetting(*c, "nameWP_GO", std::string(lane));
}

}  // namespace

// The names and the addresses in tileFields() expand from the same macro list, so an index means
// the same tile kind in both.
const std::array<const char*, roadGenerate::kTileKinds>& roadGenerate::tileFieldNames() {
#define RV_TILE_NAME(member, ...) #member,
    static const std::array<const char*, kTileKinds> names{RV_ROAD_TILE_KINDS(RV_TILE_NAME)};
#undef RV_TILE_NAME
    return names;
}

std::array<const TemplateRef*, roadGenerate::kTileKinds> roadGenerate::tileFields() const {
#define RV_TILE_ADDRESS(member, ...) &member,
    return {RV_ROAD_TILE_KINDS(RV_TILE_ADDRESS)};
#undef RV_TILE_ADDRESS
}

// If two fields hold the same template, the earlier one in the list gives the name. An unset
// template, or one that matches no field, gives an empty string.
std::string roadGenerate::tileFieldOf(const TemplateRef& t) const {
    if (!t) return "";
    auto fields = tileFields();
    for (int i = 0; i < kTileKinds; ++i)
        if (*fields[i] == t) return tileFieldNames()[i];
    return "";
}

void roadGenerate::noteCursorHeight() {
    float y = lastRoadTilePosition.y;
    tally_.minHeight = std::min(tally_.minHeight, y);
    tally_.maxHeight = std::max(tally_.maxHeight, y);
}

void roadGenerate::onStart() {
    // Both extremes begin at the starting height, so the recorded range covers only heights the
    // cursor has really had.
    tally_.minHeight = tally_.maxHeight = lastRoadTilePosition.y;
    loadingRoadPrefab = roadPref_Straight;
    GameObject* first = scene().instantiate(roadPref_Straight, lastRoadTilePosition,
                                            Quat::euler(lastRoadTileEndRotation));
    if (first) {
        ++tally_.tilesBuilt;
        ++tally_.byKind["roadPref_Straight"];
        report().add("road.tilesBuilt");
        report().track(*first, "road");
    }
    lastTile = Ref<GameObject>(scene().find("road_straight(Clone)"));
    player = Ref<GameObject>(scene().findWithTag("Player"));
    // This clamp runs once; the sliders or other code may write the value again later, so onFrame
    // does its own limiting.
    roadHardess = math::clamp(roadHardess, 0, 100);
    if (first) {
        if (Transform* end = first->transform().find(kEndMarker)) {
            // Moves the cursor to the end of the first tile, so the second one starts there and
            // not on top of it.
            lastRoadTilePosition = end->position();
            noteCursorHeight();
        }
    }
}

void roadGenerate::onFrame() {
    GameObject* me = player.get();
    if (!me) {
        // Without the player's car there is nothing to measure against this frame.
        hillBuilded = false;
        return;
    }
    // If the newest tile no longer exists, the last measured distance stays in use.
    if (GameObject* tile = lastTile.get())
        newTileToPlayerDist =
            Vec3::distance(tile->transform().position(), me->transform().position());

    // At most one tile is laid per frame, so a longer gap is closed over several frames.
    if (newTileToPlayerDist < kLookAhead) {
        Random& rnd = random();
        // Ramp decision: two draws whose split moves with hillsPercentage.
        int k = hillsPercentage / 10;
        int a = rnd.range(0, k);
        // With hillsPercentage 50, k is 5 and both draws run from 0 to 4, so a beats b in 10 of 25
        // pairs. With 80, a runs from 0 to 7 and b from 0 to 1, and a wins in 13 of 16.
        int b = rnd.range(0, 10 - k);
        if (a > b) {
            hillBuilded = true;
            int coin = rnd.range(0, 2);
            // The height limit overrules the coin: with maxRoadHeight 20, a cursor at 25 gets a
            // ramp down and one at -25 a ramp up.
            float y = lastRoadTilePosition.y;
            float m = float(maxRoadHeight);
            TemplateRef ramp;
            if (y > m)
                ramp = roadPref_Down;
            else if (y < -m)
                ramp = roadPref_Up;
            else
                ramp = coin == 1 ? roadPref_Up : roadPref_Down;
            loadingRoadPrefab = ramp;
            ++tally_.ramps;
            makeRoadSegment(ramp);
        }

        // A frame that chose a ramp skips the flat tile and its dressing.
        if (!hillBuilded) {
            int h = roadHardess;
            // 64-bit so that a wild value written after start-up cannot overflow.
            int lo = int(std::clamp<int64_t>((int64_t(h) - 55) / 5, 0, 50));
            // Larger values move the window of picks up the tile list. At 25 the lower end is
            // clamped to 0 and hi is 5, giving picks 0 to 4; at 80 the ends are 5 and 16, giving 5
            // to 15, of which 11 and above build nothing.
            int hi = h / 5;
            int pick = rnd.range(lo, hi);
            if (pick < 0 || pick > 10) {
                // The sharper settings overshoot the table: this frame builds nothing.
                ++tally_.emptyFrames;
                return;
            }
            // The pick is an index into the macro list's order, so reordering that list changes
            // which tiles each setting produces.
            TemplateRef flat = *tileFields()[size_t(pick)];
            loadingRoadPrefab = flat;
            // Dressing comes after a successful build because it reads the markers of lastTile,
            // which makeRoadSegment has just set.
            if (makeRoadSegment(flat)) {
                makeSideHills();
                makeSpoilers();
                makeSideProps();
            }
        }
    }
    // The flag lasts for one frame only; left set, it would block every later flat tile.
    hillBuilded = false;
}

bool roadGenerate::makeRoadSegment(TemplateRef tmpl) {
    // Kept as a copy because the cursor moves to the tile's end below, while the traffic car is
    // still placed from the tile's start.
    const Vec3 start = lastRoadTilePosition;

    // A tile laid on a rolled road is swapped for a banked one that brings it back.
    if (GameObject* newest = lastTile.get()) {
        // Roll is read as 0 to 360 degrees, with 5 degrees of tolerance on each side of level. A
        // roll of 10 selects LeanR, 350 selects LeanL, and 3 or 358 keeps the requested template.
        float r = newest->transform().root().eulerAngles().z;
        if (r > 5.0f && r < 180.0f) {
            tmpl = roadPref_LeanR;
            ++tally_.bankedOverrides;
        } else if (r > 180.0f && r < 355.0f) {
            tmpl = roadPref_LeanL;
            ++tally_.bankedOverrides;
        }
    }

    GameObject* tile = scene().instantiate(tmpl, start, Quat::euler(lastRoadTileEndRotation));
    // Nothing has moved yet apart from the banked count, so a failed copy leaves the cursor and
    // lastTile ready for another attempt.
    if (!tile) return false;
    ++tally_.tilesBuilt;
    // Counted under the template really laid, so a banked replacement appears under its own name.
    ++tally_.byKind[tileFieldOf(tmpl)];
    report().add("road.tilesBuilt");
    report().track(*tile, "road");

    // Without an end marker the cursor would stay put and the next tile would land on this one,
    // which is why checkTileTemplate demands the marker.
    if (Transform* end = tile->transform().find(kEndMarker)) {
        lastRoadTileEnd = Ref<GameObject>(&end->object());
        lastRoadTilePosition = end->position();
        lastRoadTileEndRotation = end->eulerAngles();
        noteCursorHeight();
    }
    lastTile = Ref<GameObject>(tile);

    Random& rnd = random();
    // The draw is 80 to 89, so traffic below 80 brings no cars, 85 lets through six draws in ten,
    // and 89 or more lets through all of them.
    int t = rnd.range(80, 90);
    if (trafficCount.empty() || t > traffic) return true;
    int lane = rnd.range(0, 2);
    int index = rnd.range(0, int(trafficCount.size()));
    const TemplateRef& carTemplate = trafficCount[size_t(index)];
    GameObject* car = scene().instantiate(carTemplate, start + Vec3{0, 2, 0},
                                          Quat::euler(lastRoadTileEndRotation));
    // The result reports on the tile, not the car, so the tile is still dressed when the car could
    // not be made.
    if (!car) return true;
    Transform& ct = car->transform();
    ct.setPosition(ct.position() + Vec3{2, 0, 0});
    const char* laneName = kRightLane;
    if (lane == 0) setLane(*car, kRightLane);
    // Both lanes start from the shift of 2 along world x. Lane 1 also turns the car round and
    // takes 4 off again, so from a start x of 0 the right lane is at 2 and the left at -2.
    if (lane == 1) {
        Vec3 e = ct.eulerAngles();
        ct.setEulerAngles({e.x, e.y + 180.0f, e.z});
        setLane(*car, kLeftLane);
        laneName = kLeftLane;
        ct.setPosition(ct.position() - Vec3{4, 0, 0});
    }
    ++tally_.traffic;
    ++tally_.trafficByLane[laneName];
    report().add("road.trafficSpawned");
    report().track(*car, "traffic");
    return true;
}

namespace {

// Broken tile or traffic templates must fail when the scene loads, not while the road grows.
void checkTileTemplate(const TemplateRef& t, const ReadCtx& at) {
    // An unset template, or one without a root object, passes; only a loaded one is checked for
    // its markers.
    if (!t || !t->root()) return;
    for (const char* child : {kEndMarker, kRightLane, kLeftLane}) {
        if (!t->root()->transform().find(child))
            at.fail("a road tile template with a direct child \"" + std::string(child) + "\" (" +
                    t->path + " has none)");
    }
}

// Searches the whole tree, as findTrafficScript does when a car is spawned, so a script on a child
// object is accepted.
bool treeHasComponent(const GameObject& o, std::string_view type) {
    if (o.getComponent(type)) return true;
    for (int i = 0; i < o.transform().childCount(); ++i)
        if (treeHasComponent(o.transform().child(i)->object(), type)) return true;
    return false;
}

}  // namespace

RV_COMPONENT(roadGenerate, t) {
#define RV_TILE_FIELD(member, ...) t.field(#member, &roadGenerate::member);
    // One registration per entry of the macro list, so a tile kind added there becomes a field
    // without a change here.
    RV_ROAD_TILE_KINDS(RV_TILE_FIELD)
#undef RV_TILE_FIELD
    t.field("hillsCount", &roadGenerate::hillsCount);
    t.field("obstaclesCount", &roadGenerate::obstaclesCount);
    t.field("propsCount", &roadGenerate::propsCount);
    t.field("trafficCount", &roadGenerate::trafficCount);
    t.field("roadHardess", &roadGenerate::roadHardess);
    t.field("hillsPercentage", &roadGenerate::hillsPercentage);
    t.field("traffic", &roadGenerate::traffic);
    t.field("spoilers", &roadGenerate::spoilers);
    t.field("sideProps", &roadGenerate::sideProps);
    t.field("maxRoadHeight", &roadGenerate::maxRoadHeight);
    t.field("lastRoadTilePosition", &roadGenerate::lastRoadTilePosition);
    t.field("lastRoadTileEndRotation", &roadGenerate::lastRoadTileEndRotation);
    t.validate([](const roadGenerate& g, const ReadCtx& ctx) {
        auto fields = g.tileFields();
        for (int i = 0; i < roadGenerate::kTileKinds; ++i)
            checkTileTemplate(*fields[size_t(i)],
                              ctx.at(roadGenerate::tileFieldNames()[size_t(i)]));
        for (size_t i = 0; i < g.trafficCount.size(); ++i) {
            const TemplateRef& car = g.trafficCount[i];
            // Empty entries are skipped, and the index i in the failure below points to the exact
            // entry that is wrong.
            if (!car || !car->root()) continue;
            if (!treeHasComponent(*car->root(), "vehicleScript"))
                ctx.at("trafficCount")
                    .at(i)
                    .fail("a traffic car template with a vehicleScript component (" + car->path +
                          " has none)");
        }
        // onFrame compares the cursor with both this value and its negative, so a negative limit
        // would turn the allowed band inside out.
        if (g.maxRoadHeight < 0) ctx.at("maxRoadHeight").fail("zero or a positive number of units");
    });
}

}  // namespace rv
