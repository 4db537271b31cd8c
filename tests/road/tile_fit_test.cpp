// Tiles laid on a banked road: curves turn about the vertical, so the road's heading never tips
// up or down and the tiles still join without a gap or a step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/render.h"
#include "road/road_tile_fit.h"
#include "road_rig.h"

namespace rv {
namespace {

float signedDeg(float a) {
    a = std::fmod(a, 360.0f);
    return a > 180 ? a - 360 : (a <= -180 ? a + 360 : a);
}

// The asphalt's first and last rows of vertices in world space.
std::vector<Vec3> row(GameObject& tile, bool last) {
    Transform* a = tile.transform().find("asphalt");
    MeshFilter* mf = a ? a->object().getComponent<MeshFilter>() : nullptr;
    EXPECT_TRUE(mf && mf->mesh);
    if (!mf || !mf->mesh) return {};
    const auto& p = mf->mesh->positions;
    size_t i = last ? p.size() - 2 : 0;
    return {a->transformPoint(p[i]), a->transformPoint(p[i + 1])};
}

struct Chain {
    const char* what;
    std::vector<std::string> kinds;
    float endRoll;  // degrees, after the whole chain
};

TEST(RoadTileFit, CurvesOnABankStayLevelAndJoinWithoutASeam) {
    const Chain cases[] = {
        {"hard right, then an extreme left on its bank",
         {"road_right_hard", "road_left_extreme", "road_lean_left", "road_lean_left"},
         6},
        {"hard right, a light right on its bank, two banks back",
         {"road_right_hard", "road_right_light", "road_lean_left", "road_lean_left"},
         0},
        {"two extremes the same way, four banks back",
         {"road_right_extreme", "road_right_extreme", "road_lean_left", "road_lean_left",
          "road_lean_left", "road_lean_left"},
         0},
        {"a ramp and a curve on a bank",
         {"road_left_hard", "road_up", "road_right_medium", "road_lean_right", "road_lean_right"},
         0},
    };
    for (const Chain& c : cases) {
        SCOPED_TRACE(c.what);
        test::World w;
        test::TileChain chain = test::chainTiles(w, c.kinds);
        ASSERT_EQ(chain.tiles.size(), c.kinds.size());
        EXPECT_NEAR(signedDeg(chain.endEuler.x), 0, 1e-3f) << "pitch at the end";
        EXPECT_NEAR(signedDeg(chain.endEuler.z), c.endRoll, 1e-3f) << "roll at the end";
        EXPECT_NEAR(chain.endPosition.y, c.kinds[1] == "road_up" ? 3.5f : -0.5f, 0.05f);
        for (size_t i = 0; i + 1 < chain.tiles.size(); ++i) {
            SCOPED_TRACE(c.kinds[i + 1]);
            auto end = row(*chain.tiles[i], true), start = row(*chain.tiles[i + 1], false);
            ASSERT_EQ(end.size(), 2u);
            ASSERT_EQ(start.size(), 2u);
            for (int k = 0; k < 2; ++k) EXPECT_LT(Vec3::distance(end[k], start[k]), 2e-3f);
            // Every end marker is level in pitch, wherever the tile lies.
            Transform* marker = chain.tiles[i]->transform().find("roadEndCoords");
            EXPECT_NEAR(signedDeg(marker->eulerAngles().x), 0, 1e-3f);
        }
    }
}

TEST(RoadTileFit, LevelPlacementsAndPlainTilesKeepTheAuthoredGeometry) {
    test::World w;
    // The straight and the banked tiles on a bank, a curve laid level: nothing to refit.
    test::TileChain chain =
        test::chainTiles(w, {"road_right_easy", "road_left_hard", "road_straight", "road_lean_right"});
    const bool refit[] = {false, false, false, false};
    for (size_t i = 0; i < chain.tiles.size(); ++i) {
        auto* fit = chain.tiles[i]->getComponent<roadTileFit>();
        ASSERT_NE(fit, nullptr);
        EXPECT_EQ(fit->refitted(), refit[i]) << i;
    }
    // A curve on the bank is refitted, its lane markers 2 m either side of the new centre line.
    test::TileChain more = test::chainTiles(w, {"road_left_hard", "road_right_medium"});
    GameObject& curve = *more.tiles[1];
    EXPECT_TRUE(curve.getComponent<roadTileFit>()->refitted());
    Vec3 r = curve.transform().find("laneR1")->position();
    Vec3 l = curve.transform().find("laneL1")->position();
    EXPECT_NEAR(Vec3::distance(r, l), 4, 1e-3f);
}

}  // namespace
}  // namespace rv
