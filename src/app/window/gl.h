#pragma once
// OpenGL 3.3 core entry points, linked straight from libOpenGL (GLVND exports every core function,
// so no loader is needed for a GL or EGL context alike).
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
