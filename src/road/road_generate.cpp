/*
 * Grows a road ahead of the player by laying tiles at a cursor, the position and rotation where
 * the last tile ended. onStart() lays the first tile; after that, an onFrame() that finds the
 * newest tile near the player tries a ramp or a flat and passes it to makeRoadSegment(), which may
 * swap in a banked tile, moves the cursor and may add a traffic car. Tiles come from one table,
 * expanded by macros into arrays that share the row number as index. The registration at the end
 * checks the templates when a scene is read.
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
    if (Component* c = car.getComponent("vehicleScript")) return c;
    for (int i = 0; i < car.transform().childCount(); ++i)
        if (Component* c = findTrafficScript(car.transform().child(i)->object())) return c;
    return nullptr;
}

void setLane(GameObject& car, const char* lane) {
    if (Component* c = findTrafficScript(car)) setSetting(*c, "nameWP_GO", std::string(lane));
}

// The table's columns the generator chooses by.
#define RV_TILE_ROLE(member, name, role, ...) TileRole::role,
// Each expansion yields one entry per table row in table order, so a kind number indexes kRoles,
// kBanks, kTemplateNames and the tile fields alike.
constexpr TileRole kRoles[] = {RV_ROAD_TILE_KINDS(RV_TILE_ROLE)};
#undef RV_TILE_ROLE
#define RV_TILE_BANK(member, name, role, length, turn, climb, bank, rows) float(bank),
constexpr float kBanks[] = {RV_ROAD_TILE_KINDS(RV_TILE_BANK)};
#undef RV_TILE_BANK
#define RV_TILE_TEMPLATE(member, name, ...) #name,
constexpr const char* kTemplateNames[] = {RV_ROAD_TILE_KINDS(RV_TILE_TEMPLATE)};
#undef RV_TILE_TEMPLATE

constexpr int countOf(TileRole role) {
    int n = 0;
    for (TileRole r : kRoles) n += r == role;
    return n;
}
// onStart() takes the front of this role's list unchecked, so an empty one must stop the build.
static_assert(countOf(TileRole::FlatPick) > 0, "the road starts on its first flat pick");

}  // namespace

TileRole roadGenerate::tileRole(int kind) {
    return kind >= 0 && kind < kTileKinds ? kRoles[kind] : TileRole::FlatPick;
}

const std::vector<int>& roadGenerate::kindsOf(TileRole role) {
    static const auto byRole = [] {
        // The slots are indexed by the role's numeric value; a fifth role needs a larger array.
        std::array<std::vector<int>, 4> b;
        for (int i = 0; i < kTileKinds; ++i) b[size_t(kRoles[i])].push_back(i);
        return b;
    }();
    return byRole[size_t(role)];
}

const TemplateRef& roadGenerate::tileOf(int kind) const {
    // The shared empty template gives the returned reference something lasting to point at when
    // the kind is out of range, such as the -1 from drawKind().
    static const TemplateRef none;
    return kind >= 0 && kind < kTileKinds ? *tileFields()[size_t(kind)] : none;
}

// One of the rows of a role: the only one, or one drawn when the table has several (a table with
// one of each draws nothing, so the road's draws stay as they are).
int roadGenerate::drawKind(TileRole role, Random& rnd) const {
    const std::vector<int>& kinds = kindsOf(role);
    if (kinds.empty()) return -1;
    if (kinds.size() == 1) return kinds.front();
    return kinds[size_t(rnd.range(0, int(kinds.size())))];
}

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

std::string roadGenerate::tileFieldOf(const TemplateRef& t) const {
    if (!t) return "";
    auto fields = tileFields();
    // If two fields hold the same template, the earlier row is the one named.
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
    tally_.minHeight = tally_.maxHeight = lastRoadTilePosition.y;
    // The road starts on its first flat pick (the straight).
    const int start = kindsOf(TileRole::FlatPick).front();
    loadingRoadPrefab = tileOf(start);
    GameObject* first = scene().instantiate(tileOf(start), lastRoadTilePosition,
                                            Quat::euler(lastRoadTileEndRotation));
    if (first) {
        ++tally_.tilesBuilt;
        ++tally_.byKind[tileFieldNames()[size_t(start)]];
        report().add("road.tilesBuilt");
        report().track(*first, "road");
    }
    lastTile = Ref<GameObject>(scene().find(std::string(kTemplateNames[start]) + "(Clone)"));
    player = Ref<GameObject>(scene().findWithTag("Player"));
    // Clamped only here; a value written later reaches onFrame() as it is.
    roadHardess = math::clamp(roadHardess, 0, 100);
    if (first) {
        if (Transform* end = first->transform().find(kEndMarker)) {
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
    // If the newest tile is gone, the distance from the last measurement stands.
    if (GameObject* tile = lastTile.get())
        newTileToPlayerDist =
            Vec3::distance(tile->transform().position(), me->transform().position());

    if (newTileToPlayerDist < kLookAhead) {
        Random& rnd = random();
        // Ramp decision: two draws whose split moves with hillsPercentage.
        int k = hillsPercentage / 10;
        // With hillsPercentage at 30, a is 0 to 2 and b is 0 to 6, and a exceeds b in 3 of the 21
        // pairs; at 50 both are 0 to 4 and it does so in 10 of 25.
        int a = rnd.range(0, k);
        int b = rnd.range(0, 10 - k);
        if (a > b) {
            hillBuilded = true;
            // The coin is tossed even when the height settles the direction, so the number of
            // draws does not depend on the height and the random sequence stays in step.
            int coin = rnd.range(0, 2);
            // The limit is checked before building, so a ramp may end beyond it and the next one
            // turns back. With maxRoadHeight 20, a cursor at 21 forces a ramp down and one at -21
            // a ramp up.
            float y = lastRoadTilePosition.y;
            float m = float(maxRoadHeight);
            TileRole way;
            if (y > m)
                way = TileRole::RampDown;
            else if (y < -m)
                way = TileRole::RampUp;
            else
                way = coin == 1 ? TileRole::RampUp : TileRole::RampDown;
            TemplateRef ramp = tileOf(drawKind(way, rnd));
            loadingRoadPrefab = ramp;
            ++tally_.ramps;
            makeRoadSegment(ramp);
        }

        if (!hillBuilded) {
            // A value of 40 gives lo 0 and hi 8, so picks 0 to 7; 80 gives lo 5 and hi 16, so
            // picks 5 to 15. Higher settings reach further into the table and drop its first flat
            // rows.
            int h = roadHardess;
            // 64-bit so that a wild value written after start-up cannot overflow.
            int lo = int(std::clamp<int64_t>((int64_t(h) - 55) / 5, 0, 50));
            int hi = h / 5;
            int pick = rnd.range(lo, hi);
            const std::vector<int>& flats = kindsOf(TileRole::FlatPick);
            if (pick < 0 || pick >= int(flats.size())) {
                // The sharper settings overshoot the table: this frame builds nothing.
                ++tally_.emptyFrames;
                // Leaving early does not upset the flag, which is still false on this path.
                return;
            }
            TemplateRef flat = tileOf(flats[size_t(pick)]);
            loadingRoadPrefab = flat;
            // Scenery follows only a flat pick whose tile was really made.
            if (makeRoadSegment(flat)) {
                makeSideHills();
                makeSpoilers();
                makeSideProps();
            }
        }
    }
    hillBuilded = false;
}

bool roadGenerate::makeRoadSegment(TemplateRef tmpl) {
    // Copied because the cursor moves to the new tile's end before the car is placed at its start.
    const Vec3 start = lastRoadTilePosition;

    // A tile laid on a rolled road is swapped for a banked one that brings it back: the first
    // bank row of the sign that undoes the roll.
    if (GameObject* newest = lastTile.get()) {
        // Angles are taken as 0 to 360, so a roll of 350 is 10 degrees the other way: undo is 1
        // and the first bank row with a positive value is chosen. Rolls within 5 degrees count as
        // level.
        float r = newest->transform().root().eulerAngles().z;
        const int undo = r > 5.0f && r < 180.0f ? -1 : (r > 180.0f && r < 355.0f ? 1 : 0);
        if (undo != 0)
            for (int kind : kindsOf(TileRole::Bank))
                if (kBanks[kind] * float(undo) > 0) {
                    tmpl = tileOf(kind);
                    ++tally_.bankedOverrides;
                    break;
                }
    }

    GameObject* tile = scene().instantiate(tmpl, start, Quat::euler(lastRoadTileEndRotation));
    // A failed spawn leaves the cursor and the newest tile as they were, so the next attempt
    // starts at the same spot.
    if (!tile) return false;
    ++tally_.tilesBuilt;
    ++tally_.byKind[tileFieldOf(tmpl)];
    report().add("road.tilesBuilt");
    report().track(*tile, "road");

    // Without the marker the cursor would stay put and the next tile would land on this one, which
    // is why the templates are checked for it at load.
    if (Transform* end = tile->transform().find(kEndMarker)) {
        lastRoadTileEnd = Ref<GameObject>(&end->object());
        lastRoadTilePosition = end->position();
        lastRoadTileEndRotation = end->eulerAngles();
        noteCursorHeight();
    }
    lastTile = Ref<GameObject>(tile);

    Random& rnd = random();
    // t is 80 to 89, so traffic below 80 never spawns a car, 85 spawns one on six of the ten
    // values, and 89 or more on each. The draw comes before the empty check, so it is spent either
    // way.
    int t = rnd.range(80, 90);
    if (trafficCount.empty() || t > traffic) return true;
    int lane = rnd.range(0, 2);
    int index = rnd.range(0, int(trafficCount.size()));
    const TemplateRef& carTemplate = trafficCount[size_t(index)];
    GameObject* car = scene().instantiate(carTemplate, start + Vec3{0, 2, 0},
                                          Quat::euler(lastRoadTileEndRotation));
    if (!car) return true;
    Transform& ct = car->transform();
    // Both lanes start from 2 units along the world x axis; the left lane then turns the car round
    // and takes off 4, ending 2 units to the other side.
    ct.setPosition(ct.position() + Vec3{2, 0, 0});
    const char* laneName = kRightLane;
    if (lane == 0) setLane(*car, kRightLane);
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
    // An unset template passes; only a loaded one can be checked for its children.
    if (!t || !t->root()) return;
    for (const char* child : {kEndMarker, kRightLane, kLeftLane}) {
        if (!t->root()->transform().find(child))
            at.fail("a road tile template with a direct child \"" + std::string(child) + "\" (" +
                    t->path + " has none)");
    }
}

// templates/NAME when the assets have it; none otherwise (a test's own small assets folder).
TemplateRef tableTemplate(const char* name, const ReadCtx& at) {
    TemplateRef t;
    const std::string path = std::string("templates/") + name;
    if (at.content && at.content->resources().locate(path, {".json"})) Codec<TemplateRef>::read(json(path), t, at);
    return t;
}

// Searches the same tree as findTrafficScript(), so a car that passes validation also gets its
// lane when spawned.
bool treeHasComponent(const GameObject& o, std::string_view type) {
    if (o.getComponent(type)) return true;
    for (int i = 0; i < o.transform().childCount(); ++i)
        if (treeHasComponent(o.transform().child(i)->object(), type)) return true;
    return false;
}

}  // namespace

RV_COMPONENT(roadGenerate, t) {
    // A tile field the content leaves out holds the table's own template, so a new row of the
    // table is laid without naming it in every scene.
#define RV_TILE_FIELD(member, name, ...) \
    t.field(#member, &roadGenerate::member).whenAbsent([](roadGenerate& g, const ReadCtx& at) { \
        g.member = tableTemplate(#name, at);                                                   \
    });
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
    // The two cursor fields let a scene choose where the road begins and which way it faces; the
    // growing road then overwrites them.
    t.field("lastRoadTilePosition", &roadGenerate::lastRoadTilePosition);
    t.field("lastRoadTileEndRotation", &roadGenerate::lastRoadTileEndRotation);
    t.validate([](const roadGenerate& g, const ReadCtx& ctx) {
        auto fields = g.tileFields();
        for (int i = 0; i < roadGenerate::kTileKinds; ++i)
            checkTileTemplate(*fields[size_t(i)],
                              ctx.at(roadGenerate::tileFieldNames()[size_t(i)]));
        for (size_t i = 0; i < g.trafficCount.size(); ++i) {
            const TemplateRef& car = g.trafficCount[i];
            if (!car || !car->root()) continue;
            if (!treeHasComponent(*car->root(), "vehicleScript"))
                ctx.at("trafficCount")
                    .at(i)
                    .fail("a traffic car template with a vehicleScript component (" + car->path +
                          " has none)");
        }
        if (g.maxRoadHeight < 0) ctx.at("maxRoadHeight").fail("zero or a positive number of units");
    });
}

}  // namespace rv
