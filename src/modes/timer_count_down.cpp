#include "modes/timer_count_down.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "modes/fade_in.h"
#include "platform/engine.h"
#include "platform/gui.h"
#include "platform/object.h"
#include "platform/run_report.h"

namespace rv {

namespace {

// floor() into an int without overflow for any float, NaN as 0.
int floorToInt(float v) {
    if (!(v == v)) return 0;
    float f = std::floor(v);
    if (f >= 2147483648.0f) return INT_MAX;
    if (f < -2147483648.0f) return INT_MIN;
    return int(f);
}

std::string twoDigits(long long v) {
    char buf[32];
    if (v < 0)
        std::snprintf(buf, sizeof buf, "-%02lld", -v);
    else
        std::snprintf(buf, sizeof buf, "%02lld", v);
    return buf;
}

}  // namespace

std::string formatClock(int minutes, int remaining) {
    return twoDigits(minutes) + ":" + twoDigits(remaining);
}

namespace {

// The clock's two numbers without its text.
void clockValues(float nowTime, int countDownInSeconds, int& minutes, int& remainingOut) {
    minutes = floorToInt(nowTime / 60.0f);
    // minutes * 60 is an integer product; kept in 64 bits so no value can overflow it.
    long long inMinute = (long long)minutes * 60;
    int seconds = floorToInt(nowTime - float(inMinute));
    long long remaining = (long long)countDownInSeconds - seconds;
    remainingOut = int(remaining < INT_MIN ? INT_MIN : (remaining > INT_MAX ? INT_MAX : remaining));
}

}  // namespace

ClockReading readClock(float nowTime, int countDownInSeconds) {
    ClockReading r;
    clockValues(nowTime, countDownInSeconds, r.minutes, r.remaining);
    r.text = formatClock(r.minutes, r.remaining);
    return r;
}

// The scene's own clock: the same floats whenever the scene is loaded, where the engine's clock
// would round a second countdown's times differently from the first (a frame late at 60 s).
void timerCountDown::onStart() {
    startTime = float(time().timeSinceSceneLoad());
}

void timerCountDown::onFrame() {
    currentTime = float(time().timeSinceSceneLoad());
    nowTime = currentTime - startTime;
    if (nowTime > float(countDownInSeconds) && !endStatus) {
        endStatus = true;
        lostStatus = kFailed;
        report().outcome(lostStatus);
        onFailed.raise();
        loadScene(3.0f);
    }
}

Routine timerCountDown::loadScene(float secToWait) {
    return fadeThenLoad(*this, kMenuScene, secToWait - 1.0f, 1.0f);
}

void timerCountDown::onGui() {
    Gui& g = gui();
    const int W = g.screenWidth(), H = g.screenHeight();
    const float Wf = float(W), Hf = float(H);

    GuiStyle small;
    small.fontSize = 14;
    small.alignment = TextAnchor::MiddleCenter;
    small.textColor = Color::black();
    GuiStyle result = g.skin.label;
    result.fontSize = 100;
    result.alignment = TextAnchor::MiddleCenter;
    GuiStyle instruction;
    instruction.fontSize = 14;
    instruction.alignment = TextAnchor::MiddleCenter;
    instruction.textColor = Color::white();
    instruction.textColor = Color::grey();

    // The first two labels use whatever tint the pass began with.
    g.label({float(W / 2), Hf / 1.095f, 1, 20}, kInstruction, instruction);
    instruction.textColor = Color::white();
    g.label({float(W / 2) - 1, Hf / 1.095f - 1, 1, 20}, kInstruction, instruction);
    g.color = Color::black();
    g.label({Wf / 1.1f, float(H / 20), 20, 30}, "Time", small);

    GuiStyle clock;
    clock.fontSize = 24;
    clock.alignment = TextAnchor::MiddleCenter;
    clock.textColor = Color::red();
    // The text changes once a second: it is written only then.
    int minutes = 0, remaining = 0;
    clockValues(nowTime, countDownInSeconds, minutes, remaining);
    if (!clockShown_ || minutes != clock_.minutes || remaining != clock_.remaining) {
        clock_.minutes = minutes;
        clock_.remaining = remaining;
        clock_.text = formatClock(minutes, remaining);
        clockShown_ = true;
    }
    if (clock_.remaining <= 10) g.color = Color::red();
    g.label({Wf / 1.1f, float(H / 7), 20, 30}, clock_.text, clock);

    g.color = Color::black();
    g.label({Wf / 3.5f, float(H / 4), 460, 120}, lostStatus, result);
    g.color = Color::red();
    g.label({Wf / 3.5f - 1, float(H / 4) - 1, 460, 120}, lostStatus, result);
}

RV_COMPONENT(timerCountDown, t) {
    t.field("nowTime", &timerCountDown::nowTime);
    t.field("countDownInSeconds", &timerCountDown::countDownInSeconds);
    t.field("endStatus", &timerCountDown::endStatus);
    t.field("lostStatus", &timerCountDown::lostStatus);
    t.field("onFailed", &timerCountDown::onFailed);
}

}  // namespace rv
