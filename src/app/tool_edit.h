#pragma once
// `rovantis edit SCENE`: the scene editor, in the window or headless from a script of commands.
#include <functional>
#include <string>

namespace rv {

class EditSession;

// Opens the editor's window over a session; returns the exit code. Empty in a build without one.
using EditWindow = std::function<int(EditSession&, const std::string& out)>;

int runEditTool(int argc, char** argv, const EditWindow& window);
// Applies a script's commands in order; saves (and --out) are written only once all succeeded.
int runEditScript(EditSession& session, const std::string& script, const std::string& out);

}  // namespace rv
