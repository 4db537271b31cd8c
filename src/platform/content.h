#pragma once
// Templates and scenes as data: assets/templates/*.json and assets/scenes/*.json.
//
// An object:     {"name": "Chassis", "tag": "Player", "active": true, "layer": 0,
//                 "position": [0, 1, 0], "rotation": [0, 90, 0], "scale": [1, 1, 1],
//                 "components": [{"type": "RigidBody", "mass": 1500}, ...],
//                 "children": [ ...objects... ]}
// or a placed template: {"template": "templates/player_vehicle", "name": ..., "position": ...,
//                 "rotation": ..., "set": {"Chassis:vehiclePlayerScript.maxTorque": 900},
//                 "edit": {"Chassis/Body": {"components": [...]}}}
// A template file is one object (its name defaults to the file's name), or several roots,
// {"objects": [...]}, which a file's list of objects places side by side ({"template", "set",
// "edit"}, paths from the root: "player_vehicle/Chassis:vehiclePlayerScript.maxTorque"); a scene
// file is {"objects": [...], "settings": {...}}.
// Every problem is reported with the file, the JSON pointer and what was expected; a file that
// fails loads nothing.
//
// What one file may ask of the loader is bounded, so a hostile or broken file is refused at once
// instead of exhausting the stack, the memory or the player's patience.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/resources.h"

namespace rv {

// A scene or template file larger than this is refused before it is read.
inline constexpr size_t kMaxContentFileBytes = size_t(16) << 20;
// Lists and objects nested deeper than this in the JSON text are refused before it is parsed.
inline constexpr int kMaxContentJsonDepth = 160;
// About this many values (lists, objects and their entries) in one file at most, so the parsed
// tree's memory stays in proportion to the file.
inline constexpr size_t kMaxContentJsonValues = 1'000'000;
// Objects nested deeper than this, counting the trees placed templates bring, are refused.
inline constexpr int kMaxObjectDepth = 50;
// Objects one load may build, every placed template's copied objects included. (Its content, the
// copied templates counted as if written out in full, is held to kMaxContentFileBytes too.)
inline constexpr size_t kMaxObjectsPerLoad = 100000;
// Terrain samples (resolution × resolution, summed over every terrain a file brings, copies
// included): two terrains of the largest resolution, 4097, about 270 MB of heights.
inline constexpr uint64_t kMaxTerrainSamplesPerLoad = uint64_t(2) * 4097 * 4097;

struct Template {
    std::string name;  // the file's name, e.g. "road_straight"
    std::string path;  // asset path, e.g. "templates/road_straight"
    std::string file;  // "assets/templates/road_straight.json"
    std::vector<std::unique_ptr<GameObject>> objects;  // prototypes; objects[0] is the first root
    // Filled only by a file of several roots ({"objects": [...]}). Such a template has no root():
    // scene files place all of its roots, and nothing copies it at run time.
    std::vector<GameObject*> roots;
    int height = 0;  // levels of objects in its deepest tree (1: roots alone)
    size_t contentBytes = 0;  // its file and every template copied into it, as if written out in full
    GameObject* root() const {
        return roots.empty() && !objects.empty() ? objects.front().get() : nullptr;
    }
};

struct SceneAsset {
    std::string name;
    std::string file;
    std::vector<std::unique_ptr<GameObject>> objects;
    std::vector<GameObject*> roots;
    json settings;
};

class Content {
public:
    explicit Content(Resources& resources) : resources_(resources) {}
    Resources& resources() { return resources_; }

    // Cached; throws ContentError.
    TemplateRef loadTemplate(std::string_view path);
    // Parses and checks a scene file; throws ContentError (std::out_of_range-free: an unknown
    // name is a ContentError naming the scenes folder).
    std::shared_ptr<const SceneAsset> loadScene(std::string_view name);
    bool sceneExists(std::string_view name) const;
    std::vector<std::string> sceneNames() const;

    // Builds prototypes from JSON text (tests, tools). `file` names the source in errors.
    std::shared_ptr<SceneAsset> parseScene(const std::string& text, const std::string& file,
                                           const std::string& name);
    TemplateRef parseTemplate(const std::string& text, const std::string& file, const std::string& name,
                              const std::string& path);

private:
    using Objects = std::vector<std::unique_ptr<GameObject>>;
    // A list of objects at the root of a file; a placed template of several roots adds them all.
    void buildList(const json& list, const ReadCtx& c, Objects& out, std::vector<GameObject*>& roots);
    GameObject* buildObject(const json& j, const ReadCtx& c, Objects& out, GameObject* parent,
                            const std::string* defaultName);
    void placeRoots(const json& j, const Template& t, const ReadCtx& c, Objects& out,
                    std::vector<GameObject*>& roots);
    TemplateRef placedTemplate(const json& j, const ReadCtx& c);
    void addComponents(const json& cs, GameObject& g, const ReadCtx& c);
    // tag, layer, hideFlags, active, pose, components and children (added after those it has).
    void applyObjectKeys(const json& j, GameObject& g, const ReadCtx& c, Objects& out);
    // The "edit" and "set" of an entry; `find` resolves their paths, `objectOf` says what they name.
    void applyOverrides(const json& j, const std::function<GameObject*(std::string_view)>& find,
                        const std::string& objectOf, const ReadCtx& c, Objects& out);
    // One load: builds prototypes, then runs every new prototype's load-time check once references
    // resolve. A template loaded on the way is a load of its own, with its own count of objects.
    void oneLoad(size_t bytes, const std::function<void()>& build);
    // Counts `n` more objects against this load's limit; `c` is where they come from.
    void addObjects(size_t n, const ReadCtx& c);
    // Counts a copy of `t`: its objects, and its content as if written out in full.
    void addCopy(const Template& t, const ReadCtx& c);
    void finish(std::vector<std::unique_ptr<GameObject>>& objs, const std::vector<GameObject*>& roots,
                std::vector<std::function<void(const PathLookup&)>>& deferred, bool templateLookup,
                const ReadCtx& c);

    Resources& resources_;
    std::vector<std::pair<Component*, ReadCtx>> checks_;  // prototypes to validate once resolved
    size_t objectsThisLoad_ = 0;
    size_t bytesThisLoad_ = 0;  // the file's bytes and those of every template copied into it
    std::map<std::string, TemplateRef, std::less<>> templates_;
    std::set<std::string, std::less<>> loading_;  // cycle guard
};

// Parses JSON text, refusing a file larger or nested deeper than the limits above; throws
// ContentError with the line and column.
json parseJson(const std::string& text, const std::string& file);

}  // namespace rv
