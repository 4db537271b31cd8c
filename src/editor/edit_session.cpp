/*
 * Turns one-line text commands into edits of a scene's JSON document and keeps a loaded engine
 * scene in step with it. EditSession::apply splits a line into words, finds its entry in table()
 * and runs it on an Op, which holds copies of the document and the ground map. A command reads
 * geometry from the loaded scene but writes its changes to the Op's document. commit then takes
 * the copies over and reload builds a new engine from them; if that fails, the previous state
 * comes back. Undo and redo swap whole snapshots, and save writes map and scene to disk.
 */
#include "editor/edit_session.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "platform/content.h"
#include "platform/engine.h"
#include "platform/object.h"
#include "platform/output_file.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/terrain.h"
#include "soilgrid/soilgrid.h"
#include "soilgrid/soilgrid_area.h"
#include "soilgrid/soilgrid_areas.h"
#include "soilgrid/soilgrid_writer.h"
#include "soilgrid/surface_type.h"
#include "strewer/planting.h"
#include "strewer/strewer_area.h"
#include "strewer/strewer_line.h"
#include "strewer/strewer_road.h"
#include "strewer/terrain_tools.h"

namespace rv {

namespace sd = scene_doc;

namespace {

constexpr float kPi = 3.14159265358979f;

// Words of a command line; "double quotes" keep spaces inside one word.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    // any records that a word has begun, even when cur is still empty, so "" gives an empty word
    // instead of none. A quote may open in mid-word: a"b c"d becomes the single word ab cd.
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (quoted) throw EditError("a quote is not closed");
    // The last word has no blank after it to end it, so it is added here.
    if (any) out.push_back(cur);
    return out;
}

// Scene files are UTF-8 JSON: a line that is not UTF-8 could not be written into one.
bool validUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes the lead byte asks for: 0 for ASCII, 1 to 3 for
        // longer forms, 99 for a byte that cannot start a character.
        size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 99;
        // For n above 0 the last continuation byte, at i + n, must lie inside the string, so a
        // character cut off at the end fails here. For n of 0 the bound is one larger and the test
        // passes.
        if (n == 99 || i + n >= s.size() + (n ? 0 : 1)) return false;
        // C0 and C1 could only begin overlong forms of ASCII characters, and leads above F4 only
        // code points past U+10FFFF.
        if (c == 0xC0 || c == 0xC1 || c > 0xF4) return false;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

// The end pointer must reach the end of the word, so "12m" is refused rather than read as 12. The
// finite test turns away "nan" and "inf", which strtod accepts. what names the argument in the
// message.
float number(const std::string& word, const char* what) {
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (word.empty() || end != word.c_str() + word.size() || !std::isfinite(v) || std::fabs(v) > 1e6)
        throw EditError(std::string(what) + ": expected a number from -1000000 to 1000000, got \"" +
                        word + "\"");
    return float(v);
}

int index(const std::string& word, const char* what) {
    char* end = nullptr;
    // Base 10 is fixed, so "010" is ten and not an octal eight. A value too large for long comes
    // back as the largest long, which the upper limit below refuses before the cast to int.
    const long v = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || end != word.c_str() + word.size() || v < 0 || v > 1000000)
        throw EditError(std::string(what) + ": expected a whole number from 0, got \"" + word + "\"");
    return int(v);
}

// Values written to the file keep few digits: a designer reads these files too.
double tidy(float v, double step = 0.001) { return std::round(double(v) / step) * step; }
// Three decimals each: 1.23456 is written as 1.235.
ojson vec(float x, float y, float z) { return ojson::array({tidy(x), tidy(y), tidy(z)}); }

// fmod keeps the sign of its input, hence the second step: 450 gives 90, while -90 stays -90 and
// becomes 270.
float wrapDegrees(float d) {
    d = std::fmod(d, 360.f);
    return d < 0 ? d + 360.f : d;
}

// The yaw whose tangent (cos, 0, -sin) points along (dx, dz).
float yawAlong(float dx, float dz) { return wrapDegrees(std::atan2(-dz, dx) * 180.f / kPi); }

// The kit is read from disk at each call, so a changed kit counts from the next command on. Both
// an unreadable file and bad JSON come out as EditError, the type apply passes on with the
// command's name in front.
ojson loadKit(const std::filesystem::path& assets) {
    const std::filesystem::path file = assets / "editor" / "track_kit.json";
    std::ifstream in(file, std::ios::binary);
    if (!in) throw EditError(file.string() + ": cannot be read (the track kit the editor places)");
    try {
        return ojson::parse(in);
    } catch (const std::exception& e) {
        throw EditError(file.string() + ": not valid JSON (" + e.what() + ")");
    }
}

}  // namespace

// A command works on a copy of the document; the session takes it only when it loads.
struct EditSession::Op {
    // Gives commands the session's loaded scene, assets folder and scene name; their results go
    // into the fields below.
    EditSession& s;
    // A full copy, so a command that throws halfway leaves the session's own document as it was.
    ojson doc;
    // Starts as the session's ground map. A command that does not touch it hands it on unchanged;
    // buildMap replaces it.
    std::optional<std::vector<std::uint8_t>> map;
    // The text shown for undo. apply fills it with the command line itself, and setField puts a
    // shorter one in its place.
    std::string label;
    bool changes = true;

    // This scene shows the document as it was before the command. Changes made to doc do not
    // appear in it until commit reloads.
    Scene& scene() { return s.engine().scene(); }

    // The throwing form of EditSession::object, for commands that cannot go on without the object.
    GameObject& sceneObject(const std::string& path) {
        GameObject* o = s.object(path);
        if (!o) throw EditError("no object \"" + path + "\" in the scene");
        return *o;
    }

    // The Markers list of a planter or ground area, made when missing.
    ojson& markers(const std::string& planter) {
        // The returned reference points into doc, so it must not be held across an insertion that
        // could move the entries around it.
        ojson& e = sd::entry(doc, planter);
        if (!sd::component(e, "StrewerLine") && !sd::component(e, "StrewerArea") &&
            !sd::component(e, "SoilgridArea"))
            throw EditError("\"" + planter +
                            "\" has no StrewerLine, StrewerArea or SoilgridArea (markers belong to "
                            "planters and ground areas)");
        ojson* m = sd::child(e, "Markers");
        if (!m) {
            sd::children(e).push_back(ojson{{"name", "Markers"}, {"children", ojson::array()}});
            // The pointer is taken from the list after the insertion, as the temporary that was
            // pushed is gone.
            m = &sd::children(e).back();
        }
        return sd::children(*m);
    }

