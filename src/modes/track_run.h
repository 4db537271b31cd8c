#pragma once
// A track lap as the player sees it: speed, the lap clock, the best lap on this track and the
// metres still to the finish while driving; at the finish the lap time against the best, and the
// lap kept for the result screen. Prop messages take turns: the newest replaces any other.
//
// A lap runs from the scene's start, the car standing on the start line, to the first outcome that
// wins the scene (the scene's "winningOutcome", "FINISH" on the tracks), as the countdown's clock
// runs from its start to the gate. Laps are kept per track in the preferences, as the countdown's
// best time is, each lap's values in one write.
#include <optional>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/handle.h"
#include "platform/math.h"

namespace rv {

class Prefs;
class UIRect;
class UIText;
class StrewerRoad;
struct LaidPath;

namespace trackfigures {

struct Lap {
    int lapMs = 0;        // from the scene's start to the finish
    int distance = 0;     // whole metres driven
    int topSpeedKmh = 0;  // whole km/h
    bool newBest = false;
};

std::string bestKey(const std::string& track);  // "track.VrekLevel1.bestLapMs"
// Keeps the lap as the track's last and, when there is none or it is lower, as its best, all in
// one write. Returns whether it became the best.
bool storeLap(Prefs& prefs, const std::string& track, Lap lap);
std::optional<Lap> lastLap(const Prefs& prefs, const std::string& track);
std::optional<int> bestLapMs(const Prefs& prefs, const std::string& track);

// What the finish says of the lap against the best there was before it.
std::string finishLine(int lapMs, std::optional<int> bestBefore);

// Distance along the path from `s` forward to `finish` (both distances along it), wrapped on a
// closed path; clamped to 0 on an open one.
double aheadAlong(const LaidPath& path, double s, double finish);
// The distance along the path of the point on it nearest `p` (horizontally). Searches the samples
// within `window` of `hint` first and the whole path when that finds nothing within `near`
// metres; `hint` is updated. A path of fewer than two points gives 0.
double projectOnto(const LaidPath& path, Vec3 p, size_t& hint, size_t window = 40, float near = 12);

}  // namespace trackfigures

// The track's HUD and its lap: sits on the HUD's canvas. Writes the texts it is given (any may be
// left unset) and, at the finish, stores the lap and writes the finish's lap line.
class trackLap : public Component {
  public:
    Ref<GameObject> car;       // the player's car body, with its rigid body
    Ref<StrewerRoad> road;     // the laid road whose centre line measures the way to the finish
    Ref<GameObject> finish;    // the finish line's object
    Ref<UIText> speedText;     // "148 km/h"
    Ref<UIText> clockText;     // "Lap 12.3 s"
    Ref<UIText> bestText;      // "Best 29.05 s"
    Ref<UIText> toFinishText;  // "812 m to the finish"
    Ref<UIText> finishLapText; // under the finish banner: the lap against the best
    // The panel: at the top centre where the screen, in reference units, is at least
    // `wideFrom` wide (between the title and the minimap), else under the corners' rows.
    Ref<UIRect> panel;
    float wideFrom = 1248;     // reference units of screen width
    float wideTop = 12;        // reference units from the top, wide screens
    float narrowTop = 206;     // ... narrow screens: below the minimap's ground-type line

    void onStart() override;
    void onFrame() override;

    bool finished() const { return lapMs_ >= 0; }
    int lapMs() const { return lapMs_; }
    int topSpeed() const { return topSpeed_; }
    int metresToFinish() const { return toFinish_; }

  private:
    void placePanel();
    void measure();
    void finishLap(double at);
    void showTexts();

    size_t outcomesAtStart_ = 0;
    double start_ = 0;
    int lapMs_ = -1;
    std::optional<int> bestBefore_;
    int speed_ = 0, topSpeed_ = 0;
    double driven_ = 0;
    std::optional<Vec3> last_;
    size_t hint_ = 0;
    double finishAt_ = -1;  // the finish's distance along the path; -1: no path
    int toFinish_ = -1;
    // What the texts show, so they change only when it does.
    int shownSpeed_ = -1, shownTenths_ = -1, shownMetres_ = -2;
    float placedFor_ = -1;
};

// Messages that take turns on screen: when one comes on, every other one that is showing goes
// (switched off; whoever showed it still removes it in its own time). Once `lastWord` shows,
// nothing replaces it.
class oneMessageAtATime : public Component {
  public:
    std::vector<Ref<GameObject>> messages;
    Ref<GameObject> lastWord;  // the finish: stays once shown

    void onFrame() override;

  private:
    std::vector<char> was_;  // shown in the last frame, per message
    bool lastWordShown_ = false;
};

// The result screen's way to the next track: a click on its button loads one of `tracks` drawn
// from the run's generator, never the one just driven (when it is in the list), so every visit
// of the screen can lead somewhere new.
class nextTrackButton : public Component {
  public:
    std::vector<std::string> tracks;

    void onStart() override;
    // The track a click would choose now, drawing from the run's generator.
    std::string choose();
    void LoadNextTrack();
};

// The scene driven before the current one: the load before this scene's, or "" when the run
// began here.
std::string sceneJustDriven(const Component& c);

}  // namespace rv
