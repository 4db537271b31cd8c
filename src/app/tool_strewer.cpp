/*
 * Implements three command-line tools: one computes a biarc from typed points, one prints the arc
 * chain of a line planter in a loaded scene, and one plants a scene and writes the copies into its
 * JSON. runStrewerTool picks the tool by its first argument and turns what it throws into an exit
 * code, so the tools report bad input by throwing rather than returning. The planting tool works
 * on two views of one scene: the loaded engine scene, which produces the copies, and the raw JSON
 * document, which is edited and saved. Results go to stdout, warnings and progress to stderr.
 */
#include "app/object_lookup.h"
#include "app/tool_strewer.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/session.h"
#include "platform/content.h"
#include "platform/engine.h"
#include "platform/object.h"
#include "platform/output_file.h"
#include "platform/scene.h"
#include "strewer/biarc_interpolation.h"
#include "strewer/planting.h"
#include "strewer/strewer_area.h"
#include "strewer/strewer_line.h"

namespace rv {
namespace {

using ojson = nlohmann::ordered_json;
using Arc = BiarcInterpolation::Arc;

const cli::Help kStrewerHelp{
    "strewer",
    "TOOL ARGUMENTS [options]",
    "Tools for the scenery planters: the biarc the line planter lays between two markers, and "
    "the chain of a line in a scene.",
    {},
    {{"biarc", "P1 T1 P2 T2 [FRAC ...]", "the two arcs between two points and points along them"},
     {"line", "SCENE OBJECT", "the arc chain and length of a scene's line planter"},
     {"plant", "SCENE [--object NAME] [--out FILE]",
      "plants a scene's planters and writes the copies into the scene file"}},
    {},
    "rovantis help strewer TOOL (or rovantis strewer TOOL --help) shows a tool's options.\n"};

const cli::Help kBiarcHelp{
    "strewer biarc",
    "X,Y,Z TX,TY,TZ X,Y,Z TX,TY,TZ [FRAC ...] [--json]",
    "Builds the biarc from the first point, leaving along the first tangent, to the second, "
    "arriving along the second, and prints both arcs' fields and the points at the fractions "
    "given, in their order. Numbers have nine significant digits, so single-precision values "
    "read back exactly.",
    {{"X,Y,Z", "", "the first point, in world units"},
     {"TX,TY,TZ", "", "the direction at the first point; expected of unit length, used as given"},
     {"X,Y,Z", "", "the second point"},
     {"TX,TY,TZ", "", "the direction at the second point"},
     {"FRAC", "",
      "fractions of the pair's length: 0 is the first point, 1 the second; beyond them the end "
      "arcs go on",
      "0 0.25 0.5 0.75 1"}},
    {},
    {{"--json", "",
      "print {\"arc1\": {field: value, ...}, \"arc2\": {...}, \"points\": [[x, y, z], ...]}"}},
    "example (a quarter turn of radius 10):\n"
    "  rovantis strewer biarc 0,0,0 1,0,0 10,0,10 0,0,1 0.5\n"};

const cli::Help kLineHelp{
    "strewer line",
    "SCENE OBJECT [--closed true|false] [--json]",
    "Loads the scene and prints the arc chain of the StrewerLine on the object: for each pair of "
    "neighbouring markers, both arcs' fields and side flags (m_left), then the path's length.",
    {{"SCENE", "", "the scene's name (rovantis scenes lists them)"},
     {"OBJECT", "", "the object's path in the scene, \"root/child\""}},
    {},
    {{"--closed", "true|false", "join the last marker back to the first, or not",
      "as the scene stores it"},
     {"--json", "",
      "print {\"scene\", \"object\", \"markers\", \"closed\", \"pairs\": [{\"arc1\", \"arc2\"}], "
      "\"length\"} as one JSON object"},
     {"--assets", "DIR", "the game's content folder",
      "$ROVANTIS_ASSETS, else the source tree rovantis was built from, else ./assets"}}};

const cli::Help kPlantHelp{
    "strewer plant",
    "SCENE [--object NAME] [--out FILE]",
    "Loads the scene, plants its line and area planters as their Plant operation does, and "
    "writes the scene file with the copies under each planter's \"Objects\", as placed templates "
    "carrying FlaggedByStrewer; the copies an earlier bake wrote there are replaced, objects "
    "placed by hand are kept. Without --out the baked scene is printed.",
    {{"SCENE", "", "the scene's name (rovantis scenes lists them)"}},
    {},
    {{"--object", "NAME", "only the planters on this object, by its path \"root/child\"",
      "every planter of the scene"},
     {"--out", "FILE", "write the baked scene there (the scene's own file may be named)",
      "print it"},
     {"--assets", "DIR", "the game's content folder",
      "$ROVANTIS_ASSETS, else the source tree rovantis was built from, else ./assets"}},
    "Meshes are not merged in a bake (combineMeshes): a scene file holds no merged mesh; merge "
    "by planting in the game.\n"};

// Bad arguments or content: exit 2.
struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Nine significant digits are enough to tell any two floats apart, so reading the text back gives
// the same value. The longest result, with sign, point and exponent, fits easily in the buffer.
std::string nine(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    return buf;
}

// Tries 1 to 16 digits and returns the first text that strtod reads back as v; 0.1 stops at one
// digit. Seventeen digits suffice for any double, so that text is the fallback. A NaN never
// compares equal and also ends there.
std::string shortest(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    // The fewest digits that read back as the same double.
    for (int digits = 1; digits < 17; ++digits) {
        char shorter[40];
        std::snprintf(shorter, sizeof shorter, "%.*g", digits, v);
        if (std::strtod(shorter, nullptr) == v) return shorter;
    }
    return buf;
}

std::string text(Vec3 v) {
    return nine(v.x) + " " + nine(v.y) + " " + nine(v.z);
}

// A float as JSON with the same nine digits the text shows; null where JSON has no number.
ojson number(float v) {
    // JSON has no NaN or infinity, so such a value is written as null and the key stays present.
    if (!std::isfinite(v)) return nullptr;
    // Going through the nine-digit text keeps the widened float's extra digits out of the JSON:
    // 0.1f is written as 0.100000001, not 0.10000000149011612.
    return std::strtod(nine(v).c_str(), nullptr);
}
ojson number(Vec3 v) {
    return ojson::array({number(v.x), number(v.y), number(v.z)});
}

// Keys come out in the order they are assigned here, because ordered_json keeps insertion order.
// The side flag is added for the arcs of a scene's line and left out for the biarc tool.
ojson arcJson(const Arc& a, bool withSide) {
    ojson j;
    j["m_center"] = number(a.m_center);
    j["m_axis1"] = number(a.m_axis1);
    j["m_axis2"] = number(a.m_axis2);
    j["m_radius"] = number(a.m_radius);
    j["m_angle"] = number(a.m_angle);
    j["m_arcLen"] = number(a.m_arcLen);
    if (withSide) j["m_left"] = a.m_left;
    return j;
}

void printArc(const char* name, const Arc& a, bool withSide, const std::string& indent) {
    std::cout << indent << name << ":\n";
    const std::string in = indent + "  ";
    std::cout << in << "m_center  " << text(a.m_center) << "\n";
    std::cout << in << "m_axis1   " << text(a.m_axis1) << "\n";
    std::cout << in << "m_axis2   " << text(a.m_axis2) << "\n";
    std::cout << in << "m_radius  " << nine(a.m_radius) << "\n";
    std::cout << in << "m_angle   " << nine(a.m_angle) << "\n";
    std::cout << in << "m_arcLen  " << nine(a.m_arcLen) << "\n";
    if (withSide) std::cout << in << "m_left    " << (a.m_left ? "true" : "false") << "\n";
}

// Points and directions beyond this (ten thousand km) make the arcs' squares and differences
// overflow a float: the biarc of two points at ±3e38 came out as NaN.
constexpr float kMaxCoordinate = 1e7f;

float parseNumber(const std::string& what, const std::string& s) {
    // strtof reports a range error only by setting errno and never clears it, so a value left by
    // an earlier call would make a good number fail.
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    // Each test catches a different input: an empty string leaves end at the terminator and would
    // pass as 0, "12x" stops at the x, "1e50" sets errno, and "nan" or "inf" parse cleanly but are
    // not finite.
    if (s.empty() || *end || errno || !std::isfinite(v))
        throw Bad(what + ": expected a number, got \"" + s + "\"");
    return v;
}

float parseCoordinate(const std::string& what, const std::string& s) {
    const float v = parseNumber(what, s);
    // The limit itself is accepted: 1e7 passes. It applies to directions as well as points, since
    // parseVector reads both through here.
    if (std::fabs(v) > kMaxCoordinate)
        throw Bad(what + ": expected a number from -1e7 to 1e7, got \"" + s + "\"");
    return v;
}

Vec3 parseVector(const std::string& what, const std::string& s) {
    // Starting with one empty part means the number of parts is the number of commas plus one.
    // "1,2" gives two and is refused below; "1,2," gives three, and parseNumber then refuses the
    // empty last one.
    std::vector<std::string> parts{""};
    for (char c : s) {
        if (c == ',')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    if (parts.size() != 3) throw Bad(what + ": expected three numbers as X,Y,Z, got \"" + s + "\"");
    Vec3 v;
    v.x = parseCoordinate(what, parts[0]);
    v.y = parseCoordinate(what, parts[1]);
    v.z = parseCoordinate(what, parts[2]);
    return v;
}

// Reads four vectors and optional fractions, computes both arcs and all points, and prints only
// after everything has proved finite, so a refused input leaves nothing on stdout.
int biarc(int argc, char** argv) {
    cli::ArgReader r(kBiarcHelp, argc, argv, 1);
    if (r.helpAsked()) return cli::printHelp(kBiarcHelp);
    std::vector<std::string> args;
    bool json = false;
    while (r.next()) {
        if (r.positional())
            args.push_back(r.arg());
        else if (r.is("--json"))
            json = true;
        else
            r.unhandled();
    }
    // Fewer than four arguments is a usage error; everything from the fifth on is taken as a
    // fraction.
    if (args.size() < 4)
        throw r.error("expected two points and their directions, X,Y,Z TX,TY,TZ X,Y,Z TX,TY,TZ");
    const char* names[] = {"first point", "first direction", "second point", "second direction"};
    Vec3 v[4];
    // The order of names and of v is the order on the command line: even indexes are points, odd
    // ones directions. The unit-length check and the ComputeArcs call below depend on it.
    for (int i = 0; i < 4; ++i) v[i] = parseVector(names[i], args[size_t(i)]);
    std::vector<float> fracs;
    // Messages count fractions from 1, so args[4] is "fraction 1". Values below 0 or above 1 are
    // allowed, which is why only parseNumber checks them.
    for (size_t i = 4; i < args.size(); ++i)
        fracs.push_back(parseNumber("fraction " + std::to_string(i - 3), args[i]));
    // The same five defaults are quoted in kBiarcHelp, so a change belongs in both places. They
    // also mean fracs is never empty.
    if (args.size() == 4) fracs = {0, 0.25f, 0.5f, 0.75f, 1};
    // Only the directions, at 1 and 3, are checked. A length of 1.0005 is within the tolerance and
    // passes silently; a length of 2 is reported but still used. The warning goes to stderr, so
    // JSON on stdout stays parseable.
    for (int i : {1, 3})
        if (std::fabs(v[i].length() - 1) > 1e-3f)
            std::cerr << "warning: the " << names[i] << " is not of unit length ("
                      << nine(v[i].length()) << "); used as given\n";

    Arc arc1, arc2;
    BiarcInterpolation::ComputeArcs(arc1, arc2, v[0], v[1], v[2], v[3]);
    std::vector<Vec3> points;
    for (float f : fracs) points.push_back(BiarcInterpolation::Interpolate(arc1, arc2, f));
    auto finite = [](const Arc& a) {
        return std::isfinite(a.m_radius) && std::isfinite(a.m_angle) && std::isfinite(a.m_arcLen) &&
               std::isfinite(a.m_center.x) && std::isfinite(a.m_center.y) && std::isfinite(a.m_center.z);
    };
    // Both arcs are tested along with every point, because a fraction may land on a good arc while
    // the other one is not finite. There is always at least one point, so the arcs are always
    // tested.
    for (Vec3 p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !finite(arc1) || !finite(arc2))
            throw Bad("these points and directions give no finite biarc (a direction of length 0?)");

    if (json) {
        ojson j;
        j["arc1"] = arcJson(arc1, false);
        j["arc2"] = arcJson(arc2, false);
        j["points"] = ojson::array();
        for (Vec3 p : points) j["points"].push_back(number(p));
        std::cout << j.dump() << "\n";
        return 0;
    }
    printArc("arc1", arc1, false, "");
    printArc("arc2", arc2, false, "");
    std::cout << "points:\n";
    for (size_t i = 0; i < points.size(); ++i)
        std::cout << "  " << nine(fracs[i]) << "  " << text(points[i]) << "\n";
    return 0;
}

int line(int argc, char** argv) {
    cli::ArgReader r(kLineHelp, argc, argv, 1);
    if (r.helpAsked()) return cli::printHelp(kLineHelp);
    std::vector<std::string> args;
    bool json = false;
    int closed = -1;  // -1: as stored
    std::string assets;
    while (r.next()) {
        if (r.positional())
            args.push_back(r.arg());
        else if (r.is("--json"))
            json = true;
        else if (r.is("--closed")) {
            // Only the exact words are accepted, so a misspelt value stops the tool instead of
            // counting as false.
            if (r.value() != "true" && r.value() != "false")
                throw Bad("--closed: expected true or false, got \"" + r.value() + "\"");
            // The comparison stores 1 or 0, which leaves -1 to mean that the option was not given.
            closed = r.value() == "true";
        } else if (r.is("--assets"))
            assets = r.value();
        else
            r.unhandled();
    }
    if (args.size() != 2) throw r.error("expected SCENE OBJECT");
    const std::string& sceneName = args[0];
    const std::string& path = args[1];

    SessionOptions setup;
    setup.assets = assets;
    setup.echoLog = false;
    const auto session = openSession(setup);
    Engine& engine = *session;
    try {
        engine.loadSceneNow(sceneName);
    } catch (const ContentError& e) {
        // Rethrown as Bad so that a scene that cannot be loaded exits with 2, as bad content,
        // instead of 1.
        throw Bad(e.what());
    }
    GameObject* o = engine.scene().find(path);
    if (!o) throw Bad(sceneName + ": " + noObjectMessage(engine.scene(), path, "StrewerLine"));
    auto* l = o->getComponent<StrewerLine>();
    if (!l) throw Bad(sceneName + ": " + path + ": has no StrewerLine");
    // Set before the chain is built, so that the pairs and the length follow the option. It
    // changes the loaded scene only; this tool writes no file.
    if (closed >= 0) l->setClosed(closed == 1);
    l->CreateBiarchChain();
    // A line without a markers object counts as having 0 markers; otherwise each direct child
    // counts as one.
    const int markerCount = l->markers() ? l->markers()->transform().childCount() : 0;

    if (json) {
        ojson j;
        j["scene"] = sceneName;
        j["object"] = o->path();
        j["markers"] = markerCount;
        j["closed"] = l->closed();
        j["pairs"] = ojson::array();
        for (const auto& pair : l->chain())
            j["pairs"].push_back(
                {{"arc1", arcJson(pair[0], true)}, {"arc2", arcJson(pair[1], true)}});
        // A length that is not finite becomes null, as number() does for floats.
        j["length"] = std::isfinite(l->length()) ? ojson(l->length()) : ojson(nullptr);
        std::cout << j.dump() << "\n";
        return 0;
    }
    std::cout << "line: " << o->path() << " in " << sceneName << ", " << markerCount
              << (markerCount == 1 ? " marker, " : " markers, ")
              << (l->closed() ? "closed" : "open") << "\n";
    const auto& chain = l->chain();
    for (size_t i = 0; i < chain.size(); ++i) {
        // The pair that starts at the last marker ends at the first. With 4 markers, pair 2 runs
        // from 2 to 3 and pair 3, if the chain has it, from 3 to 0.
        const size_t j = i + 1 == size_t(markerCount) ? 0 : i + 1;
        std::cout << "pair " << i << " (marker " << i << " to " << j << "):\n";
        printArc("arc1", chain[i][0], true, "  ");
        printArc("arc2", chain[i][1], true, "  ");
    }
    std::cout << "length: " << shortest(l->length()) << "\n";
    return 0;
}

// The entry of an object in a scene file, by the object's path; what is in the way otherwise.
ojson* entryOf(ojson& scene, const std::string& path, const std::string& file) {
    // Looked up with contains first, because operator[] on a missing key would add it to the
    // document that is later saved.
    ojson* list = scene.contains("objects") ? &scene["objects"] : nullptr;
    ojson* found = nullptr;
    std::string at = "/objects";
    size_t start = 0;
    // Each round resolves one name of the path. "root/child" looks for "root" in the top list,
    // moves to its "children", then looks for "child" there and stops, as no slash is left. Among
    // siblings of the same name the first one wins.
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string name =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // The object found in the previous round is a template reference, so what lies below it is
        // stored in the template's file and cannot be edited here.
        if (found && found->contains("template"))
            throw Bad(file + ": " + at + ": " + path +
                      " lies in a placed template; bake the template's own file");
        if (!list || !list->is_array())
            throw Bad(file + ": " + at + ": no object \"" + name + "\"");
        found = nullptr;
        for (size_t i = 0; i < list->size(); ++i) {
            ojson& e = (*list)[i];
            if (!e.is_object()) continue;
            // An entry may leave out its name. It then goes by the last part of its template's
            // path, or by "GameObject" if it has no template: "props/tree" gives "tree". Without a
            // slash, rfind returns npos, adding 1 wraps to 0, and the whole string is used.
            std::string own = "GameObject";
            if (e.contains("template") && e["template"].is_string()) {
                const std::string t = e["template"];
                own = t.substr(t.rfind('/') + 1);
            }
            if (e.value("name", own) == name) {
                found = &e;
                at += "/" + std::to_string(i);
                break;
            }
        }
        if (!found) throw Bad(file + ": " + at + ": no object \"" + name + "\"");
        // An object without children leaves list null, which matters only if the path has another
        // name; the next round then reports that name as not found.
        list = found->contains("children") ? &(*found)["children"] : nullptr;
        at += "/children";
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // The loop checks for a template only before going deeper, so the last object of the path
    // needs its own check.
    if (found && found->contains("template"))
        throw Bad(file + ": " + at + ": " + path +
                  " is a placed template; bake the template's own file");
    return found;
}

// Recognises an entry written by an earlier bake through the component that plant() adds to each
// copy. Entries with missing or oddly shaped components count as placed by hand and are therefore
// kept.
bool carriesFlag(const ojson& e) {
    if (!e.is_object() || !e.contains("components") || !e["components"].is_array()) return false;
    for (const ojson& c : e["components"])
        if (c.is_object() && c.value("type", "") == "FlaggedByStrewer") return true;
    return false;
}

// Takes the entry by value and returns it with the three local pose fields set, so the keys
// already there, such as the name, stay in front.
ojson poseOf(const Transform& t, ojson e) {
    e["position"] = number(t.localPosition());
    e["rotation"] = number(t.localEulerAngles());
    e["scale"] = number(t.localScale());
    return e;
}

// Through the output routine, so a failed write leaves the old file whole.
void writeAtomically(const std::filesystem::path& out, const std::string& text) {
    // A failed write is thrown as a plain runtime_error, not as Bad, so it exits with 1.
    if (OutputResult r = writeFileAtomically(out, text); !r) throw std::runtime_error(r.message());
}

// Loads the scene twice, as live objects and as JSON, plants each chosen planter in the live one
// and copies the result into the JSON. The output is written once, after all planters have
// succeeded, so an error in any of them leaves the target file as it was.
int plant(int argc, char** argv) {
    cli::ArgReader r(kPlantHelp, argc, argv, 1);
    if (r.helpAsked()) return cli::printHelp(kPlantHelp);
    std::vector<std::string> args;
    std::string only, out, assets;
    bool onlyGiven = false;
    while (r.next()) {
        if (r.positional())
            args.push_back(r.arg());
        else if (r.is("--object")) {
            only = r.value();
            // Kept apart from the value, so that an --object with an empty value is looked up like
            // any other instead of selecting every planter.
            onlyGiven = true;
        } else if (r.is("--out"))
            out = r.value();
        else if (r.is("--assets"))
            assets = r.value();
        else
            r.unhandled();
    }
    if (args.size() != 1) throw r.error("expected SCENE");
    const std::string& sceneName = args[0];

    SessionOptions setup;
    setup.assets = assets;
    setup.echoLog = false;
    const auto session = openSession(setup);
    Engine& engine = *session;
    std::string file;
    try {
        file = engine.content().loadScene(sceneName)->file;
        engine.loadSceneNow(sceneName);
    } catch (const ContentError& e) {
        throw Bad(e.what());
    }
    // The raw file is parsed again because the document to save must hold everything the file
    // does, in its own key order, and not just what the engine made of it.
    const std::filesystem::path source = engine.config().assets / "scenes" / (sceneName + ".json");
    std::ifstream in(source, std::ios::binary);
    ojson doc;
    try {
        doc = ojson::parse(in);
    } catch (const std::exception&) {
        throw Bad(file + ": not valid JSON");
    }

    std::vector<Component*> planters;
    if (onlyGiven) {
        GameObject* o = engine.scene().find(only);
        if (!o) throw Bad(sceneName + ": " + noObjectMessage(engine.scene(), only));
        // One object may carry several planters, and all of them are taken, lines before areas.
        for (auto* l : o->getComponents<StrewerLine>()) planters.push_back(l);
        for (auto* a : o->getComponents<StrewerArea>()) planters.push_back(a);
        if (planters.empty())
            throw Bad(sceneName + ": " + only + ": has no StrewerLine or StrewerArea");
    } else {
        for (auto* l : engine.scene().findComponents<StrewerLine>()) planters.push_back(l);
        for (auto* a : engine.scene().findComponents<StrewerArea>()) planters.push_back(a);
    }

    size_t total = 0;
    for (Component* c : planters) {
        // Looked up before planting, so a planter inside a placed template is refused first. The
        // pointer is fetched anew for each planter, because entries added for the previous one can
        // move the elements of the document.
        ojson* entry = entryOf(doc, c->object().path(), file);
        std::vector<TemplateRef> from;
        std::vector<GameObject*> copies;
        GameObject* objects = nullptr;
        if (auto* l = dynamic_cast<StrewerLine*>(c)) {
            // Merging is switched off for the call, since each copy has to stay a separate object
            // to be written as an entry. The planter's own setting is put back afterwards.
            const bool combine = l->combineMeshes;
            l->combineMeshes = false;
            // Fills from in step with the returned copies: from[i] must be the template of
            // copies[i], as the loop that writes the entries relies on it.
            copies = planting::plantLine(*l, &from);
            l->combineMeshes = combine;
            objects = l->objects();
        } else if (auto* a = dynamic_cast<StrewerArea*>(c)) {
            const bool combine = a->combineMeshes;
            a->combineMeshes = false;
            copies = planting::plantArea(*a, &from);
            a->combineMeshes = combine;
            objects = a->objects();
        }
        // Without an object to hold the copies there is nothing to write, and the planter's entry
        // in the document stays unchanged.
        if (!objects) continue;

        // operator[] adds a null member if the key is missing; the next line turns that, or any
        // other value that is not an array, into an empty array.
        ojson& children = (*entry)["children"];
        if (!children.is_array()) children = ojson::array();
        ojson* holder = nullptr;
        for (ojson& e : children)
            if (e.is_object() && e.value("name", "") == "Objects" && !e.contains("template")) {
                // An existing holder is reused with its stored pose and other fields; only its
                // children are replaced. A template that happens to be called "Objects" is not
                // taken for it.
                holder = &e;
                break;
            }
        if (!holder) {
            children.push_back(poseOf(objects->transform(), ojson{{"name", "Objects"}}));
            // Taken after the push, since push_back may move the array's elements.
            holder = &children.back();
        }
        // Rebuilds the list with hand-placed entries first, in their old order, and new copies
        // after them. With 3 placed by hand, 10 from an earlier bake and 12 new copies, the result
        // has 15 entries, so repeated bakes do not pile up.
        ojson kept = ojson::array();
        if (holder->contains("children") && (*holder)["children"].is_array())
            for (const ojson& e : (*holder)["children"])
                if (!carriesFlag(e)) kept.push_back(e);
        for (size_t i = 0; i < copies.size(); ++i) {
            ojson e{{"template", from[i]->path}, {"name", copies[i]->name()}};
            e = poseOf(copies[i]->transform(), e);
            // This flag is what carriesFlag looks for in the next bake; without it the copies
            // would be kept as hand-placed ones and doubled.
            e["components"] = ojson::array({ojson{{"type", "FlaggedByStrewer"}}});
            kept.push_back(e);
        }
        (*holder)["children"] = kept;
        total += copies.size();
        // Goes to stderr because stdout may be carrying the baked scene itself.
        std::cerr << "planted " << copies.size() << " copies for " << c->object().path() << " ("
                  << c->typeName() << ")\n";
    }

    const std::string text = doc.dump(2) + "\n";
    if (out.empty()) {
        std::cout << text;
        return 0;
    }
    writeAtomically(out, text);
    std::cerr << "wrote " << total << " copies into " << out << "\n";
    return 0;
}

}  // namespace

int runStrewerTool(int argc, char** argv) {
    // With no arguments argv[0] is not read, and the empty name leads to the question which tool
    // is meant.
    const std::string cmd = argc >= 1 ? argv[0] : "";
    try {
        if (cmd == "biarc") return biarc(argc, argv);
        if (cmd == "line") return line(argc, argv);
        if (cmd == "plant") return plant(argc, argv);
        if (cmd == "help" || cli::isHelpFlag(cmd)) return cli::printHelp(kStrewerHelp);
        std::cerr << "rovantis strewer: "
                  << (cmd.empty() ? std::string("which tool? (biarc, line or plant)")
                                  : "unknown tool \"" + cmd + "\"" + cli::didYouMean(cmd, {"biarc", "line", "plant"}))
                  << " (rovantis help strewer lists them)\n";
        return 2;
    } catch (const Bad& e) {
        // Bad has to be caught before std::exception, from which it derives; otherwise bad input
        // would exit with 1 instead of 2.
        std::cerr << "rovantis strewer " << cmd << ": " << e.what() << "\n";
        return 2;
    } catch (const cli::UsageError& e) {
        std::cerr << "rovantis strewer " << cmd << ": " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "rovantis strewer " << cmd << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace rv
