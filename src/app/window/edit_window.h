#pragma once
// `rovantis edit SCENE` in the window: the scene drawn as the game draws it, a free camera, and
// Dear ImGui panels over it (the objects, the selected object's fields, the tools). Every change
// made there is an editor command (editor/edit_session.h), so undo, redo and save work the same
// as in a script.
#include <string>

#include "app/tool_edit.h"

namespace rv {

class EditSession;

int runEditWindow(EditSession& session, const std::string& out, const EditWindowOptions& options);

}  // namespace rv
