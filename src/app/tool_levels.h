#pragma once
// `rovantis levels minimap SCENE OUT.png`: the top view a track's minimap shows.

namespace rv {

// argv[0] is the first argument after "levels". Exit codes: 0 done, 2 bad arguments or content
// (no such scene, no Minimap in it), 1 anything else (an unwritable picture).
int runLevelsTool(int argc, char** argv);

}  // namespace rv
