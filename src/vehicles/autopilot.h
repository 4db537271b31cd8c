#pragma once
// A driver for headless runs. Each frame it finds the player's car, follows the lane markers
// ahead of it and presses or releases the arrow keys as a person at a keyboard would: steering
// toward a point ahead on the lane, and lifting off or braking before bends it cannot take at
// its present speed.
#include <cstdint>
#include <vector>

#include "platform/handle.h"
#include "platform/math.h"

namespace rv {

class Engine;
class Input;
class Scene;
class GameObject;

class Autopilot {
  public:
    struct Settings {
        float laneOffset = 1.2f;  // right of the centre line; the lane marker sits at 2
        float lookAheadMin = 7;   // pure-pursuit distance, metres
        float lookAheadPerSpeed = 0.45f;
        float lookAheadMax = 22;
        float wheelBase = 2.6f;
        float lateralGrip = 14;   // m/s² the car holds in a bend
        float fastAbove = 38;     // m/s: bends taken faster than this count on fastGrip of it
        float fastGrip = 0.85f;
        float braking = 9.0f;     // m/s² it plans to lose with the brake key held
        float topSpeed = 60;       // m/s: never asks for more
        float speedBand = 0.6f;    // m/s around the target before touching the pedals
        float stuckAfter = 2.0f;   // seconds at walking pace with throttle before backing up
        float backUpFor = 1.2f;
        // Traffic: a car whose sides come within this of ours counts as in the way.
        float halfWidths = 2.3f;
        float followGap = 7;       // metres kept to the car ahead, centre to centre beyond lengths
        float passOffset = -1.6f;  // overtaking line, left of the centre line
        float vergeOffset = 5.6f;  // overtaking line on the right-hand grass when the left is taken
        float vergeRoom = 0.6f;    // metres beyond it the pass may swing: props stand from about 8.7
        float passSlower = 4;      // m/s slower than we want to go before overtaking
        // Recovery: metres beyond the asphalt's edge (or the line it means to drive, if that is
        // further out) at which it slows to come back, and the speed (m/s) it turns round at
        // when it points away from the road.
        float offRoadBy = 2.5f;
        float recoverSpeed = 7;
        float vergeSpeed = 50;   // m/s at most while passing on the grass
        float waitAtMost = 2.5f;  // s standing behind a car that does not move before backing off
        float steerBraking = 0.3f;        // |"Horizontal"| beyond which it brakes gently
        float brakeWhileSteering = 0.4f;  // the "Vertical" it brakes with then
        float slideLift = 3;   // degrees between nose and motion beyond which it never brakes
        float oncomingNear = 15;  // metres within which an oncoming car where we are holds us
        // The line it drives: the least bent line within the asphalt (both lanes while nothing
        // comes the other way), drawn every lineStep metres for lineSpan metres ahead.
        float lineStep = 4;
        float lineSpan = 280;
        float lineEdge = 2.9f;     // metres from the centre line the car's middle may go
        float ownLaneFrom = 0.5f;  // the nearest it comes to the centre line beside oncoming cars
        float linePull = 1e-4f;    // how hard the line is drawn back to its lane on straights
        float lineMerge = 0.15f;   // metres across per metre along it takes to join the line
        float lineCourse = 0.3f;   // weight of the bend from the car's course into the line
        // Spinning props by the road (a hammer's arm over a lane): the car's middle keeps this
        // far beyond the farthest any of their colliders reaches.
        float sweepClear = 1.8f;
        // Frames between plans of the line; in between the car drives the line last planned.
        int planEvery = 6;
    };

    Autopilot() = default;
    explicit Autopilot(Settings s) : settings_(s) {}

    void drive(Engine& e);
    const Settings& settings() const { return settings_; }

    // What the last frame decided, for tools and tests.
    struct Decision {
        bool hasCar = false;
        float speed = 0;        // m/s
        float targetSpeed = 0;  // m/s
        float steer = 0;        // wanted "Horizontal", -1..1
        float throttle = 0;     // wanted "Vertical", -1..1
        int pathPoints = 0;
        bool backingUp = false;
        bool passing = false;
        float passLine = 0;     // metres right of the centre line of the pass under way
        float trafficGap = -1;  // metres to the car in the way ahead, -1 for none
    };
    const Decision& last() const { return last_; }
    // The line the last frame planned: metres right of the centre line, every lineStep metres
    // from the car on.
    const std::vector<float>& lineAcross() const { return off_; }

    // The key that moves a keyboard axis now at `current` closest to `wanted`: +1 the positive
    // key, -1 the negative one, 0 none (the axis falls back by `gravity` * dt). Matches the
    // engine's smoothing: snap through zero on reversal, `sensitivity` per second.
    static int keyToward(float current, float wanted, float sensitivity, float gravity, float dt);

    // Points along the right-hand lane in driving order, built from the "laneR1" markers: each
    // tile gives its start (on the tile's heading) and its mid-tile marker.
    static std::vector<Vec3> lanePath(Scene& scene, float laneOffset);

  private:
    // A traffic car as seen from the player's car along the road.
    struct Other {
        float along;    // metres ahead (negative behind)
        float lateral;  // metres right of the centre line
        float speed;    // m/s along the road (negative: coming the other way)
    };

    void release(Input& in);

