#pragma once
// The countdown run as the player sees it: speed and metres left to the gate while driving, and
// the run's time, distance and top speed with the best time afterwards, on the result screen and
// the menu.
//
// The figures go from the countdown scene to the result screen through the preferences (the
// engine's own store, per engine): the scenes share nothing else, and a process-wide holder would
// be shared by every engine of a process, as tests and batch workers run several. Integers suit
// them (milliseconds, metres, km/h), and the best time must outlive the process anyway.
#include <optional>
#include <string>

#include "platform/component.h"
#include "platform/handle.h"
#include "platform/math.h"
#include "platform/routine.h"

namespace rv {

class Prefs;
class UIText;
class distanceCounter;
class timerCountDown;
class gateSpawner;
class roadGenerate;

namespace runfigures {

inline constexpr const char* kTimeKey = "countdown.last.timeMs";
inline constexpr const char* kDistanceKey = "countdown.last.distance";
inline constexpr const char* kTopSpeedKey = "countdown.last.topSpeedKmh";
inline constexpr const char* kNewBestKey = "countdown.last.newBest";
inline constexpr const char* kBestKey = "countdown.bestTimeMs";

struct Figures {
    int timeMs = 0;       // from the countdown's start to the win
    int distance = 0;     // whole metres driven
    int topSpeedKmh = 0;  // whole km/h
    bool newBest = false;
};

// Keeps a won run as the last one, and its time as the best when there is none or it is lower.
// Returns whether it became the best.
bool storeWin(Prefs& prefs, Figures f);
// The last won run, when one was stored.
std::optional<Figures> lastWin(const Prefs& prefs);
std::optional<int> bestTimeMs(const Prefs& prefs);

// Seconds with hundredths, "44.32 s"; "1:02.50" from a minute on.
std::string formatTime(int ms);
// Whole metres with thousands apart, "1,802 m".
std::string formatMetres(int metres);

// Metres left to the gate, as the crow flies: before the gate is placed, the distance still to
// drive before it appears plus the distance to the road's far end, where it will stand; once it
// stands, the distance to it. Never below 0.
int metresToGate(int passed, int threshold, float toRoadEnd, std::optional<float> toGate);

}  // namespace runfigures

// Sits beside the countdown's timerCountDown; keeps the top speed of the run and, in the frame
// the run is won, stores its figures for the result screen (a lost run stores nothing).
class countdownRecorder : public Component {
  public:
    Ref<distanceCounter> counter;  // the distance counter beside the road generator

    void onStart() override;
    void onFrame() override;
    int topSpeed() const { return topSpeed_; }
    bool stored() const { return done_ && won_; }

  private:
    Ref<timerCountDown> timer_;
    int topSpeed_ = 0;
    bool done_ = false, won_ = false;
};

// Writes the speed and the metres left to the gate into two texts of the countdown's HUD. The
// gate text goes blank once the run is over.
class countdownHud : public Component {
  public:
    Ref<distanceCounter> counter;  // with the gate spawner and the road generator beside it
    Ref<timerCountDown> timer;
    Ref<UIText> speedText;
    Ref<UIText> gateText;

    void onFrame() override;
    int shownSpeed() const { return speed_; }
    int shownMetres() const { return metres_; }

  private:
    int speed_ = -1, metres_ = -1;
};

// Fills texts from the stored figures when the scene starts: the last won run and the best time.
// Any text left unset is skipped, so the menu carries the best time alone.
class runFiguresText : public Component {
  public:
    // The result screen's: the texts tell of the drive just finished, a track's lap when the
    // scene before this one was a track that kept one, else the countdown's last win.
    bool followsDrive = false;
    Ref<UIText> timeText;
    Ref<UIText> distanceText;
    Ref<UIText> topSpeedText;
    Ref<UIText> bestText;

    void onStart() override;

  private:
    bool showLap();
};

// A button's way to another scene: LoadScene(name) fades and loads it a second later, as every
// scene change of the game does. Further calls while one is under way do nothing, so a second
// tap cannot queue a second change.
class sceneSwitch : public Component {
  public:
    void LoadScene(std::string sceneName);
    // "Drive again": the scene driven before this one, on the same road (the run's seed is
    // kept), or `fallback` when the run began here.
    void LoadSceneJustDriven(std::string fallback);
    bool pending() const { return pending_; }

  private:
    Routine loader(std::string sceneName);
    bool pending_ = false;
};

// Turns its object steadily about the world's up axis: the car on the menu's stand.
class turntable : public Component {
  public:
    float degreesPerSecond = 30;  // positive turns right seen from above

    void onStart() override;
    void onFrame() override;

  private:
    Quat start_ = Quat::identity();
    double startTime_ = 0;
};

}  // namespace rv
