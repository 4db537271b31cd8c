// The scene editor's window. The view is the game's renderer looking through a free camera of the
// editor's; the panels are Dear ImGui windows; a change is made by issuing an editor command, so
// the scene shown is always the scene a save would write. A test drive plays the edited scene in
// the same window; Escape comes back to the editor as it was.
#ifndef __EMSCRIPTEN__
#include "app/window/edit_window.h"

#include <SDL2/SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/window/gl.h"
#include "app/window/gui_draw.h"
#include "app/window/keys.h"
#include "app/window/renderer.h"
#include "app/window/screenshot.h"
#include "app/window/touch.h"
#include "editor/edit_session.h"
#include "platform/camera.h"
#include "platform/content.h"
#include "platform/engine.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/terrain.h"
#include "platform/ui.h"
#include "platform/ui_scale.h"
#include "strewer/strewer_area.h"
#include "strewer/strewer_line.h"
#include "strewer/terrain_tools.h"

namespace rv {
namespace {

constexpr float kPi = 3.14159265358979f;

// The view's press, orbit and pan tests in handle compare against these letters. The 0 for further
// buttons matches none of them.
char buttonOf(Uint8 b) { return b == SDL_BUTTON_LEFT ? 'l' : b == SDL_BUTTON_RIGHT ? 'r' : b == SDL_BUTTON_MIDDLE ? 'm' : 0; }

// An orbiting camera: around a point on the ground, at a distance, turned and tilted.
struct FreeCamera {
    // Angles are in degrees and distance in world units. These values hold only until run frames a
    // terrain, which replaces target and distance but leaves the angles.
    Vec3 target{0, 0, 0};
    float yaw = 0, pitch = 45, distance = 200;

