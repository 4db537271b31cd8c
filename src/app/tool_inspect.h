#pragma once
// `rovantis inspect SCENE --select OBJECT --png OUT.png`: what an object draws while an editor
// has it selected, seen from above over the scene's ground.

namespace rv {

// argv[0] is the first argument after "inspect". Exit codes: 0 done, 2 bad arguments or content
// (an object not in the scene), 1 anything else (an unwritable picture, a failing hook).
int runInspectTool(int argc, char** argv);

}  // namespace rv
