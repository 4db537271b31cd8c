#pragma once
// The result screen's leaderboard: a heading (the drive's rank, or why there is none yet) over
// the scene's best runs, one line each. Whoever talks to the leaderboard fills it with show();
// the screen appears at once and the panel fills in when the answer comes.
//
// Beside the button column where the screen, in reference units, is at least `wideFrom` wide;
// under it on taller screens; left out where neither has room.
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/handle.h"
#include "platform/math.h"

namespace rv {

class UIRect;
class UIText;

class leaderboardPanel : public Component {
  public:
    Ref<UIRect> panel;
    Ref<UIText> heading;           // "rank 3", "leaderboard offline, will send later"...
    std::vector<Ref<UIText>> rows;  // "1  Ana  44.32 s", best first
    Color rowColor = Color::white();
    Color ownColor{1, 0.85f, 0.2f, 1};  // the row of the drive just finished
    float wideFrom = 1000;        // reference units of screen width
    Vec2 widePosition{390, -450};   // from the top centre, reference units
    float narrowTop = 630;        // reference units from the top, taller screens
    float narrowRoomBelow = 190;  // ... kept free under it (the coins, the hint)

    void onStart() override;
    void onFrame() override;

    // What to show; an empty heading with no rows hides the panel. `own` is the index of the row
    // that is this drive's, -1 for none.
    void show(const std::string& headingText, const std::vector<std::string>& rowTexts, int own = -1);
    // One row as shown: the name cut to fit, the time as the result screen writes times.
    static std::string rowText(int rank, const std::string& name, double seconds);
    // A heading cut to what two lines hold.
    static std::string headingText(const std::string& line);
    bool placedWide() const { return wide_; }
    bool hasRoom() const { return room_; }

  private:
    void place();
    void apply();

    std::string heading_;
    std::vector<std::string> rows_;
    int own_ = -1;
    float placedFor_ = -1, placedHeight_ = -1;
    bool wide_ = true, room_ = true;
};

}  // namespace rv