    // World (x, z) to the planter's Markers frame, from the scene as loaded.
    Vec3 toMarkers(const std::string& planter, float x, float z) {
        GameObject& p = sceneObject(planter);
        // A Markers list that markers() has just made is in the document but not yet in the loaded
        // scene. The planter's own frame serves then, since the new entry is written without a
        // position or rotation.
        const Transform* m = p.transform().find("Markers");
        const Vec3 w{x, 0, z};
        Vec3 local = m ? m->inverseTransformPoint(w) : p.transform().inverseTransformPoint(w);
        // The point was converted from world height 0, so its local y says nothing about the
        // marker. It is cleared, and callers choose the height themselves.
        local.y = 0;
        return local;
    }

    bool isLine(const std::string& planter) {
        return sd::component(sd::entry(doc, planter), "StrewerLine") != nullptr;
    }
    // Read from the edited document and not from the scene, so aim sees the value closeLine has
    // just set. A planter without a StrewerLine, or a line without the field, counts as open.
    bool closedLine(const std::string& planter) {
        ojson* l = sd::component(sd::entry(doc, planter), "StrewerLine");
        return l && l->value("m_closed", false);
    }

    // A line's markers head along the chord between their neighbours, so the path through them
    // runs smooth; only the markers around an edit turn.
    void aim(const std::string& planter, int around) {
        // Areas pass through here too, as the marker commands call aim for each planter; their
        // markers have no heading to keep in line with a path.
        if (!isLine(planter)) return;
        ojson& list = markers(planter);
        const int n = int(list.size());
        if (n < 2) return;
        const bool closed = closedLine(planter);
        // A marker's heading depends on its two neighbours, so an edit at one index can affect
        // that marker and the ones on either side.
        for (int k = around - 1; k <= around + 1; ++k) {
            // On a closed line the index wraps: with 5 markers and around at 0, k = -1 gives ((-1
            // % 5) + 5) % 5 = 4, the last marker. On an open line an index outside the list is
            // skipped.
            int i = k;
            if (closed)
                i = ((k % n) + n) % n;
            else if (i < 0 || i >= n)
                continue;
            int prev = i - 1, next = i + 1;
            if (closed) {
                prev = (prev + n) % n;
                next = next % n;
            } else {
                // An open line's end marker stands in for its missing neighbour, so the first
                // heads straight to the second and the last along the final stretch.
                prev = std::max(prev, 0);
                next = std::min(next, n - 1);
            }
            float a[3], b[3];
            sd::readVec3(list[size_t(prev)], "position", a, 0);
            sd::readVec3(list[size_t(next)], "position", b, 0);
            // Neighbours at the same spot give no direction, so the marker keeps its rotation.
            // This happens on a closed line of two markers, where prev and next are the same one.
            if (std::hypot(b[0] - a[0], b[2] - a[2]) < 1e-3f) continue;
            // With neighbours at (0, 0) and (10, 10), atan2(-10, 10) is -45 degrees, which is
            // written as 315.
            list[size_t(i)]["rotation"] = ojson::array({0, tidy(yawAlong(b[0] - a[0], b[2] - a[2]), 0.01), 0});
        }
    }

    // No rotation is written; on a line aim adds it once the marker is in the list.
    ojson marker(Vec3 local) { return ojson{{"name", "Marker"}, {"position", vec(local.x, 0, local.z)}}; }

    // Accepts the index of an existing marker. addMarker does its own check, because there an
    // index equal to the list's size is also valid.
    int markerIndex(ojson& list, const std::string& word, const std::string& planter) {
        const int i = index(word, "INDEX");
        if (i >= int(list.size()))
            throw EditError("\"" + planter + "\" has " + std::to_string(list.size()) +
                            " markers (0 to " + std::to_string(int(list.size()) - 1) + "), no " + word);
        return i;
    }
};

