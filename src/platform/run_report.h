#pragma once
// What a run produced, written by the game's own components and read by the tools: the outcomes a
// mode declares ("WIN !" at 49.15 s), named counters ("road.tilesBuilt"), named events with their
// game times ("upset" from a traffic car), and objects worth following (the player's car, the road,
// the traffic) so a runner can measure and draw them without knowing any game type.
//
// The report belongs to the engine and spans every scene of a run: a mode reached through the
// menu reports into the same report as the one a run starts in.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handle.h"

namespace rv {

class Component;
class GameObject;
class Engine;

class RunReport {
  public:
    struct Outcome {
        std::string text;
        double time;        // game seconds
        std::string scene;  // the scene that declared it
        // It is the winning outcome its scene declares (the scene setting "winningOutcome").
        bool win = false;
    };
    struct Event {
        double time;
        std::string object;     // path of the reporting object in its scene
        std::string component;  // type name of the reporting component
        std::string event;
        std::string detail;     // optional free text
    };
    // An object the report follows. Kinds the runner knows: "player" (a body whose path and
    // speed are measured), "road" (drawn from above), "traffic" (trails), "finish" (a ring).
    struct Track {
        Ref<GameObject> object;
        std::string kind;
        uint64_t id;  // in the order they were added, never reused
    };

    // A figure the mode measured for the drive in the current scene (its lap or countdown time),
    // kept with the index of that scene's load in Engine::sceneLoads(). Set again, it replaces.
    struct Figure {
        size_t load;
        std::string name;
        double value;
    };

    // The engine whose clock and current scene stamp outcomes and events.
    explicit RunReport(Engine& engine) : engine_(&engine) {}

    void outcome(std::string_view text);
    // The winning outcome the current scene declares, or empty.
    std::string winningOutcome() const;
    const std::vector<Outcome>& outcomes() const { return outcomes_; }

    void figure(std::string_view name, double value);
    const std::vector<Figure>& figures() const { return figures_; }

    void add(std::string_view counter, double by = 1);
    void set(std::string_view counter, double value);
    bool has(std::string_view counter) const { return counters_.find(counter) != counters_.end(); }
    double counter(std::string_view name, double fallback = 0) const;
    const std::map<std::string, double, std::less<>>& counters() const { return counters_; }

    void event(const Component& from, std::string_view name, std::string_view detail = {});
    // An event of something that is no component (a service): its name stands for object and type.
    void event(std::string_view object, std::string_view component, std::string_view name,
               std::string_view detail = {});
    const std::vector<Event>& events() const { return events_; }

    void track(GameObject& object, std::string_view kind);
    // Live tracks, oldest first; dead ones are dropped as the list grows.
    const std::vector<Track>& tracks() const { return tracks_; }
    // Live tracked objects of a kind now.
    int alive(std::string_view kind) const;
    // Live counts of each kind at the end of the last scene that had any of that kind (the
    // engine calls sceneEnding() before it replaces a scene; the runner once more at the end).
    void sceneEnding();
    int aliveAtLastSceneEnd(std::string_view kind) const;

  private:
    Engine* engine_;
    std::vector<Outcome> outcomes_;
    std::vector<Figure> figures_;
    std::map<std::string, double, std::less<>> counters_;
    std::vector<Event> events_;
    std::vector<Track> tracks_;
    size_t pruneAt_ = 64;
    uint64_t nextTrack_ = 1;
    std::map<std::string, int, std::less<>> aliveAtEnd_;
};

}  // namespace rv
