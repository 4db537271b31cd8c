#pragma once
// Draws the game's GUI draw list (and anything else flat: the retained UI, the touch zones) with
// Dear ImGui draw lists over the 3D view.
//
// Text sizes are em sizes in pixels, as the game's styles give them; each size is baked into the
// font atlas the first time it is asked for, so text stays sharp at 14 and at 100 alike.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/window/gl.h"
#include "app/window/gui_gl.h"
#include "platform/gui.h"

struct ImDrawList;
struct ImFont;
struct ImGuiContext;

namespace rv {

class Scene;

// Top-left corner of a block of `size` placed in `r` by `anchor` (text may stick out of the rect).
Vec2 alignedOrigin(Rect r, Vec2 size, TextAnchor anchor);
// Indices of the commands in the order to draw them: higher depth first (lower depth ends on top),
// the recording order kept among equal depths.
std::vector<size_t> drawOrder(const std::vector<GuiCommand>& list);
// Text colour times the GUI tint, each channel clamped to 0..1 (NaN counts as 0).
Color tinted(Color text, Color tint);
// Vertical centre of a slider's thumb in pixels, kept inside the track.
float sliderThumbY(const GuiCommand& slider, float thumbHeight);
// A font file to draw text with: $ROVANTIS_FONT, else DejaVu Sans or another common sans face;
// empty when none is installed (ImGui's built-in font is scaled then).
std::string findFontFile();

class GuiPainter {
  public:
    GuiPainter() = default;
    ~GuiPainter();
    GuiPainter(const GuiPainter&) = delete;
    GuiPainter& operator=(const GuiPainter&) = delete;

    // Creates the ImGui context and its OpenGL 3 renderer (needs a current GL 3.3 context).
    // An unreadable font file falls back to the built-in font with a note in `warning`.
    bool init(const std::string& fontFile, std::string* error, std::string* warning);

    // Makes sure every size in `sizes` is baked, then starts an ImGui frame of w x h pixels.
    void beginFrame(int width, int height, float dt, const std::vector<int>& sizes);
    ImDrawList* drawList() const;
    // Renders the frame's draw data into the bound framebuffer.
    void endFrame();

    // The GUI draw list, in depth order.
    void drawCommands(const std::vector<GuiCommand>& list);
    // The retained UI of the scene (images, then texts, object by object), under the GUI.
    void drawUi(const Scene& scene, Vec2 screen);

    // Primitives, in pixels from the top-left corner.
    void text(Rect r, std::string_view text, float fontSize, TextAnchor anchor, Color color,
              bool wordWrap);
    void fill(Rect r, Color color, float rounding = 0);
    void outline(Rect r, Color color, float rounding = 0, float thickness = 1);
    void image(Rect r, const TextureRef& texture, Color color, Rect uv = {0, 0, 1, 1});
    void triangle(Vec2 a, Vec2 b, Vec2 c, Color color);
    // Width and height the text takes at that size (no wrapping when wrapWidth <= 0).
    Vec2 measure(std::string_view text, float fontSize, float wrapWidth = 0);

    bool hasTrueTypeFont() const { return !fontData_.empty(); }
    // The font baked at that size (asked for in beginFrame's sizes), for ImGui's own widgets.
    ImFont* font(float size) { return fontFor(size); }
    size_t bakedSizes() const { return fonts_.size(); }
    size_t cachedTextures() const { return textures_.size(); }

  private:
    ImFont* fontFor(float size);
    void bake(const std::vector<int>& sizes);
    GLuint textureFor(const TextureRef& t);
    std::vector<std::pair<const char*, const char*>> layoutLines(std::string_view text,
                                                                 ImFont* font, float size,
                                                                 float wrapWidth);

    ImGuiContext* context_ = nullptr;
    std::unique_ptr<GuiGl> gl_;  // draws ImGui's draw data
    std::vector<unsigned char> fontData_;
    float emToPixelHeight_ = 1;     // ImGui sizes fonts by ascent - descent; we size them by the em
    std::map<int, ImFont*> fonts_;  // baked ImGui pixel height -> font
    ImFont* builtin_ = nullptr;
    struct GpuTexture {
        std::weak_ptr<const Texture> source;
        GLuint id = 0;
        int64_t lastUsed = 0;
    };
    std::map<const Texture*, GpuTexture> textures_;
    int64_t frame_ = 0;
};

}  // namespace rv