namespace {

using Args = std::vector<std::string>;
using Run = std::function<void(EditSession::Op&, const Args&)>;

struct Command {
    EditCommandInfo info;
    // Both bounds are inclusive and count the words after the command's name. For area this
    // includes the add, remove or type word.
    size_t minArgs, maxArgs;
    // Null for undo, redo and save, which apply handles itself before it would call run.
    Run run;
};

// For the area command, whose table entry has one minimum for all its forms while each form needs
// its own count.
void need(const Args& a, size_t n, const char* usage) {
    if (a.size() < n) throw EditError(std::string("expected ") + usage);
}

void setField(EditSession::Op& op, const Args& a) {
    // PATH:COMPONENT.FIELD=VALUE, the path may hold spaces (the words are joined again).
    std::string all;
    // The words arrive with their double quotes taken off, and blanks between two words come back
    // as one space.
    for (size_t i = 0; i < a.size(); ++i) all += (i ? " " : "") + a[i];
    // The colon is the last one before the first '=', so colons in the value are left alone; the
    // dot is the first after that colon, so dots in the path are too.
    // Track/Road:StrewerRoad.road.roadWidth=7 gives the path Track/Road, type StrewerRoad, field
    // road.roadWidth and text 7. A missing mark is passed along as npos and ends in the error
    // below.
    const size_t colon = all.rfind(':', all.find('='));
    const size_t dot = colon == std::string::npos ? colon : all.find('.', colon);
    const size_t eq = dot == std::string::npos ? dot : all.find('=', dot);
    if (colon == std::string::npos || dot == std::string::npos || eq == std::string::npos)
        throw EditError("expected PATH:COMPONENT.FIELD=VALUE, got \"" + all + "\"");
    const std::string path = all.substr(0, colon), type = all.substr(colon + 1, dot - colon - 1),
                      field = all.substr(dot + 1, eq - dot - 1), text = all.substr(eq + 1);
    ojson value;
    try {
        // Parsing comes first, so 7, true and [1, 2, 3] keep their JSON types.
        value = ojson::parse(text);
    } catch (const std::exception&) {
        value = text;  // a bare word is a text
    }
    ojson& e = sd::entry(op.doc, path);
    ojson* c = sd::component(e, type);
    // The message lists the components the object does have, to help with a misspelt type.
    if (!c) {
        std::string has;
        if (e.contains("components"))
            for (const ojson& x : e["components"]) has += (has.empty() ? "" : ", ") + x.value("type", "?");
        throw EditError("\"" + path + "\" has no " + type + " (it has " + (has.empty() ? "none" : has) + ")");
    }
    // Dotted fields reach into records: road.roadWidth.
    ojson* at = c;
    size_t start = 0;
    while (true) {
        const size_t d = field.find('.', start);
        const std::string key = field.substr(start, d == std::string::npos ? d : d - start);
        if (key.empty()) throw EditError("an empty field name in \"" + field + "\"");
        if (d == std::string::npos) {
            (*at)[key] = value;
            break;
        }
        // Indexing makes a missing key as null. That null, like any other value that is not an
        // object, is replaced by an empty object so that the next key has somewhere to go.
        at = &(*at)[key];
        if (!at->is_object()) *at = ojson::object();
        start = d + 1;
    }
    // The value is left out, which keeps the undo label short for long values.
    op.label = "set " + path + ":" + type + "." + field;
}

void addMarker(EditSession::Op& op, const Args& a) {
    const std::string& planter = a[0];
    ojson& list = op.markers(planter);
    const Vec3 local = op.toMarkers(planter, number(a[1], "X"), number(a[2], "Z"));
    // Without INDEX the marker goes after the last one. With it, the marker takes that place and
    // the later ones move up by one; an INDEX equal to the count also appends.
    int at = int(list.size());
    if (a.size() > 3) {
        at = index(a[3], "INDEX");
        if (at > int(list.size()))
            throw EditError("INDEX: \"" + planter + "\" has " + std::to_string(list.size()) +
                            " markers; a new one goes at 0 to " + std::to_string(list.size()));
    }
    list.insert(list.begin() + at, op.marker(local));
    // Turns the new marker and the neighbours it has come between.
    op.aim(planter, at);
}

void moveMarker(EditSession::Op& op, const Args& a) {
    const std::string& planter = a[0];
    ojson& list = op.markers(planter);
    const int i = op.markerIndex(list, a[1], planter);
    const Vec3 local = op.toMarkers(planter, number(a[2], "X"), number(a[3], "Z"));
    // The command gives X and Z alone, so the height the marker already had is carried over.
    float old[3];
    sd::readVec3(list[size_t(i)], "position", old, 0);
    list[size_t(i)]["position"] = vec(local.x, old[1], local.z);
    op.aim(planter, i);
}

void removeMarker(EditSession::Op& op, const Args& a) {
    const std::string& planter = a[0];
    ojson& list = op.markers(planter);
    const int i = op.markerIndex(list, a[1], planter);
    list.erase(list.begin() + i);
    // The marker after the removed one has moved down to i, and aim around i turns both sides of
    // the gap. When the last of 5 is removed, i = 4 is cut to 3, the new last marker. An emptied
    // list has nothing to turn.
    if (!list.empty()) op.aim(planter, std::min(i, int(list.size()) - 1));
}

// Sets the heading directly and does not call aim, so the given angle stays until an edit at this
// marker or a neighbour turns it again.
void turnMarker(EditSession::Op& op, const Args& a) {
    ojson& list = op.markers(a[0]);
    const int i = op.markerIndex(list, a[1], a[0]);
    list[size_t(i)]["rotation"] = ojson::array({0, tidy(wrapDegrees(number(a[2], "DEGREES")), 0.01), 0});
}

// m_closed has to be set before the aim calls, which read it to decide whether the first and last
// markers are neighbours. Those two are the ones whose headings the change affects.
void closeLine(EditSession::Op& op, const std::string& planter, bool closed) {
    ojson* l = sd::component(sd::entry(op.doc, planter), "StrewerLine");
    if (!l) throw EditError("\"" + planter + "\" has no StrewerLine");
    (*l)["m_closed"] = closed;
    op.aim(planter, 0);
    op.aim(planter, int(op.markers(planter).size()) - 1);
}

// Tells the copies a planting made from objects put under Objects by hand: plant writes this
// component into each copy it saves. The type checks let odd entries count as unflagged instead of
// throwing.
bool carriesFlag(const ojson& e) {
    if (!e.is_object() || !e.contains("components") || !e["components"].is_array()) return false;
    for (const ojson& c : e["components"])
        if (c.is_object() && c.value("type", "") == "FlaggedByStrewer") return true;
    return false;
}

// Plants in the loaded scene, then writes the resulting copies into the document as template
// entries. The old flagged copies are dropped and the rest kept, so planting again replaces the
// last result instead of adding to it.
void plant(EditSession::Op& op, const Args& a) {
    const std::string& path = a[0];
    GameObject& o = op.sceneObject(path);
    ojson& entry = sd::entry(op.doc, path);
    // Filled alongside copies: from[i] is the template that copies[i] was made from.
    std::vector<TemplateRef> from;
    std::vector<GameObject*> copies;
    GameObject* objects = nullptr;
    if (auto* l = o.getComponent<StrewerLine>()) {
        const bool combine = l->combineMeshes;
        l->combineMeshes = false;  // a scene file holds no merged mesh
        copies = planting::plantLine(*l, &from);
        // Puts the component's own setting back once the copies are made. The document's value is
        // not touched.
        l->combineMeshes = combine;
        objects = l->objects();
    } else if (auto* ar = o.getComponent<StrewerArea>()) {
        const bool combine = ar->combineMeshes;
        ar->combineMeshes = false;
        copies = planting::plantArea(*ar, &from);
        ar->combineMeshes = combine;
        objects = ar->objects();
    } else {
        throw EditError("\"" + path + "\" has no StrewerLine or StrewerArea to plant");
    }
    if (!objects) throw EditError("\"" + path + "\" has no \"Objects\" to plant into");
    ojson* holder = sd::child(entry, "Objects");
    if (!holder) {
        sd::children(entry).push_back(ojson{{"name", "Objects"}});
        holder = &sd::children(entry).back();
    }
    // The new child list is built apart from the old one, hand-placed entries first, and swapped
    // in at the end.
    ojson kept = ojson::array();
    for (const ojson& e : sd::children(*holder))
        if (!carriesFlag(e)) kept.push_back(e);
    for (size_t i = 0; i < copies.size(); ++i) {
        const Transform& t = copies[i]->transform();
        // Local values are used, as the entries are written as children and are read relative to
        // their parent.
        const Vec3 p = t.localPosition(), r = t.localEulerAngles(), sc = t.localScale();
        ojson e{{"template", from[i]->path}, {"name", copies[i]->name()}};
        e["position"] = vec(p.x, p.y, p.z);
        e["rotation"] = vec(r.x, r.y, r.z);
        e["scale"] = vec(sc.x, sc.y, sc.z);
        // The mark that carriesFlag looks for at the next planting.
        e["components"] = ojson::array({ojson{{"type", "FlaggedByStrewer"}}});
        kept.push_back(std::move(e));
    }
    (*holder)["children"] = std::move(kept);
}

// The terrain under (x, z) in the loaded scene, with the document entry that builds it.
std::pair<Terrain*, ojson*> terrainAt(EditSession::Op& op, float x, float z) {
    // The first active terrain that covers the point wins. The entry pointer leads into op.doc, so
    // the caller should finish with it before adding entries to the document.
    for (Terrain* t : Terrain::activeTerrains(op.scene()))
        if (t->covers(Vec3{x, 0, z})) {
            const std::string path = t->object().path();
            ojson* e = &sd::entry(op.doc, path);
            return {t, e};
        }
    throw EditError("no terrain covers (" + std::to_string(x) + ", " + std::to_string(z) + ")");
}

// Changes the height samples within RADIUS of (X, Z) and writes the whole grid back to the
// document. The heights are read from the loaded terrain, where samples lie in rows along x:
// sample (ix, iz) is at iz * res + ix.
void brush(EditSession::Op& op, const Args& a) {
    const std::string& kind = a[0];
    if (kind != "raise" && kind != "lower" && kind != "smooth" && kind != "flatten")
        throw EditError("expected raise, lower, smooth or flatten, got \"" + kind + "\"");
    const float x = number(a[1], "X"), z = number(a[2], "Z"), radius = number(a[3], "RADIUS"),
                amount = number(a[4], "AMOUNT");
    if (radius <= 0) throw EditError("RADIUS: expected more than 0, got " + a[3]);
    if (amount < 0) throw EditError("AMOUNT: expected 0 or more, got " + a[4]);
    auto [terrain, entry] = terrainAt(op, x, z);
    ojson* c = sd::component(*entry, "Terrain");
    if (!c) throw EditError("\"" + terrain->object().path() + "\" has no Terrain in the file");
    const int res = terrain->resolution;
    std::vector<float> h = terrain->heights;
    // A terrain whose list does not fit its resolution starts out as a flat grid of zeros, so the
    // indexing below stays in range.
    if (h.size() != size_t(res) * size_t(res)) h.assign(size_t(res) * size_t(res), 0.f);
    const Vec3 origin = terrain->object().transform().position();
    // res samples have res - 1 gaps between them: 5 samples over a size of 100 lie 25 apart.
    const float cellX = terrain->size.x / float(res - 1), cellZ = terrain->size.z / float(res - 1);
    const float centre = terrain->sampleHeight(Vec3{x, 0, z});
    // Smoothing averages from this untouched copy. Reading from h would mix in samples already
    // changed and make the result depend on the order of the loops.
    const std::vector<float> before = h;
    auto at = [&](int ix, int iz) {
        // Neighbours beyond the border repeat the border sample, so the average has nine values at
        // the edges too.
        ix = std::clamp(ix, 0, res - 1);
        iz = std::clamp(iz, 0, res - 1);
        return before[size_t(iz) * size_t(res) + size_t(ix)];
    };
    // Flatten and smooth move a sample by a share of its distance to a target; capped at 1, it can
    // reach the target but not overshoot it.
    const float strength = std::min(amount, 1.f);
    for (int iz = 0; iz < res; ++iz)
        for (int ix = 0; ix < res; ++ix) {
            const float wx = origin.x + float(ix) * cellX, wz = origin.z + float(iz) * cellZ;
            const float d = std::hypot(wx - x, wz - z) / radius;
            if (d >= 1) continue;
            // The weight is 1 at the centre, 0.5625 at half the radius and 0 at the rim, so
            // raising by 2 lifts a sample halfway out by 1.125.
            const float w = (1 - d * d) * (1 - d * d);  // smooth to zero at the rim
            float& v = h[size_t(iz) * size_t(res) + size_t(ix)];
            if (kind == "raise")
                v += amount * w;
            else if (kind == "lower")
                v -= amount * w;
            else if (kind == "flatten")
                v += (centre - v) * strength * w;
            else {
                float sum = 0;
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dx = -1; dx <= 1; ++dx) sum += at(ix + dx, iz + dz);
                v += (sum / 9 - v) * strength * w;
            }
        }
    ojson heights = ojson::array();
    for (float v : h) heights.push_back(tidy(v, 0.01));
    (*c)["heights"] = std::move(heights);
    // The list makes sense only with the resolution it was laid out for, so a file that did not
    // name one gets it now.
    if (!c->contains("resolution")) (*c)["resolution"] = res;
}

