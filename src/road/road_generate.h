#pragma once
// The never-ending road: places a straight tile before the first frame, then appends one tile
// per frame at the end of the newest one while it lies within reach of the player's car. Flat
// tiles are dressed with side hills, obstacles and props; any tile may get one traffic car.
#include <array>
#include <map>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/content.h"
#include "platform/handle.h"
#include "platform/math.h"
#include "road/road_tile_kinds.h"

namespace rv {

// What one generator has built so far; read by the preview tool and the tests.
struct RoadTally {
    int tilesBuilt = 0;
    std::map<std::string, int> byKind;  // template field that built the tile -> count
    int ramps = 0;
    int bankedOverrides = 0;
    int emptyFrames = 0;  // frames whose flat pick fell outside the table
    int hills = 0, obstacles = 0, props = 0;
    int traffic = 0;
    std::map<std::string, int> trafficByLane;
    float minHeight = 0, maxHeight = 0;  // of the build cursor
};

class Random;

// Rows of the tile table as members, and counted.
#define RV_TILE_MEMBER(member, ...) TemplateRef member;
#define RV_TILE_ONE(...) +1

class roadGenerate : public Component {
    // Fields in the order the game's documents list them; private ones are run-time state.
    float newTileToPlayerDist = 0;
    TemplateRef loadingRoadPrefab;
    Ref<GameObject> player;
    Ref<GameObject> lastTile;

  public:
    // roadPref_Straight, roadPrefR_Light, ... roadPref_LeanL: one per row of the tile table.
    RV_ROAD_TILE_KINDS(RV_TILE_MEMBER)

    std::vector<TemplateRef> hillsCount;
    std::vector<TemplateRef> obstaclesCount;
    std::vector<TemplateRef> propsCount;
    std::vector<TemplateRef> trafficCount;
    int roadHardess = 0;
    int hillsPercentage = 0;
    int traffic = 0;
    int spoilers = 0;
    int sideProps = 0;
    int maxRoadHeight = 0;

  private:
    bool hillBuilded = false;

  public:
    Vec3 lastRoadTilePosition{0, -0.5f, 0};
    Vec3 lastRoadTileEndRotation{0, 0, 0};

  private:
    Ref<GameObject> lastRoadTileEnd;

  public:
    void onStart() override;
    void onFrame() override;

    // Read-only views for tools and tests.
    GameObject* newestTile() const { return lastTile.get(); }
    GameObject* newestTileEnd() const { return lastRoadTileEnd.get(); }
    GameObject* playerObject() const { return player.get(); }
    const TemplateRef& lastChosenKind() const { return loadingRoadPrefab; }
    float lastMeasuredDistance() const { return newTileToPlayerDist; }
    const RoadTally& tally() const { return tally_; }

    // The tile fields by name, in the table's order (road_tile_kinds.h); a kind is a row's
    // position there.
    static constexpr int kTileKinds = 0 RV_ROAD_TILE_KINDS(RV_TILE_ONE);
    static TileRole tileRole(int kind);
    // The kinds of a role in table order: kindsOf(TileRole::FlatPick)[pick] is flat pick `pick`.
    static const std::vector<int>& kindsOf(TileRole role);
    static const std::array<const char*, kTileKinds>& tileFieldNames();
    std::array<const TemplateRef*, kTileKinds> tileFields() const;
    // Name of the tile field holding `t`, or "" when none does.
    std::string tileFieldOf(const TemplateRef& t) const;

  private:
    // False when nothing could be placed (empty template field), so the caller skips dressing.
    bool makeRoadSegment(TemplateRef tmpl);
    const TemplateRef& tileOf(int kind) const;  // empty for -1
    int drawKind(TileRole role, Random& rnd) const;
    void makeSideHills();
    void makeSpoilers();
    void makeSideProps();
    GameObject* placeDressing(const std::vector<TemplateRef>& list, Vec3 anchor);
    void noteCursorHeight();

    RoadTally tally_;
};

#undef RV_TILE_MEMBER
#undef RV_TILE_ONE

}  // namespace rv