    Quat rotation() const { return Quat::euler(pitch, yaw, 0); }
    // Steps back from the target against the view direction, so the target stays in the middle of
    // the picture whatever the angles. At pitch 45 and distance 200 the camera is about 141 units
    // up and 141 units back.
    Vec3 position() const { return target - rotation() * Vec3::forward() * distance; }
    void orbit(float dx, float dy) {
        // A pixel turns the view 0.3 degrees, so a drag of 100 pixels is 30 degrees. The yaw is
        // left to grow past 360 or below 0; press wraps it where a heading is needed.
        yaw += dx * 0.3f;
        // Between 5 and 89 degrees the camera stays above its target and never looks level or
        // straight down.
        pitch = std::clamp(pitch + dy * 0.3f, 5.f, 89.f);
    }
    void pan(float dx, float dy) {
        // Yaw alone, without the pitch, so a pan slides the target level instead of pushing it
        // into or out of the ground.
        const Quat flat = Quat::euler(0, yaw, 0);
        // The step grows with the distance to keep the ground near the pointer's pace: at distance
        // 200 a pixel moves the target 0.3 units, at 1000 it moves 1.5.
        const float k = distance * 0.0015f;
        // The target goes against a sideways drag and forward on a downward one, so the ground
        // seems to be pulled along by the hand.
        target = target - flat * Vec3::right() * (dx * k) + flat * Vec3::forward() * (dy * k);
    }
    // Each step multiplies the distance, so zooming feels alike near and far: 200 becomes 176
    // after one step in and about 227 after one step out. The lower limit also keeps it from
    // reaching zero, where a product could never grow again.
    void zoom(float steps) { distance = std::clamp(distance * std::pow(0.88f, steps), 3.f, 3000.f); }
};

// Raise to Flatten must stay next to each other and in this order: tools and overlay recognise a
// brush by the range from Raise to Flatten.
enum class Tool { Select, AddMarker, Raise, Lower, Smooth, Flatten, Area, Start, Finish };

// The names are the labels of the radio buttons, from which ImGui also makes their identities, so
// two tools must not share one.
const char* toolName(Tool t) {
    switch (t) {
        case Tool::Select: return "select";
        case Tool::AddMarker: return "add marker";
        case Tool::Raise: return "raise";
        case Tool::Lower: return "lower";
        case Tool::Smooth: return "smooth";
        case Tool::Flatten: return "flatten";
        case Tool::Area: return "area";
        case Tool::Start: return "start";
        case Tool::Finish: return "finish";
    }
    return "";
}

const char* toolHint(Tool t) {
    switch (t) {
        case Tool::Select: return "click an object; drag a marker; Delete removes the marker grabbed";
        case Tool::AddMarker: return "click the ground to add a marker to the selected planter";
        case Tool::Raise:
        case Tool::Lower:
        case Tool::Smooth:
        case Tool::Flatten: return "hold the button on the ground to brush";
        case Tool::Area: return "click the corners, then Enter";
        case Tool::Start:
        case Tool::Finish: return "click the road; it faces the way the camera looks";
    }
    return "";
}

std::string num(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", double(v));
    std::string s = b;
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// Events pass through handle, which either moves the editor's own camera and drag state or issues
// a text command to the session. A command may replace the session's engine; run notices and calls
// afterLoad before it draws. The class is also the probe handed to scripted runs, which ask it
// where widgets and markers are on the screen.
class Editor : public EditWindowOptions::Probe {
  public:
    // The session is held by reference and must outlive the editor; the path and the options are
    // the editor's own copies.
    Editor(EditSession& s, std::string out, const EditWindowOptions& o) : s_(s), out_(std::move(out)), o_(o) {}
    int run();

    // Gives the rectangle from the latest frame that drew the widget. A name that has not been
    // drawn yet returns false and leaves out untouched.
    bool item(const std::string& name, Rect& out) const override {
        auto it = items_.find(name);
        if (it == items_.end()) return false;
        out = it->second;
        return true;
    }
    // Not const, since projecting a point also moves the scene's camera into place. An index out
    // of range leaves out alone, while a marker behind the camera returns false with out already
    // written.
    bool marker(int index, Vec2& out) override {
        const auto pts = markerPoints();
        if (index < 0 || index >= int(pts.size())) return false;
        bool vis = false;
        out = toScreen(pts[size_t(index)], &vis);
        return vis;
    }
    bool testDriving() const override { return drive_ != nullptr; }

  private:
    // Must directly follow the widget it names, because ImGui reports the rectangle of the last
    // item submitted.
    void remember(const std::string& name) {
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        items_[name] = Rect{a.x, a.y, b.x - a.x, b.y - a.y};
    }
    // The view
    void afterLoad();
    Camera* viewCamera();
    bool groundUnder(Vec2 pixel, Vec3& out);
    Vec2 toScreen(Vec3 world, bool* visible);
    std::vector<Vec3> markerPoints();
    // Input
    void handle(const SDL_Event& ev);
    void press(Vec2 at);
    void release(Vec2 at);
    void moveTo(Vec2 at);
    // Commands
    bool issue(const std::string& command);
    void applyBrush(Vec2 at);
    // Panels
    void panels();
    void hierarchy();
    void inspector();
    void tools();
    void overlay(ImDrawList* dl);
    // Test drive
    void startDrive();
    void driveFrame(float dt);

    EditSession& s_;
    // Empty means a plain save command; otherwise the path is passed along with it.
    std::string out_;
    EditWindowOptions o_;
    SDL_Window* window_ = nullptr;
    // The size of the drawable in pixels. These defaults are replaced as soon as the window
    // exists, and ui_ has to be worked out again whenever they change.
    int width_ = 1280, height_ = 720;
    UiScale ui_;
    SceneRenderer renderer_;
    GuiPainter painter_;
    FreeCamera cam_;
    Tool tool_ = Tool::Select;
    float radius_ = 20, amount_ = 2;
    // Corners clicked so far for a new area. They live only here until Enter turns them into a
    // command, and they outlast a change of tool.
    std::vector<Vec3> areaPoints_;
    // Fixed buffers because ImGui edits text in place; with the closing zero they hold 63 and 31
    // characters.
    char areaName_[64] = "area", areaType_[32] = "GRAVEL";
    int drag_ = -1;    // marker being dragged
    int picked_ = -1;  // marker last grabbed: Delete removes it
    // The selection that picked_ counts markers of. When it no longer matches after a load,
    // afterLoad forgets the picked marker.
    std::string pickedOf_;
    // Where the dragged marker is shown meanwhile. The document learns of it only on release.
    Vec3 dragAt_{};
    bool orbiting_ = false, panning_ = false, brushing_ = false;
    bool gesture_ = false;  // two fingers down
    // The centre of the two fingers at the previous gesture event, meaningful only while gesture_
    // is set.
    Vec2 gestureAt_{};
    // The last pointer position the events gave. Drag distances, the panel test, the brush and
    // ImGui's own pointer are all taken from it.
    Vec2 mouse_{};
    int brushFrames_ = 0;
    std::string message_;
    // Text being typed in the inspector, by type and field name. It has to live between frames
    // because the panel is rebuilt from nothing each time.
    std::map<std::string, std::string> fieldEdits_;
    std::map<std::string, Rect> items_;
    std::vector<Rect> panelRects_;  // where the panels were drawn last frame
    bool held_[3] = {}, pressed_[3] = {};  // mouse buttons as the events said, and presses seen
    // Events are handled before the panels of the same frame are drawn, so this goes by the
    // previous drawing. The right and bottom edges do not count as inside.
    bool overPanel(Vec2 p) const {
        for (const Rect& r : panelRects_)
            if (p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height) return true;
        return false;
    }
    // Belongs between a panel's Begin and End, as it asks for the current ImGui window. A panel
    // that leaves it out would let clicks through to the view behind it.
    void panelRect() {
        const ImVec2 a = ImGui::GetWindowPos(), b = ImGui::GetWindowSize();
        panelRects_.push_back(Rect{a.x, a.y, b.x, b.y});
    }
    const ojson* seenDoc_ = nullptr;
    size_t loads_ = 0;
    std::unique_ptr<Engine> drive_;  // the test drive, while one runs
    TouchControls touch_;
    bool quit_ = false;
};

// After every load of the scene: one frame so the components that build on start (roads, planted
// copies) show, the game's cameras off, and the editor's own camera on.
void Editor::afterLoad() {
    Engine& e = s_.engine();
    e.setScreenSize(width_, height_);
    e.frame(0);
    // Has to come before the editor's camera is made, or that one would be switched off as well.
    for (Camera* c : e.scene().findComponents<Camera>(true)) c->setEnabled(false);
    // viewCamera finds the object by this exact name. It is added to the live scene rather than
    // the document, so the scene list, which reads the document, does not show it.
    GameObject& camObj = e.scene().createObject("Editor Camera");
    camObj.tag = "MainCamera";
    Camera& c = camObj.addComponent<Camera>();
    // The depth range covers what zoom allows: the target is never nearer than 3 units nor farther
    // than 3000.
    c.nearClip = 1;
    c.farClip = 5000;
    e.selectForEditor(s_.object(s_.selection()));
    // Forgets typed text so the inspector takes up the values of the scene just loaded. A field
    // left without Enter loses its text here.
    fieldEdits_.clear();
    // A marker's index means something only for the object it was grabbed on. With the same object
    // still selected it is kept, so a marker can be dragged and then deleted.
    if (s_.selection() != pickedOf_) picked_ = -1;
    pickedOf_ = s_.selection();
}

// Looks the camera up on each call instead of keeping a pointer, which would dangle once a command
// replaced the engine. It also puts the camera where cam_ says, so picking, projection and drawing
// agree within a frame. Null until afterLoad has made the camera.
Camera* Editor::viewCamera() {
    GameObject* o = s_.engine().scene().find("Editor Camera");
    Camera* c = o ? o->getComponent<Camera>() : nullptr;
    if (c) {
        o->transform().setPosition(cam_.position());
        o->transform().setRotation(cam_.rotation());
    }
    return c;
}

// Visible means in front of the camera, not inside the window: a point far off to the side still
// counts. Callers must check it before they use the position, since points behind the camera
// project to misleading places. The pointer may not be null.
Vec2 Editor::toScreen(Vec3 world, bool* visible) {
    Camera* c = viewCamera();
    if (!c) {
        *visible = false;
        return {};
    }
    const Vec3 p = c->worldToScreenPoint(world);
    *visible = p.z > 0;
    return {p.x, p.y};
}

// Where the ray through a pixel meets the ground: the terrains where they are, else y = 0.
bool Editor::groundUnder(Vec2 pixel, Vec3& out) {
    Camera* c = viewCamera();
    if (!c) return false;
    const Ray r = c->screenPointToRay(pixel);
    Scene& scene = s_.engine().scene();
    // The ray is sampled in steps that grow with the zoom: 0.5 units at distance 200, 7.5 at 3000,
    // and never under 0.25. At distance 200 the march covers 1700 units, at most some 3400
    // samples.
    const float step = std::max(0.25f, cam_.distance / 400.f);
    Vec3 prev = r.origin;
    for (float d = step; d < cam_.distance * 6 + 500; d += step) {
        const Vec3 p = r.at(d);
        const float g = Terrain::activeTerrains(scene).empty() ? 0.f : TerrainTools::GetGroundHeight(scene, p);
        // The first sample at or below the ground ends the march, so a hill in front hides the
        // ground behind it.
        if (p.y <= g) {
            // The crossing lies between the last two samples, so their midpoint is off by half a
            // step at most. The height is the ground's, not the ray's.
            out = Vec3{(p.x + prev.x) * 0.5f, g, (p.z + prev.z) * 0.5f};
            return true;
        }
        prev = p;
    }
    // The march met nothing, so the plane y = 0 is tried directly: from a height of 140 with a
    // downward slope of 0.7 the distance is 200. A nearly level ray is refused to avoid dividing
    // by almost zero, and a negative distance would lie behind the camera.
    if (std::fabs(r.direction.y) > 1e-4f) {
        const float t = -r.origin.y / r.direction.y;
        if (t > 0) {
            out = r.at(t);
            return true;
        }
    }
    return false;
}

// The selected object's markers in the world, in order.
std::vector<Vec3> Editor::markerPoints() {
    std::vector<Vec3> out;
    GameObject* sel = s_.object(s_.selection());
    if (!sel) return out;
    const Transform* m = sel->transform().find("Markers");
    if (!m) return out;
    // The order of the children is the numbering that the move and remove commands are given, so
    // no marker may be skipped here.
    for (int i = 0; i < m->childCount(); ++i) {
        Vec3 p = m->child(i)->position();
        // The height comes from the ground and not from the marker, a little raised, so the
        // handles follow the terrain after it has been brushed.
        p.y = TerrainTools::GetGroundHeight(s_.engine().scene(), p) + 0.3f;
        out.push_back(p);
    }
    return out;
}

// The editor's edits, undo, redo and save pass through here. A refused command is reported in the
// Tools panel and on stderr and returns false, which lets a caller keep its input for another try.
// Only EditError is caught; other exceptions travel on.
bool Editor::issue(const std::string& command) {
    try {
        s_.apply(command);
        message_ = command;
        return true;
    } catch (const EditError& e) {
        message_ = e.what();
        std::fprintf(stderr, "rovantis edit: %s\n", e.what());
        return false;
    }
}

// Each dab is a command of its own, such as "terrain raise 12.5 -3 20 2" for position, radius and
// amount. Where the pointer is off the ground the dab is skipped, but the brush stays down.
void Editor::applyBrush(Vec2 at) {
    Vec3 g;
    if (!groundUnder(at, g)) return;
    const char* kind = tool_ == Tool::Raise ? "raise" : tool_ == Tool::Lower ? "lower" : tool_ == Tool::Smooth ? "smooth" : "flatten";
    issue(std::string("terrain ") + kind + " " + num(g.x) + " " + num(g.z) + " " + num(radius_) + " " + num(amount_));
}

void Editor::press(Vec2 at) {
    if (tool_ == Tool::Select) {
        // Markers are tried before objects, because a handle usually lies over something that
        // could be picked as well.
        const auto pts = markerPoints();
        for (size_t i = 0; i < pts.size(); ++i) {
            bool vis = false;
            const Vec2 p = toScreen(pts[i], &vis);
            // The first marker in order within reach wins, even if a later one is nearer. Those
            // behind the camera are passed over.
            if (vis && std::hypot(p.x - at.x, p.y - at.y) < ui_.touchPx(14)) {
                // drag_ ends with the button, while picked_ stays so that Delete still knows the
                // marker.
                drag_ = picked_ = int(i);
                // Starts from the marker's own place, so a press without any movement does not
                // send it to the pointer.
                dragAt_ = pts[i];
                return;
            }
        }
        // Otherwise the object under the pointer, found by its collider.
        Camera* c = viewCamera();
        if (!c) return;
        const Ray r = c->screenPointToRay(at);
        RaycastHit hit;
        std::string picked;
        if (s_.engine().physics().raycast(r.origin, r.direction, hit) && hit.object) picked = hit.object->path();
        // Clicking empty space keeps the selection, and clicking the selected object again issues
        // nothing.
        if (!picked.empty() && picked != s_.selection()) issue("select \"" + picked + "\"");
        return;
    }
    Vec3 g;
    if (!groundUnder(at, g)) return;
    if (tool_ == Tool::AddMarker) {
        if (s_.selection().empty()) {
            message_ = "select a line or area planter first";
            return;
        }
        issue("add-marker \"" + s_.selection() + "\" " + num(g.x) + " " + num(g.z));
    } else if (tool_ == Tool::Area) {
        areaPoints_.push_back(g);
    } else if (tool_ == Tool::Start || tool_ == Tool::Finish) {
        // fmod keeps the sign, so 360 is added and the remainder taken again to land in 0 to 360:
        // a yaw of -30 gives 330, and 750 gives 30.
        const float heading = std::fmod(std::fmod(cam_.yaw, 360.f) + 360.f, 360.f);
        issue(std::string(tool_ == Tool::Start ? "start " : "finish ") + num(g.x) + " " + num(g.z) + " " + num(heading));
    } else {
        // The first dab comes at once. The counter starts afresh so that run waits a full six
        // frames before the next.
        brushing_ = true;
        brushFrames_ = 0;
        applyBrush(at);
    }
}

void Editor::moveTo(Vec2 at) {
    // The movement has to be taken before mouse_ is overwritten on the next line.
    const Vec2 d{at.x - mouse_.x, at.y - mouse_.y};
    mouse_ = at;
    if (orbiting_) cam_.orbit(d.x, d.y);
    if (panning_) cam_.pan(d.x, d.y);
    if (drag_ >= 0) {
        Vec3 g;
        // When the pointer leaves the ground the marker stays at the last place that was found.
        if (groundUnder(at, g)) dragAt_ = g;
    }
}

void Editor::release(Vec2) {
    // A whole drag becomes one command, sent here with the place moveTo last found; the release
    // position itself is not used. When a second finger has cancelled the drag there is nothing to
    // send.
    if (drag_ >= 0) {
        issue("move-marker \"" + s_.selection() + "\" " + std::to_string(drag_) + " " + num(dragAt_.x) + " " + num(dragAt_.z));
        drag_ = -1;
    }
    brushing_ = false;
}

void Editor::handle(const SDL_Event& ev) {
    if (drive_) {
        Input& in = drive_->input();
        if (ev.type == SDL_KEYDOWN && ev.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
            drive_.reset();  // back to the editor, where it was
            message_ = "back from the test drive";
            return;
        }
        // Held keys repeat their down event; the repeats are dropped so the game sees a single
        // press.
        if ((ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) && !ev.key.repeat)
            in.setKey(keyFromScancode(ev.key.keysym.scancode), ev.type == SDL_KEYDOWN);
        if (ev.type == SDL_MOUSEMOTION) in.setPointerPosition(Vec2{float(ev.motion.x), float(ev.motion.y)});
        if (ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP) {
            in.setPointerPosition(Vec2{float(ev.button.x), float(ev.button.y)});
            const char b = buttonOf(ev.button.button);
            in.setButton(b == 'l' ? 0 : b == 'r' ? 1 : 2, ev.type == SDL_MOUSEBUTTONDOWN);
        }
        if (ev.type == SDL_FINGERDOWN || ev.type == SDL_FINGERMOTION || ev.type == SDL_FINGERUP) {
            // SDL gives finger positions as fractions of the window: 0.5 across a width of 1280 is
            // pixel 640.
            const Vec2 p{ev.tfinger.x * float(width_), ev.tfinger.y * float(height_)};
            const long long id = (long long)ev.tfinger.fingerId;
            if (ev.type == SDL_FINGERDOWN) touch_.fingerDown(id, p, in);
            else if (ev.type == SDL_FINGERMOTION) touch_.fingerMove(id, p, in);
            else touch_.fingerUp(id, p, in);
        }
        return;
    }
    // Reached only while no test drive runs, so keys and clicks meant for the game do not end up
    // in the panels.
    ImGui_ImplSDL2_ProcessEvent(&ev);
    const ImGuiIO& io = ImGui::GetIO();
    if (ev.type == SDL_MOUSEMOTION && ev.motion.which != SDL_TOUCH_MOUSEID)
        ImGui::GetIO().MousePos = ImVec2(float(ev.motion.x), float(ev.motion.y));
    switch (ev.type) {
        // One finger works as the left button (SDL sends it as the mouse too): select, drag, brush.
        case SDL_MOUSEMOTION:
            moveTo(Vec2{float(ev.motion.x), float(ev.motion.y)});
            break;
        case SDL_MOUSEBUTTONDOWN: {
            // A tap may come without a motion before it. Without this the panel test would look at
            // an old place and the next motion would jump.
            mouse_ = Vec2{float(ev.button.x), float(ev.button.y)};
            const char b = buttonOf(ev.button.button);
            const int bi = b == 'l' ? 0 : b == 'r' ? 1 : 2;
            // Noted before the panel test, since the panels' own buttons depend on it.
            held_[bi] = pressed_[bi] = true;
            if (overPanel(mouse_)) break;
            if (b == 'l') press(mouse_);
            if (b == 'r') orbiting_ = true;
            if (b == 'm') panning_ = true;
            break;
        }
        case SDL_MOUSEBUTTONUP: {
            const char b = buttonOf(ev.button.button);
            held_[b == 'l' ? 0 : b == 'r' ? 1 : 2] = false;
            // Releases are not tested against the panels: a drag or orbit begun in the view must
            // end even if the pointer is over a panel by then.
            if (b == 'l') release(Vec2{float(ev.button.x), float(ev.button.y)});
            if (b == 'r') orbiting_ = false;
            if (b == 'm') panning_ = false;
            break;
        }
        case SDL_MOUSEWHEEL:
            if (!overPanel(mouse_)) cam_.zoom(ev.wheel.preciseY);
            break;
        case SDL_MULTIGESTURE: {
            // Two fingers: pinch to zoom, twist to turn, move together to pan.
            const Vec2 centre{ev.mgesture.x * float(width_), ev.mgesture.y * float(height_)};
            // The first event of a gesture has no earlier centre to compare with, so it only
            // records one; panning from a stale centre would make the view jump.
            if (gesture_) cam_.pan(centre.x - gestureAt_.x, centre.y - gestureAt_.y);
            gesture_ = true;
            gestureAt_ = centre;
            // The change in finger spread is a small fraction of the screen, so 0.05 counts as one
            // wheel step.
            cam_.zoom(ev.mgesture.dDist * 20);
            // Turns radians into degrees and divides by orbit's 0.3, so the view turns exactly as
            // far as the fingers: 0.1 radians is about 5.7 degrees.
            cam_.orbit(ev.mgesture.dTheta * 180.f / kPi / 0.3f, 0);
            // The first finger's press is not a click on the view when a second one follows.
            drag_ = -1;
            brushing_ = false;
            break;
        }
        case SDL_FINGERUP:
            // Lifting either finger ends the gesture, and the next one starts from a fresh centre.
            gesture_ = false;
            break;
        case SDL_KEYDOWN: {
            // While a text field has the keyboard, Backspace must edit the text and not remove a
            // marker.
            if (io.WantCaptureKeyboard) break;
            const bool ctrl = (ev.key.keysym.mod & (KMOD_CTRL | KMOD_GUI)) != 0;
            const auto sc = ev.key.keysym.scancode;
            if (ctrl && sc == SDL_SCANCODE_Z) issue((ev.key.keysym.mod & KMOD_SHIFT) ? "redo" : "undo");
            if (ctrl && sc == SDL_SCANCODE_Y) issue("redo");
            if (ctrl && sc == SDL_SCANCODE_S) issue(out_.empty() ? "save" : "save \"" + out_ + "\"");
            if (ctrl && sc == SDL_SCANCODE_Q) quit_ = true;
            if (sc == SDL_SCANCODE_F5) startDrive();
            if ((sc == SDL_SCANCODE_DELETE || sc == SDL_SCANCODE_BACKSPACE) && picked_ >= 0 && !s_.selection().empty()) {
                issue("remove-marker \"" + s_.selection() + "\" " + std::to_string(picked_));
                // The markers behind the removed one move up, so the old index would point at a
                // different marker and a second Delete would take that too.
                picked_ = -1;
            }
            if (sc == SDL_SCANCODE_RETURN && tool_ == Tool::Area && areaPoints_.size() >= 3) {
                std::string c = std::string("area add \"") + areaName_ + "\" " + areaType_;
                // Corners follow the name and type as pairs of x and z, for example 0 0 10 0 10 5
                // for a triangle. Their heights are not sent.
                for (const Vec3& p : areaPoints_) c += " " + num(p.x) + " " + num(p.z);
                // Kept when the command is refused, so the name or type can be corrected and Enter
                // pressed again.
                if (issue(c)) areaPoints_.clear();
            }
            break;
        }
        case SDL_QUIT:
            quit_ = true;
            break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                SDL_GL_GetDrawableSize(window_, &width_, &height_);
                ui_ = UiScale::forScreen(float(width_), float(height_));
            }
            break;
        default:
            break;
    }
}

// Builds a second engine from the text of the scene as edited, saved or not. The session's engine
// stays untouched, which is why leaving the drive needs no restoring. The fixed seed gives each
// drive the same start.
void Editor::startDrive() {
    EngineConfig cfg;
    cfg.assets = s_.assets();
    cfg.seed = 1;
    cfg.screenWidth = width_;
    cfg.screenHeight = height_;
    auto e = std::make_unique<Engine>(cfg);
    e->services().log().echo = false;
    try {
        e->loadSceneNow(e->content().parseScene(s_.text(), s_.sourceFile().string(), s_.sceneName()));
    } catch (const std::exception& ex) {
        message_ = std::string("test drive: ") + ex.what();
        return;
    }
    touch_.setScreenSize(width_, height_);
    // Handed over only after the load has succeeded: a scene that fails to load leaves drive_
    // empty and the editor running, with the reason in the message.
    drive_ = std::move(e);
    message_ = "test drive: Escape comes back";
}

// Touch input goes in before the engine's frame so that this frame already acts on it. The scene
// is drawn after it, and the flat layers on top of that.
void Editor::driveFrame(float dt) {
    touch_.setZonesEnabled(drive_->scene().findWithTag("Player") != nullptr);
    touch_.apply(drive_->input(), dt);
    drive_->frame(dt);
    renderer_.draw(*drive_, width_, height_);
    const auto& list = drive_->gui().drawList();
    // The painter is told its font sizes before the frame begins, so everything that will be
    // written is searched first. The set drops repeats; the first entry is for the banner below.
    std::set<int> wanted{int(ui_.px(18))};
    for (const GuiCommand& c : list)
        if (c.kind != GuiCommand::Texture && c.kind != GuiCommand::VerticalSlider) wanted.insert(c.style.fontSize);
    for (auto& item : uiDrawList(drive_->scene(), Vec2{float(width_), float(height_)}))
        if (item.text) wanted.insert(item.text->fontSize);
    if (touch_.visible()) wanted.insert(touch_.captionSize());
    const std::vector<int> sizes(wanted.begin(), wanted.end());
    painter_.beginFrame(width_, height_, dt, sizes);
    // Later drawing covers earlier: touch controls lowest, then the scene's interface, the game's
    // immediate commands and the banner on top.
    touch_.draw(painter_);
    painter_.drawUi(drive_->scene(), Vec2{float(width_), float(height_)});
    painter_.drawCommands(list);
    painter_.text(Rect{ui_.px(12), ui_.px(8), ui_.px(600), ui_.px(24)}, "TEST DRIVE - Escape: back to the editor",
                  ui_.px(18), TextAnchor::UpperLeft, Color{1, 1, 0.6f, 1}, false);
    painter_.endFrame();
}

void Editor::hierarchy() {
    const float k = ui_.factor;
    ImGui::SetNextWindowPos(ImVec2(8 * k, 8 * k), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(280 * k, float(height_) * 0.5f), ImGuiCond_Always);
    ImGui::Begin("Scene", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
    panelRect();
    for (const std::string& p : scene_doc::paths(s_.document())) {
        // The depth is the number of slashes: a top-level object has 0, a path like A/B/C has 2.
        const int depth = int(std::count(p.begin(), p.end(), '/'));
        // The copies a planting made are many: their holder stands for them.
        if (p.find("/Objects/") != std::string::npos || (depth >= 2 && p.find("/Markers/") != std::string::npos)) continue;
        // ImGui takes an indent of 0 as its default width, so the extra 1 keeps top-level rows at
        // the edge. Unindent below must use the same amount.
        ImGui::Indent(float(depth) * 12 * k + 1);
        // Shows the last part of the path and hides the whole path behind ##, which keeps objects
        // of the same name under different parents apart for ImGui. Without a slash, rfind + 1
        // wraps to 0 and the whole name is shown.
        const std::string label = p.substr(p.rfind('/') + 1) + "##" + p;
        if (ImGui::Selectable(label.c_str(), p == s_.selection())) issue("select \"" + p + "\"");
        remember("Scene/" + p);
        ImGui::Unindent(float(depth) * 12 * k + 1);
    }
    ImGui::End();
}

void Editor::inspector() {
    const float k = ui_.factor;
    ImGui::SetNextWindowPos(ImVec2(float(width_) - 330 * k, 8 * k), ImGuiCond_Always);
    // As tall as its fields, so it covers no more of the view than it must.
    ImGui::SetNextWindowSizeConstraints(ImVec2(322 * k, 60 * k), ImVec2(322 * k, float(height_) * 0.8f));
    ImGui::Begin("Inspector", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize);
    panelRect();
    GameObject* o = s_.object(s_.selection());
    if (!o) {
        ImGui::TextWrapped("Select an object in the view or in the scene list.");
        // ImGui wants an End for every Begin, on this early way out too.
        ImGui::End();
        return;
    }
    ImGui::TextWrapped("%s", s_.selection().c_str());
    const Vec3 p = o->transform().position();
    ImGui::Text("at %.1f, %.1f, %.1f", double(p.x), double(p.y), double(p.z));
    ImGui::PushItemWidth(ImGui::GetWindowWidth() * 0.45f);
    for (const auto& comp : o->components()) {
        const ComponentType& type = comp->type();
        if (!ImGui::CollapsingHeader(type.name.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) continue;
        for (const FieldDesc& f : type.fields) {
            if (!f.get) continue;
            const json v = f.get(comp.get());
            const std::string key = type.name + "." + f.name;
            const std::string label = f.name + "##" + key;
            // Opens a quote that the users of target close after the value, giving set
            // "Path:Type.field=true" as a whole.
            const std::string target = "set \"" + s_.selection() + ":" + type.name + "." + f.name + "=";
            if (f.kind == "bool" && v.is_boolean()) {
                bool b = v.get<bool>();
                if (ImGui::Checkbox(label.c_str(), &b)) issue(target + (b ? "true" : "false") + "\"");
                continue;
            }
            if (f.kind == "enum" && !f.enumValues.empty() && v.is_number_integer()) {
                const int now = v.get<int>();
                // The bare number stands in when no name in the list has the value.
                std::string shown = std::to_string(now);
                for (const auto& [name, value] : f.enumValues)
                    if (value == now) shown = name;
                if (ImGui::BeginCombo(label.c_str(), shown.c_str())) {
                    // Choosing the current entry again issues no command.
                    for (const auto& [name, value] : f.enumValues)
                        if (ImGui::Selectable(name.c_str(), value == now) && value != now) issue(target + name + "\"");
                    ImGui::EndCombo();
                }
                continue;
            }
            if (v.is_null()) {  // references, lists and records: shown, edited as text in the file
                ImGui::TextDisabled("%s (%s)", f.name.c_str(), f.kind.c_str());
                continue;
            }
            auto it = fieldEdits_.find(key);
            // Filled from the component the first time a field is shown. From then on the typed
            // text is used until afterLoad clears it.
            if (it == fieldEdits_.end()) it = fieldEdits_.emplace(key, v.dump()).first;
            char buf[256];
            std::snprintf(buf, sizeof buf, "%s", it->second.c_str());
            // True only on Enter, so a half-typed value never becomes a command.
            if (ImGui::InputText(label.c_str(), buf, sizeof buf, ImGuiInputTextFlags_EnterReturnsTrue)) {
                it->second = buf;
                issue(target + std::string(buf) + "\"");
            } else {
                // Keeps this frame's typing; otherwise the next frame would put the old text back.
                it->second = buf;
            }
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s: %s", f.name.c_str(), f.kind.c_str());
        }
    }
    ImGui::PopItemWidth();
    ImGui::End();
}

// ImGui's TextDisabled does not wrap, so wrapped text is given the disabled colour instead. The
// push and pop have to stay paired.
void hint(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

void Editor::tools() {
    const float k = ui_.factor;
    // Fills the left column under the scene list, with a gap of 8 scaled pixels above and below.
    // At factor 1 and height 720 the list ends at 368 and this runs from 376 to 712.
    ImGui::SetNextWindowPos(ImVec2(8 * k, float(height_) * 0.5f + 16 * k), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(280 * k, float(height_) * 0.5f - 24 * k), ImGuiCond_Always);
    ImGui::Begin("Tools", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
    panelRect();
    int n = 0;
    for (Tool t : {Tool::Select, Tool::AddMarker, Tool::Area, Tool::Raise, Tool::Lower, Tool::Smooth, Tool::Flatten,
                   Tool::Start, Tool::Finish}) {
        // Two columns: each tool with an odd count joins the line of the one before, at half the
        // width.
        if (n++ % 2) ImGui::SameLine(ImGui::GetWindowWidth() * 0.5f);
        if (ImGui::RadioButton(toolName(t), tool_ == t)) tool_ = t;
    }
    hint(toolHint(tool_));
    if (tool_ >= Tool::Raise && tool_ <= Tool::Flatten) {
        ImGui::SliderFloat("radius", &radius_, 2, 150);
        // Raising and lowering take amounts up to 10, smoothing and flattening only up to 1.
        ImGui::SliderFloat("amount", &amount_, 0.05f, tool_ == Tool::Raise || tool_ == Tool::Lower ? 10.f : 1.f);
    }
    if (tool_ == Tool::Area) {
        ImGui::InputText("name", areaName_, sizeof areaName_);
        ImGui::InputText("type", areaType_, sizeof areaType_);
        ImGui::Text("%d corners (click the ground; Enter adds it)", int(areaPoints_.size()));
    }
    const std::string& sel = s_.selection();
    // With a start position of 0, rfind tests for a prefix and does not search further along the
    // path.
    if (!sel.empty() && sel.rfind("GroundAreas/", 0) == 0) {
        // A ground area: its corners are handles like a line's markers; its type here.
        hint("a ground area: its corners drag like markers");
    }
    GameObject* selected = s_.object(sel);
    const bool line = selected && selected->getComponent<StrewerLine>();
    // Both kinds of planter can be planted; closing and opening make sense for a line alone.
    if (line || (selected && selected->getComponent<StrewerArea>())) {
        if (ImGui::Button("Plant")) issue("plant \"" + sel + "\"");
        if (line) {
            ImGui::SameLine();
            if (ImGui::Button("Close line")) issue("close-line \"" + sel + "\"");
            ImGui::SameLine();
            if (ImGui::Button("Open line")) issue("open-line \"" + sel + "\"");
        }
    }
    if (ImGui::Button("Build map")) issue("build-map");
    ImGui::SameLine();
    // May set drive_ in the middle of a frame. The frame still finishes as an editor frame, and
    // the drive begins with the next one.
    if (ImGui::Button("Test drive")) startDrive();
    remember("Tools/Test drive");
    if (ImGui::Button("Undo")) issue("undo");
    remember("Tools/Undo");
    ImGui::SameLine();
    if (ImGui::Button("Redo")) issue("redo");
    ImGui::SameLine();
    if (ImGui::Button("Save")) issue(out_.empty() ? "save" : "save \"" + out_ + "\"");
    ImGui::TextWrapped("%s", message_.c_str());
    ImGui::End();
}

void Editor::overlay(ImDrawList* dl) {
    const auto pts = markerPoints();
    for (size_t i = 0; i < pts.size(); ++i) {
        bool vis = false;
        // The dragged marker is drawn at its temporary place, as the scene still holds the old
        // one.
        const Vec3 at = int(i) == drag_ ? dragAt_ : pts[i];
        const Vec2 p = toScreen(at, &vis);
        if (!vis) continue;
        const float r = ui_.px(9);
        dl->AddCircleFilled(ImVec2(p.x, p.y), r, int(i) == drag_ ? IM_COL32(255, 200, 40, 255) : IM_COL32(40, 120, 255, 230));
        dl->AddCircle(ImVec2(p.x, p.y), r, IM_COL32(255, 255, 255, 255), 0, 2);
        // Numbered from 0, the same index the marker commands use.
        const std::string n = std::to_string(i);
        dl->AddText(ImVec2(p.x + r + 2, p.y - r), IM_COL32(255, 255, 255, 255), n.c_str());
    }
    for (size_t i = 0; i < areaPoints_.size(); ++i) {
        bool va = false, vb = false;
        const Vec2 a = toScreen(areaPoints_[i], &va);
        // The remainder leads the last corner back to the first, so the outline is shown closed,
        // as the area will be.
        const Vec2 b = toScreen(areaPoints_[(i + 1) % areaPoints_.size()], &vb);
        if (va) dl->AddCircleFilled(ImVec2(a.x, a.y), ui_.px(6), IM_COL32(255, 140, 0, 255));
        // A line needs both ends in front of the camera, or it would shoot across the picture.
        if (va && vb && areaPoints_.size() > 1) dl->AddLine(ImVec2(a.x, a.y), ImVec2(b.x, b.y), IM_COL32(255, 140, 0, 255), 2);
    }
    if (tool_ >= Tool::Raise && tool_ <= Tool::Flatten) {
        Vec3 g;
        if (groundUnder(mouse_, g)) {
            ImVec2 ring[48];
            int n = 0;
            for (int i = 0; i < 48; ++i) {
                const float a = float(i) / 48 * 2 * kPi;
                Vec3 w{g.x + std::cos(a) * radius_, 0, g.z + std::sin(a) * radius_};
                // Every point of the ring takes the ground height below it, so the circle drapes
                // over slopes and shows what the brush will reach.
                w.y = TerrainTools::GetGroundHeight(s_.engine().scene(), w) + 0.2f;
                bool v = false;
                const Vec2 p = toScreen(w, &v);
                // Points behind the camera are left out, so n may be below 48; fewer than three
                // give no outline.
                if (v) ring[n++] = ImVec2(p.x, p.y);
            }
            if (n > 2) dl->AddPolyline(ring, n, IM_COL32(255, 255, 255, 200), ImDrawFlags_Closed, 2);
        }
    }
}

void Editor::panels() {
    hierarchy();
    inspector();
    tools();
}

int Editor::run() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "rovantis edit: no display (%s); --script FILE edits headless\n", SDL_GetError());
        return 1;
    }
    // Shuts SDL down on every way out from here on, the early returns included.
    struct SdlQuit {
        ~SdlQuit() { SDL_Quit(); }
    } sdlQuit;
    // SDL reads these when it creates the window and context, so they must be set before.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    window_ = SDL_CreateWindow(("rovantis edit " + s_.sceneName()).c_str(), SDL_WINDOWPOS_CENTERED,
                               SDL_WINDOWPOS_CENTERED, o_.width, o_.height,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (!window_) {
        std::fprintf(stderr, "rovantis edit: cannot open a window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window_);
    if (!context) {
        std::fprintf(stderr, "rovantis edit: no OpenGL 3.3 core context: %s\n", SDL_GetError());
        SDL_DestroyWindow(window_);
        return 1;
    }
    // A run of a fixed number of frames does not wait for the display and advances 1/60 second per
    // frame, so its timing does not depend on the machine.
    const bool counted = o_.frames > 0;
    SDL_GL_SetSwapInterval(counted ? 0 : 1);
    int code = 0;
    {
        std::string err, warn;
        if (!renderer_.init(&err) || !painter_.init(findFontFile(), &err, &warn)) {
            std::fprintf(stderr, "rovantis edit: %s\n", err.c_str());
            // The loop tests the code and is skipped, but the teardown after it still runs.
            code = 1;
        }
        ImGui_ImplSDL2_InitForOpenGL(window_, context);
        SDL_GL_GetDrawableSize(window_, &width_, &height_);
        ui_ = UiScale::forScreen(float(width_), float(height_));
        // Frame the terrain (or the origin) from above at an angle.
        if (auto ts = Terrain::activeTerrains(s_.engine().scene()); !ts.empty()) {
            const Terrain* t = ts.front();
            // A terrain's position is its corner, so half its size leads to the middle. One of
            // 1000 by 600 is viewed from a distance of 650.
            cam_.target = t->object().transform().position() + Vec3{t->size.x * 0.5f, 0, t->size.z * 0.5f};
            cam_.distance = std::max(t->size.x, t->size.z) * 0.65f;
        }
        afterLoad();
        seenDoc_ = &s_.document();
        // Remembered so the loop can tell by the address when the session has put a new engine in
        // place.
        const Engine* seenEngine = &s_.engine();
        auto previous = std::chrono::steady_clock::now();
        for (int64_t frame = 0; code == 0 && !quit_; ++frame) {
            std::vector<EditWindowOptions::Event> due;
            for (const auto& e : o_.events)
                if (e.frame == frame) due.push_back(e);
            if (o_.probe) {
                std::vector<EditWindowOptions::Event> sent;
                o_.probe(frame, *this, sent);
                for (auto& e : sent) {
                    // The probe need not fill in the frame; without this the check below would
                    // drop its events.
                    e.frame = frame;
                    due.push_back(e);
                }
            }
            for (const auto& e : due) {
                if (e.frame != frame) continue;
                // Scripted events go through SDL's queue, so they take the same path through
                // handle as a hand's.
                SDL_Event ev{};
                const auto down = [&](Uint32 type, Uint8 button) {
                    ev.type = type;
                    ev.button.windowID = SDL_GetWindowID(window_);
                    ev.button.button = button;
                    ev.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
                    ev.button.clicks = 1;
                    ev.button.x = int(e.at.x);
                    ev.button.y = int(e.at.y);
                };
                switch (e.kind) {
                    case EditWindowOptions::Event::Press: down(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT); break;
                    case EditWindowOptions::Event::Release: down(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT); break;
                    case EditWindowOptions::Event::RightPress: down(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT); break;
                    case EditWindowOptions::Event::RightRelease: down(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT); break;
                    case EditWindowOptions::Event::Move:
                        ev.type = SDL_MOUSEMOTION;
                        ev.motion.windowID = SDL_GetWindowID(window_);
                        ev.motion.x = int(e.at.x);
                        ev.motion.y = int(e.at.y);
                        break;
                    case EditWindowOptions::Event::Wheel:
                        ev.type = SDL_MOUSEWHEEL;
                        ev.wheel.windowID = SDL_GetWindowID(window_);
                        ev.wheel.y = int(e.amount);
                        // The view zooms by this value, which keeps fractions; the whole-number
                        // field above loses them.
                        ev.wheel.preciseY = e.amount;
                        break;
                    case EditWindowOptions::Event::KeyTap: {
                        ev.type = SDL_KEYDOWN;
                        ev.key.windowID = SDL_GetWindowID(window_);
                        ev.key.state = SDL_PRESSED;
                        ev.key.keysym.scancode = SDL_Scancode(scancodeFromKey(e.key));
                        // A tap is two events: the press is queued here and the release by the
                        // push after the switch. SDL copies the event, so it can be changed and
                        // reused.
                        SDL_PushEvent(&ev);
                        ev.type = SDL_KEYUP;
                        ev.key.state = SDL_RELEASED;
                        break;
                    }
                }
                SDL_PushEvent(&ev);
            }
            SDL_Event ev;
            while (SDL_PollEvent(&ev)) handle(ev);
            const auto now = std::chrono::steady_clock::now();
            // Limited to a tenth of a second so that a stall, such as a slow load, does not become
            // one huge step for the game.
            const float dt = counted ? 1.f / 60 : std::clamp(std::chrono::duration<float>(now - previous).count(), 0.f, 0.1f);
            previous = now;
            if (drive_) {
                driveFrame(dt);
            } else {
                if (&s_.engine() != seenEngine) {  // a command loaded the scene again
                    seenEngine = &s_.engine();
                    afterLoad();
                }
                // While the button is held, a dab every sixth frame: about ten a second at 60
                // frames.
                if (brushing_ && ++brushFrames_ % 6 == 0) applyBrush(mouse_);
                Engine& e = s_.engine();
                e.setScreenSize(width_, height_);
                viewCamera();
                e.debugLines().expire(1e300);
                e.selectForEditor(s_.object(s_.selection()));
                e.runEditorSelection();
                renderer_.draw(e, width_, height_);
                // Rounded to whole pixels and never below 13, so the text stays readable in a
                // small window.
                const int fontPx = std::max(13, int(std::lround(ui_.px(16))));
                ImGui_ImplSDL2_NewFrame();
                // The pointer as the events told it: a window without focus (offscreen, a test)
                // has no mouse state of SDL's own.
                ImGuiIO& io = ImGui::GetIO();
                io.MousePos = ImVec2(mouse_.x, mouse_.y);
                for (int b = 0; b < 3; ++b) {
                    // A click whose press and release arrive in the same poll has already cleared
                    // held_. pressed_ still shows the button down for one frame, so ImGui notices
                    // it.
                    io.MouseDown[b] = held_[b] || pressed_[b];
                    pressed_[b] = false;
                }
                // Emptied only now, after the events have used the last frame's rectangles; the
                // panels fill it again.
                panelRects_.clear();
                painter_.beginFrame(width_, height_, dt, {fontPx});
                ImGui::PushFont(painter_.font(float(fontPx)));
                overlay(painter_.drawList());
                panels();
                ImGui::PopFont();
                painter_.endFrame();
            }
            const bool last = counted && frame + 1 >= o_.frames;
            // Taken before the swap, since the back buffer's contents are undefined after it.
            if (last && !o_.screenshot.empty()) {
                std::string why;
                if (!saveScreenshot(o_.screenshot, width_, height_, &why)) {
                    std::fprintf(stderr, "rovantis edit: screenshot: %s\n", why.c_str());
                    code = 1;
                }
            }
            SDL_GL_SwapWindow(window_);
            if (counted) glFinish();
            if (last) break;
            // An editor mostly waits for the hand: at most about 60 frames a second, even where
            // the swap does not wait for a display (offscreen, some drivers).
            if (!counted) {
                // Counts from the start of the frame, including any wait in the swap: after 5 ms
                // of work it sleeps 11, after 16 or more not at all.
                const auto spent = std::chrono::steady_clock::now() - now;
                if (spent < std::chrono::milliseconds(16))
                    SDL_Delay(Uint32(16 - std::chrono::duration_cast<std::chrono::milliseconds>(spent).count()));
            }
        }
        ImGui_ImplSDL2_Shutdown();
        // Quitting may interrupt a test drive; its engine is let go while the GL context still
        // exists.
        drive_.reset();
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window_);
    return code;
}

}  // namespace

// Returns when the window closes or the counted frames are done: 0 normally, 1 if the window, the
// drawing setup or the screenshot failed.
int runEditWindow(EditSession& session, const std::string& out, const EditWindowOptions& options) {
    Editor editor(session, out, options);
    return editor.run();
}

}  // namespace rv
#endif