// Handles the three forms of the area command. Areas are children of one top-level GroundAreas
// entry and are found by name, so add refuses a name already in use.
void area(EditSession::Op& op, const Args& a) {
    const std::string& what = a[0];
    ojson& objects = op.doc["objects"];
    auto groundAreas = [&]() -> ojson& {
        // An entry made from a template is passed over even when it has this name; a plain
        // GroundAreas entry is added instead.
        for (ojson& e : objects)
            if (sd::entryName(e) == "GroundAreas" && !e.contains("template")) return e;
        objects.push_back(ojson{{"name", "GroundAreas"}, {"children", ojson::array()}});
        return objects.back();
    };
    // Checked here so that a misspelt type gets a message listing the valid ones.
    auto checkType = [](const std::string& t) {
        if (!parseSurfaceType(t))
            throw EditError("TYPE: no ground type \"" + t +
                            "\" (TARMAC, RACETARMAC, GRAVEL, DIRT, MUD, SNOW, SAND, GRASS, or CUSTOM01 to "
                            "CUSTOM20; the tracks' ponds are CUSTOM01)");
    };
    if (what == "add") {
        need(a, 9, "area add NAME TYPE X Z X Z X Z [X Z ...] (three corners at least)");
        // Three words come before the corners, so the rest must be even in number. The shortest
        // valid call has 3 + 6 = 9 words, which need() has just checked; the subtraction cannot
        // wrap.
        if ((a.size() - 3) % 2) throw EditError("area add: the corners need an X and a Z each");
        checkType(a[2]);
        ojson& g = groundAreas();
        for (const ojson& e : sd::children(g))
            if (sd::entryName(e) == a[1]) throw EditError("GroundAreas already holds \"" + a[1] + "\"");
        ojson ms = ojson::array();
        for (size_t i = 3; i + 1 < a.size(); i += 2)
            ms.push_back(ojson{{"name", "Marker"}, {"position", vec(number(a[i], "X"), 0, number(a[i + 1], "Z"))}});
        sd::children(g).push_back(ojson{{"name", a[1]},
                                        {"components", ojson::array({ojson{{"type", "SoilgridArea"}, {"surfaceType", a[2]}}})},
                                        {"children", ojson::array({ojson{{"name", "Markers"}, {"children", ms}}})}});
    } else if (what == "remove") {
        need(a, 2, "area remove NAME");
        ojson& list = sd::children(sd::entry(op.doc, "GroundAreas"));
        auto it = std::find_if(list.begin(), list.end(), [&](const ojson& e) { return sd::entryName(e) == a[1]; });
        if (it == list.end()) throw EditError("GroundAreas holds no \"" + a[1] + "\"");
        list.erase(it);
    } else if (what == "type") {
        need(a, 3, "area type NAME TYPE");
        checkType(a[2]);
        ojson* c = sd::component(sd::entry(op.doc, "GroundAreas/" + a[1]), "SoilgridArea");
        // An entry of that name may lack the component, in which case there is no type to set.
        if (!c) throw EditError("\"GroundAreas/" + a[1] + "\" has no SoilgridArea");
        (*c)["surfaceType"] = a[2];
    } else {
        throw EditError("expected area add, remove or type, got \"" + what + "\"");
    }
}

