// Arbitrary bytes as a script of editor commands on a real scene: every line either applies or is
// refused with an EditError (nothing else may escape), and a refused line leaves the document as
// it was. Saves are left out: the target edits the real assets folder's scene in memory only.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "editor/edit_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    static rv::EditSession& session = *[] {
        try {
            return new rv::EditSession(RV_ASSETS_DIR, "VrekLevel1");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "edit_script: %s\n", e.what());
            std::abort();
        }
    }();
    while (session.canUndo()) session.apply("undo");
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    for (int n = 0; n < 16 && std::getline(in, line); ++n) {
        if (line.find("save") != std::string::npos) continue;
        const rv::ojson before = session.document();
        try {
            session.apply(line);
        } catch (const rv::EditError&) {
            if (session.document() != before) __builtin_trap();
        }
    }
    return 0;
}
