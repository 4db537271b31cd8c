// The headless runner under Node asks, as on the desktop, whether stderr is a terminal before it
// draws its progress line; emscripten's own answer is always yes, so ask Node.
#if defined(RV_WEB_RUNNER)
#include <emscripten.h>

extern "C" int isatty(int fd) {
    return EM_ASM_INT({
        try {
            return require('tty').isatty($0) ? 1 : 0;
        } catch (e) {
            return 0;
        }
    }, fd);
}
#endif
