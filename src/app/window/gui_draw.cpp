/*
 * Turns GUI commands, scene UI and single shapes into one ImGui draw list and renders that list
 * with OpenGL. init sets up the context, the font and the renderer and has to succeed first; after
 * that each frame runs beginFrame, the drawing calls, then endFrame. Drawing calls append to the
 * list, so whatever is drawn later lies on top. Fonts are baked between frames and kept, while
 * textures are uploaded at first use and dropped once their source is gone or they have been idle
 * for a while.
 */
#include "app/window/gui_draw.h"

#include <imgui.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/window/gl_program.h"
#include "app/window/gui_gl.h"
#include "platform/ui.h"

namespace rv {

namespace {

constexpr int kMinFont = 4, kMaxFont = 160;
// Every distinct size costs atlas space; past this many, nearby baked sizes are scaled instead.
constexpr size_t kMaxBakedSizes = 40;

// The share of the spare width that goes to the left of the content: 0 puts it at the left edge, 1
// at the right.
float hFraction(TextAnchor a) {
    switch (a) {
        case TextAnchor::UpperCenter:
        case TextAnchor::MiddleCenter:
        case TextAnchor::LowerCenter:
            return 0.5f;
        case TextAnchor::UpperRight:
        case TextAnchor::MiddleRight:
        case TextAnchor::LowerRight:
            return 1.0f;
        default:
            return 0.0f;
    }
}

float vFraction(TextAnchor a) {
    switch (a) {
        case TextAnchor::MiddleLeft:
        case TextAnchor::MiddleCenter:
        case TextAnchor::MiddleRight:
            return 0.5f;
        case TextAnchor::LowerLeft:
        case TextAnchor::LowerCenter:
        case TextAnchor::LowerRight:
            return 1.0f;
        default:
            return 0.0f;
    }
}

float unit(float v) {
    return v > 0 ? (v < 1 ? v : 1) : 0;
}  // NaN -> 0

// Packs red into the lowest byte and alpha into the highest, so an alpha of 0.6 becomes 153 in
// bits 24 to 31. text() reads that top byte to skip invisible text.
ImU32 toImGui(Color c) {
    auto byte = [](float v) { return ImU32(std::lround(unit(v) * 255.0f)); };
    return byte(c.r) | (byte(c.g) << 8) | (byte(c.b) << 16) | (byte(c.a) << 24);
}

bool finiteRect(Rect r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
           std::isfinite(r.height);
}

// Rounds a size to the whole number used as a key in fonts_, so 14 and 14.4 share one baked font.
// A size that is not finite becomes 13, the size init bakes.
int clampSize(float size) {
    if (!std::isfinite(size)) return 13;
    long s = std::lround(size);
    return int(std::clamp(s, long(kMinFont), long(kMaxFont)));
}

}  // namespace

// Splits the space the block leaves free: a block 40 wide, centred in a rect at x 10 and 100 wide,
// starts at 10 + 60 * 0.5 = 40. For a block larger than the rect that space is negative, so a
// centred one sticks out equally on both sides.
Vec2 alignedOrigin(Rect r, Vec2 size, TextAnchor a) {
    return {r.x + (r.width - size.x) * hFraction(a), r.y + (r.height - size.y) * vFraction(a)};
}

// Sorts indices rather than commands, so the recorded list stays untouched. Depths 0, 5, 0 give
// the order 1, 0, 2.
std::vector<size_t> drawOrder(const std::vector<GuiCommand>& list) {
    std::vector<size_t> order(list.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return list[a].depth > list[b].depth; });
    return order;
}

Color tinted(Color text, Color tint) {
    return {unit(text.r * tint.r), unit(text.g * tint.g), unit(text.b * tint.b),
            unit(text.a * tint.a)};
}

// Works whichever end holds the larger value: with top 1, bottom 0 and value 0.25, t is -0.75 / -1
// = 0.75. In a track 100 high with a thumb of 20 the centre is then 10 + 0.75 * 80 = 70 below the
// top. Equal ends put the thumb at the top, and a thumb taller than the track sits at the track's
// middle.
float sliderThumbY(const GuiCommand& c, float thumbHeight) {
    const Rect& r = c.rect;
    float span = c.bottom - c.top;
    float t = std::fabs(span) > 1e-12f ? (c.value - c.top) / span : 0.0f;
    t = unit(t);
    float half = std::min(thumbHeight * 0.5f, std::max(r.height, 0.0f) * 0.5f);
    return r.y + half + t * std::max(0.0f, r.height - 2 * half);
}

