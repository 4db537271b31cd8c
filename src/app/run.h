#pragma once
namespace rv {
// `rovantis run SCENE ...`: argv[0] is the scene name (or a flag); returns the exit code.
int runHeadless(int argc, char** argv);
// `rovantis scenes`
int listScenes(int argc, char** argv);
}  // namespace rv