// Gives the ground map's name its lower-case form. reload and mapFileFor lower the scene name in
// the same way, and all three must agree, or the scene would name a map that is loaded or saved
// under another name.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The asphalt of every road laid along a line, as tarmac areas a few metres long: listed first,
// they win over the areas drawn by hand, so the ground under a wheel on the road reads TARMAC.
void roadAreas(Scene& scene, std::vector<SoilgridAreaPolygon>& out) {
    for (StrewerRoad* road : scene.findComponents<StrewerRoad>()) {
        StrewerLine* line = nullptr;
        // Climbs from the road's own object through its parents to the nearest one with a
        // StrewerLine. A road outside any line has no path to follow and is skipped.
        for (Transform* t = &road->object().transform(); t && !line; t = t->parent())
            line = t->object().getComponent<StrewerLine>();
        if (!line) continue;
        line->CreateBiarchChain();
        const LaidPath path = sampleLine(*line, road->road, nullptr);
        const size_t n = path.points.size();
        if (n < 2) continue;
        const float half = road->road.roadWidth * 0.5f;
        auto side = [&](size_t i, float s) {
            // The offset (t.z, -t.x) is at right angles to the tangent on the ground: for a
            // tangent along +x, s = 3 lands 3 units towards -z. The modulo lets index n of a
            // closed path mean its first point again.
            const Vec3 t = path.tangents[i % n], p = path.points[i % n];
            return Vec3{p.x + t.z * s, 0, p.z - t.x * s};
        };
        // The number of stretches between samples: a closed path has one more, from its last point
        // back to its first.
        const size_t last = path.closed ? n : n - 1;
        constexpr size_t kStep = 6;  // samples per area
        for (size_t i = 0; i < last; i += kStep) {
            // The final area may be shorter. With 15 points on an open path, last is 14 and the
            // areas run 0 to 6, 6 to 12 and 12 to 14, each starting on the edge where the one
            // before ended.
            const size_t j = std::min(i + kStep, last);
            SoilgridAreaPolygon p;
            p.name = road->object().path() + " asphalt " + std::to_string(i / kStep + 1);
            p.type = SurfaceType::TARMAC;
            // The corners go round the outline, up one side and back down the other; another order
            // could make the outline cross itself.
            p.points = {side(i, -half), side(j, -half), side(j, half), side(i, half)};
            out.push_back(std::move(p));
        }
    }
}

// Builds the map from the loaded scene and keeps the bytes in op.map. From there commit stores
// them, reload hands them to the engine and save writes them out.
void buildMap(EditSession::Op& op, const Args&) {
    std::vector<SoilgridAreaPolygon> polys;
    // Must run before the loop below, because the order of the list decides which area wins where
    // two overlap.
    roadAreas(op.scene(), polys);
    for (SoilgridArea* ar : op.scene().findComponents<SoilgridArea>()) {
        SoilgridAreaPolygon p;
        p.name = ar->object().path();
        p.type = ar->surfaceType;
        if (GameObject* m = ar->markers())
            for (int i = 0; i < m->transform().childCount(); ++i) {
                const Vec3 w = m->transform().child(i)->position();
                p.points.push_back(Vec3{w.x, 0, w.z});
            }
        // Fewer than three markers enclose no ground, so such an area is left out without an
        // error.
        if (p.points.size() >= 3) polys.push_back(std::move(p));
    }
    if (polys.empty())
        throw EditError("no roads and no ground areas with three markers or more (area add makes one)");
    try {
        op.map = writeSoilgrid(soilgridAreaTriangles(polys, op.s.sceneName()), SoilgridWriteOptions{});
    } catch (const std::exception& e) {
        // Failures of the builder are turned into EditError here, since apply does not catch other
        // standard exceptions.
        throw EditError(std::string("the ground map cannot be built: ") + e.what());
    }
    // The same name that reload provides the bytes under, so the scene finds the new map before it
    // has been saved.
    const std::string resource = "maps/" + lower(op.s.sceneName());
    ojson& objects = op.doc["objects"];
    ojson* ground = nullptr;
    // The search runs on to the end, so with several matching entries the last one is used.
    // Entries made from templates do not count.
    for (ojson& e : objects)
        if (!e.contains("template") && sd::component(e, "Soilgrid")) ground = &e;
    if (!ground) {
        objects.push_back(ojson{{"name", "Ground"}, {"components", ojson::array({ojson{{"type", "Soilgrid"}}})}});
        ground = &objects.back();
    }
    (*sd::component(*ground, "Soilgrid"))["soilgrid"] = resource;
}

