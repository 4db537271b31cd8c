#pragma once
// The editor's model: one scene file open for editing. Every change is a named command with
// arguments, one line of text ("move-marker Track 3 120 40"), applied by apply() with undo; the
// window's editor and `rovantis edit SCENE --script FILE` issue the same commands. The document
// is the scene's JSON, edited in place, so a save keeps what the editor did not touch; after each
// change the scene is loaded again from it, so what the engine shows is what a save would hold.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/scene_doc.h"

namespace rv {

class Engine;
class GameObject;

struct EditCommandInfo {
    std::string name;
    std::string args;
    std::string help;
};

class EditSession {
public:
    // Opens assets/scenes/SCENE.json under `assets`. Throws EditError when the file is missing or
    // does not load as a scene (with the loader's file and place).
    EditSession(std::filesystem::path assets, std::string scene);
    ~EditSession();
    EditSession(const EditSession&) = delete;
    EditSession& operator=(const EditSession&) = delete;

    // Applies one command line; blank lines and lines starting with # do nothing. Throws EditError
    // with the reason, and then nothing has changed.
    void apply(const std::string& line);

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    // The command an undo or redo would take back or do again ("" when none).
    std::string undoLabel() const;
    std::string redoLabel() const;

    const ojson& document() const { return doc_; }
    const std::string& sceneName() const { return scene_; }
    const std::filesystem::path& assets() const { return assets_; }
    const std::filesystem::path& sourceFile() const { return source_; }
    const std::string& selection() const { return selection_; }
    bool changed() const { return doc_ != original_; }
    // The scene file's text as a save writes it: the file as it was read when nothing changed.
    std::string text() const;

    // The scene loaded from the document as it stands; the same engine from call to call until a
    // change loads it again.
    Engine& engine();
    // The object at a path in the loaded scene, or null.
    GameObject* object(const std::string& path);

    // Writes the scene to `file` (default: the file it was opened from) and, when build-map made a
    // ground map, the map under the assets folder holding that scene. Each file is replaced whole
    // or not at all. Throws EditError with the file and the reason.
    void save(const std::filesystem::path& file = {});
    // Where save() would put the ground map for a scene written to `file` (empty: no map to write).
    std::filesystem::path mapFileFor(const std::filesystem::path& sceneFile) const;

    static const std::vector<EditCommandInfo>& commands();

    // The command set's work, one function a command; the document is a copy until it succeeds.
    struct Op;

private:
    struct Snapshot {
        std::string label;
        ojson doc;
        std::optional<std::vector<std::uint8_t>> map;
        std::string selection;
    };
    void reload();
    void commit(std::string label, ojson doc, std::optional<std::vector<std::uint8_t>> map);

    std::filesystem::path assets_;
    std::string scene_;
    std::filesystem::path source_;
    std::string originalText_;
    ojson original_;
    ojson doc_;
    std::optional<std::vector<std::uint8_t>> map_;  // built ground map, written on save
    std::string selection_;
    std::vector<Snapshot> undo_, redo_;
    std::unique_ptr<Engine> engine_;
    bool loaded_ = false;
};

}  // namespace rv
