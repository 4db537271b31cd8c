/*
 * Runs the scene editor's command line: it reads the options, opens an EditSession for one scene,
 * and hands it either to a script or to the window callback. A script changes the session in
 * memory line by line and collects its save targets, which are written after the last line has
 * succeeded. Exit code 2 means a bad script, scene or selection, 1 a failed save or a build
 * without a window; usage errors leave as exceptions.
 */
#include "app/tool_edit.h"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "editor/edit_session.h"

namespace rv {
namespace {

// Built from the session's own command list, so the help follows when a command is added.
std::string commandTable() {
    std::string out = "Commands (one a line; \"quotes\" keep spaces in a path; # starts a comment):\n";
    for (const EditCommandInfo& c : EditSession::commands())
        out += "  " + c.name + (c.args.empty() ? "" : " " + c.args) + "\n      " + c.help + "\n";
    return out;
}

const cli::Help& editHelp() {
    // Must stand before h, which takes it; both are built on the first call and live until exit,
    // so the returned reference stays valid.
    static const std::string more =
        commandTable() +
        "\nWithout --script the scene opens in the window with the editor over the game view; "
        "every change made there is one of these commands.\n"
        "example (a scene's line moved and the trees planted again):\n"
        "  rovantis edit VrekLevel1 --script docs/editor/wider-road.edit --out VrekLevel1.json\n";
    static const cli::Help h{
        "edit",
        "SCENE [--script FILE] [--out FILE] [--assets DIR]",
        "Opens a scene for editing: its objects and component fields, the line and area planters' "
        "markers, the terrain's heights, the ground-type areas and map, the start and the finish. "
        "With --script the commands of FILE are applied in order, headless; a command that fails "
        "stops the script with its line and the reason, exit 2, and nothing is written.",
        {{"SCENE", "", "the scene's name (rovantis scenes lists them)"}},
        {},
        {{"--script", "FILE", "apply the commands of FILE instead of opening the window"},
         {"--select", "PATH", "select this object when the scene opens"},
         {"--width", "PIXELS", "the window's width", "1280"},
         {"--height", "PIXELS", "the window's height", "720"},
         {"--frames", "N", "close the window after N frames (with --screenshot: a picture of it)"},
         {"--screenshot", "FILE.png", "save the last frame"},
         {"--out", "FILE",
          "write the scene there at the end of the script (a save command in the script writes "
          "too); with neither, the edited scene is printed",
          "print it"},
         {"--assets", "DIR", "the game's content folder",
          "$ROVANTIS_ASSETS, else the source tree rovantis was built from, else ./assets"}},
        more};
    return h;
}

}  // namespace

int runEditScript(EditSession& session, const std::string& script, const std::string& out) {
    // Binary mode keeps the carriage returns of CRLF files on every platform, which is why the
    // code below strips them.
    std::ifstream in(script, std::ios::binary);
    if (!in) {
        std::cerr << "rovantis edit: " << script << ": cannot be read\n";
        return 2;
    }
    // Saves wait for the end: a script that fails part way writes nothing.
    std::vector<std::string> saves;
    std::string line;
    int number = 0;
    bool saved = false;
    while (std::getline(in, line)) {
        ++number;
        const size_t first = line.find_first_not_of(" \t\r");
        // The size test comes before line[first + 4], and the word must be followed by a space, a
        // carriage return or the end, so a longer word starting with save goes to the session.
        if (first != std::string::npos && line.compare(first, 4, "save") == 0 &&
            (line.size() == first + 4 || line[first + 4] == ' ' || line[first + 4] == '\r')) {
            std::string target = line.substr(first + 4);
            // With only blanks left, find_first_not_of gives npos and erase clears the whole
            // string.
            target.erase(0, target.find_first_not_of(" \t"));
            while (!target.empty() && (target.back() == '\r' || target.back() == ' ')) target.pop_back();
            // save "my level.json" becomes my level.json; the size test leaves a lone quote as it
            // is.
            if (target.size() >= 2 && target.front() == '"' && target.back() == '"')
                target = target.substr(1, target.size() - 2);
            // A bare save means --out; if that is empty too, the empty target stands for the
            // scene's own source file, as the message further down names it.
            saves.push_back(target.empty() ? out : target);
            saved = true;
            continue;
        }
        try {
            session.apply(line);
        } catch (const EditError& e) {
            std::cerr << "rovantis edit: " << script << ":" << number << ": " << e.what() << "\n";
            return 2;
        }
    }
    // --out is a fallback: a script with save a.json, run with --out b.json, writes only a.json.
    if (!saved && !out.empty()) saves.push_back(out);
    if (saves.empty() && !saved) {
        std::cout << session.text();
        return 0;
    }
    // Every target gets the final state: save a.json, one more change, save b.json leaves both
    // files alike. A failure here returns at once and keeps the files already written.
    for (const std::string& target : saves) {
        try {
            session.save(target);
        } catch (const EditError& e) {
            std::cerr << "rovantis edit: " << e.what() << "\n";
            return 1;
        }
        const std::string file = target.empty() ? session.sourceFile().string() : target;
        // Progress goes to stderr, leaving stdout to the scene text.
        std::cerr << "wrote " << file;
        const auto map = session.mapFileFor(file);
        if (!map.empty()) std::cerr << " and " << map.string();
        std::cerr << "\n";
    }
    return 0;
}

int runEditTool(int argc, char** argv, const EditWindow& window) {
    const cli::Help& help = editHelp();
    cli::ArgReader r(help, argc, argv);
    if (r.helpAsked()) return cli::printHelp(help);
    std::vector<std::string> args;
    std::string script, out, assets, select;
    EditWindowOptions win;
    while (r.next()) {
        if (r.positional())
            args.push_back(r.arg());
        else if (r.is("--script"))
            script = r.value();
        else if (r.is("--out"))
            out = r.value();
        else if (r.is("--assets"))
            assets = r.value();
        else if (r.is("--select"))
            select = r.value();
        else if (r.is("--width"))
            win.width = int(r.integer(160, 8192));
        else if (r.is("--height"))
            win.height = int(r.integer(160, 8192));
        else if (r.is("--frames"))
            win.frames = r.integer(1, INT64_MAX);
        else if (r.is("--screenshot"))
            win.screenshot = r.value();
        else
            r.unhandled();
    }
    if (args.size() != 1) throw r.error("expected SCENE");
    std::unique_ptr<EditSession> session;
    try {
        session = std::make_unique<EditSession>(cli::assetsFolder(assets), args[0]);
    } catch (const EditError& e) {
        std::cerr << "rovantis edit: " << e.what() << "\n";
        return 2;
    }
    if (!select.empty()) {
        try {
            // Quoted so that a path with spaces stays one argument; it runs before the script,
            // whose commands start with this object selected.
            session->apply("select \"" + select + "\"");
        } catch (const EditError& e) {
            std::cerr << "rovantis edit: --select: " << e.what() << "\n";
            return 2;
        }
    }
    // Tested before the window, so scripts work in a build that has none.
    if (!script.empty()) return runEditScript(*session, script, out);
    if (!window) {
        std::cerr << "rovantis edit: this build has no window (it was configured with "
                     "-DROVANTIS_WINDOW=OFF); --script FILE edits headless\n";
        return 1;
    }
    return window(*session, out, win);
}

}  // namespace rv
