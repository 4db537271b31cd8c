#pragma once
// `rovantis strewer biarc|line ...`: the biarc between two points, and the chain of a scene's
// line planter.

namespace rv {

// argv[0] is the sub-command. Exit codes: 0 done, 2 bad arguments or content, 1 anything else.
int runStrewerTool(int argc, char** argv);

}  // namespace rv
