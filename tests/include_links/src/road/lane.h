#pragma once
// Fixture for the include_links check: two includes the road may not make, and two it may.
#include <BulletCollision/btBulletCollisionCommon.h>

#include "modes/gates.h"
#include "platform/math.h"
#if __has_include("app/run.h")
#endif
