#pragma once
// Fixture for the include_links check: app links everything and is not checked.
#include "modes/gates.h"
