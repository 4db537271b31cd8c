// "Did you mean": the nearest known name to a mistyped one, and only when it is near.
#include "platform/names.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

TEST(Names, EditDistanceCountsEachKindOfSlipOnce) {
    struct Case {
        const char *a, *b;
        size_t edits;
    };
    for (const Case& c : {Case{"", "", 0}, Case{"", "abc", 3}, Case{"run", "run", 0}, Case{"Run", "rUN", 0},
                          Case{"rnu", "run", 1}, Case{"roadHardness", "roadHardess", 1}, Case{"plya", "play", 1},
                          Case{"kitten", "sitting", 3}, Case{"seed", "speed", 1}}) {
        EXPECT_EQ(editDistance(c.a, c.b), c.edits) << c.a << " / " << c.b;
        EXPECT_EQ(editDistance(c.b, c.a), c.edits) << c.b << " / " << c.a;
    }
}

TEST(Names, SuggestsOnlyASlipAndOnlyOneName) {
    const std::vector<std::string> commands{"play", "run", "batch", "scenes", "road", "soilgrid", "strewer"};
    const std::vector<std::string> tracks{"VrekLevel1", "VrekLevel2", "VrekLevel3", "VrekLevel4", "CarMenu"};
    struct Case {
        const char* given;
        const std::vector<std::string>* known;
        const char* suggestion;
    };
    for (const Case& c : {Case{"rnu", &commands, "run"}, Case{"strwer", &commands, "strewer"},
                          Case{"carmenu", &tracks, "CarMenu"}, Case{"VrekLevl1", &tracks, "VrekLevel1"},
                          // Equally near to four: no guess.
                          Case{"VrekLevel5", &tracks, ""},
                          // Too far to be a slip, or exactly right.
                          Case{"drive", &commands, ""}, Case{"x", &commands, ""}, Case{"run", &commands, ""},
                          Case{"", &commands, ""}}) {
        EXPECT_EQ(closestName(c.given, *c.known), c.suggestion) << c.given;
    }
    EXPECT_EQ(closestName("--roadHardness", {"--seed", "--roadHardess", "--tiles"}), "--roadHardess");
}

}  // namespace
}  // namespace rv
