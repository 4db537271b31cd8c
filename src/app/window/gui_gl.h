#pragma once
// Draws Dear ImGui's draw data with OpenGL 3.3 / ES 3.0, setting every state it needs and reading
// none back: in a browser each glGet of state WebGL does not keep itself (the scissor box, the
// viewport, the blend functions) waits for the GPU process to finish all the work before it, which
// made the frame function wait for the previous frame's rasterising.
#include <string>

#include "app/window/gl.h"

struct ImDrawData;
struct ImFontAtlas;

namespace rv {

class GuiGl {
  public:
    GuiGl() = default;
    ~GuiGl();
    GuiGl(const GuiGl&) = delete;
    GuiGl& operator=(const GuiGl&) = delete;

    // The shader, buffers and vertex layout (needs a current context).
    bool init(std::string* error);
    // Uploads the atlas's pixels (again, after new sizes were baked) and names the texture in it.
    void uploadFonts(ImFontAtlas& atlas);
    // Draws into the bound framebuffer. Leaves blending, the scissor test and depth test off
    // (the 3D pass sets what it needs at the start of each frame), texture unit 0 active and
    // nothing bound.
    void render(const ImDrawData& data);

  private:
    GLuint program_ = 0, vao_ = 0, vbo_ = 0, ebo_ = 0, fonts_ = 0;
    GLint proj_ = -1, texture_ = -1;
};

}  // namespace rv
