#pragma once
// Shader programs and textures for the window's drawing (the scene's renderer and the GUI's alike).
#include <string>

#include "app/window/gl.h"

namespace rv::gl {

// Compiles one shader; 0 with `error` ("vertex shader: ..." or "fragment shader: ...") on failure.
// In the browser a "#version 330 core" line becomes the ES 3.0 one, with the precisions ES wants.
GLuint compileShader(GLenum kind, const char* src, std::string* error);

// Compiles and links a program of a vertex and a fragment shader; 0 with `error` on failure
// (nothing is left behind then).
GLuint linkProgram(const char* vertex, const char* fragment, std::string* error);

// Fills the texture bound to GL_TEXTURE_2D with `width` x `height` RGBA pixels, rows top first,
// filtered linearly and clamped at the edges.
void fillRgbaTexture(int width, int height, const void* rgba);

}  // namespace rv::gl
