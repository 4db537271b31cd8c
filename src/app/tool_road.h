#pragma once
namespace rv {
// `rovantis road preview|tiles ...`: argv[0] is the sub-command; returns the exit code.
int runRoadTool(int argc, char** argv);
}  // namespace rv
