/*
 * Draws the user interface's triangle lists over whatever the bound framebuffer holds. init links
 * the program and records the vertex layout once in a vertex array; uploadFonts fills the atlas
 * texture and stores its GL name in the atlas, from where it comes back to render through a
 * command's texture id. render refills the same vertex and index buffers for each draw list and
 * issues one draw per visible command. The calls need the GL context current, and init has to
 * succeed before render draws anything.
 */
#include "app/window/gui_gl.h"

#include <imgui.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "app/window/gl_program.h"

namespace rv {

namespace {

#ifdef RV_GLES
// The version directive must come first, so this literal is glued in front of each shader. ES
// fragment shaders have no default float precision and need the second line.
#define RV_GUI_GLSL "#version 300 es\nprecision mediump float;\n"
#else
#define RV_GUI_GLSL "#version 330 core\n"
#endif

const char* kVertex = RV_GUI_GLSL R"(
uniform mat4 uProj;
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = uProj * vec4(aPos, 0.0, 1.0);
}
)";

const char* kFragment = RV_GUI_GLSL R"(
uniform sampler2D uTexture;
in vec2 vUv;
in vec4 vColor;
out vec4 outColor;
void main() {
    outColor = vColor * texture(uTexture, vUv);
}
)";

}  // namespace

// Needs the context current. Ids still 0 are skipped, so an object that created nothing makes no
// GL call.
GuiGl::~GuiGl() {
    if (fonts_) glDeleteTextures(1, &fonts_);
    if (ebo_) glDeleteBuffers(1, &ebo_);
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (program_) glDeleteProgram(program_);
}

bool GuiGl::init(std::string* error) {
    std::string why;
    program_ = gl::linkProgram(kVertex, kFragment, &why);
    if (!program_) {
        if (error) *error = "GUI " + why;
        return false;
    }
    proj_ = glGetUniformLocation(program_, "uProj");
    texture_ = glGetUniformLocation(program_, "uTexture");

    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ebo_);
    // The vertex array records the attribute and index buffer calls below, so it is bound before
    // them.
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);  // kept by the vertex array
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    const auto stride = GLsizei(sizeof(ImDrawVert));
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(ImDrawVert, pos));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(ImDrawVert, uv));
    // Four packed bytes, normalised: 128 reaches the shader as 128 / 255, about 0.5.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, (void*)offsetof(ImDrawVert, col));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

void GuiGl::uploadFonts(ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    // A repeated upload refills the same texture name.
    if (!fonts_) glGenTextures(1, &fonts_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, fonts_);
    gl::fillRgbaTexture(w, h, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    atlas.SetTexID((ImTextureID)(intptr_t)fonts_);
}

void GuiGl::render(const ImDrawData& data) {
    const float scaleX = data.FramebufferScale.x, scaleY = data.FramebufferScale.y;
    const int fbWidth = int(data.DisplaySize.x * scaleX), fbHeight = int(data.DisplaySize.y * scaleY);
    // A zero size would divide by zero in the projection below.
    if (!program_ || fbWidth <= 0 || fbHeight <= 0 || data.CmdListsCount <= 0) return;

    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Alpha has its own factors so an opaque target stays opaque: 0.5 over 1 gives 0.5 + 0.5 = 1,
    // where the colour factors would give 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    glViewport(0, 0, fbWidth, fbHeight);

    // Pixels of the display rectangle to clip space, y down.
    const float l = data.DisplayPos.x, r = l + data.DisplaySize.x;
    const float t = data.DisplayPos.y, b = t + data.DisplaySize.y;
    // Stored column by column. For a 1280 by 720 display at the origin, x = 1280 maps to 2 - 1 = 1
    // and y = 720 to -2 + 1 = -1, the bottom.
    const float proj[16] = {2 / (r - l), 0, 0, 0,  0, 2 / (t - b), 0, 0,
                            0, 0, -1, 0,           (r + l) / (l - r), (t + b) / (b - t), 0, 1};
    glUseProgram(program_);
    glUniformMatrix4fv(proj_, 1, GL_FALSE, proj);
    glUniform1i(texture_, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);

    const ImVec2 off = data.DisplayPos;
    GLuint bound = 0;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(list->VtxBuffer.Size) * GLsizeiptr(sizeof(ImDrawVert)),
                     list->VtxBuffer.Data, GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(list->IdxBuffer.Size) * GLsizeiptr(sizeof(ImDrawIdx)),
                     list->IdxBuffer.Data, GL_STREAM_DRAW);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // Our draw lists hold no callbacks; one would be a list of another renderer's.
            if (cmd.UserCallback) continue;
            const float x0 = std::max(0.0f, (cmd.ClipRect.x - off.x) * scaleX);
            const float y0 = std::max(0.0f, (cmd.ClipRect.y - off.y) * scaleY);
            const float x1 = std::min(float(fbWidth), (cmd.ClipRect.z - off.x) * scaleX);
            const float y1 = std::min(float(fbHeight), (cmd.ClipRect.w - off.y) * scaleY);
            // Written as a negation so that a NaN edge is dropped too.
            if (!(x1 > x0 && y1 > y0) || cmd.ElemCount == 0) continue;
            // Scissor rows count from the bottom: clip rows 10 to 110 of 720 start at 720 - 110 =
            // 610.
            glScissor(int(x0), int(float(fbHeight) - y1), int(x1 - x0), int(y1 - y0));
            const auto tex = GLuint(intptr_t(cmd.GetTexID()));
            if (tex != bound) glBindTexture(GL_TEXTURE_2D, bound = tex);
            // IdxOffset counts indices while GL wants bytes: 300 indices of 16 bits are 600.
            glDrawElements(GL_TRIANGLES, GLsizei(cmd.ElemCount),
                           sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                           (void*)(intptr_t(cmd.IdxOffset) * intptr_t(sizeof(ImDrawIdx))));
        }
    }

    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
}

}  // namespace rv
