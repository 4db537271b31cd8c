#pragma once
// Fixture for the include_links check: a declared link (modes links road).
#include "road/lane.h"
