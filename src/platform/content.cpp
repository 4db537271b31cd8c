/*
 * Turns JSON text into trees of prototype objects, for scenes and for the templates that are
 * copied into them. Text is checked for size and shape, parsed, then built object by object inside
 * oneLoad, which keeps the counts and the queued component checks of that one file. A placed
 * template is loaded in the middle of such a build, so loads nest. References between objects wait
 * in a deferred list until finish, when the trees are complete, and the component checks come
 * last. Finished templates are cached by path; a scene is parsed at each request.
 */
#include "platform/content.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/names.h"
#include "platform/object.h"
#include "platform/scene.h"
#include "platform/terrain.h"

namespace rv {

static std::string lineAndColumn(const std::string& text, size_t byte) {
    size_t line = 1, col = 1;
    for (size_t i = 0; i < text.size() && i + 1 < byte; ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return "line " + std::to_string(line) + " column " + std::to_string(col);
}

// The tree builder and the JSON library's copies recurse, so how deep a file nests is settled
// here, in one pass over the text, before anything is built from it; so is how many values the
// parsed tree would hold (each list, object and entry after a comma counts one), which is what
// its memory grows with.
static void checkShape(const std::string& text, const std::string& file) {
    int depth = 0;
    size_t values = 0;
    // Brackets and commas inside a string are text, not structure, and must not be counted.
    // `escaped` covers just the one character after a backslash, so an escaped quote does not end
    // the string, and an escaped backslash does not hide the quote that follows it.
    bool inString = false, escaped = false;
    auto refuse = [&](size_t at, const std::string& expected) {
        throw ContentError(file, lineAndColumn(text, at + 1), "expected " + expected);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (inString) {
            if (escaped) escaped = false;
            else if (ch == '\\') escaped = true;
            else if (ch == '"') inString = false;
            continue;
        }
        // Cases that `continue` skip the count below; an opening bracket or a comma reaches it.
        // {"a": [1, 2]} counts 3: the object, the list and the one comma. Brackets that do not
        // match are left for the parser to report.
        switch (ch) {
            case '"':
                inString = true;
                continue;
            case '}':
            case ']':
                --depth;
                continue;
            case '{':
            case '[':
                if (++depth > kMaxContentJsonDepth)
                    refuse(i, "lists and objects nested at most " + std::to_string(kMaxContentJsonDepth) + " deep");
                break;
            case ',':
                break;
            default:
                continue;
        }
        if (++values > kMaxContentJsonValues)
            refuse(i, "at most " + std::to_string(kMaxContentJsonValues) +
                          " values (lists, objects and their entries) in one file");
    }
}

// Called with the size on disk before a file is read, so one that is too large is refused without
// loading it, and again from parseJson with the length of the text, which covers a file whose size
// could not be asked.
static void checkSize(uintmax_t bytes, const std::string& file) {
    if (bytes > kMaxContentFileBytes)
        throw ContentError(file, "",
                           "expected a file of at most " + std::to_string(kMaxContentFileBytes) +
                               " bytes (it has " + std::to_string(bytes) + ")");
}

json parseJson(const std::string& text, const std::string& file) {
    checkSize(text.size(), file);
    checkShape(text, file);
    // Both kinds of library exception leave as ContentError. placedTemplate catches that type
    // alone, so another one would pass it without the place of the reference being added.
    try {
        return json::parse(text);
    } catch (const json::parse_error& e) {
        std::string msg = e.what();
        // The library puts its own error id and position before these words. They are cut off
        // because the position is passed separately.
        if (auto p = msg.find("syntax error"); p != std::string::npos) msg = msg.substr(p);
        throw ContentError(file, lineAndColumn(text, e.byte), "not valid JSON: " + msg);
    } catch (const json::out_of_range& e) {
        // A number too large for a double ("1e400") comes without a position: find the number.
        std::string msg = e.what(), where;
        auto q = msg.find("parsing '");
        auto end = msg.rfind('\'');
        // 9 is the length of the searched text up to and including the quote, so the number starts
        // at q + 9, and the test asks for at least one character before the closing quote. If the
        // message is worded otherwise, it is passed on as it is, without a position.
        if (q != std::string::npos && end > q + 9) {
            std::string number = msg.substr(q + 9, end - q - 9);
            if (auto at = text.find(number); at != std::string::npos) where = lineAndColumn(text, at + 1);
            msg = "a number too large (" + number + ")";
        }
        throw ContentError(file, where, "not valid JSON: " + msg);
    }
}

namespace {

// buildObject refuses a key outside this list, so a misspelt key is an error and not a setting
// that is silently dropped. A new key also needs code that reads it, and a place in kEditKeys if
// edits may use it.
const char* kObjectKeys[] = {"name",     "tag",      "active", "layer",      "hideFlags",
                             "position", "rotation", "scale",  "components", "children",
                             "template", "set",      "edit"};
// What an edit may change on an object a placed template brought.
const char* kEditKeys[] = {"name",     "tag",      "active", "layer",      "hideFlags",
                           "position", "rotation", "scale",  "components", "children"};

template <size_t N>
bool oneOf(const char* const (&keys)[N], const std::string& k) {
    return std::find(std::begin(keys), std::end(keys), k) != std::end(keys);
}

template <size_t N>
std::string listOf(const char* const (&keys)[N]) {
    std::string out;
    for (const char* k : keys) out += (out.empty() ? "" : ", ") + std::string(k);
    return out;
}

// 1 for a root object.
int depthOf(const GameObject& g) {
    int d = 1;
    for (const Transform* t = g.transform().parent(); t; t = t->parent()) ++d;
    return d;
}

// Copies a prototype tree into another prototype list (templates placed inside files).
GameObject* clonePrototype(const GameObject& p, Transform* parent, std::vector<std::unique_ptr<GameObject>>& out,
                           CloneMap& map, std::vector<Component*>& comps) {
    auto o = std::make_unique<GameObject>(nullptr, p.name());
    GameObject& g = *o;
    out.push_back(std::move(o));
    g.tag = p.tag;
    g.layer = p.layer;
    g.hideFlags = p.hideFlags;
    g.setActive(p.activeSelf());
    g.transform().setLocalPosition(p.transform().localPosition());
    g.transform().setLocalRotation(p.transform().localRotation());
    g.transform().setLocalScale(p.transform().localScale());
    if (parent) g.transform().setParent(parent, false);
    // Pairs each source object with its copy, as the components below are paired, for
    // cloneTemplate to redirect references. That cannot be done here: a component may refer to an
    // object whose copy does not exist yet.
    map.objects[&p] = &g;
    for (auto& pc : p.components()) {
        auto c = pc->type().copy(*pc);
        Component* raw = c.get();
        map.components[pc.get()] = raw;
        comps.push_back(raw);
        g.addPrototypeComponent(std::move(c));
    }
    // Children follow their parent in order, so the copy keeps the order of the original.
    for (int i = 0; i < p.transform().childCount(); ++i)
        clonePrototype(p.transform().child(i)->object(), &g.transform(), out, map, comps);
    return &g;
}

// Copies every tree of a template at once, so references from one tree into another follow.
std::vector<GameObject*> cloneTemplate(const std::vector<GameObject*>& roots, Transform* parent,
                                       std::vector<std::unique_ptr<GameObject>>& out) {
    CloneMap map;
    std::vector<Component*> comps;
    std::vector<GameObject*> copies;
    for (GameObject* r : roots) copies.push_back(clonePrototype(*r, parent, out, map, comps));
    // Needs the complete map, so it runs after the last tree is copied. A field without a remap
    // function is left as the copy made it.
    for (auto* comp : comps)
        for (auto& f : comp->type().fields)
            if (f.remap) f.remap(comp, map);
    return copies;
}

}  // namespace

TemplateRef Content::placedTemplate(const json& j, const ReadCtx& c) {
    if (!j.is_string()) c.fail("a template path such as \"templates/player_vehicle\"");
    // A template of one root is asked for twice when it stands in a list, by buildList and then by
    // buildObject. The second request is answered from loadTemplate's cache.
    try {
        return loadTemplate(j.get<std::string>());
    } catch (const ContentError& e) {
        // Name both places: where the reference is and what is wrong with the template.
        if (e.file() == c.file) throw;
        // Reached when the error lies in another file. In a chain of templates each level wraps
        // the message of the one inside it, so the text leads from this reference down to the file
        // at fault.
        c.fail("a loadable template: " + std::string(e.what()));
    }
}

void Content::buildList(const json& list, const ReadCtx& c,
                        std::vector<std::unique_ptr<GameObject>>& out,
                        std::vector<GameObject*>& roots) {
    if (!list.is_array()) c.fail("a list of objects");
    for (size_t i = 0; i < list.size(); ++i) {
        const json& j = list[i];
        ReadCtx ic = c.at(i);
        if (j.is_object() && j.contains("template")) {
            TemplateRef t = placedTemplate(j["template"], ic.at("template"));
            // A template of one root leaves `roots` empty and goes on to buildObject, where the
            // entry may also give it a name, a pose and further parts. With several roots there is
            // no single object for such keys to act on, so placeRoots accepts overrides only.
            if (t && !t->roots.empty()) {
                addCopy(*t, ic.at("template"));
                placeRoots(j, *t, ic, out, roots);
                continue;
            }
        }
        roots.push_back(buildObject(j, ic, out, nullptr, nullptr));
    }
}

void Content::placeRoots(const json& j, const Template& t, const ReadCtx& c,
                         std::vector<std::unique_ptr<GameObject>>& out,
                         std::vector<GameObject*>& roots) {
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "template" && it.key() != "set" && it.key() != "edit")
            c.at(it.key()).fail(
                "one of template, set, edit (" + t.path +
                " places several objects as they are; change one of them with edit)");
    std::vector<GameObject*> placed = cloneTemplate(t.roots, nullptr, out);
    // Paths start at the scene's root, with the name of one of the placed objects.
    auto find = [&placed](std::string_view path) -> GameObject* {
        // Without a slash the whole path is the first part: "car" is the root itself, "car/wheel"
        // is looked up below it. A root that has the right name but lacks the rest does not end
        // the search, so a later root of the same name gets its turn.
        size_t slash = path.find('/');
        std::string_view first = path.substr(0, slash);
        for (GameObject* r : placed) {
            if (r->name() != first) continue;
            if (slash == std::string_view::npos) return r;
            if (Transform* tr = r->transform().find(path.substr(slash + 1))) return &tr->object();
        }
        return nullptr;
    };
    applyOverrides(j, find, "an object of " + t.path, c, out);
    roots.insert(roots.end(), placed.begin(), placed.end());
}

void Content::addComponents(const json& cs, GameObject& g, const ReadCtx& cc) {
    if (!cs.is_array()) cc.fail("a list of components");
    for (size_t i = 0; i < cs.size(); ++i) {
        const json& cj = cs[i];
        ReadCtx ic = cc.at(i);
        if (!cj.is_object()) ic.fail("a component {\"type\": ..., fields...}");
        if (!cj.contains("type") || !cj["type"].is_string())
            ic.at("type").fail("a component type name");
        std::string typeName = cj["type"].get<std::string>();
        const ComponentType* type = Registry::global().find(typeName);
        if (!type) ic.at("type").fail("a registered component type (no type \"" + typeName + "\")");
        auto comp = type->make();
        comp->setType(type);
        // Belongs to the component base and not to the type's own fields, so it is read apart from
        // them.
        if (cj.contains("enabled")) {
            bool e = true;
            Codec<bool>::read(cj["enabled"], e, ic.at("enabled"));
            comp->enabled_ = e;
        }
        readFields(comp.get(), type->fields, cj, ic, true);
        // The check is queued, not run, because a "set" further out may still change this
        // component; oneLoad runs the queue at the end. The context goes with it so the error can
        // point here. The raw pointer stays good when the unique_ptr moves into `g` below, since
        // the component itself does not move.
        checks_.push_back({comp.get(), ic});
        g.addPrototypeComponent(std::move(comp));
    }
}

void Content::applyObjectKeys(const json& j, GameObject& g, const ReadCtx& c,
                              std::vector<std::unique_ptr<GameObject>>& out) {
    // From here on a key that is absent leaves its value alone. That is how a placed template
    // keeps its own pose and how an edit changes just what it names. "components" and "children"
    // add to what the object already has.
    if (j.contains("tag")) Codec<std::string>::read(j["tag"], g.tag, c.at("tag"));
    if (j.contains("layer")) Codec<int>::read(j["layer"], g.layer, c.at("layer"));
    if (j.contains("hideFlags")) {
        int f = 0;
        Codec<int>::read(j["hideFlags"], f, c.at("hideFlags"));
        g.hideFlags = unsigned(f);
    }
    if (j.contains("active")) {
        bool a = true;
        Codec<bool>::read(j["active"], a, c.at("active"));
        g.setActive(a);
    }
    if (j.contains("position")) {
        Vec3 p;
        Codec<Vec3>::read(j["position"], p, c.at("position"));
        g.transform().setLocalPosition(p);
    }
    if (j.contains("rotation")) {
        Vec3 e;
        Codec<Vec3>::read(j["rotation"], e, c.at("rotation"));
        g.transform().setLocalEulerAngles(e);
    }
    if (j.contains("scale")) {
        Vec3 s;
        Codec<Vec3>::read(j["scale"], s, c.at("scale"));
        g.transform().setLocalScale(s);
    }
    if (j.contains("components")) addComponents(j["components"], g, c.at("components"));
    if (j.contains("children")) {
        const json& ch = j["children"];
        ReadCtx cc = c.at("children");
        if (!ch.is_array()) cc.fail("a list of objects");
        // No default name is passed, so a child without a name or a template is called
        // "GameObject". The depth check in buildObject bounds this recursion.
        for (size_t i = 0; i < ch.size(); ++i) buildObject(ch[i], cc.at(i), out, &g, nullptr);
    }
}

GameObject* Content::buildObject(const json& j, const ReadCtx& c,
                                 std::vector<std::unique_ptr<GameObject>>& out, GameObject* parent,
                                 const std::string* defaultName) {
    if (!j.is_object()) c.fail("an object (JSON object with \"name\", \"components\", ...)");
    for (auto it = j.begin(); it != j.end(); ++it)
        if (!oneOf(kObjectKeys, it.key())) c.at(it.key()).fail("one of " + listOf(kObjectKeys));

    // The default comes from parseTemplate, for the object at the top of a template file. A "name"
    // in the file wins over it.
    std::string name = defaultName ? *defaultName : "GameObject";
    if (j.contains("name")) Codec<std::string>::read(j["name"], name, c.at("name"));

    // Taken from the parent's chain instead of being counted along the recursion, because an edit
    // can add children deep inside a placed template, where the building starts anew.
    const int depth = parent ? depthOf(*parent) + 1 : 1;
    if (depth > kMaxObjectDepth)
        c.fail("objects nested at most " + std::to_string(kMaxObjectDepth) + " deep");
    GameObject* g = nullptr;
    if (j.contains("template")) {
        TemplateRef t = placedTemplate(j["template"], c.at("template"));
        if (!t) c.at("template").fail("a template");
        if (!t->root())
            c.at("template")
                .fail("a template of one object tree (" + t->path +
                      " holds several roots, placed only in a file's list of objects)");
        // `depth` is the level the template's root takes, so its deepest object lands at depth - 1
        // + height: placed at level 3, a template 4 levels high reaches level 6.
        if (depth - 1 + t->height > kMaxObjectDepth)
            c.at("template")
                .fail("objects nested at most " + std::to_string(kMaxObjectDepth) + " deep (" +
                      t->path + " is " + std::to_string(t->height) + " levels deep, placed at level " +
                      std::to_string(depth) + ")");
        addCopy(*t, c.at("template"));
        g = cloneTemplate({t->root()}, parent ? &parent->transform() : nullptr, out).front();
        // The template's name also replaces a default that was passed in, so a template file that
        // just places another one takes the inner one's name.
        if (!j.contains("name")) name = t->name;
        g->setName(name);
        // Placed templates keep the template's own pose unless the file says otherwise.
    } else {
        // This limit is for "edit" alone; a "set" works on a plain object too.
        if (j.contains("edit"))
            c.at("edit").fail("no edit outside a placed template (change the object's own keys)");
        addObjects(1, c);
        out.push_back(std::make_unique<GameObject>(nullptr, name));
        g = out.back().get();
        if (parent) g->transform().setParent(&parent->transform(), false);
    }
    // Comes before the overrides, so their paths can also reach children and components that this
    // same entry adds.
    applyObjectKeys(j, *g, c, out);
    // Paths are relative to this object; an empty one is the object itself.
    auto find = [g](std::string_view path) -> GameObject* {
        if (path.empty()) return g;
        Transform* t = g->transform().find(path);
        return t ? &t->object() : nullptr;
    };
    applyOverrides(j, find, "an object under " + g->name(), c, out);
    return g;
}

void Content::applyOverrides(const json& j,
                             const std::function<GameObject*(std::string_view)>& find,
                             const std::string& objectOf, const ReadCtx& c,
                             std::vector<std::unique_ptr<GameObject>>& out) {
    // Every key names an object as the template names it: all are found before an edit renames
    // anything, so the order of the keys never matters.
    struct Edit {
        GameObject* target;
        const json* changes;
        ReadCtx at;
    };
    struct Set {
        GameObject* target;
        std::string type, field;
        const json* value;
        ReadCtx at;
    };
    // The targets stay good while edits add objects: `out` owns each object through a unique_ptr,
    // so when the vector grows the owners move and the objects do not. The values point into the
    // parsed JSON, which the caller keeps until the load is over.
    std::vector<Edit> edits;
    std::vector<Set> sets;
    auto notFound = [&](const ReadCtx& at, const std::string& path) {
        at.fail("the path of " + objectOf + " (no \"" + path + "\")");
    };
    if (j.contains("edit")) {
        const json& ej = j["edit"];
        ReadCtx ec = c.at("edit");
        if (!ej.is_object()) ec.fail("an object of \"path\": {the object's keys to change}");
        for (auto it = ej.begin(); it != ej.end(); ++it) {
            ReadCtx kc = ec.at(it.key());
            GameObject* target = find(it.key());
            if (!target) notFound(kc, it.key());
            if (!it.value().is_object()) kc.fail("an object of " + listOf(kEditKeys));
            for (auto k = it.value().begin(); k != it.value().end(); ++k)
                if (!oneOf(kEditKeys, k.key())) kc.at(k.key()).fail("one of " + listOf(kEditKeys));
            edits.push_back({target, &it.value(), kc});
        }
    }
    if (j.contains("set")) {
        const json& sj = j["set"];
        ReadCtx sc = c.at("set");
        if (!sj.is_object()) sc.fail("an object of \"path:Type.field\": value");
        for (auto it = sj.begin(); it != sj.end(); ++it) {
            const std::string& key = it.key();
            ReadCtx kc = sc.at(key);
            auto colon = key.find(':');
            // The dot is searched from the colon on, so a dot in an object's name does no harm.
            // "v1.2:RigidBody.mass" has its colon at 4 and its dot at 14, which gives the path
            // "v1.2", the 9 letters of "RigidBody" and the field "mass".
            auto dot = key.find('.', colon == std::string::npos ? 0 : colon);
            if (colon == std::string::npos || dot == std::string::npos)
                kc.fail("a key of the form \"path:Type.field\"");
            std::string path = key.substr(0, colon);
            GameObject* target = find(path);
            if (!target) notFound(kc, path);
            sets.push_back({target, key.substr(colon + 1, dot - colon - 1), key.substr(dot + 1),
                            &it.value(), kc});
        }
    }
    for (const Edit& e : edits) {
        // applyObjectKeys does not read the name, because buildObject needs it before the object
        // exists. An edit therefore has to handle it here.
        if (e.changes->contains("name")) {
            std::string name;
            Codec<std::string>::read((*e.changes)["name"], name, e.at.at("name"));
            e.target->setName(name);
        }
        applyObjectKeys(*e.changes, *e.target, e.at, out);
    }
    // Sets run after all edits, and the component is looked up only now, so a "set" can change a
    // component that an edit in the same entry has just added.
    for (const Set& s : sets) {
        Component* comp = s.target->getComponent(s.type);
        if (!comp) s.at.fail("a component " + s.type + " on " + s.target->name());
        const FieldDesc* f = comp->type().field(s.field);
        if (!f) s.at.fail("a field of " + s.type + " (no \"" + s.field + "\")");
        f->read(comp, *s.value, s.at);
        // A changed copy is checked again, here, where the change was made.
        bool queued =
            std::any_of(checks_.begin(), checks_.end(), [&](auto& ch) { return ch.first == comp; });
        // Components written in this file were queued by addComponents. One copied from a template
        // was not, as its checks ran in the template's own load. Set twice, it is still queued
        // once, and an error then points at the first of the changes.
        if (!queued) checks_.push_back({comp, s.at});
    }
}

void Content::finish(std::vector<std::unique_ptr<GameObject>>& objs, const std::vector<GameObject*>& roots,
                     std::vector<std::function<void(const PathLookup&)>>& deferred, bool templateLookup,
                     const ReadCtx& c) {
    // Every terrain's samples become floats for drawing and a height field for the physics, flat
    // ones too: 200 terrains of 4097 × 4097 in a 17 KB scene asked for 13 GB.
    uint64_t samples = 0;
    // Summed before the components' own checks run, so a resolution can still be out of range
    // here. The casts come before the product: 50000 squared is 2,500,000,000, more than a 32-bit
    // int holds.
    for (auto& o : objs)
        for (auto* t : o->getComponents<Terrain>()) samples += uint64_t(t->resolution) * uint64_t(t->resolution);
    if (samples > kMaxTerrainSamplesPerLoad)
        c.at("Terrain").at("resolution").fail(
            "at most " + std::to_string(kMaxTerrainSamplesPerLoad) +
            " terrain samples in one file, resolution × resolution summed over its terrains (these make " +
            std::to_string(samples) + ")");
    PathLookup look = [&](std::string_view path) -> GameObject* {
        // In a template of one root, paths start below that root: "wheel" is its child, and an
        // empty path or "." is the root itself. Elsewhere the first part names one of the roots,
        // as in placeRoots.
        if (templateLookup) {
            GameObject* root = roots.empty() ? nullptr : roots.front();
            if (!root) return nullptr;
            if (path.empty() || path == ".") return root;
            if (Transform* t = root->transform().find(path)) return &t->object();
            return nullptr;
        }
        size_t slash = path.find('/');
        std::string_view first = path.substr(0, slash);
        for (auto* r : roots) {
            if (r->name() != first) continue;
            if (slash == std::string_view::npos) return r;
            if (Transform* t = r->transform().find(path.substr(slash + 1))) return &t->object();
        }
        return nullptr;
    };
    // Every object of the file exists by now, so a field may name one that is written further
    // down. `look` refers to this call's arguments and must not be used after it returns.
    for (auto& d : deferred) d(look);
}

// "templates/car" gives "car"; a path without a slash is returned whole. It becomes the default
// name of the template.
static std::string stemOf(std::string_view path) {
    auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The subtraction in the test cannot wrap. parseJson has refused any text above the limit, so the
// count starts within it, and each addition is made only after passing the test.
void Content::addCopy(const Template& t, const ReadCtx& c) {
    // A copy costs what its template would cost written out in full into this file.
    if (t.contentBytes > kMaxContentFileBytes - bytesThisLoad_)
        c.fail("at most " + std::to_string(kMaxContentFileBytes) +
               " bytes of content in one file, placed templates counted as if written out in full (" + t.path +
               " is " + std::to_string(t.contentBytes) + ", this file would make " +
               std::to_string(bytesThisLoad_ + t.contentBytes) + ")");
    addObjects(t.objects.size(), c);
    bytesThisLoad_ += t.contentBytes;
}

// Compared with what is left: if the limit were 10 and 7 were used, 3 would remain and 4 more
// would be refused. The count starts at 0 in oneLoad and grows only by amounts that passed, so
// what is left never drops below 0.
void Content::addObjects(size_t n, const ReadCtx& c) {
    // Checked before copying, so a template that multiplies is refused before it costs anything.
    if (n > kMaxObjectsPerLoad - objectsThisLoad_)
        c.fail("at most " + std::to_string(kMaxObjectsPerLoad) +
               " objects in one file, the objects of placed templates included (this one would make " +
               std::to_string(objectsThisLoad_ + n) + ")");
    objectsThisLoad_ += n;
}

// `build` has to do the whole job, finish included, because the checks start as soon as it returns
// and need overrides and references in place. `bytes` is the length of the file's own text, the
// first amount counted against the byte limit.
void Content::oneLoad(size_t bytes, const std::function<void()>& build) {
    // Nested template loads keep their own list and counts; ours come back when they are done.
    auto saved = std::move(checks_);
    const size_t savedCount = objectsThisLoad_, savedBytes = bytesThisLoad_;
    checks_.clear();
    objectsThisLoad_ = 0;
    bytesThisLoad_ = bytes;
    auto restore = [&] {
        checks_ = std::move(saved);
        objectsThisLoad_ = savedCount;
        bytesThisLoad_ = savedBytes;
    };
    // The checks stay inside the try: a failing one throws as well, and the outer load must get
    // its own list and counts back then too.
    try {
        build();
        // These pointers lead into the asset being built, which the caller holds, so the objects
        // are still alive here.
        for (auto& [comp, at] : checks_)
            if (comp->type().validate) comp->type().validate(*comp, at);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

TemplateRef Content::parseTemplate(const std::string& text, const std::string& file, const std::string& name,
                                   const std::string& path) {
    json j = parseJson(text, file);
    auto t = std::make_shared<Template>();
    t->path = path;
    t->file = file;
    // Filled through the context while objects are read, and emptied of work by finish. It is
    // declared outside the lambda because `c` keeps its address.
    std::vector<std::function<void(const PathLookup&)>> deferred;
    ReadCtx c{file, "", this, &deferred};
    oneLoad(text.size(), [&] {
        if (j.is_object() && j.contains("objects")) {
            // Several roots, for scenes to place side by side; paths start at a root's name.
            for (auto it = j.begin(); it != j.end(); ++it)
                if (it.key() != "objects")
                    c.at(it.key()).fail(
                        "only objects in a template of several roots ({\"objects\": [...]})");
            buildList(j["objects"], c.at("objects"), t->objects, t->roots);
            if (t->roots.empty()) c.at("objects").fail("at least one object");
            t->name = name;
            finish(t->objects, t->roots, deferred, false, c);
            // Has to be taken inside oneLoad, which puts the outer file's count back when it
            // returns. A text of 2000 bytes that places a template of 3000 twice is stored as
            // 8000, so the cost of nested templates carries on to whoever places this one.
            t->contentBytes = bytesThisLoad_;
            return;
        }
        // The root is not entered in t->roots. That list stays empty for a template of one tree,
        // which is what buildList goes by.
        GameObject* root = buildObject(j, c, t->objects, nullptr, &name);
        t->name = root->name();
        finish(t->objects, {root}, deferred, true, c);
        t->contentBytes = bytesThisLoad_;
    });
    // Measured on the finished trees, since placed templates and edits can deepen them.
    // buildObject reads it to refuse a placement that goes too deep before any copy is made.
    for (auto& o : t->objects) t->height = std::max(t->height, depthOf(*o));
    return t;
}

std::shared_ptr<SceneAsset> Content::parseScene(const std::string& text, const std::string& file,
                                                const std::string& name) {
    json j = parseJson(text, file);
    auto s = std::make_shared<SceneAsset>();
    s->name = name;
    s->file = file;
    std::vector<std::function<void(const PathLookup&)>> deferred;
    ReadCtx c{file, "", this, &deferred};
    if (!j.is_object()) c.fail("a scene {\"objects\": [...], \"settings\": {...}}");
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "objects" && it.key() != "settings") c.at(it.key()).fail("one of objects, settings");
    if (!j.contains("objects") || !j["objects"].is_array()) c.at("objects").fail("a list of objects");
    oneLoad(text.size(), [&] {
        // An empty list is accepted for a scene, while a template of several roots needs at least
        // one object.
        buildList(j["objects"], c.at("objects"), s->objects, s->roots);
        if (j.contains("settings")) {
            if (!j["settings"].is_object()) c.at("settings").fail("an object");
            // The winning outcome is the one setting looked at here: it may be absent, but if
            // given it must be text that is not empty. All settings are then stored as written.
            const json& st = j["settings"];
            if (st.contains(kWinningOutcomeSetting) &&
                (!st[kWinningOutcomeSetting].is_string() || st[kWinningOutcomeSetting].get<std::string>().empty()))
                c.at("settings").at(kWinningOutcomeSetting).fail("the outcome text that wins the scene, such as \"FINISH\"");
            s->settings = j["settings"];
        }
        finish(s->objects, s->roots, deferred, false, c);
    });
    return s;
}

TemplateRef Content::loadTemplate(std::string_view path) {
    std::string key(path);
    // The key is the path as the caller wrote it. A template that is still being parsed is not
    // found here, because it is entered only when finished; that case goes on to the `loading_`
    // test.
    if (auto it = templates_.find(key); it != templates_.end()) return it->second;
    auto file = resources_.locate(path, {".json"});
    if (!file) throw ContentError(resources_.display(resources_.root() / (key + ".json")), "", "no such template");
    std::string shown = resources_.display(*file);
    // `loading_` holds the paths being parsed at this moment, along the chain of nested calls. If
    // a places b and b places a, the second request for a stops here; without the test the calls
    // would recurse without end.
    if (loading_.count(key)) throw ContentError(shown, "", "a template that does not contain itself");
    std::error_code ec;
    if (auto size = std::filesystem::file_size(*file, ec); !ec) checkSize(size, shown);
    auto text = resources_.loadText(path, {".json"});
    if (!text) throw ContentError(shown, "", "a readable file");
    loading_.insert(key);
    TemplateRef t;
    try {
        t = parseTemplate(*text, shown, stemOf(path), key);
    } catch (...) {
        // The key has to go after a failure too, or the next request for this path would be
        // reported as a template that contains itself. Nothing is cached, so that request reads
        // the file again.
        loading_.erase(key);
        throw;
    }
    loading_.erase(key);
    templates_[key] = t;
    return t;
}

bool Content::sceneExists(std::string_view name) const {
    // A scene name is the stem of a file directly in the scenes folder: "city" can pass, while
    // "a/city" and "../city" are turned down before the disk is asked.
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
        name.find("..") != std::string_view::npos)
        return false;
    std::error_code ec;
    // With the error code, a failing file system call counts as no such scene instead of throwing.
    return std::filesystem::is_regular_file(resources_.root() / "scenes" / (std::string(name) + ".json"), ec);
}

std::vector<std::string> Content::sceneNames() const {
    std::vector<std::string> out;
    std::error_code ec;
    // A missing folder sets the error code and gives an empty loop, so the result is an empty
    // list. The names are sorted afterwards because a directory is listed in no fixed order.
    for (auto& e : std::filesystem::directory_iterator(resources_.root() / "scenes", ec))
        if (e.is_regular_file() && e.path().extension() == ".json") out.push_back(e.path().stem().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::shared_ptr<const SceneAsset> Content::loadScene(std::string_view name) {
    std::filesystem::path file = resources_.root() / "scenes" / (std::string(name) + ".json");
    std::string shown = resources_.display(file);
    // Tested before the file is opened, so that a mistyped name is answered with the scenes there
    // are and, when one comes close, a suggestion.
    if (!sceneExists(name)) {
        std::string list;
        for (auto& n : sceneNames()) list += (list.empty() ? "" : ", ") + n;
        const std::string near = closestName(name, sceneNames());
        throw ContentError(resources_.display(resources_.root() / "scenes"), "",
                           "no scene named \"" + std::string(name) + "\"" +
                               (near.empty() ? "" : "; did you mean \"" + near + "\"?") + " (scenes: " + list + ")");
    }
    std::error_code ec;
    if (auto size = std::filesystem::file_size(file, ec); !ec) checkSize(size, shown);
    auto bytes = readFile(file);
    if (!bytes) throw ContentError(shown, "", "a readable file");
    std::string text(bytes->begin(), bytes->end());
    bytes.reset();  // one copy of the file at a time
    return parseScene(text, shown, std::string(name));
}

}  // namespace rv
