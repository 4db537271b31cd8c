#include "app/ghost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "app/replay_play.h"
#include "modes/track_run.h"
#include "platform/engine.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "platform/ui_scale.h"

namespace rv {

namespace {

// The newest live object the report follows as the player's car.
GameObject* followedPlayer(Engine& e) {
    auto& tracks = e.report().tracks();
    for (auto it = tracks.rbegin(); it != tracks.rend(); ++it)
        if (it->kind == "player" && it->object) return it->object.get();
    return nullptr;
}

constexpr float kGhostAlpha = 0.35f;

// Centre to centre: at 1.5 m the cars overlap most of their length; our cars are about 4.2 m long,
// so at 5 m they are clear of each other with a little road between.
constexpr float kFadeGone = 1.5f, kFadeFull = 5.0f;

}  // namespace

std::string ghostGapText(double gap) {
    char digits[32] = "";
    std::snprintf(digits, sizeof digits, "%.2f", std::fabs(gap));
    if (!std::isfinite(gap)) return "";
    if (std::string(digits) == "0.00") return "0.00 s";
    return std::string(gap > 0 ? "+" : "-") + digits + " s";
}

std::string ghostElsewhereNote(const std::string& file, const GhostTrack& ghost, const std::string& scene,
                               uint64_t seed, bool anySeed) {
    if (ghost.scene == scene && (anySeed || ghost.seed == seed)) return "";
    return "--ghost " + file + " is a drive of " + ghost.scene + " on seed " + std::to_string(ghost.seed) +
           ", raced only there; playing " + scene + " on seed " + std::to_string(seed);
}

Color ghostGapColor(const std::string& text) {
    if (!text.empty() && text[0] == '+') return Color{1, 0.55f, 0.45f, 1};
    if (!text.empty() && text[0] == '-') return Color{0.55f, 1, 0.6f, 1};
    return Color{0.92f, 0.92f, 0.92f, 1};
}

float ghostAlphaAt(float metres) {
    if (!(metres > kFadeGone)) return 0;  // NaN too
    if (metres >= kFadeFull) return kGhostAlpha;
    const float x = (metres - kFadeGone) / (kFadeFull - kFadeGone);
    return kGhostAlpha * x * x * (3 - 2 * x);
}

std::optional<GhostTrack> GhostTrack::fromReplay(const Replay& r, const std::filesystem::path& assets,
                                                 std::string* why) {
    GhostTrack t;
    t.scene = r.scene;
    t.seed = r.seed;
    t.dt = r.dt;
    size_t firstLoads = 0;
    bool first = true;
    double rescuesSeen = 0, driven = 0;
    std::optional<Vec3> last;
    ReplayMeasure m;
    try {
        m = playReplay(r, assets, [&](Engine& e, int64_t) {
            if (first) {
                firstLoads = e.sceneLoads().size();
                first = false;
            }
            // The ghost lives in the run's own scene: what follows a scene change is not its drive.
            if (e.sceneLoads().size() != firstLoads) return false;
            GameObject* p = followedPlayer(e);
            const double rescues = e.report().counter("player.rescues");
            const bool jumped = rescues != rescuesSeen;
            rescuesSeen = rescues;
            if (!p) {
                t.poses.push_back(t.poses.empty() ? Pose{} : t.poses.back());
                t.distance.push_back(float(driven));
                return true;
            }
            Vec3 pos = p->transform().position();
            if (last && !jumped) driven += double(Vec3::distance(pos, *last));
            last = pos;
            t.poses.push_back({pos, p->transform().rotation()});
            t.distance.push_back(float(driven));
            return true;
        });
    } catch (const std::exception& e) {
        if (why) *why = std::string("the ghost's scene does not load: ") + e.what();
        return std::nullopt;
    }
    if (!last) {
        if (why) *why = "the replay of " + r.scene + " has no car to follow";
        return std::nullopt;
    }
    t.outcome = m.outcome;
    t.outcomeTime = m.outcomeTime;
    return t;
}

std::optional<GhostTrack> GhostTrack::fromFile(const std::filesystem::path& file,
                                               const std::filesystem::path& assets, std::string* why) {
    std::error_code ec;
    std::string text;
    if (std::filesystem::is_regular_file(file, ec)) {
        std::ifstream in(file, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        if (why) *why = file.string() + ": cannot read (not a file)";
        return std::nullopt;
    }
    std::string err;
    auto r = parseReplay(text, &err);
    if (!r) {
        if (why) *why = file.string() + ": " + err;
        return std::nullopt;
    }
    auto t = fromReplay(*r, assets, &err);
    if (!t && why) *why = file.string() + ": " + err;
    return t;
}

std::optional<double> GhostTrack::timeAt(double metres) const {
    auto it = std::lower_bound(distance.begin(), distance.end(), float(metres));
    if (it == distance.end()) return std::nullopt;
    return double(it - distance.begin() + 1) * double(dt);
}

void ghostGap::onGui() {
    if (text.empty()) return;
    const UiScale s = engine().uiScale();
    const float w = float(gui().screenWidth());
    // Top middle: the track's plates hold the top corners, its messages the bottom; its lap panel,
    // where it has one, sits at the top middle too, and the gap goes right under it.
    float top = s.px(12);
    if (const trackLap* lap = scene().findComponent<trackLap>(); lap && lap->panel) {
        const Rect p = lap->panel->screenRect();
        top = p.y + p.height + s.px(8);
    }
    Rect plate{w * 0.5f - s.px(90), top, s.px(180), s.px(44)};
    gui().box(plate, "");
    GuiStyle style;
    style.fontSize = int(std::lround(s.px(28)));
    style.alignment = TextAnchor::MiddleCenter;
    style.textColor = ghostGapColor(text);
    gui().label(plate, text, style);
}

RV_COMPONENT(ghostGap, t) {}

GameObject* GhostRunner::car() const { return root_ ? root_.get() : nullptr; }

void GhostRunner::build(Engine& e, GameObject& player) {
    GameObject& root = e.scene().createObject("ghost");
    root.transform().setPositionAndRotation(player.transform().position(), player.transform().rotation());
    const Transform& body = player.transform();
    const Quat toBody = body.rotation().inverse();
    // Every visible mesh of the car, placed as it sits on the body, see-through, with no collider.
    std::vector<const Transform*> todo{&body};
    while (!todo.empty()) {
        const Transform* t = todo.back();
        todo.pop_back();
        for (int i = 0; i < t->childCount(); ++i) todo.push_back(t->child(i));
        auto* filter = t->object().getComponent<MeshFilter>();
        auto* look = t->object().getComponent<MeshRenderer>();
        if (!filter || !look || !filter->mesh || !look->visible) continue;
        GameObject& part = e.scene().createObject(t->object().name(), &root.transform());
        part.transform().setLocalPosition(body.inverseTransformPoint(t->position()));
        part.transform().setLocalRotation(toBody * t->rotation());
        part.transform().setLocalScale(t->lossyScale());
        auto& f = part.addComponent<MeshFilter>();
        f.setMesh(filter->mesh);
        auto& m = part.addComponent<MeshRenderer>();
        m.materialName = look->materialName;
        m.color = Color{look->color.r * 0.7f + 0.3f, look->color.g * 0.7f + 0.3f, look->color.b * 0.7f + 0.3f, kGhostAlpha};
        looks_.push_back(&m);
    }
    root_ = &root;
    label_ = &root.addComponent<ghostGap>();
}

void GhostRunner::update(Engine& e) {
    const auto& loads = e.sceneLoads();
    if (loads.size() != loads_) {
        // A new scene: whatever the ghost had went with the old one.
        loads_ = loads.size();
        root_ = nullptr;
        label_ = nullptr;
        looks_.clear();
        start_ = loads.empty() ? 0 : loads.back().gameTime;
        driven_ = 0;
        reachedAt_ = 0;
        last_.reset();
        gap_.reset();
        // A track's road is its own whatever the seed, so its ghost races on every seed.
        anySeedHere_ = everySeed_ || e.scene().findComponent<trackLap>() != nullptr;
    }
    if (e.scene().name() != track_.scene || (!anySeedHere_ && e.sceneSeed() != track_.seed) || track_.poses.empty())
        return;
    GameObject* player = followedPlayer(e);
    if (!player) return;
    if (!root_) build(e, *player);
    const double elapsed = e.time().time - start_;
    const auto frame = int64_t(std::llround(elapsed / double(track_.dt))) - 1;
    const auto& pose = track_.poses[size_t(std::clamp<int64_t>(frame, 0, int64_t(track_.poses.size()) - 1))];
    root_->transform().setPositionAndRotation(pose.position, pose.rotation);

    // A car put back on the road by a rescue has not driven the jump.
    const Vec3 pos = player->transform().position();
    const float alpha = ghostAlphaAt(Vec3::distance(pose.position, pos));
    for (auto& m : looks_)
        if (m) m->color.a = alpha, m->visible = alpha > 0;
    const double rescues = e.report().counter("player.rescues");
    if (last_ && rescues == rescuesSeen_) {
        const double step = double(Vec3::distance(pos, *last_));
        // Both cars are timed at the frame they first reached a distance (a frame with no physics
        // step moves neither), so the same drive is no gap at all.
        if (float(driven_ + step) != float(driven_)) reachedAt_ = elapsed;
        driven_ += step;
    }
    rescuesSeen_ = rescues;
    last_ = pos;
    gap_.reset();
    if (driven_ > 1)
        if (auto at = track_.timeAt(driven_)) gap_ = reachedAt_ - *at;
    if (label_) {
        label_->text = gap_ ? ghostGapText(*gap_) : "";
    }
}

}  // namespace rv
