// A component's editor flags are its own: apart from its object's and from its neighbours'.
#include <gtest/gtest.h>

#include "fixture.h"

namespace rv {
namespace {

struct Plain : Component {};

TEST(ComponentHideFlags, BelongToTheComponentAlone) {
    test::World w;
    GameObject& o = w.make("thing");
    o.hideFlags = HideInHierarchy;
    auto& a = w.add<Plain>(o);
    auto& b = w.add<Plain>(o);
    EXPECT_EQ(a.hideFlags, unsigned(HideNone));
    a.hideFlags = HideInInspector;
    EXPECT_EQ(b.hideFlags, unsigned(HideNone));
    EXPECT_EQ(o.hideFlags, unsigned(HideInHierarchy));
    w.frames(2);  // the loop leaves them alone
    EXPECT_EQ(a.hideFlags, unsigned(HideInInspector));
}

}  // namespace
}  // namespace rv
