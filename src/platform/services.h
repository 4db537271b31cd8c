#pragma once
// Services the game reaches through its engine: each is an interface with a real implementation
// (the window, the phone) and a local one (headless runs, tests) that records what was asked.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/ads_service.h"
#include "platform/http_probe.h"
#include "platform/math.h"
#include "platform/resources.h"
#include "platform/sound_mixer.h"

namespace rv {

// Integer preferences by key, kept in one file and written through the one output routine
// (platform/output_file.h). A damaged file is reported, moved aside as "<file>.damaged-N" (the
// first free N), and never overwritten: with every N taken it stays in place and the preferences
// live in memory. Only a regular file of at most kMaxFileBytes is read; anything else at that
// name (a folder, a FIFO, a device, a link) is left alone and the preferences live in memory.
// A save that fails keeps the values in memory, is reported through onSaveFailed and the game
// plays on.
class Prefs {
public:
    static constexpr int kMaxDamagedCopies = 9999;
    static constexpr long long kMaxFileBytes = 1 << 20;  // a few thousand keys; far above any real file
    // An empty folder keeps the preferences in memory only.
    explicit Prefs(std::filesystem::path folder = {});
    int getInt(const std::string& key, int fallback = 0) const;
    // Saved at once; false when the save failed (reported as below).
    bool setInt(const std::string& key, int value);
    // Values that belong together, set and saved in one write: a reader (or a process killed at any
    // moment) sees all of them or none. False when the save failed or a key was refused (then
    // nothing is set).
    bool setInts(const std::vector<std::pair<std::string, int>>& values);
    bool hasKey(const std::string& key) const;
    void deleteKey(const std::string& key);
    void deleteAll();
    // Problems met while loading or saving (damaged file, unwritable folder), for the log.
    const std::vector<std::string>& problems() const { return problems_; }
    const std::filesystem::path& file() const { return file_; }
    // Told of every failed save with "FILE: reason"; the engine's services log it as an error.
    std::function<void(const std::string&)> onSaveFailed;

    // The file's text form: one "key=value" line per entry (keys without '=' or newlines).
    static std::optional<std::map<std::string, int>> parse(const std::string& text, std::string* error);
    static std::string format(const std::map<std::string, int>& values);
    static bool acceptableKey(const std::string& key);
    // The user's data folder for rovantis ($XDG_DATA_HOME/rovantis or ~/.local/share/rovantis).
    static std::filesystem::path defaultFolder();

private:
    void load();
    void setAside(const std::string& why);
    bool save();
    std::filesystem::path file_;
    std::map<std::string, int> values_;
    std::vector<std::string> problems_;
};

// What the game hears. One-shot clips, the continuous voices of the frame (engines, tyres,
// wind) and one-shot synthesised voices (impacts) go to a mixer (sound_mixer.h). This base
// records the clips and keeps the settings; the window's implementation plays through a device
// and a recording one renders into memory (headless runs with --audio-out).
class Sound {
public:
    struct Played {
        std::string clip;
        float volume;
        double time;
    };
    virtual ~Sound() = default;
    virtual void playOneShot(const AudioRef& clip, float volume, double gameTime);
    const std::vector<Played>& played() const { return played_; }
    // The continuous voices heard now, sent once a frame; one left out fades away.
    virtual void setVoices(std::span<const VoiceParams> voices) { (void)voices; }
    // A synthesised one-shot (an impact). False when it could not be started.
    virtual bool startVoice(const VoiceParams& voice) { (void)voice; return false; }
    // Whether the voices sent are played or rendered. This base drops them, so a game may work
    // out only which voices start (what the run report counts) and leave their pitch and pan.
    virtual bool mixes() const { return false; }
    virtual void setSettings(const SoundSettings& s) { settings_ = s; }
    const SoundSettings& settings() const { return settings_; }
    // A short buzz of a phone (only the browser's implementation has one).
    virtual void vibrate(int milliseconds) { (void)milliseconds; }
    // A fresh voice id, never 0.
    uint32_t newVoiceId() { return ++nextId_ == 0 ? ++nextId_ : nextId_; }

protected:
    std::vector<Played> played_;
    SoundSettings settings_;
    uint32_t nextId_ = 0;
};

// Renders the mix as game time goes, into memory: what a run would sound like, without a device.
class RecordedSound : public Sound {
public:
    explicit RecordedSound(int sampleRate = 48000) : mixer_(sampleRate) { mixer_.setSettings(settings_); }
    void playOneShot(const AudioRef& clip, float volume, double gameTime) override;
    void setVoices(std::span<const VoiceParams> voices) override { mixer_.setVoices(voices); }
    bool startVoice(const VoiceParams& voice) override { return mixer_.start(voice); }
    bool mixes() const override { return true; }
    void setSettings(const SoundSettings& s) override;
    // Renders the next `seconds` of sound (whole samples; the rest carries to the next call).
    void advance(double seconds);
    // The mix so far, as mono (left and right averaged).
    const std::vector<float>& samples() const { return mono_; }
    int sampleRate() const { return mixer_.sampleRate(); }
    Mixer& mixer() { return mixer_; }

private:
    Mixer mixer_;
    std::vector<float> mono_, block_;
    double owed_ = 0;
};

// Shows a web address in the browser. Only http and https addresses are opened, by spawning the
// desktop's opener without a shell; the headless implementation records them.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when the address was refused or could not be handed over.
    virtual bool open(const std::string& url);
    static bool acceptable(const std::string& url);
    const std::vector<std::string>& opened() const { return opened_; }
    bool launch = false;  // really start the desktop opener (the window sets this)

protected:
    std::vector<std::string> opened_;
    std::vector<int> children_;  // opener processes not yet collected
};

