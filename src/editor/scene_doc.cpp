/*
 * Resolves slash-separated object paths against the scene's JSON and hands back pointers or
 * references into that same document, so callers edit it in place. The two path lookups share one
 * walk down the nested children lists: findEntry reports failure as null, entry as an EditError
 * carrying the reason walk wrote. The path listing uses the same names and also stops at placed
 * templates.
 */
#include "editor/scene_doc.h"

namespace rv::scene_doc {

std::string entryName(const ojson& e) {
    if (!e.is_object()) return "GameObject";
    if (auto it = e.find("name"); it != e.end() && it->is_string()) return it->get<std::string>();
    if (auto it = e.find("template"); it != e.end() && it->is_string()) {
        const std::string t = it->get<std::string>();
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole string;
        // "props/Gate" gives "Gate".
        return t.substr(t.rfind('/') + 1);
    }
    return "GameObject";
}

namespace {

std::string namesIn(const ojson& list) {
    std::string out;
    size_t n = 0;
    for (const ojson& e : list) {
        if (!e.is_object()) continue;
        // Reached only by a ninth object, so exactly eight names end without the dots.
        if (n == 8) return out + ", ...";
        out += (n++ ? ", \"" : "\"") + entryName(e) + "\"";
    }
    return n ? out : "nothing";
}

const ojson* walk(const ojson& doc, const std::string& path, std::string* why) {
    const ojson* list = doc.is_object() && doc.contains("objects") ? &doc["objects"] : nullptr;
    const ojson* found = nullptr;
    size_t start = 0;
    std::string walked;
    // The bound is inclusive so that a trailing slash still yields a last, empty name: "Track/"
    // looks for a child named "" instead of passing as "Track".
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string name =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Tested only when another part follows, so the placed template itself can be found and
        // just the objects below it are refused.
        if (found && found->contains("template")) {
            if (why)
                *why = "\"" + walked + "\" is a placed template (" +
                       (*found)["template"].get<std::string>() +
                       "): its objects are edited in that template's file";
            return nullptr;
        }
        const ojson* next = nullptr;
        if (list && list->is_array())
            for (const ojson& e : *list)
                if (e.is_object() && entryName(e) == name) {
                    // Siblings may share a name; the first in file order wins.
                    next = &e;
                    break;
                }
        if (!next) {
            if (why)
                *why = "no object \"" + name + "\"" + (walked.empty() ? "" : " in \"" + walked + "\"") +
                       " (there: " + (list && list->is_array() ? namesIn(*list) : "nothing") + ")";
            return nullptr;
        }
        found = next;
        walked += (walked.empty() ? "" : "/") + name;
        list = found->contains("children") ? &(*found)["children"] : nullptr;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return found;
}

void collect(const ojson& list, const std::string& prefix, std::vector<std::string>& out) {
    if (!list.is_array()) return;
    for (const ojson& e : list) {
        if (!e.is_object()) continue;
        const std::string p = prefix.empty() ? entryName(e) : prefix + "/" + entryName(e);
        out.push_back(p);
        if (!e.contains("template") && e.contains("children")) collect(e["children"], p, out);
    }
}

}  // namespace

const ojson* findEntry(const ojson& doc, const std::string& path) { return walk(doc, path, nullptr); }

ojson& entry(ojson& doc, const std::string& path) {
    if (path.empty()) throw EditError("no object named (an empty path)");
    std::string why;
    const ojson* e = walk(doc, path, &why);
    if (!e) throw EditError(why);
    return const_cast<ojson&>(*e);
}

ojson& children(ojson& e) {
    // Indexing adds a missing key as null, which the next line turns into a list. ordered_json
    // keeps members in a vector, so adding one can move the others: take references to e's other
    // values after this call.
    ojson& c = e["children"];
    if (!c.is_array()) c = ojson::array();
    return c;
}

ojson* child(ojson& e, const std::string& name) {
    if (!e.contains("children") || !e["children"].is_array()) return nullptr;
    for (ojson& c : e["children"])
        if (c.is_object() && entryName(c) == name) return &c;
    return nullptr;
}

ojson* component(ojson& e, const std::string& type) {
    if (!e.contains("components") || !e["components"].is_array()) return nullptr;
    for (ojson& c : e["components"])
        if (c.is_object() && c.value("type", "") == type) return &c;
    return nullptr;
}

std::vector<std::string> paths(const ojson& doc) {
    std::vector<std::string> out;
    if (doc.is_object() && doc.contains("objects")) collect(doc["objects"], "", out);
    return out;
}

void readVec3(const ojson& e, const char* key, float out[3], float fallback) {
    // Fallbacks go in first, so each axis without a number keeps its own: [4, "x"] with fallback 1
    // gives 4, 1, 1.
    for (int i = 0; i < 3; ++i) out[i] = fallback;
    if (!e.is_object() || !e.contains(key)) return;
    const ojson& v = e[key];
    if (!v.is_array()) return;
    for (size_t i = 0; i < 3 && i < v.size(); ++i)
        if (v[i].is_number()) out[i] = v[i].get<float>();
}

}  // namespace rv::scene_doc
