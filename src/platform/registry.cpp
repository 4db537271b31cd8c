/*
 * Keeps the table of component types and turns JSON settings into C++ values, stopping at the
 * first bad value with a ContentError that names the file and the JSON pointer. A type enters
 * through Registry::add; readFields then matches JSON keys to the type's FieldDesc entries, and
 * each entry calls the codec of its member's type. ReadCtx travels down with the JSON, growing its
 * pointer by one step per level and carrying the shared list of deferred work. Object references
 * are queued on that list, and the loader must run it once the tree exists. Copied trees then need
 * remap to turn references to prototype objects into references to their copies.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/content.h"
#include "platform/printable.h"
#include "platform/resources.h"

namespace rv {

// The base class is initialised before the members, so the message is built from the three strings
// before they are moved away. Only the message goes through printable; file(), where() and
// problem() return the raw text. An empty `where` drops its part: "a.json: expected a list"
// against "a.json: /size: expected a list".
ContentError::ContentError(std::string file, std::string where, std::string what)
    : std::runtime_error(printable(file + ": " + (where.empty() ? std::string() : where + ": ") + what)),
      file_(std::move(file)),
      where_(std::move(where)),
      what_(std::move(what)) {}

// JSON pointers separate steps with '/', so a '/' inside a key becomes "~1" and the escape sign
// itself "~0". One pass over the input keeps the '~' of a fresh "~1" from being escaped again:
// "a/b~c" gives "a~1b~0c".
static std::string escapePointer(std::string_view key) {
    std::string out;
    for (char ch : key) {
        if (ch == '~')
            out += "~0";
        else if (ch == '/')
            out += "~1";
        else
            out += ch;
    }
    return out;
}

// The child context is a full copy with a longer path, so siblings don't disturb each other's
// pointer. `content` and `deferred` are copied as pointers: work queued from a child lands in the
// same list as its parent's.
ReadCtx ReadCtx::at(std::string_view key) const {
    ReadCtx c = *this;
    c.path += "/" + escapePointer(key);
    return c;
}

ReadCtx ReadCtx::at(size_t index) const {
    ReadCtx c = *this;
    c.path += "/" + std::to_string(index);
    return c;
}

// Throws on every call and is declared [[noreturn]]; the codecs rely on that and go on after a
// failed check without a return of their own.
void ReadCtx::fail(const std::string& expected) const {
    // The whole document has the empty pointer: the message names the file alone.
    throw ContentError(file, path, "expected " + expected);
}

// ---- registry -----------------------------------------------------------------------------

Registry& Registry::global() {
    // Built on the first call, so RV_COMPONENT's static initialisers can register types whatever
    // order the source files are initialised in.
    static Registry r;
    return r;
}

const ComponentType* Registry::find(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second.get();
}

// Matches the exact C++ type; a class derived from a registered one is not found through its base.
const ComponentType* Registry::find(std::type_index t) const {
    auto it = byType_.find(t);
    return it == byType_.end() ? nullptr : it->second;
}

// Registers `t` and returns the stored entry, which registerComponent goes on filling with fields
// and operations. The entry lives on the heap, so pointers to it stay valid as more types are
// added.
ComponentType& Registry::add(ComponentType t) {
    auto name = t.name;
    auto cpp = t.cpp;
    if (byName_.count(name)) {
        // Two types under one name would leave content pointing at the wrong one.
        std::fprintf(stderr, "rovantis: component type \"%s\" is registered twice\n", name.c_str());
        // Registration usually runs in static initialisers, where no caller could catch an
        // exception.
        std::abort();
    }
    // Taken before the insertion below, so the first type gets 0, the next 1, without gaps.
    t.id = int(byName_.size());
    auto& slot = byName_[name];
    slot = std::make_unique<ComponentType>(std::move(t));
    byType_[cpp] = slot.get();
    return *slot;
}

// Sorted by name, as the map is, not by id.
std::vector<const ComponentType*> Registry::all() const {
    std::vector<const ComponentType*> out;
    for (auto& [n, t] : byName_) out.push_back(t.get());
    return out;
}

// Returns the existing entry for the C++ type if there is one, otherwise adds one without fields
// or operations. ComponentType::copy on such an entry therefore carries over only the enabled
// flag.
const ComponentType& unregisteredType(std::type_index t, std::function<std::unique_ptr<Component>()> make,
                                      unsigned hooks) {
    if (auto* found = Registry::global().find(t)) return *found;
    ComponentType ct;
    // Types in anonymous namespaces of different files can share a mangled name.
    ct.name = t.name();
    // Registry::add aborts on a taken name, so a free one is searched first: "Foo", then "Foo#2",
    // then "Foo#3".
    for (int n = 2; Registry::global().find(std::string_view(ct.name)); ++n)
        ct.name = std::string(t.name()) + "#" + std::to_string(n);
    ct.cpp = t;
    ct.make = std::move(make);
    ct.hooks = hooks;
    return Registry::global().add(std::move(ct));
}

const FieldDesc* ComponentType::field(std::string_view n) const {
    for (auto& f : fields)
        if (f.name == n) return &f;
    return nullptr;
}

const OperationDesc* ComponentType::operation(std::string_view n) const {
    for (auto& o : operations)
        if (o.name == n) return &o;
    return nullptr;
}

// Reference fields are copied as they are and still point at the prototype's objects; the caller
// has to remap them once the copies of the whole tree are known.
std::unique_ptr<Component> ComponentType::copy(const Component& proto) const {
    auto c = make();
    c->setType(this);
    c->enabled_ = proto.enabled();
    // The field functions take void* and cast it back to Component* before going to the concrete
    // type. Both pointers must therefore be passed as Component*; with several base classes, the
    // address of the derived object could differ.
    for (auto& f : fields) f.copy(static_cast<Component*>(c.get()), &proto);
    return c;
}

// Fills `target` from the object `j`, refusing unknown keys so that a misspelt setting doesn't
// pass unnoticed. For a component, `target` must be its Component*; for a record, the address of
// the record itself.
void readFields(void* target, const std::vector<FieldDesc>& fields, const json& j, const ReadCtx& ctx,
                bool skipType) {
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        // Records pass skipType as false, so they may have fields of their own called "type" or
        // "enabled".
        if (skipType && (key == "type" || key == "enabled")) continue;
        const FieldDesc* f = nullptr;
        for (auto& fd : fields)
            if (fd.name == key) {
                f = &fd;
                break;
            }
        if (!f) ctx.at(key).fail("a known field (there is no field \"" + key + "\")");
        f->read(target, it.value(), ctx.at(key));
    }
    // Runs after the keys present have been read, so a fill function can depend on the other
    // settings. A key given as null counts as present.
    for (auto& fd : fields)
        if (fd.absent && !j.contains(fd.name)) fd.absent(target, ctx.at(fd.name));
}

// ---- codecs -------------------------------------------------------------------------------

void Codec<bool>::read(const json& j, bool& v, const ReadCtx& c) {
    if (!j.is_boolean()) c.fail("true or false");
    v = j.get<bool>();
}

void Codec<int>::read(const json& j, int& v, const ReadCtx& c) {
    if (j.is_number_integer()) {
        auto n = j.get<int64_t>();
        // Must be tested as unsigned: 18446744073709551615 turns into -1 as int64_t and would pass
        // the range test below.
        if (j.is_number_unsigned() && j.get<uint64_t>() > uint64_t(std::numeric_limits<int>::max()))
            c.fail("an integer that fits in 32 bits");
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            c.fail("an integer that fits in 32 bits");
        v = int(n);
        return;
    }
    // Whole numbers written as floats are accepted: 3.0 and 1e3 pass, 2.5 and 2147483648.0 do not.
    // The range is tested before the cast because converting an out-of-range double to int is
    // undefined.
    if (j.is_number_float()) {
        double d = j.get<double>();
        if (std::floor(d) == d && d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max()) {
            v = int(d);
            return;
        }
    }
    c.fail("an integer");
}

void Codec<float>::read(const json& j, float& v, const ReadCtx& c) {
    if (!j.is_number()) c.fail("a number");
    double d = j.get<double>();
    // Compared as double, before narrowing: 1e39 is a valid double but too large for a float.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) c.fail("a finite number");
    v = float(d);
}

void Codec<double>::read(const json& j, double& v, const ReadCtx& c) {
    if (!j.is_number()) c.fail("a number");
    v = j.get<double>();
}

void Codec<std::string>::read(const json& j, std::string& v, const ReadCtx& c) {
    if (!j.is_string()) c.fail("a text");
    v = j.get<std::string>();
}

// Reads one list element under its own index, so a bad second number of "/pos" is reported at
// "/pos/1". The callers check the list's size first.
static float numberAt(const json& j, size_t i, const ReadCtx& c) {
    float f = 0;
    Codec<float>::read(j[i], f, c.at(i));
    return f;
}

void Codec<Vec2>::read(const json& j, Vec2& v, const ReadCtx& c) {
    if (!j.is_array() || j.size() != 2) c.fail("a list of 2 numbers [x, y]");
    v = {numberAt(j, 0, c), numberAt(j, 1, c)};
}

void Codec<Vec3>::read(const json& j, Vec3& v, const ReadCtx& c) {
    if (!j.is_array() || j.size() != 3) c.fail("a list of 3 numbers [x, y, z]");
    v = {numberAt(j, 0, c), numberAt(j, 1, c), numberAt(j, 2, c)};
}

void Codec<Color>::read(const json& j, Color& v, const ReadCtx& c) {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        if (s == "black") v = Color::black();
        else if (s == "white") v = Color::white();
        else if (s == "grey" || s == "gray") v = Color::grey();
        else if (s == "red") v = Color::red();
        else if (s == "clear") v = Color::clear();
        else if (s.size() == 7 && s[0] == '#' &&
                 std::all_of(s.begin() + 1, s.end(), [](unsigned char ch) { return std::isxdigit(ch) != 0; })) {
            // Two digits give one channel: "#ff8000" is read at 1, 3 and 5 as 255, 128 and 0, so
            // 1.0, about 0.502 and 0. The digit test above is needed because stoi alone would also
            // take a sign or leading spaces.
            auto hex = [&](size_t i) {
                try {
                    return float(std::stoi(s.substr(i, 2), nullptr, 16)) / 255.0f;
                } catch (...) {
                    c.fail("a colour: [r, g, b], [r, g, b, a], \"#rrggbb\" or a colour name");
                }
            };
            v = {hex(1), hex(3), hex(5), 1};
        } else
            c.fail("a colour: [r, g, b], [r, g, b, a], \"#rrggbb\" or a colour name");
        return;
    }
    if (!j.is_array() || (j.size() != 3 && j.size() != 4))
        c.fail("a colour: [r, g, b], [r, g, b, a], \"#rrggbb\" or a colour name");
    v = {numberAt(j, 0, c), numberAt(j, 1, c), numberAt(j, 2, c), j.size() == 4 ? numberAt(j, 3, c) : 1.0f};
}

void Codec<Rect>::read(const json& j, Rect& v, const ReadCtx& c) {
    if (!j.is_array() || j.size() != 4) c.fail("a list of 4 numbers [x, y, width, height]");
    v = {numberAt(j, 0, c), numberAt(j, 1, c), numberAt(j, 2, c), numberAt(j, 3, c)};
}

// Accepts a value's name or its number. A number only has to fit in an int; it isn't compared with
// the listed values.
int readEnum(const json& j, const std::vector<std::pair<std::string, int>>& names, const ReadCtx& c) {
    std::string options;
    for (auto& [n, val] : names) options += (options.empty() ? "" : ", ") + n;
    if (j.is_number_integer()) {
        auto n = j.get<int64_t>();
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            c.fail("one of " + options + " or a 32-bit number");
        return int(n);
    }
    if (j.is_string()) {
        auto s = j.get<std::string>();
        for (auto& [n, val] : names)
            if (n == s) return val;
    }
    c.fail("one of " + options + " or a number");
}

void Codec<TemplateRef>::read(const json& j, TemplateRef& v, const ReadCtx& c) {
    if (j.is_null()) {
        v.reset();
        return;
    }
    if (!j.is_string()) c.fail("a template path such as \"templates/road_straight\"");
    // A template can't be left unresolved, so a missing loader is an error here, while the
    // texture, bytes and audio codecs then check only the JSON type and leave the field as it was.
    if (!c.content) c.fail("a template (no content loader here)");
    try {
        v = c.content->loadTemplate(j.get<std::string>());
    } catch (const ContentError& e) {
        // Name both places: where the reference is and what is wrong with the template.
        if (e.file() == c.file) throw;
        // The inner message already holds the template's file and pointer, so the result reads
        // "scene.json: /road: expected a loadable template: " followed by the template's own
        // error.
        c.fail("a loadable template: " + std::string(e.what()));
    }
    // Only a scene's list of objects places a template of several roots; there is no one tree
    // to copy at run time.
    if (v && !v->root())
        c.fail("a template of one object tree (" + v->path +
               " holds several roots, placed only in a file's list of objects)");
}

void Codec<TextureRef>::read(const json& j, TextureRef& v, const ReadCtx& c) {
    if (j.is_null()) {
        v.reset();
        return;
    }
    if (!j.is_string()) c.fail("a texture path such as \"Textures/black_texture\"");
    if (!c.content) return;
    v = c.content->resources().loadTexture(j.get<std::string>());
    if (!v) c.fail("an existing texture (PNG) at \"" + j.get<std::string>() + "\"");
}

void Codec<BytesRef>::read(const json& j, BytesRef& v, const ReadCtx& c) {
    if (j.is_null()) {
        v.reset();
        return;
    }
    if (!j.is_string()) c.fail("a raw-bytes asset path such as \"maps/sample\"");
    if (!c.content) return;
    v = c.content->resources().loadBytes(j.get<std::string>());
    if (!v) c.fail("an existing raw-bytes asset at \"" + j.get<std::string>() + "\"");
}

void Codec<AudioRef>::read(const json& j, AudioRef& v, const ReadCtx& c) {
    if (j.is_null()) {
        v.reset();
        return;
    }
    if (!j.is_string()) c.fail("a sound path such as \"Sounds/finish\"");
    if (!c.content) return;
    v = c.content->resources().loadAudio(j.get<std::string>());
    if (!v) c.fail("an existing 16-bit PCM WAV sound at \"" + j.get<std::string>() + "\"");
}

// Takes a plain path or {"object": path, "type": name} and never returns null, since an unknown
// path fails. `componentType` is written only when "type" is given, so the caller should pass an
// empty string and treat it as "any type"; it may be null when the type doesn't matter.
GameObject* resolveObjectPath(const PathLookup& lookup, const json& j, const ReadCtx& c,
                              std::string* componentType) {
    std::string path;
    if (j.is_string()) {
        path = j.get<std::string>();
    } else if (j.is_object()) {
        if (!j.contains("object") || !j["object"].is_string())
            c.at("object").fail("an object path");
        path = j["object"].get<std::string>();
        if (j.contains("type")) {
            if (!j["type"].is_string()) c.at("type").fail("a component type name");
            if (componentType) *componentType = j["type"].get<std::string>();
        }
    } else {
        c.fail("an object path");
    }
    GameObject* o = lookup(path);
    if (!o) c.fail("the path of an object in this file (no object \"" + path + "\")");
    return o;
}

// Only queues the lookup, as the object named may not have been created yet. Without a deferred
// list the reference stays empty.
void Codec<Ref<GameObject>>::read(const json& j, Ref<GameObject>& v, const ReadCtx& c) {
    v.reset();
    if (j.is_null()) return;
    if (!j.is_string()) c.fail("an object path");
    if (!c.deferred) return;
    // The queued function outlives this call, so it owns copies of the JSON and the context.
    json copy = j;
    ReadCtx cc = c;
    // A raw address: the field must not move or be destroyed before the deferred list has run. The
    // vector codec keeps to this by resizing before it reads its elements.
    Ref<GameObject>* target = &v;
    c.deferred->push_back([copy, cc, target](const PathLookup& look) {
        *target = Ref<GameObject>(resolveObjectPath(look, copy, cc, nullptr));
    });
}

void Codec<Ref<GameObject>>::remap(Ref<GameObject>& v, const CloneMap& m) {
    if (!v) return;
    auto it = m.objects.find(v.get());
    // An object outside the copied tree has no entry in the map, and the reference keeps pointing
    // at the original.
    if (it != m.objects.end()) v = Ref<GameObject>(it->second);
}

// ---- scene events -------------------------------------------------------------------------

void Codec<SceneEvent>::read(const json& j, SceneEvent& v, const ReadCtx& c) {
    if (!j.is_array()) c.fail("a list of listeners {\"target\", \"component\", \"operation\", \"argument\"}");
    v.listeners.clear();
    // Sized once up front: the references read below queue addresses inside these elements, and
    // growing the vector later would leave them dangling.
    v.listeners.resize(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
        const json& l = j[i];
        ReadCtx lc = c.at(i);
        if (!l.is_object()) lc.fail("a listener {\"target\", \"component\", \"operation\", \"argument\"}");
        for (auto it = l.begin(); it != l.end(); ++it)
            if (it.key() != "target" && it.key() != "component" && it.key() != "operation" &&
                it.key() != "argument")
                lc.at(it.key()).fail("one of target, component, operation, argument");
        if (!l.contains("target")) lc.fail("a \"target\" object path");
        if (!l.contains("component") || !l["component"].is_string()) lc.at("component").fail("a component type name");
        if (!l.contains("operation") || !l["operation"].is_string()) lc.at("operation").fail("an operation name");
        EventListener& e = v.listeners[i];
        e.component = l["component"].get<std::string>();
        e.operation = l["operation"].get<std::string>();
        const ComponentType* type = Registry::global().find(e.component);
        if (!type) lc.at("component").fail("a registered component type (no type \"" + e.component + "\")");
        const OperationDesc* op = type->operation(e.operation);
        if (!op) lc.at("operation").fail("an operation of " + e.component + " (no \"" + e.operation + "\")");
        // Without an argument the operation is still called, with 0, an empty string or a null
        // object, depending on its parameter.
        if (l.contains("argument")) {
            const json& a = l["argument"];
            ReadCtx ac = lc.at("argument");
            // The kind comes from the TypeBuilder::op overload that registered the operation, so
            // the stored alternative matches what its call looks for.
            switch (op->argKind) {
                case 1: { int n = 0; Codec<int>::read(a, n, ac); e.argument = n; break; }
                case 2: { float f = 0; Codec<float>::read(a, f, ac); e.argument = f; break; }
                case 3: { std::string s; Codec<std::string>::read(a, s, ac); e.argument = s; break; }
                case 4: {
                    // The variant must hold a reference before std::get can hand one out. The
                    // codec queues that address, so `argument` must not be assigned again before
                    // the deferred list has run.
                    e.argument = Ref<GameObject>();
                    Codec<Ref<GameObject>>::read(a, std::get<Ref<GameObject>>(e.argument), ac);
                    break;
                }
                default: ac.fail("no argument (" + e.operation + " takes none)");
            }
        }
        Codec<Ref<GameObject>>::read(l["target"], e.target, lc.at("target"));
    }
}

void Codec<SceneEvent>::remap(SceneEvent& v, const CloneMap& m) {
    for (auto& l : v.listeners) {
        Codec<Ref<GameObject>>::remap(l.target, m);
        // An object passed as the argument needs the same treatment as the target, or a copy's
        // event would act on the prototype's object.
        if (auto* r = std::get_if<Ref<GameObject>>(&l.argument)) Codec<Ref<GameObject>>::remap(*r, m);
    }
}

void SceneEvent::raise() const {
    auto copy = listeners;  // a listener may change the scene
    for (auto& l : copy) {
        GameObject* t = l.target.get();
        // Targets and components are looked up when their turn comes, so changes made by earlier
        // listeners count. A listener whose target or component is missing is skipped and the rest
        // still run.
        if (!t) continue;
        Component* c = t->getComponent(l.component);
        if (!c) continue;
        if (auto* op = c->type().operation(l.operation)) op->call(*c, l.argument);
    }
}

}  // namespace rv