    // One frame of drive(), step by step (the .cpp defines what a frame holds).
    struct Frame;
    void stopDriving(Input& in);
    Frame look(Engine& e, GameObject& car) const;
    void placeTraffic(Engine& e, Frame& f);
    const Other* inWay(float offset, float from) const;
    bool passClear(const Frame& f, const Other& slow, float line) const;
    void decidePass(Frame& f);
    void followLine(Frame& f);
    float lineAt(const Frame& f, float ahead) const;
    void steerAlongLine(Frame& f);
    void keepBackFromTraffic(Frame& f);
    void choosePedals(Frame& f);
    void getUnstuck(Frame& f);
    void pressKeys(Input& in, const Frame& f) const;
    // The centre line of the built road (each tile's start and middle) with the tile's flat
    // right-hand direction at each point; zero right for a marker on no tile.
    static void readRoad(Scene& scene, std::vector<Vec3>& centre, std::vector<Vec3>& right);
    // readRoad, again only when a lane marker was added, removed or moved since the last read;
    // then also what is drawn from the centre line alone (its segments, knots and length).
    void keepRoad(Scene& scene, size_t sceneLoads);
    // A point against the centre line's segments (see project in the .cpp): the same answer as
    // a walk over all of them, skipping those that cannot be nearer than the best so far.
    // `hint` is the segment to try first; it becomes the one found.
    struct OnRoad {
        bool ok = false;
        float along = 0, lateral = 0;
        Vec3 dir{0, 0, 1};
    };
    OnRoad projectOnRoad(Vec3 p, size_t& hint) const;
    static void offsetPath(const std::vector<Vec3>& centre, const std::vector<Vec3>& right,
                           float offset, std::vector<Vec3>& out);
    // The line to drive from the car on: centre points every lineStep metres from `from`
    // metres along the centre line (through the knots keepRoad drew), their flat right-hand
    // directions, and the offsets (in off_, off_[0] = `start`) that bend least within
    // lo_ .. hi_ with a pull toward pref_, the first bend counted from the car's `course`
    // (none when zero).
    void sampleCentre(float from);
    void solveLine(float start, Vec3 course);
    // The line from the car on (`along` metres along the centre line, `lateral` right of it,
    // moving along `course`): its bounds from the pass under way and the traffic, its offsets,
    // its points (path_) and the speed each of its bends allows.
    void planLine(bool onRoad, float along, float lateral, float offset, float speed,
                  const std::vector<Other>& others, Vec3 course);
    // Keeps the lists of traffic cars and spinning props current by looking only at objects
    // made since last time.
    void refreshTraffic(Scene& scene, size_t sceneLoads);
    // Narrows lo_ / hi_ where a spinning prop's sweep reaches over the road.
    void keepClearOfSweeps(float from);

    Settings settings_;
    Decision last_;
    float slowFor_ = 0;
    float backingUpFor_ = 0;
    float nudgeFor_ = 0;
    float backUpSteer_ = 0;
    float waitedFor_ = 0;
    bool passing_ = false;
    float passLine_ = -1.6f;  // the line of the pass under way
    float wanted_ = 0;  // last frame's speed for the road alone, before traffic

    // The road as last read, and what tells whether it is still the same.
    struct Marker {
        Ref<GameObject> marker;
        uint64_t changes;  // its transform's change count then
    };
    std::vector<Marker> markers_;
    std::vector<Ref<GameObject>> laneSets_;  // the markers' containers (a closed road's tagged)
    bool closedRoad_ = false;
    const Scene* roadScene_ = nullptr;
    size_t roadLoads_ = 0;
    uint64_t roadLayout_ = ~uint64_t(0);
    // The centre line's segments of non-zero length: start, unit direction, length, metres
    // along the line at the start, and the middle and half length for the nearness test.
    struct Segment {
        Vec3 a, u;
        float len, run;
        Vec3 mid;
        float half;
    };
    std::vector<Segment> segments_;
    static constexpr size_t kBlock = 8;
    struct Block {
        Vec3 centre;
        float radius;  // flat metres from the centre to the furthest point of its segments
    };
    std::vector<Block> blocks_;
    float roadLength_ = 0;
    size_t carHint_ = 0;

    // Reused every frame so a steady drive allocates nothing.
    std::vector<Vec3> centre_, right_, path_;
    std::vector<Vec3> knots_, fineC_, fineR_;
    std::vector<float> knotS_, lo_, hi_, pref_, off_;
    std::vector<float> bandD_, bandE_, bandF_, rhs_, l0_, l1_, l2_, work_, fwd_, back_;
    std::vector<float> heading_, segLen_, bendCap_;
    int planAge_ = 0;
    bool followNear_ = false;
    uint64_t roadReads_ = 0, planRoadReads_ = 0;
    std::vector<signed char> pinned_, prevPinned_, seenPins_;
    float lineFrom_ = 0, prevFrom_ = -1e9f;  // metres along the centre line the line starts
    std::vector<Other> others_;
    struct TrafficCar {
        Ref<GameObject> car;
        size_t hint;  // the segment of the centre line it was nearest last time
    };
    std::vector<TrafficCar> traffic_;
    struct Sweep {
        Ref<GameObject> hub;
        float reach;  // flat metres from the hub to the farthest a collider of it gets
    };
    std::vector<Sweep> sweeps_;
    const Scene* trafficScene_ = nullptr;
    size_t trafficLoads_ = 0;
    uint64_t scannedSerial_ = 0;
};

}  // namespace rv
