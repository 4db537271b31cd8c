#pragma once
// The advertising service: what the game asks of a vendor's ad SDK, behind one interface so a phone
// build can put the SDK's bridge here. The simulated service stands in for it in headless runs and
// tests: deterministic from the run's seed, with fill, timing and results set from outside.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handle.h"
#include "platform/random.h"

namespace rv {

// How a shown ad ended, with the vendors' numbers.
enum class ShowResult : int { Failed = 0, Skipped = 1, Finished = 2 };
const char* showResultName(ShowResult r);

// Callbacks of the service. They are delivered on the main thread, at frame boundaries.
class AdListener {
  public:
    virtual ~AdListener() = default;
    virtual void adReady(const std::string& placement) {}
    virtual void adError(const std::string& message) {}
    virtual void adStarted(const std::string& placement) {}
    virtual void adFinished(const std::string& placement, ShowResult result) {}
};

class AdService {
  public:
    virtual ~AdService() = default;
    virtual void initialize(const std::string& gameId, bool testMode) = 0;
    virtual bool isSupported() const = 0;
    virtual bool isInitialized() const = 0;
    virtual bool isReady(const std::string& placement) const = 0;
    virtual void load(const std::string& placement) = 0;
    // Is an ad of any placement on screen (banners do not count).
    virtual bool isShowing() const = 0;
    virtual void show(const std::string& placement) = 0;
    virtual void showDefault() = 0;
    // Banner position codes: 0 top left, 1 top centre, 2 top right, 3 bottom left, 4 bottom centre,
    // 5 bottom right, 6 centre.
    virtual void bannerSetPosition(int code) = 0;
    virtual void bannerLoad(const std::string& placement) = 0;
    virtual void bannerShow(const std::string& placement) = 0;
    virtual void bannerHide(bool destroy) = 0;
    // `life` is the listener's owner: a listener whose owner has gone is dropped, never called.
    virtual void addListener(AdListener& listener, const Tracked& life) = 0;
    // Called by the engine at the start of every frame with its real time in seconds.
    virtual void update(double realtime) = 0;

    // Where calls and callbacks are written down (the engine points it at the run report):
    // name ("service:show", "callback:finished") and detail ("placement=video result=skipped").
    std::function<void(std::string_view name, std::string_view detail)> record;

  protected:
    void note(std::string_view name, std::string_view detail) const {
        if (record) record(name, detail);
    }
};

struct SimulatedAdSettings {
    bool supported = true;
    double latency = 0.5;  // real seconds from a load request to ready (or no fill)
    double duration = 5;   // real seconds an ad stays on screen
    std::string defaultPlacement = "video";
    std::map<std::string, double, std::less<>> fill;  // 0..1 per placement; 1 when not given
    std::map<std::string, ShowResult, std::less<>>
        result;  // per placement; finished when not given

    // "supported=1,latency=0.5,duration=5,default=video,video.fill=1,rewardedVideo.result=skipped".
    // Returns nothing and sets `error` (naming the item) when the text does not fit.
    static std::optional<SimulatedAdSettings> parse(std::string_view text, std::string* error);
};

// The local service: answers not-ready until initialised, then loads every known placement by
// itself and again after each show, as the vendors' SDKs do. Its own generator, seeded from the
// run's seed, decides fill, so the game's shared generator is never drawn from.
class SimulatedAdService : public AdService {
  public:
    explicit SimulatedAdService(uint64_t seed, SimulatedAdSettings settings = {});

    void initialize(const std::string& gameId, bool testMode) override;
    bool isSupported() const override { return settings_.supported; }
    bool isInitialized() const override { return initialized_; }
    bool isReady(const std::string& placement) const override;
    void load(const std::string& placement) override;
    bool isShowing() const override { return showing_.has_value(); }
    void show(const std::string& placement) override;
    void showDefault() override;
    void bannerSetPosition(int code) override;
    void bannerLoad(const std::string& placement) override;
    void bannerShow(const std::string& placement) override;
    void bannerHide(bool destroy) override;
    void addListener(AdListener& listener, const Tracked& life) override;
    void update(double realtime) override;

    const SimulatedAdSettings& settings() const { return settings_; }
    // What a window or a test looks at.
    bool bannerVisible() const { return bannerVisible_; }
    int bannerPosition() const { return bannerPosition_; }
    const std::optional<std::string>& showing() const { return showing_; }
    // Real seconds until the ad on screen ends by itself; 0 when none shows.
    double secondsLeft() const;
    // The player's skip button: ends the ad on screen now with result skipped, whatever the
    // placement's set result (the callback comes at the next frame boundary). False when none
    // shows or it already ends.
    bool skip();
    size_t listenerCount() const;

  private:
    enum class State { Idle, Loading, Ready, NoFill };
    struct Placement {
        State state = State::Idle;
    };
    struct Pending {
        double due;
        enum Kind { LoadDone, Started, Finished, Error } kind;
        std::string placement;
        std::string message;
        bool skipped = false;
    };
    void startLoad(const std::string& placement);
    void startShow(const std::string& placement);
    void schedule(Pending p);
    void deliver(const Pending& p);
    template <class F>
    void toListeners(F&& f);

    SimulatedAdSettings settings_;
    Random random_;
    bool initialized_ = false;
    double now_ = 0;
    std::map<std::string, Placement, std::less<>> placements_;
    std::optional<std::string> showing_;
    double showEnds_ = 0;
    bool bannerVisible_ = false;
    int bannerPosition_ = 4;
    std::vector<Pending> pending_;  // kept in due order; equal times in the order asked
    struct Entry {
        AdListener* listener;
        std::shared_ptr<Lifetime> life;
    };
    std::vector<Entry> listeners_;
};

}  // namespace rv