void completeKit(EditSession::Op& op);

// Places the objects of one part of the track kit ("start" or "finish") at a frame on the ground:
// objects the scene already has move with the frame; missing ones come from the kit.
void placeKit(EditSession::Op& op, const Args& a, const char* part) {
    const float x = number(a[0], "X"), z = number(a[1], "Z"), heading = wrapDegrees(number(a[2], "HEADING"));
    const ojson kit = loadKit(op.s.assets());
    if (!kit.contains(part) || !kit[part].contains("objects"))
        throw EditError(std::string("the track kit has no \"") + part + "\"");
    const ojson& objs = kit[part]["objects"];
    // What the part means for the scene as a whole (a finish line: the run is won at "FINISH"),
    // unless the scene says otherwise already.
    if (kit[part].contains("settings") && kit[part]["settings"].is_object())
        for (auto it = kit[part]["settings"].begin(); it != kit[part]["settings"].end(); ++it) {
            // Settings the scene already has are kept, so placing a part again does not undo a
            // designer's choice.
            ojson& settings = op.doc["settings"];
            if (!settings.is_object()) settings = ojson::object();
            if (!settings.contains(it.key())) settings[it.key()] = it.value();
        }
    // Taken once, under the frame's origin. The objects' own y values are added to it, so the part
    // keeps its shape on sloping ground instead of each object following the terrain.
    const float ground = TerrainTools::GetGroundHeight(op.scene(), Vec3{x, 0, z});
    const Quat turn = Quat::euler(0, heading, 0);
    ojson& list = op.doc["objects"];
    for (const ojson& k : objs) {
        const std::string name = sd::entryName(k);
        auto it = std::find_if(list.begin(), list.end(), [&](const ojson& e) { return sd::entryName(e) == name; });
        if (!k.contains("position")) {  // scene-wide pieces: added once, never moved
            if (it == list.end()) list.push_back(k);
            continue;
        }
        float p[3], r[3];
        sd::readVec3(k, "position", p, 0);
        sd::readVec3(k, "rotation", r, 0);
        // The kit gives positions relative to the frame, so each offset is turned by the heading
        // before X and Z are added.
        const Vec3 off = turn * Vec3{p[0], 0, p[2]};
        ojson placed = k;
        placed["position"] = vec(x + off.x, ground + p[1], z + off.z);
        // A kit yaw of 90 with a heading of 300 makes 390, written as 30. The other two angles
        // stay as the kit has them.
        placed["rotation"] = vec(r[0], tidy(wrapDegrees(r[1] + heading), 0.01), r[2]);
        if (it == list.end()) {
            // An object the scene lacks is added whole. One it has gets a new position and
            // rotation, and its other fields, edited or not, stay.
            list.push_back(std::move(placed));
        } else {
            (*it)["position"] = placed["position"];
            (*it)["rotation"] = placed["rotation"];
        }
    }
    completeKit(op);
}

// The lap's HUD reads the car, the finish and the line's road: it comes in once all three are there.
void completeKit(EditSession::Op& op) {
    // Called after start, finish and add-line, so these can come in any order and the last one
    // needed brings in the HUD. Until then it returns without an error.
    ojson& list = op.doc["objects"];
    auto has = [&](const std::string& name) {
        return std::any_of(list.begin(), list.end(), [&](const ojson& e) { return sd::entryName(e) == name; });
    };
    std::string line;
    for (ojson& e : list)
        if (!e.contains("template") && sd::component(e, "StrewerLine") && sd::child(e, "Road")) {
            // The first plain top-level line with a Road child is the one the HUD will follow.
            line = sd::entryName(e);
            break;
        }
    if (line.empty() || !has("player_vehicle") || !has("FinishLine")) return;
    const ojson kit = loadKit(op.s.assets());
    if (!kit.contains("hud") || !kit["hud"].contains("objects")) return;
    // The trailing slash keeps the match to whole names: with the default, "Track/Road" is a path
    // into the line but "Tracks/Road" is not.
    const std::string from = kit["hud"].value("line", "Track") + "/";
    // Paths into the kit's line name the scene's own.
    std::function<void(ojson&)> rename = [&](ojson& v) {
        // Walks arrays and objects down to their strings. For a scene line called Loop,
        // "Track/Road" becomes "Loop/Road"; other strings stay as they are.
        if (v.is_string()) {
            const std::string t = v.get<std::string>();
            if (t.rfind(from, 0) == 0) v = line + "/" + t.substr(from.size());
        } else if (v.is_structured()) {
            for (auto& x : v) rename(x);
        }
    };
    for (const ojson& k : kit["hud"]["objects"]) {
        // Pieces already there are left alone, so repeated calls add no duplicates.
        if (has(sd::entryName(k))) continue;
        ojson placed = k;
        rename(placed);
        list.push_back(std::move(placed));
    }
}

// Adds a copy of the kit's line under the given name. The name must be new among the top-level
// objects, as paths find entries by it.
void addLine(EditSession::Op& op, const Args& a) {
    const ojson kit = loadKit(op.s.assets());
    if (!kit.contains("line")) throw EditError("the track kit has no \"line\"");
    for (const ojson& e : op.doc["objects"])
        if (sd::entryName(e) == a[0]) throw EditError("the scene already has an object \"" + a[0] + "\"");
    ojson line = kit["line"];
    line["name"] = a[0];
    op.doc["objects"].push_back(std::move(line));
    completeKit(op);
}

void place(EditSession::Op& op, const Args& a) {
    const std::string& tmpl = a[0];
    try {
        // Loaded here just to test it, so a bad template is reported as a wrong argument rather
        // than later as a scene that would not load.
        op.s.engine().content().loadTemplate(tmpl);
    } catch (const std::exception& e) {
        throw EditError("TEMPLATE: " + std::string(e.what()));
    }
    const float x = number(a[1], "X"), z = number(a[2], "Z");
    const float heading = a.size() > 3 ? wrapDegrees(number(a[3], "HEADING")) : 0.f;
    const float ground = TerrainTools::GetGroundHeight(op.scene(), Vec3{x, 0, z});
    ojson e{{"template", tmpl}, {"position", vec(x, ground, z)}, {"rotation", vec(0, heading, 0)}};
    // Without a NAME argument the entry has no name of its own. NAME is the fifth word, so HEADING
    // must be given before it.
    if (a.size() > 4) e["name"] = a[4];
    op.doc["objects"].push_back(std::move(e));
}