std::string findFontFile() {
    namespace fs = std::filesystem;
    // With an error code passed in, a path that cannot be examined counts as no file instead of
    // throwing.
    std::error_code ec;
    if (const char* env = std::getenv("ROVANTIS_FONT"); env && *env && fs::is_regular_file(env, ec))
        return env;
    const char* candidates[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/TTF/DejaVuSans.ttf",
        "/usr/share/fonts/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
        "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    };
    for (const char* c : candidates)
        if (fs::is_regular_file(c, ec)) return c;
    return {};
}

// Needs the OpenGL context still current, because textures are deleted here. The renderer goes
// before the ImGui context, and both go before fontData_, whose bytes the font atlas still points
// to. Without a context, init has not run and there is nothing to free.
GuiPainter::~GuiPainter() {
    if (!context_) return;
    ImGui::SetCurrentContext(context_);
    for (auto& [k, t] : textures_) glDeleteTextures(1, &t.id);
    gl_.reset();
    ImGui::DestroyContext(context_);
}

bool GuiPainter::init(const std::string& fontFile, std::string* error, std::string* warning) {
    IMGUI_CHECKVERSION();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no imgui.ini next to the player's files
    io.LogFilename = nullptr;
    if (!fontFile.empty()) {
        std::ifstream in(fontFile, std::ios::binary);
        std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        stbtt_fontinfo info;
        // stb_truetype is not told how long the buffer is, so a file too short for the 12-byte
        // font header, or one that could not be opened, is turned away before it is parsed.
        int offset = data.size() >= 12 ? stbtt_GetFontOffsetForIndex(data.data(), 0) : -1;
        if (offset >= 0 && stbtt_InitFont(&info, data.data(), offset)) {
            int ascent = 0, descent = 0, gap = 0;
            stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
            float perPixelHeight = stbtt_ScaleForPixelHeight(&info, 1.0f);
            float perEm = stbtt_ScaleForMappingEmToPixels(&info, 1.0f);
            if (ascent - descent > 0 && perPixelHeight > 0 &&
                std::isfinite(perEm / perPixelHeight)) {
                // The ratio is (ascent - descent) / units per em. With ascent 1900, descent -484
                // and 2048 units per em it is about 1.164, so text of em size 14 needs an ImGui
                // font about 16.3 pixels high.
                emToPixelHeight_ = perEm / perPixelHeight;
                // Kept once the metrics have passed, so fontData_ being non-empty means a usable
                // TrueType font; bake and hasTrueTypeFont rely on that.
                fontData_ = std::move(data);
            }
        }
        if (fontData_.empty() && warning)
            *warning = fontFile + ": not a readable TrueType font; using the built-in font";
    }
    if (fontData_.empty()) {
        builtin_ = io.Fonts->AddFontDefault();
        emToPixelHeight_ = 1;
    } else {
        // gl_ is not set yet, so bake leaves the upload out; uploadFonts below sends the finished
        // atlas.
        bake({13});
    }
    auto gl = std::make_unique<GuiGl>();
    std::string why;
    // On failure context_ stays set and the destructor frees it; gl_ remains empty.
    if (!gl->init(&why)) {
        if (error) *error = "the GUI renderer did not start: " + why;
        return false;
    }
    io.BackendRendererName = "rovantis";
    gl->uploadFonts(*io.Fonts);
    gl_ = std::move(gl);
    return true;
}

// Must run outside an ImGui frame, since the atlas is locked between NewFrame and Render;
// beginFrame therefore calls it before NewFrame. Sizes already baked cost a map lookup and no
// upload.
void GuiPainter::bake(const std::vector<int>& sizes) {
    if (fontData_.empty()) return;
    ImGuiIO& io = ImGui::GetIO();
    bool added = false;
    for (int s : sizes) {
        s = clampSize(float(s));
        if (fonts_.count(s) || fonts_.size() >= kMaxBakedSizes) continue;
        ImFontConfig cfg;
        // All sizes share the bytes in fontData_. If the atlas owned them, it would free memory
        // that belongs to the vector.
        cfg.FontDataOwnedByAtlas = false;
        // Small glyphs get double horizontal resolution for smoother edges; from 32 up that would
        // cost much atlas space for little gain.
        cfg.OversampleH = s < 32 ? 2 : 1;
        cfg.OversampleV = 1;
        std::snprintf(cfg.Name, sizeof cfg.Name, "text %d", s);
        ImFont* f = io.Fonts->AddFontFromMemoryTTF(fontData_.data(), int(fontData_.size()),
                                                   float(s) * emToPixelHeight_, &cfg);
        if (!f) continue;
        // The key is the em size, not the pixel height handed to the atlas above; fontFor looks
        // fonts up by the same em size.
        fonts_[s] = f;
        added = true;
    }
    if (added && gl_) gl_->uploadFonts(*io.Fonts);
}

// Takes the smallest baked size that is not below the wanted one, so glyphs are shrunk rather than
// enlarged where possible. With 13, 20 and 40 baked, 16 gets the 20 font, while 50 gets the 40
// font and is scaled up.
ImFont* GuiPainter::fontFor(float size) {
    if (builtin_ || fonts_.empty()) return builtin_ ? builtin_ : ImGui::GetFont();
    int s = clampSize(size);
    auto it = fonts_.lower_bound(s);
    if (it == fonts_.end()) --it;
    return it->second;
}

void GuiPainter::beginFrame(int width, int height, float dt, const std::vector<int>& sizes) {
    ImGui::SetCurrentContext(context_);
    bake(sizes);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(std::max(1, width)), float(std::max(1, height)));
    io.DisplayFramebufferScale = ImVec2(1, 1);
    // ImGui wants a positive time step, so a zero, negative or NaN one is replaced by a sixtieth
    // of a second.
    io.DeltaTime = dt > 1e-6f && std::isfinite(dt) ? dt : 1.0f / 60.0f;
    ImGui::NewFrame();
    ++frame_;
}

