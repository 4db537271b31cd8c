// The browser build's entry point: `rovantis play` with the page's arguments (web/shell.html).
//
// The frame loop runs from the browser's animation frames and keeps the stack of the call that
// started it. An exception handler in a caller would free that stack when the loop takes over
// (the handler resets the stack pointer as the loop's unwinding passes it), so nothing on the way
// from here to the loop may catch or hold an object with a destructor: the options are parsed in
// a call of their own and kept on the heap for the life of the page.
#include <cstdio>
#include <exception>

#include "app/cli.h"
#include "app/window/play.h"

namespace {

rv::PlayOptions* parse(int argc, char** argv) {
    try {
        auto* o = new rv::PlayOptions(rv::parsePlayOptions(argc, argv));
        if (!o->help) return o;
        delete o;
        std::fputs("rovantis: the browser build plays; its options are those of rovantis play\n",
                   stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rovantis play: %s\n", e.what());
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // argv[1] is "play", as on the desktop.
    rv::PlayOptions* options = argc >= 2 ? parse(argc - 2, argv + 2) : parse(0, argv + argc);
    if (!options) return 2;
    return rv::play(*options);
}
