#pragma once
#if defined(__EMSCRIPTEN__)
// In the browser: WebGL2, which is OpenGL ES 3.0. The calls the game makes are the same; the
// shaders' version line and the few calls that differ are chosen with RV_GLES.
#define RV_GLES 1
#include <GLES3/gl3.h>
#else
// OpenGL 3.3 core entry points, linked straight from libOpenGL (GLVND exports every core function,
// so no loader is needed for a GL or EGL context alike).
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
#endif
