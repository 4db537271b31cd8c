#pragma once
// Fixture for the include_links check: the engine reaching into game code.
#include "road/lane.h"