// The background list lies beneath all ImGui windows, so panels opened in the same frame cover
// what is drawn here.
ImDrawList* GuiPainter::drawList() const {
    return ImGui::GetBackgroundDrawList();
}

void GuiPainter::endFrame() {
    ImGui::Render();
    // Rendering comes before the clean-up below, because the draw data still refers to texture ids
    // that may be deleted there.
    if (gl_ && ImGui::GetDrawData()) gl_->render(*ImGui::GetDrawData());
    // Textures of things no longer drawn (a finished fade) go after a while.
    for (auto it = textures_.begin(); it != textures_.end();) {
        // A texture last used in frame 100 goes at the end of frame 401; one whose source no
        // longer exists goes at once.
        if (it->second.source.expired() || frame_ - it->second.lastUsed > 300) {
            glDeleteTextures(1, &it->second.id);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
}

// Returns 0 for a missing texture, a side outside 1 to 16384, or a pixel buffer too short for its
// size, which the upload would read past. The side limit keeps the byte count at 2^30 or less.
GLuint GuiPainter::textureFor(const TextureRef& t) {
    if (!t || t->width <= 0 || t->height <= 0 || t->width > 16384 || t->height > 16384 ||
        t->rgba.size() < size_t(t->width) * size_t(t->height) * 4)
        return 0;
    auto it = textures_.find(t.get());
    if (it != textures_.end()) {
        // The map key is a bare address, which a new texture can reuse after the old one is freed.
        // Comparing the weak pointer tells the two apart; a stale entry is deleted and uploaded
        // afresh.
        if (it->second.source.lock() == t) {
            it->second.lastUsed = frame_;
            return it->second.id;
        }
        glDeleteTextures(1, &it->second.id);
        textures_.erase(it);
    }
    GpuTexture g;
    g.source = t;
    g.lastUsed = frame_;
    // The caller's texture binding is put back after the upload.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &g.id);
    glBindTexture(GL_TEXTURE_2D, g.id);
    // Rows go up top first, matching ImGui's uv (0, 0) at the top-left corner.
    gl::fillRgbaTexture(t->width, t->height, t->rgba.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    textures_[t.get()] = g;
    return g.id;
}

// The returned pairs point into `text`, which has to outlive them. Newlines split first, then
// wrapping splits each piece. An empty line is kept as an empty pair so it still takes up height:
// "a\n" gives two lines.
std::vector<std::pair<const char*, const char*>> GuiPainter::layoutLines(std::string_view text,
                                                                         ImFont* font, float size,
                                                                         float wrapWidth) {
    std::vector<std::pair<const char*, const char*>> lines;
    const char* s = text.data();
    const char* end = s + text.size();
    // ImGui's wrapping takes a scale relative to the baked size, and `size` is a pixel height,
    // already converted from the em size.
    float scale = font->FontSize > 0 ? size / font->FontSize : 1.0f;
    while (true) {
        const char* nl = static_cast<const char*>(std::memchr(s, '\n', size_t(end - s)));
        const char* lineEnd = nl ? nl : end;
        if (wrapWidth > 0 && s < lineEnd) {
            const char* p = s;
            while (p < lineEnd) {
                const char* w = font->CalcWordWrapPositionA(scale, p, lineEnd, wrapWidth);
                if (w <= p) {
                    // Not even one character fits: show one anyway, whole.
                    w = p + 1;
                    while (w < lineEnd && (static_cast<unsigned char>(*w) & 0xC0) == 0x80) ++w;
                }
                lines.push_back({p, w});
                // Blanks at a wrap are dropped, so a continued line starts with a visible
                // character.
                p = w;
                while (p < lineEnd && (*p == ' ' || *p == '\t')) ++p;
            }
        } else {
            lines.push_back({s, lineEnd});
        }
        if (!nl) break;
        s = nl + 1;
    }
    return lines;
}

// Uses the same size conversion and line layout as text(), so the result matches what gets drawn.
// Empty text still measures one line high.
Vec2 GuiPainter::measure(std::string_view text, float fontSize, float wrapWidth) {
    float px =
        (std::isfinite(fontSize) ? std::clamp(fontSize, 1.0f, 4096.0f) : 13.0f) * emToPixelHeight_;
    ImFont* font = fontFor(fontSize);
    float w = 0;
    auto lines = layoutLines(text, font, px, wrapWidth);
    for (auto& [a, b] : lines) w = std::max(w, font->CalcTextSizeA(px, FLT_MAX, 0, a, b).x);
    return {w, px * float(lines.size())};
}

void GuiPainter::text(Rect r, std::string_view text, float fontSize, TextAnchor anchor, Color color,
                      bool wordWrap) {
    if (text.empty() || !finiteRect(r)) return;
    ImU32 col = toImGui(color);
    if ((col >> 24) == 0) return;
    // The drawn size may reach 4096 although baking stops at 160; beyond that the largest baked
    // glyphs are scaled up.
    float px =
        (std::isfinite(fontSize) ? std::clamp(fontSize, 1.0f, 4096.0f) : 13.0f) * emToPixelHeight_;
    ImFont* font = fontFor(fontSize);
    auto lines = layoutLines(text, font, px, wordWrap && r.width > 0 ? r.width : 0);
    float blockH = px * float(lines.size());
    float fh = hFraction(anchor);
    // Just the y of this origin is used, hence the width of 0: each line is placed horizontally by
    // its own width in the loop.
    Vec2 top = alignedOrigin(r, {0, blockH}, anchor);
    ImDrawList* dl = drawList();
    for (size_t i = 0; i < lines.size(); ++i) {
        auto [a, b] = lines[i];
        if (a == b) continue;
        float w = font->CalcTextSizeA(px, FLT_MAX, 0, a, b).x;
        // Whole pixels keep the glyphs sharp.
        ImVec2 pos(std::floor(r.x + (r.width - w) * fh + 0.5f),
                   std::floor(top.y + px * float(i) + 0.5f));
        dl->AddText(font, px, pos, col, a, b);
    }
}

void GuiPainter::fill(Rect r, Color color, float rounding) {
    if (!finiteRect(r) || r.width <= 0 || r.height <= 0) return;
    drawList()->AddRectFilled(ImVec2(r.x, r.y), ImVec2(r.x + r.width, r.y + r.height),
                              toImGui(color), rounding);
}

void GuiPainter::outline(Rect r, Color color, float rounding, float thickness) {
    if (!finiteRect(r) || r.width <= 0 || r.height <= 0) return;
    // The stroke is centred on its path, so moving the path in by half a pixel keeps a line one
    // pixel thick inside the rect and on whole pixels.
    drawList()->AddRect(ImVec2(r.x + 0.5f, r.y + 0.5f),
                        ImVec2(r.x + r.width - 0.5f, r.y + r.height - 0.5f), toImGui(color),
                        rounding, 0, thickness);
}

void GuiPainter::image(Rect r, const TextureRef& texture, Color color, Rect uv) {
    // A zero side is refused, but a negative one passes, unlike in fill(), and puts the second
    // corner left of or above the first.
    if (!finiteRect(r) || r.width == 0 || r.height == 0) return;
    GLuint id = textureFor(texture);
    if (!id) return;
    drawList()->AddImage((ImTextureID)(intptr_t)id, ImVec2(r.x, r.y),
                         ImVec2(r.x + r.width, r.y + r.height), ImVec2(uv.x, uv.y),
                         ImVec2(uv.x + uv.width, uv.y + uv.height), toImGui(color));
}

void GuiPainter::triangle(Vec2 a, Vec2 b, Vec2 c, Color color) {
    drawList()->AddTriangleFilled(ImVec2(a.x, a.y), ImVec2(b.x, b.y), ImVec2(c.x, c.y),
                                  toImGui(color));
}

void GuiPainter::drawCommands(const std::vector<GuiCommand>& list) {
    for (size_t i : drawOrder(list)) {
        const GuiCommand& c = list[i];
        const Rect& r = c.rect;
        switch (c.kind) {
            case GuiCommand::Label:
                text(r, c.text, float(c.style.fontSize), c.style.alignment,
                     tinted(c.style.textColor, c.tint), c.style.wordWrap);
                break;
            case GuiCommand::Texture:
                image(r, c.texture, tinted(Color::white(), c.tint));
                break;
            case GuiCommand::Box:
                fill(r, tinted(Color{0.08f, 0.08f, 0.08f, 0.6f}, c.tint), 3);
                // The text area is inset by 4 pixels at the sides and 3 at top and bottom, which
                // keeps the text off the box's edge.
                text(Rect{r.x + 4, r.y + 3, r.width - 8, r.height - 6}, c.text,
                     float(c.style.fontSize), c.style.alignment, tinted(c.style.textColor, c.tint),
                     c.style.wordWrap);
                break;
            case GuiCommand::Button:
                fill(r, tinted(Color{0.22f, 0.22f, 0.24f, 0.9f}, c.tint), 3);
                outline(r, tinted(Color{0.6f, 0.6f, 0.62f, 0.9f}, c.tint), 3);
                text(Rect{r.x + 4, r.y + 2, r.width - 8, r.height - 4}, c.text,
                     float(c.style.fontSize), c.style.alignment, tinted(c.style.textColor, c.tint),
                     c.style.wordWrap);
                break;
            case GuiCommand::VerticalSlider: {
                // The thumb has a minimum height and is wider than the rect, so without this check
                // an empty slider would still draw one.
                if (!finiteRect(r) || r.width <= 0 || r.height <= 0) break;
                // A slider 20 wide gets a track 9 wide, centred, and a thumb 22 high and 22 wide
                // that overhangs by one pixel on each side.
                float trackW = std::max(3.0f, r.width * 0.45f);
                Rect track{r.x + (r.width - trackW) * 0.5f, r.y, trackW, r.height};
                fill(track, tinted(Color{0.12f, 0.12f, 0.12f, 0.75f}, c.tint), trackW * 0.5f);
                float thumbH = std::max(8.0f, r.width * 1.1f);
                float cy = sliderThumbY(c, thumbH);
                float thumbW = r.width + 2;
                Rect thumb{r.x - 1, cy - thumbH * 0.5f, thumbW, thumbH};
                fill(thumb, tinted(Color{0.85f, 0.85f, 0.85f, 1}, c.tint), 2);
                outline(thumb, tinted(Color{0.3f, 0.3f, 0.3f, 1}, c.tint), 2);
                break;
            }
        }
    }
}

// Keeps the order uiDrawList gives, and within one item draws the image before the text so the
// text stays readable on it.
void GuiPainter::drawUi(const Scene& scene, Vec2 screen) {
    for (const UIDrawItem& item : uiDrawList(scene, screen)) {
        if (const UIImage* img = item.image) {
            // With a fill of 0.25, an origin of Left shows the picture's u range 0 to 0.25 and the
            // other case 0.75 to 1.
            Rect r = img->filledRect(item.rect);
            float f = img->fill();
            if (img->texture) {
                // The fill crops the picture, it does not squeeze it.
                Rect uv =
                    img->fillOrigin == FillOrigin::Left ? Rect{0, 0, f, 1} : Rect{1 - f, 0, f, 1};
                image(r, img->texture, tinted(Color::white(), img->color), uv);
            } else {
                fill(r, tinted(Color::white(), img->color));
            }
        }
        // Tinting with white changes no colour in range; it just clamps the channels. Wrapping is
        // always on here.
        if (const UIText* t = item.text)
            text(item.rect, t->plainText(), item.textSize, t->alignment,
                 tinted(t->color, Color::white()), true);
    }
}

}  // namespace rv
