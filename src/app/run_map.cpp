/*
 * Gathers a run frame by frame and paints it as one picture of the map, a height profile and a
 * speed scale. RunMap::sample copies what it needs from the engine's report into member lists, so
 * write can work from those lists alone. Cursors such as eventsSeen_ and seenTrack_ keep report
 * entries from being taken twice, while lastPos_, jumped_ and driven_ carry the car's movement
 * from one frame to the next. The samples must therefore come in frame order, before write. write
 * fits a view around road and path, paints from the ground up, and uses the same ticks and rescues
 * again in the profile.
 */
#include "app/run_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/canvas.h"
#include "app/map_page.h"
#include "platform/engine.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace rv {

namespace {

// An event's object is the car's when it is the car itself, one of its parts or its root.
bool onObject(const std::string& eventObject, const std::string& carPath) {
    if (eventObject.empty() || carPath.empty()) return false;
    // The slash test keeps siblings apart: "Cars/Player2" begins with "Cars/Player" but is not
    // inside it. The size test comes first so that inner[outer.size()] is a valid index.
    auto within = [](const std::string& inner, const std::string& outer) {
        return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
               inner[outer.size()] == '/';
    };
    return eventObject == carPath || within(eventObject, carPath) || within(carPath, eventObject);
}

std::string fixed(double v, int decimals) {
    char buf[48];
    // snprintf cuts the text at the buffer's size, so a huge value is shortened instead of running
    // past the end.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Minutes and seconds, "1:05": a bare "65S" reads as a number in the map's small font.
std::string clock(double seconds) {
    // Rounded before the split into minutes and seconds, so 59.6 gives 60 and "1:00", not "0:60".
    // The clamp turns negative times into "0:00" and keeps the number within the buffer.
    const long s = std::lround(std::clamp(seconds, 0.0, 1e9));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

const Color kRescue{1, 0.2f, 0.85f, 1};
const Color kText{1, 1, 1, 1}, kDim{0.78f, 0.8f, 0.82f, 1};
const Color kMapGround{0.16f, 0.22f, 0.14f, 1};
const Color kAsphalt{0.55f, 0.55f, 0.58f, 1}, kVerge{0.35f, 0.6f, 0.25f, 1};
// The traffic colour is translucent, so dots build up where cars were slow or many. The legend
// draws the same yellow opaque.
const Color kTraffic{1, 0.85f, 0.2f, 0.55f}, kStart{0.2f, 0.6f, 1, 1}, kEnd{1, 0.1f, 0.1f, 1};
const Color kProp{1, 0.45f, 0.9f, 1};

// What the map draws, in the order a reader meets it; track props and the dimmed dressing only
// when the run had them.
std::vector<LegendItem> legendItems(bool props, bool dressing) {
    std::vector<LegendItem> items;
    items.push_back({"START", [](Canvas& cv, Vec2 p) { cv.disc(p, 6, kStart); }});
    items.push_back({"END OF THE RUN", [](Canvas& cv, Vec2 p) {
                         cv.disc(p, 7, kEnd);
                         cv.disc(p, 3, Color{1, 1, 1, 1});
                     }});
    items.push_back({"FINISH", [](Canvas& cv, Vec2 p) {
                         cv.disc(p, 8, Color{1, 1, 1, 1});
                         cv.disc(p, 5, Color{0.1f, 0.1f, 0.1f, 1});
                     }});
    items.push_back({"TRAFFIC", [](Canvas& cv, Vec2 p) {
                         for (int k = -1; k <= 1; ++k)
                             cv.disc(p + Vec2{float(k) * 5, 0}, 2, Color{1, 0.85f, 0.2f, 1});
                     }});
    if (props) items.push_back(dotItem("TRACK PROP", kProp, 3));
    items.push_back({"RESCUE: WHERE / PUT BACK", [](Canvas& cv, Vec2 p) {
                         cv.line(p + Vec2{-5, -5}, p + Vec2{5, 5}, kRescue, 3);
                         cv.line(p + Vec2{-5, 5}, p + Vec2{5, -5}, kRescue, 3);
                     }});
    items.push_back({"TIME TICK (M:SS)", [](Canvas& cv, Vec2 p) {
                         cv.line(p + Vec2{0, -7}, p + Vec2{0, 7}, kText, 2);
                     }});
    items.push_back(swatchItem("ASPHALT", kAsphalt));
    items.push_back(swatchItem("VERGE", kVerge));
    // The swatch is one sample brown, dimmed by the same 0.6 that write applies to each dressing
    // triangle's own colour. Change both factors together.
    if (dressing)
        items.push_back(
            swatchItem("HILLS AND PROPS (DIMMED)", Color{0.45f * 0.6f, 0.4f * 0.6f, 0.3f * 0.6f, 1}));
    return items;
}

}  // namespace

// Takes the first path point at or after the first outcome's time, with 1e-9 of slack for
// rounding. Points are mostly three frames apart, so the answer can lie a little after the
// outcome. Without an outcome, or when the path stopped earlier, it is empty and write falls back
// to end_.
std::optional<Vec3> RunMap::outcomeAt() const {
    if (outcomes_.empty()) return std::nullopt;
    const double t = outcomes_.front().second;
    for (const PathPoint& p : path_)
        if (p.time + 1e-9 >= t) return p.at;
    return std::nullopt;
}

void RunMap::sample(Engine& e, int64_t frame) {
    RunReport& report = e.report();
    // Name and seed are kept from the first sample that has a scene name, so the title names the
    // scene the run began in even after it loads others.
    if (scene_.empty()) {
        scene_ = e.scene().name();
        seed_ = e.config().seed;
    }
    // Copies just the outcomes added since the last sample, which relies on the report appending
    // to its list and leaving earlier entries in place.
    for (size_t i = outcomes_.size(); i < report.outcomes().size(); ++i)
        outcomes_.push_back({report.outcomes()[i].text, report.outcomes()[i].time});
    // gameDistance_ stays at -1 until the game reports this counter, and write takes a negative
    // value as "use driven_ instead".
    if (report.has("player.distance")) gameDistance_ = report.counter("player.distance");
    const double now = e.time().time;

    GameObject* player = nullptr;
    uint64_t playerId = 0;
    // Searched from the back, so the newest player track whose object still exists is the one
    // followed.
    for (auto it = report.tracks().rbegin(); it != report.tracks().rend(); ++it)
        if (it->kind == "player" && it->object) {
            player = it->object.get();
            playerId = it->id;
            break;
        }
    if (player) {
        const Vec3 pos = player->transform().position();
        const bool newCar = playerId != playerTrack_;
        // Forgetting the old position keeps the distance between the old car and the new one from
        // counting as a jump or as metres driven.
        if (newCar) lastPos_.reset();
        const std::string path = player->path();
        // Rescues are read before the step is measured, so a put-back in the same frame already
        // finds its rescue in the list. The position of the previous frame is preferred as the
        // place of the rescue, because the car may have been moved by now.
        for (size_t i = eventsSeen_; i < report.events().size(); ++i) {
            const RunReport::Event& ev = report.events()[i];
            if (ev.detail == "rescue" && onObject(ev.object, path))
                rescues_.push_back({ev.time, lastPos_ ? *lastPos_ : pos, std::nullopt, driven_});
        }
        if (lastPos_) {
            const float step = Vec3::distance(pos, *lastPos_);
            // At 60 frames per second 2.5 m a frame is 150 m/s, or 540 km/h, so ordinary driving
            // stays below the limit.
            if (step > kJumpMetres) {
                // jumped_ is held until the next path point, which then starts a new stretch. The
                // new position goes to the latest rescue if that one has none yet and was reported
                // at most 5 seconds ago; other jumps still break the line but belong to no rescue.
                jumped_ = true;
                // The put-back belongs to a rescue reported just before it (after its fade).
                if (!rescues_.empty() && !rescues_.back().to && now - rescues_.back().time <= 5.0)
                    rescues_.back().to = pos;
            } else {
                driven_ += double(step);
            }
        }
        lastPos_ = pos;
        auto* rb = player->getComponent<RigidBody>();
        const float kmh = rb ? math::speedKmh(rb->speed()) : 0.0f;
        // Taken at each sample with a player, not just at path points, so the top speed in the
        // title can be higher than any speed coloured on the path.
        topKmh_ = std::max(topKmh_, kmh);
        // Every third frame is enough for a smooth line. A new car or a jump adds a point at once,
        // so the break lies where it happened.
        if (frame % 3 == 0 || newCar || jumped_) {
            path_.push_back({pos, kmh, now, driven_, !newCar && !jumped_ && !path_.empty()});
            jumped_ = false;
        }
        playerTrack_ = playerId;
        end_ = pos;
    }
    // Moved on even when there is no player, so events from such frames are not credited to a car
    // that appears later.
    eventsSeen_ = report.events().size();

    for (const RunReport::Track& t : report.tracks()) {
        GameObject* o = t.object.get();
        if (!o || t.kind == "player") continue;
        // Traffic is handled before the seenTrack_ test because its position is wanted again and
        // again, one dot per 30 frames. The other kinds below are taken once.
        if (t.kind == "traffic") {
            if (frame % 30 == 0) traffic_.push_back(o->transform().position());
            continue;
        }
        if (t.id <= seenTrack_) continue;
        // Road and finish are drawn once, as they were when first seen.
        if (t.kind == "finish") finishes_.push_back(o->transform().position());
        if (t.kind == "prop") props_.push_back(o->transform().position());
        if (t.kind != "road") continue;
        for (auto* mf : o->getComponentsInChildren<MeshFilter>(true)) {
            if (!mf->mesh) continue;
            auto* mr = mf->object().getComponent<MeshRenderer>();
            // Triangles with no renderer or with a material other than these two count as
            // dressing, kind 2. Dressing does not widen the frame and is painted beneath the rest.
            int kind = !mr                                      ? 2
                       : mr->materialName == "road_asphalt_mat" ? 0
                       : mr->materialName == "grass_mat"        ? 1
                                                                : 2;
            Color col = mr ? mr->color : Color::white();
            const Mesh& m = *mf->mesh;
            Transform& tr = mf->object().transform();
            auto at = [&](uint32_t k) {
                // An index beyond the vertex list gives a default point instead of reading outside
                // the array.
                return k < m.positions.size() ? tr.transformPoint(m.positions[k]) : Vec3{};
            };
            // Three indices make a triangle; an incomplete group at the end is dropped.
            for (size_t i = 0; i + 2 < m.indices.size(); i += 3)
                road_.push_back(
                    {at(m.indices[i]), at(m.indices[i + 1]), at(m.indices[i + 2]), kind, col});
        }
    }
    if (!report.tracks().empty()) seenTrack_ = std::max(seenTrack_, report.tracks().back().id);
}

bool RunMap::write(const std::string& file, std::string* err) const {
    // Inverted limits, so the first finite point sets all four. If they are still inverted after
    // both loops there was nothing to frame, and the view becomes the 20 m square that the 10 m
    // margin makes around the origin.
    float minX = 1e30f, minZ = 1e30f, maxX = -1e30f, maxZ = -1e30f;
    auto grow = [&](Vec3 p) {
        // One infinite or NaN coordinate would otherwise spoil the scale of the whole map.
        if (!std::isfinite(p.x) || !std::isfinite(p.z)) return;
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
    };
    for (auto& t : road_)
        if (t.kind != 2) grow(t.a), grow(t.b), grow(t.c);
    for (auto& p : path_) grow(p.at);
    if (minX > maxX) minX = maxX = minZ = maxZ = 0;
    const bool dressing =
        std::any_of(road_.begin(), road_.end(), [](const Tri& t) { return t.kind == 2; });
    // The height profile and the speed scale share the panel under the map.
    const int strip = 170, speedScale = 40;
    PageLayout layout;
    layout.below = strip + speedScale;
    MapPage page(MapView::fit(minX - 10, minZ - 10, maxX + 10, maxZ + 10, 1400, 24), layout,
                 legendItems(!props_.empty(), dressing));
    Canvas& cv = page.canvas();
    const MapView& view = page.view();
    const int width = page.width();
    const float mapBottom = page.mapBottom();
    page.fillMap(kMapGround);
    page.clipToMap();  // dressing is not framed: it may reach past the map

    // Dressing first (in its own colours, dimmed), then shoulders, then the asphalt on top.
    for (auto& t : road_)
        if (t.kind == 2)
            cv.triangle(view(t.a), view(t.b), view(t.c),
                        Color{t.color.r * 0.6f, t.color.g * 0.6f, t.color.b * 0.6f, 0.8f});
    for (auto& t : road_)
        if (t.kind == 1) cv.triangle(view(t.a), view(t.b), view(t.c), kVerge);
    for (auto& t : road_)
        if (t.kind == 0) cv.triangle(view(t.a), view(t.b), view(t.c), kAsphalt);
    // The profile and the speed scale lie below the map and would be cut away if the map's clip
    // stayed on.
    page.clipToPage();
    for (auto& p : traffic_) cv.disc(view(p), 2.0f, kTraffic);
    for (auto& p : props_) {
        cv.disc(view(p), 4.5f, Color{0.1f, 0.1f, 0.1f, 1});
        cv.disc(view(p), 3, Color{1, 0.45f, 0.9f, 1});
    }
    for (auto& g : finishes_) {
        cv.disc(view(g), 8, Color{1, 1, 1, 1});
        cv.disc(view(g), 5, Color{0.1f, 0.1f, 0.1f, 1});
    }
    // The path: a dark rim under the speed colours so it reads over asphalt and grass alike.
    for (size_t i = 1; i < path_.size(); ++i)
        if (path_[i].joined)
            cv.line(view(path_[i - 1].at), view(path_[i].at), Color{0, 0, 0, 0.55f}, 7.0f);
    // A second pass over the path, because a rim drawn together with its own segment would cover
    // the end of the colour before it.
    for (size_t i = 1; i < path_.size(); ++i)
        if (path_[i].joined)
            cv.line(view(path_[i - 1].at), view(path_[i].at), speedColor(path_[i].kmh, kTopKmh),
                    4.0f);

    // Time ticks: a round interval that gives at most a dozen along the drive.
    struct Tick {
        double time, driven;
        Vec3 at;
        Vec2 across;  // unit, on the picture
    };
    std::vector<Tick> ticks;
    if (path_.size() > 1) {
        const double span = path_.back().time - path_.front().time;
        double every = 600;
        // Takes the first interval that gives 12 steps or fewer: for a span of 100 s, 5 would give
        // 20, so 10 is chosen. Spans above two hours keep 600, and the cap of 200 ticks bounds the
        // loop below.
        for (double s : {1.0, 2.0, 5.0, 10.0, 15.0, 20.0, 30.0, 60.0, 120.0, 300.0, 600.0})
            if (span / s <= 12) {
                every = s;
                break;
            }
        for (size_t i = 1; i < path_.size(); ++i) {
            const PathPoint &a = path_[i - 1], &b = path_[i];
            // Nobody drove across a break, so it gets no ticks. Equal times would divide by zero
            // in f.
            if (!b.joined || b.time <= a.time) continue;
            // Starts at the first multiple of the interval inside the segment. With every = 10 and
            // a segment from 9.98 to 10.03, t is 10 and f is 0.4. The end is left out, so a tick
            // on a shared point is drawn by the later segment alone.
            for (double t = std::ceil(a.time / every) * every; t < b.time && ticks.size() < 200;
                 t += every) {
                if (t <= 0) continue;
                double f = (t - a.time) / (b.time - a.time);
                Vec3 at = a.at + (b.at - a.at) * float(f);
                Vec2 d = view(b.at) - view(a.at);
                float len = d.length();
                // The path's direction turned by a quarter. A car standing still has no direction,
                // so its tick points straight up.
                Vec2 across = len > 1e-4f ? Vec2{-d.y / len, d.x / len} : Vec2{0, -1};
                ticks.push_back({t, a.driven + (b.driven - a.driven) * f, at, across});
            }
        }
    }
    for (auto& t : ticks) {
        Vec2 p = view(t.at);
        cv.line(p - t.across * 8, p + t.across * 8, Color{0, 0, 0, 0.8f}, 4);
        cv.line(p - t.across * 7, p + t.across * 7, kText, 2);
        std::string s = clock(t.time);
        Vec2 at = p + t.across * 16;
        cv.label({at.x - float(Canvas::textWidth(s, 1)) / 2, at.y - 3}, s, kText, 1);
    }

    for (size_t i = 0; i < rescues_.size(); ++i) {
        const Rescue& r = rescues_[i];
        Vec2 p = view(r.from);
        if (r.to) {
            Vec2 q = view(*r.to);
            // Dashes of 5 with gaps of 5: a length of 23 gives 0-5, 10-15 and 20-23. For a length
            // of zero the loop does not run, so nothing is divided by it.
            float len = (q - p).length();
            // Dashed: the car did not drive there.
            for (float s = 0; s < len; s += 10)
                cv.line(p + (q - p) * (s / len), p + (q - p) * (std::min(len, s + 5) / len),
                        kRescue, 2);
            cv.disc(q, 7, kRescue);
            cv.disc(q, 4, Color{1, 1, 1, 1});
        }
        cv.line(p + Vec2{-7, -7}, p + Vec2{7, 7}, Color{0, 0, 0, 0.8f}, 5);
        cv.line(p + Vec2{-7, 7}, p + Vec2{7, -7}, Color{0, 0, 0, 0.8f}, 5);
        cv.line(p + Vec2{-6, -6}, p + Vec2{6, 6}, kRescue, 3);
        cv.line(p + Vec2{-6, 6}, p + Vec2{6, -6}, kRescue, 3);
        // Up and to the left, away from the time ticks' labels on the other side of the path.
        const std::string name = "R" + std::to_string(i + 1);
        cv.label(p + Vec2{-10 - float(Canvas::textWidth(name, 1)), -16}, name, kRescue, 1);
    }
    if (!path_.empty()) cv.disc(view(path_.front().at), 6, kStart);
    const std::string outcome = outcomes_.empty() ? "NO OUTCOME"
                                                  : outcomes_.front().first + " AT " +
                                                        fixed(outcomes_.front().second, 2) + " S";
    if (end_) {
        Vec2 p = view(*end_);
        cv.disc(p, 7, kEnd);
        cv.disc(p, 3, Color{1, 1, 1, 1});
    }
    // The outcome where it happened (the finish line, say), not where the run went on to end.
    if (std::optional<Vec3> at = outcomeAt(); at || end_) {
        Vec2 p = view(at ? *at : *end_);
        // Right of the point, or left of it where the right runs off the picture.
        const float textW = float(Canvas::textWidth(outcome, 2));
        // With a width of 1400, a point at 1300 and text 200 wide, the right side would end at
        // 1512, past 1396, so the text starts at 1088. It does not start left of 4.
        float x = p.x + 12 + textW <= float(width) - 4 ? p.x + 12 : std::max(4.0f, p.x - 12 - textW);
        cv.label({x, std::max(p.y - 22, view.offsetY + 4)}, outcome, kText, 2);
    }

    page.scaleBar();

    // The outcome and the figures of the run, above the map.
    {
        std::string title = scene_ + "  SEED " + std::to_string(seed_) + "   " + outcome;
        const double distance = gameDistance_ >= 0 ? gameDistance_ : driven_;
        std::string figures = fixed(distance, 0) + " M DRIVEN   TOP SPEED " + fixed(topKmh_, 1) +
                              " KM/H   " + std::to_string(rescues_.size()) +
                              (rescues_.size() == 1 ? " RESCUE" : " RESCUES");
        if (!path_.empty()) figures += "   " + fixed(path_.back().time, 1) + " S OF GAME TIME";
        for (size_t i = 1; i < outcomes_.size(); ++i)
            figures +=
                "   THEN " + outcomes_[i].first + " AT " + fixed(outcomes_[i].second, 2) + " S";
        page.title(title, figures);
    }

    // The height profile: height against distance driven, coloured by speed like the path.
    {
        const float top = mapBottom + 28, bottom = mapBottom + float(strip) - 28, left = 70,
                    right = float(width) - 24;
        cv.text({12, mapBottom + 10}, "HEIGHT ALONG THE DRIVE (M)", kText, 1);
        const double total = path_.empty() ? 0 : path_.back().driven;
        // Also keeps total well away from zero, since xOf divides by it.
        if (total < 1) {
            cv.text({left, (top + bottom) / 2}, "NO DRIVE", kDim, 1);
        } else {
            double lo = 1e30, hi = -1e30;
            for (auto& p : path_)
                if (std::isfinite(p.at.y))
                    lo = std::min(lo, double(p.at.y)), hi = std::max(hi, double(p.at.y));
            // A nearly flat road would otherwise look mountainous: heights of 10.0 to 10.2 are
            // shown on a range of 8.1 to 12.1 before padding. With no finite height at all the
            // start values cancel out and the range becomes -2 to 2, so yOf still has something to
            // divide by.
            if (hi - lo < 4) {
                double mid = (hi + lo) / 2;
                lo = mid - 2, hi = mid + 2;
            }
            const double pad = (hi - lo) * 0.08;
            lo -= pad, hi += pad;
            auto yOf = [&](double h) {
                // Picture y grows downwards, so greater heights are subtracted from the bottom.
                return bottom - float((h - lo) / (hi - lo)) * (bottom - top);
            };
            auto xOf = [&](double d) { return left + float(d / total) * (right - left); };
            cv.rect({left, top}, {right, bottom}, Color{0.13f, 0.14f, 0.16f, 1});
            // Column by column: the point of the drive under each pixel column.
            size_t k = 0;
            for (int x = int(left); x < int(right); ++x) {
                // The distance under the middle of the column. It grows with x, so k just moves
                // forward and the whole profile takes one pass over the path.
                const double d = (double(x) + 0.5 - left) / (right - left) * total;
                while (k + 1 < path_.size() && path_[k + 1].driven < d) ++k;
                const PathPoint& a = path_[k];
                const PathPoint& b = path_[std::min(k + 1, path_.size() - 1)];
                // Two points at the same distance, as when the car stands still, have no slope to
                // interpolate, so the first one's height is used.
                const double f = b.driven > a.driven
                                     ? std::clamp((d - a.driven) / (b.driven - a.driven), 0.0, 1.0)
                                     : 0;
                const double h = double(a.at.y) + (double(b.at.y) - double(a.at.y)) * f;
                if (!std::isfinite(h)) continue;
                const float y = yOf(h);
                cv.rect({float(x), y}, {float(x + 1), bottom}, Color{0.3f, 0.36f, 0.45f, 1});
                cv.rect({float(x), y - 1.5f}, {float(x + 1), y + 1.5f}, speedColor(b.kmh, kTopKmh));
            }
            const Color axis{0.75f, 0.75f, 0.78f, 1};
            // Taking the padding off again labels the lowest and highest values of the range, not
            // the edges of the panel.
            for (double h : {lo + pad, hi - pad}) {
                std::string s = fixed(h, 1);
                cv.text({left - 8 - float(Canvas::textWidth(s, 1)), yOf(h) - 3}, s, axis, 1);
                cv.line({left - 4, yOf(h)}, {left, yOf(h)}, axis);
            }
            const double step = niceStep(total, 8);
            // Each mark is step * k rather than a running sum, so rounding errors do not add up,
            // and 1e-6 lets a mark that falls on the total through.
            for (int k = 0; k <= 40 && step * k <= total + 1e-6; ++k) {
                const double d = step * k;
                std::string s = fixed(d, 0) + (d == 0 ? " M" : "");
                cv.line({xOf(d), bottom}, {xOf(d), bottom + 4}, axis);
                cv.text({xOf(d) - float(Canvas::textWidth(s, 1)) / 2, bottom + 8}, s, axis, 1);
            }
            for (auto& t : ticks) cv.line({xOf(t.driven), top}, {xOf(t.driven), top + 6}, kText, 2);
            for (size_t i = 0; i < rescues_.size(); ++i) {
                float x = xOf(rescues_[i].driven);
                cv.line({x, top}, {x, bottom}, kRescue, 2);
                cv.text({x + 4, top + 2}, "R" + std::to_string(i + 1), kRescue, 1);
            }
        }
    }

    // The speed scale, under the profile.
    {
        const float y0 = mapBottom + float(strip) + 8;
        cv.text({12, y0}, "SPEED", kText, 1);
        const float barX = 60, barW = 320;
        // One column per pixel: column 160 of 320 stands for 100 km/h. It calls speedColor with
        // the same top speed as the path, so the bar matches the map.
        for (int i = 0; i < int(barW); ++i)
            cv.rect({barX + float(i), y0 - 2}, {barX + float(i + 1), y0 + 10},
                    speedColor(float(i) / barW * kTopKmh, kTopKmh));
        for (int v = 0; v <= int(kTopKmh); v += 50) {
            float x = barX + float(v) / kTopKmh * barW;
            // Faster driving shares the end colour, hence the plus sign on the last mark.
            std::string s = std::to_string(v) + (v == int(kTopKmh) ? "+ KM/H" : "");
            cv.text({x - (v ? 4.0f : 0.0f), y0 + 14}, s, kDim, 1);
        }
    }
    page.legend();
    return page.save(file, err);
}

}  // namespace rv