void removeObject(EditSession::Op& op, const Args& a) {
    const std::string& path = a[0];
    sd::entry(op.doc, path);  // says why when it is not there
    const size_t slash = path.rfind('/');
    // Track/Road is split into the parent Track, whose children hold the entry, and the name Road.
    // A path without a slash is looked up among the top-level objects.
    ojson& list = slash == std::string::npos ? op.doc["objects"]
                                             : sd::children(sd::entry(op.doc, path.substr(0, slash)));
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    auto it = std::find_if(list.begin(), list.end(), [&](const ojson& e) { return sd::entryName(e) == name; });
    // Relies on the lookup at the top having thrown for a missing path, as erasing at end() would
    // be undefined.
    list.erase(it);
}

// The one list behind lookup, argument counts, help and the unknown-command message. It is built
// at the first call and then shared, so the pointer apply takes into it stays valid.
const std::vector<Command>& table() {
    static const std::vector<Command> t = {
        {{"select", "PATH", "selects an object (the inspector and the view show it)"}, 1, 1,
         [](EditSession::Op& op, const Args& a) {
             // Only checks that the object exists; apply stores the selection itself.
             op.sceneObject(a[0]);
             op.changes = false;
         }},
        {{"set", "PATH:COMPONENT.FIELD=VALUE", "sets a component's field (VALUE as JSON, or a text)"}, 1, 99, setField},
        {{"add-marker", "PLANTER X Z [INDEX]", "adds a marker at world (X, Z), at the end or before INDEX"}, 3, 4, addMarker},
        {{"move-marker", "PLANTER INDEX X Z", "moves a marker to world (X, Z)"}, 4, 4, moveMarker},
        {{"remove-marker", "PLANTER INDEX", "removes a marker"}, 2, 2, removeMarker},
        {{"turn-marker", "PLANTER INDEX DEGREES", "sets a marker's heading"}, 3, 3, turnMarker},
        {{"close-line", "PLANTER", "joins a line's last marker back to its first"}, 1, 1,
         [](EditSession::Op& op, const Args& a) { closeLine(op, a[0], true); }},
        {{"open-line", "PLANTER", "leaves a line's ends apart"}, 1, 1,
         [](EditSession::Op& op, const Args& a) { closeLine(op, a[0], false); }},
        {{"plant", "PLANTER", "plants a planter's copies again and keeps them in the scene (a bake)"}, 1, 1, plant},
        {{"terrain", "raise|lower|smooth|flatten X Z RADIUS AMOUNT",
          "a brush on the terrain's heights: AMOUNT metres for raise and lower, a strength 0..1 for "
          "smooth and flatten (to the height at X, Z)"},
         5, 5, brush},
        {{"area", "add NAME TYPE X Z X Z X Z ... | remove NAME | type NAME TYPE",
          "ground-type areas (polygons of markers under GroundAreas)"},
         2, 999, area},
        {{"build-map", "", "builds the level's ground map from its areas (written on save)"}, 0, 0, buildMap},
        {{"start", "X Z HEADING", "puts the start (the car, its cameras, the start grid) at world (X, Z)"}, 3, 3,
         [](EditSession::Op& op, const Args& a) { placeKit(op, a, "start"); }},
        {{"finish", "X Z HEADING", "puts the finish line at world (X, Z)"}, 3, 3,
         [](EditSession::Op& op, const Args& a) { placeKit(op, a, "finish"); }},
        {{"add-line", "NAME", "adds a closed line planter with a road along it and trees beside it"}, 1, 1, addLine},
        {{"place", "TEMPLATE X Z [HEADING] [NAME]", "places a template on the ground at world (X, Z)"}, 3, 5, place},
        {{"remove", "PATH", "removes an object and what it holds"}, 1, 1, removeObject},
        {{"undo", "", "takes the last change back"}, 0, 0, nullptr},
        {{"redo", "", "does the change undo took back again"}, 0, 0, nullptr},
        {{"save", "[FILE]", "writes the scene (and its ground map)"}, 0, 1, nullptr},
    };
    return t;
}

}  // namespace

// Copies the descriptions out of table() once, in the same order, without exposing the functions
// that run the commands.
const std::vector<EditCommandInfo>& EditSession::commands() {
    static const std::vector<EditCommandInfo> infos = [] {
        std::vector<EditCommandInfo> v;
        for (const Command& c : table()) v.push_back(c.info);
        return v;
    }();
    return infos;
}

// Reads and checks the scene file, then loads it. A file that is missing, malformed or refused by
// the engine throws here, so a session that exists has a loaded scene.
EditSession::EditSession(std::filesystem::path assets, std::string scene)
    : assets_(std::move(assets)), scene_(std::move(scene)) {
    source_ = assets_ / "scenes" / (scene_ + ".json");
    std::ifstream in(source_, std::ios::binary);
    if (!in) throw EditError(source_.string() + ": cannot be read (rovantis scenes lists the scenes)");
    std::ostringstream ss;
    ss << in.rdbuf();
    // The exact text is kept beside the parsed form so that text() can give it back unchanged.
    originalText_ = ss.str();
    try {
        original_ = ojson::parse(originalText_);
    } catch (const std::exception& e) {
        throw EditError(source_.string() + ": not valid JSON (" + e.what() + ")");
    }
    if (!original_.is_object() || !original_.contains("objects") || !original_["objects"].is_array())
        throw EditError(source_.string() + ": not a scene ({\"objects\": [...]})");
    doc_ = original_;
    reload();
}

EditSession::~EditSession() = default;

// Builds a new engine from doc_ and map_. Pointers and references into the previous engine's scene
// end with it, so they must not be kept across a command that changes the document.
void EditSession::reload() {
    EngineConfig cfg;
    cfg.assets = assets_;
    auto engine = std::make_unique<Engine>(cfg);
    engine->services().log().echo = false;
    // The unsaved map is handed over before the scene loads, so a Soilgrid that names this
    // resource can find it.
    if (map_) engine->resources().provideBytes("maps/" + [&] {
        std::string s = scene_;
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }(), *map_);
    try {
        auto asset = engine->content().parseScene(doc_.dump(), source_.string(), scene_);
        engine->loadSceneNow(asset);
    } catch (const ContentError& e) {
        throw EditError(e.what());
    }
    // Reached only when the scene has loaded; after a throw above, engine_ still holds the
    // previous engine.
    engine_ = std::move(engine);
    loaded_ = true;
}

