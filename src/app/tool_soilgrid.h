#pragma once
// `rovantis soilgrid info|query|build|render ...`: build, inspect and picture ground-type maps.

namespace rv {

// argv[0] is the sub-command. Exit codes: 0 done, 2 bad arguments or content (or a failed
// load, for info), 1 anything else (a file that cannot be written).
int runSoilgridTool(int argc, char** argv);

}  // namespace rv