// Lines drawn for debugging, each with a colour and a lifetime in game seconds (0: one frame).
class DebugLines {
public:
    struct Line {
        Vec3 from, to;
        Color color;
        double until;
    };
    void add(Vec3 from, Vec3 to, Color color, float duration, double now);
    void expire(double now);
    const std::vector<Line>& lines() const { return lines_; }
    size_t totalAdded() const { return total_; }
    // What the lines of one colour show ("PATH", "TARMAC AREA"), for a picture's legend; the last
    // name given to a colour holds.
    void name(Color color, std::string text);
    // The names of the colours the current lines carry, in the order they were first named.
    std::vector<std::pair<Color, std::string>> names() const;

private:
    std::vector<Line> lines_;
    std::vector<std::pair<Color, std::string>> names_;
    size_t total_ = 0;
};

// A message log the engine and the tools share (errors of content met while running, warnings).
class Log {
public:
    void info(const std::string& m);
    void warn(const std::string& m);
    void error(const std::string& m);
    const std::vector<std::string>& lines() const { return lines_; }
    // The errors alone, without their "error: " prefix, in the order they came.
    const std::vector<std::string>& errors() const { return errors_; }
    bool echo = true;  // also write to stderr

private:
    std::vector<std::string> lines_;
    std::vector<std::string> errors_;
};

class Services {
public:
    explicit Services(std::filesystem::path prefsFolder);
    Prefs& prefs() { return *prefs_; }
    Sound& sound() { return *sound_; }
    UrlOpener& urls() { return *urls_; }
    Log& log() { return log_; }
    // A new sound takes the player's saved settings.
    void setSound(std::unique_ptr<Sound> s);
    void setUrlOpener(std::unique_ptr<UrlOpener> u) { urls_ = std::move(u); }
    // The ad service (simulated unless a front end puts a vendor's bridge here). A replacement
    // keeps the record the engine set on the one before.
    AdService& ads() { return *ads_; }
    void setAds(std::unique_ptr<AdService> a);
    // The connectivity probe and the address it opens.
    HttpProbe& http() { return *http_; }
    void setHttp(std::unique_ptr<HttpProbe> h) { http_ = std::move(h); }
    std::string probeUrl = kDefaultProbeUrl;

private:
    std::unique_ptr<Prefs> prefs_;
    std::unique_ptr<Sound> sound_;
    std::unique_ptr<UrlOpener> urls_;
    std::unique_ptr<AdService> ads_;
    std::unique_ptr<HttpProbe> http_;
    Log log_;
};

}  // namespace rv