Engine& EditSession::engine() {
    if (!engine_) reload();
    return *engine_;
}

// Null for an empty path. The pointer is good until the next reload.
GameObject* EditSession::object(const std::string& path) {
    if (path.empty()) return nullptr;
    return engine().scene().find(path);
}

std::string EditSession::text() const {
    // Compared by content, so a document edited and then undone counts as unchanged and gives the
    // file's original text, with its own spacing.
    if (doc_ == original_) return originalText_;
    return doc_.dump(2) + "\n";
}

std::string EditSession::undoLabel() const { return undo_.empty() ? "" : undo_.back().label; }
std::string EditSession::redoLabel() const { return redo_.empty() ? "" : redo_.back().label; }

// Makes the edited document current, provided it loads. On failure the old document and map return
// and are reloaded, which also clears what the command did to the loaded scene, such as planted
// copies, and the error goes on to apply.
void EditSession::commit(std::string label, ojson doc, std::optional<std::vector<std::uint8_t>> map) {
    // The label names the change about to be made, while the data is the state before it, which is
    // what undo needs.
    Snapshot before{std::move(label), doc_, map_, selection_};
    ojson oldDoc = std::move(doc_);
    auto oldMap = std::move(map_);
    doc_ = std::move(doc);
    map_ = std::move(map);
    try {
        reload();
    } catch (...) {
        doc_ = std::move(oldDoc);
        map_ = std::move(oldMap);
        reload();
        throw;
    }
    // Recorded after the reload, so a refused edit leaves both stacks alone. A new edit drops the
    // redo states, which followed from a document that is no longer current.
    undo_.push_back(std::move(before));
    redo_.clear();
}

// Runs one line. Blank lines and lines starting with '#' do nothing, which allows comments in a
// list of commands. Problems come out as EditError, and those from a command's run begin with its
// name.
void EditSession::apply(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') return;
    // Checked before anything reaches the document, as a name or value with broken bytes would
    // make dumping it to JSON fail later.
    if (!validUtf8(line)) throw EditError("the line is not UTF-8 text");
    std::vector<std::string> w = words(line);
    // There is at least one word here: the line has a character that is not blank, and an unclosed
    // quote has already thrown.
    const std::string name = w[0];
    Args args(w.begin() + 1, w.end());
    const Command* cmd = nullptr;
    for (const Command& c : table())
        if (c.info.name == name) cmd = &c;
    if (!cmd) {
        std::string names;
        for (const Command& c : table()) names += (names.empty() ? "" : ", ") + c.info.name;
        throw EditError("no command \"" + name + "\" (commands: " + names + ")");
    }
    if (args.size() < cmd->minArgs || args.size() > cmd->maxArgs)
        throw EditError(name + ": expected " + name + (cmd->info.args.empty() ? "" : " " + cmd->info.args));
    if (name == "undo" || name == "redo") {
        // Undo and redo are one swap in two directions: the newest state of one stack becomes
        // current, and the present one goes onto the other with the same label. The selection of
        // that time returns too.
        auto& from = name == "undo" ? undo_ : redo_;
        auto& to = name == "undo" ? redo_ : undo_;
        if (from.empty()) throw EditError(std::string("nothing to ") + name);
        Snapshot s = std::move(from.back());
        from.pop_back();
        to.push_back(Snapshot{s.label, doc_, map_, selection_});
        doc_ = std::move(s.doc);
        map_ = std::move(s.map);
        selection_ = std::move(s.selection);
        reload();
        return;
    }
    if (name == "save") {
        save(args.empty() ? std::filesystem::path() : std::filesystem::path(args[0]));
        return;
    }
    // Copies the document and map for the command to change. The label starts as the line without
    // its leading blanks.
    Op op{*this, doc_, map_, line.substr(first), true};
    try {
        cmd->run(op, args);
    } catch (const EditError& e) {
        // JSON errors, such as a field of an unexpected kind in the file, are turned into
        // EditError as well, so callers have one type to handle.
        throw EditError(name + ": " + e.what());
    } catch (const nlohmann::json::exception& e) {
        throw EditError(name + ": " + e.what());
    }
    // A selection is not a change to the document, so it skips commit and makes no undo step.
    if (name == "select") {
        selection_ = args[0];
        return;
    }
    try {
        commit(op.label.empty() ? line.substr(first) : op.label, std::move(op.doc), std::move(op.map));
    } catch (const EditError& e) {
        throw EditError(name + ": the scene would not load: " + e.what());
    }
}

// Empty when there is no map or when the scene file is not directly in a folder called scenes. The
// name comes from the session's scene and not from the file: for a scene Dune,
// assets/scenes/Other.json gives assets/maps/dune.bin, matching the resource name in the document.
std::filesystem::path EditSession::mapFileFor(const std::filesystem::path& sceneFile) const {
    if (!map_) return {};
    const std::filesystem::path folder = sceneFile.parent_path();
    if (folder.filename() != "scenes") return {};
    std::string s = scene_;
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return folder.parent_path() / "maps" / (s + ".bin");
}

// An empty file means the one the scene was opened from. Saving elsewhere does not change that
// default.
void EditSession::save(const std::filesystem::path& file) {
    const std::filesystem::path out = file.empty() ? source_ : file;
    std::filesystem::path mapFile;
    // The map's place is settled before anything is written, so an unsuitable folder leaves both
    // files as they were.
    if (map_) {
        mapFile = mapFileFor(out);
        if (mapFile.empty())
            throw EditError("save: " + out.string() +
                            ": the ground map goes to the maps folder beside the scenes folder; save "
                            "the scene into an assets folder's scenes/");
    }
    // The map goes first: if writing it fails, the scene file is not touched and does not come to
    // name a map that is missing on disk.
    if (map_) {
        const OutputResult r = writeFileAtomically(
            mapFile, std::string_view(reinterpret_cast<const char*>(map_->data()), map_->size()));
        if (!r) throw EditError("save: " + r.message());
    }
    if (const OutputResult r = writeFileAtomically(out, text()); !r) throw EditError("save: " + r.message());
}

}  // namespace rv
