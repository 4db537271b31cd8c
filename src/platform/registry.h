#pragma once
// Component types by class name, their settings fields and named operations, and the codecs
// that read settings from scene and template files.
//
// Registering a type (in its .cpp):
//
//   RV_COMPONENT(roadGenerate, t) {
//       t.field("roadHardess", &roadGenerate::roadHardess);
//       t.field("hillsCount", &roadGenerate::hillsCount);   // std::vector<TemplateRef>
//       t.op("Restart", &roadGenerate::Restart);            // void(), void(int|float|std::string|GameObject*)
//   }
//
// Field types understood by the loader: bool, int, float, double, std::string, Vec2, Vec3,
// Color, Rect, enums declared with RV_ENUM, std::vector of any of these, records (structs with
// a static `describe(rv::RecordBuilder<T>&)`), Ref<GameObject>, Ref<SomeComponent>,
// TemplateRef, TextureRef, BytesRef, AudioRef and SceneEvent.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/component.h"
#include "platform/math.h"
#include "platform/object.h"

namespace rv {

using json = nlohmann::ordered_json;

class Content;
struct Template;
struct Texture;
struct Bytes;
struct AudioClip;
using TemplateRef = std::shared_ptr<const Template>;
using TextureRef = std::shared_ptr<const Texture>;
using BytesRef = std::shared_ptr<const Bytes>;
using AudioRef = std::shared_ptr<const AudioClip>;

// A problem in a content file: which file, where in it (a JSON pointer), and what was expected.
class ContentError : public std::runtime_error {
public:
    ContentError(std::string file, std::string where, std::string what);
    const std::string& file() const { return file_; }
    const std::string& where() const { return where_; }
    const std::string& problem() const { return what_; }

private:
    std::string file_, where_, what_;
};

// Maps prototype objects and components to their copies while a tree is copied.
struct CloneMap {
    std::unordered_map<const GameObject*, GameObject*> objects;
    std::unordered_map<const Component*, Component*> components;
};

// Resolves an object path inside the tree being loaded.
using PathLookup = std::function<GameObject*(std::string_view path)>;

struct ReadCtx {
    std::string file;
    std::string path;  // JSON pointer of the value being read
    Content* content = nullptr;
    // Reference fields are resolved once the whole tree exists.
    std::vector<std::function<void(const PathLookup&)>>* deferred = nullptr;

    ReadCtx at(std::string_view key) const;
    ReadCtx at(size_t index) const;
    [[noreturn]] void fail(const std::string& expected) const;
};


struct FieldDesc {
    std::string name;
    std::function<void(void*, const json&, const ReadCtx&)> read;
    std::function<void(void*, const void*)> copy;
    std::function<void(void*, const CloneMap&)> remap;
    // The value as JSON for summaries and tools; null for types without a plain form.
    std::function<json(const void*)> get;
    // The member's C++ type and where it lives in an object, for typed access by name.
    std::type_index cpp{typeid(void)};
    // What an editor shows: "bool", "int", "number", "text", "vec2", "vec3", "colour", "enum",
    // "list", "record" or "reference"; an enum's value names and numbers in declaration order.
    std::string kind;
    std::vector<std::pair<std::string, int>> enumValues;
    std::function<void*(void*)> address;
    // What the field holds when the content leaves it out (a type's default from elsewhere, such
    // as a table); unset: the member's own initial value.
    std::function<void(void*, const ReadCtx&)> absent;
};

template <class M>
json fieldToJson(const M& v) {
    if constexpr (std::is_same_v<M, bool> || std::is_arithmetic_v<M> || std::is_same_v<M, std::string>)
        return json(v);
    else if constexpr (std::is_enum_v<M>)
        return json(static_cast<int>(v));
    else if constexpr (std::is_same_v<M, Vec3>)
        return json::array({v.x, v.y, v.z});
    else if constexpr (std::is_same_v<M, Vec2>)
        return json::array({v.x, v.y});
    else
        return json();
}

struct OperationDesc {
    std::string name;
    int argKind = 0;  // index into OpArg
    std::function<void(Component&, const OpArg&)> call;
};

// The per-frame hooks a component type overrides; the loop visits a component only in the
// passes its type takes part in.
enum HookBits : unsigned {
    kHookPhysicsStep = 1,
    kHookFrame = 2,
    kHookLateFrame = 4,
    kHookGui = 8,
    kHookAll = 15,
};

template <class T>
constexpr unsigned hookBitsOf() {
    // A hook T (or a base between it and Component) overrides is named as a member of that class.
    unsigned bits = 0;
    if constexpr (!std::is_same_v<decltype(&T::onPhysicsStep), void (Component::*)()>) bits |= kHookPhysicsStep;
    if constexpr (!std::is_same_v<decltype(&T::onFrame), void (Component::*)()>) bits |= kHookFrame;
    if constexpr (!std::is_same_v<decltype(&T::onLateFrame), void (Component::*)()>) bits |= kHookLateFrame;
    if constexpr (!std::is_same_v<decltype(&T::onGui), void (Component::*)()>) bits |= kHookGui;
    return bits;
}

struct ComponentType {
    std::string name;
    std::type_index cpp{typeid(void)};
    int id = -1;                 // dense, in registration order; set by the registry
    unsigned hooks = kHookAll;   // HookBits the type overrides
    std::function<std::unique_ptr<Component>()> make;
    std::vector<FieldDesc> fields;
    std::vector<OperationDesc> operations;
    // Checks a loaded prototype (after its references are resolved); reports through ctx.fail.
    std::function<void(const Component&, const ReadCtx&)> validate;

    const FieldDesc* field(std::string_view n) const;
    const OperationDesc* operation(std::string_view n) const;
    // A fresh component with the settings of `proto` copied over (state starts as constructed).
    std::unique_ptr<Component> copy(const Component& proto) const;
};

class Registry {
public:
    static Registry& global();
    const ComponentType* find(std::string_view name) const;
    const ComponentType* find(std::type_index t) const;
    ComponentType& add(ComponentType t);
    std::vector<const ComponentType*> all() const;
    size_t size() const { return byName_.size(); }

private:
    std::map<std::string, std::unique_ptr<ComponentType>, std::less<>> byName_;
    std::unordered_map<std::type_index, ComponentType*> byType_;
};

// ---- codecs -------------------------------------------------------------------------------

template <class E>
struct EnumNames;  // specialised by RV_ENUM: static std::vector<std::pair<std::string,int>> list()

template <class T, class = void>
struct Codec;

template <class T>
struct RecordBuilder {
    std::vector<FieldDesc> fields;
    template <class M>
    RecordBuilder& field(const char* name, M T::*member);
};

template <class T>
const std::vector<FieldDesc>& recordFields() {
    static const std::vector<FieldDesc> f = [] {
        RecordBuilder<T> b;
        T::describe(b);
        return b.fields;
    }();
    return f;
}

void readFields(void* target, const std::vector<FieldDesc>& fields, const json& j,
                const ReadCtx& ctx, bool skipType);

#define RV_SIMPLE_CODEC(T)                                      \
    template <>                                                 \
    struct Codec<T> {                                           \
        static void read(const json& j, T& v, const ReadCtx& c); \
        static void remap(T&, const CloneMap&) {}               \
    };
RV_SIMPLE_CODEC(bool)
RV_SIMPLE_CODEC(int)
RV_SIMPLE_CODEC(float)
RV_SIMPLE_CODEC(double)
RV_SIMPLE_CODEC(std::string)
RV_SIMPLE_CODEC(Vec2)
RV_SIMPLE_CODEC(Vec3)
RV_SIMPLE_CODEC(Color)
RV_SIMPLE_CODEC(Rect)
RV_SIMPLE_CODEC(TemplateRef)
RV_SIMPLE_CODEC(TextureRef)
RV_SIMPLE_CODEC(BytesRef)
RV_SIMPLE_CODEC(AudioRef)
#undef RV_SIMPLE_CODEC

int readEnum(const json& j, const std::vector<std::pair<std::string, int>>& names,
             const ReadCtx& c);

template <class E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static void read(const json& j, E& v, const ReadCtx& c) {
        v = static_cast<E>(readEnum(j, EnumNames<E>::list(), c));
    }
    static void remap(E&, const CloneMap&) {}
};

template <class T>
struct Codec<std::vector<T>> {
    static void read(const json& j, std::vector<T>& v, const ReadCtx& c) {
        if (!j.is_array()) c.fail("a list");
        v.clear();
        v.resize(j.size());
        for (size_t i = 0; i < j.size(); ++i) Codec<T>::read(j[i], v[i], c.at(i));
    }
    static void remap(std::vector<T>& v, const CloneMap& m) {
        for (auto& e : v) Codec<T>::remap(e, m);
    }
};

template <class T>
concept HasDescribe = requires(RecordBuilder<T>& b) { T::describe(b); };

template <HasDescribe T>
struct Codec<T> {
    static void read(const json& j, T& v, const ReadCtx& c) {
        if (!j.is_object()) c.fail("a record (JSON object)");
        readFields(&v, recordFields<T>(), j, c, false);
    }
    static void remap(T& v, const CloneMap& m) {
        for (auto& f : recordFields<T>())
            if (f.remap) f.remap(&v, m);
    }
};

GameObject* resolveObjectPath(const PathLookup& lookup, const json& j, const ReadCtx& c,
                              std::string* componentType);

template <>
struct Codec<Ref<GameObject>> {
    static void read(const json& j, Ref<GameObject>& v, const ReadCtx& c);
    static void remap(Ref<GameObject>& v, const CloneMap& m);
};

// A reference to a component: the object's path, or {"object": path, "type": name}.
template <class T>
struct Codec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
    static void read(const json& j, Ref<T>& v, const ReadCtx& c) {
        v.reset();
        if (j.is_null()) return;
        if (!j.is_string() && !j.is_object()) c.fail("an object path or {\"object\", \"type\"}");
        if (!c.deferred) return;
        json copy = j;
        ReadCtx cc = c;
        Ref<T>* target = &v;
        c.deferred->push_back([copy, cc, target](const PathLookup& look) {
            std::string typeName;
            GameObject* o = resolveObjectPath(look, copy, cc, &typeName);
            T* t = nullptr;
            for (auto& comp : o->components()) {
                if (!typeName.empty() && comp->typeName() != typeName) continue;
                if ((t = dynamic_cast<T*>(comp.get()))) break;
            }
            if (!t) cc.fail("an object with a component of the referenced type");
            *target = Ref<T>(t);
        });
    }
    static void remap(Ref<T>& v, const CloneMap& m) {
        if (!v) return;
        auto it = m.components.find(v.get());
        if (it != m.components.end()) v = Ref<T>(dynamic_cast<T*>(it->second));
    }
};

// ---- scene events and code events ----------------------------------------------------------

struct EventListener {
    Ref<GameObject> target;
    std::string component;
    std::string operation;
    OpArg argument;
};

// Listeners configured in a scene file, called in order when the event is raised.
class SceneEvent {
public:
    std::vector<EventListener> listeners;
    void raise() const;
    bool empty() const { return listeners.empty(); }
};

template <>
struct Codec<SceneEvent> {
    static void read(const json& j, SceneEvent& v, const ReadCtx& c);
    static void remap(SceneEvent& v, const CloneMap& m);
};

// Callbacks subscribed by code at run time.
template <class... A>
class CodeEvent {
public:
    using Fn = std::function<void(A...)>;
    int subscribe(Fn f) {
        subs_.push_back({++next_, std::move(f)});
        return next_;
    }
    void unsubscribe(int id) {
        std::erase_if(subs_, [id](auto& s) { return s.first == id; });
    }
    bool empty() const { return subs_.empty(); }
    size_t size() const { return subs_.size(); }
    void raise(A... a) const {
        auto copy = subs_;  // a subscriber may unsubscribe while we run
        for (auto& s : copy) s.second(a...);
    }

private:
    std::vector<std::pair<int, Fn>> subs_;
    int next_ = 0;
};

// ---- type builder -------------------------------------------------------------------------

template <class M>
void describeKind(FieldDesc& f) {
    if constexpr (std::is_same_v<M, bool>)
        f.kind = "bool";
    else if constexpr (std::is_enum_v<M>) {
        f.kind = "enum";
        if constexpr (requires { EnumNames<M>::list(); }) f.enumValues = EnumNames<M>::list();
    } else if constexpr (std::is_integral_v<M>)
        f.kind = "int";
    else if constexpr (std::is_floating_point_v<M>)
        f.kind = "number";
    else if constexpr (std::is_same_v<M, std::string>)
        f.kind = "text";
    else if constexpr (std::is_same_v<M, Vec2>)
        f.kind = "vec2";
    else if constexpr (std::is_same_v<M, Vec3>)
        f.kind = "vec3";
    else if constexpr (std::is_same_v<M, Color>)
        f.kind = "colour";
    else if constexpr (requires { typename M::value_type; typename M::iterator; })
        f.kind = "list";
    else if constexpr (requires(RecordBuilder<M>& b) { M::describe(b); })
        f.kind = "record";
    else
        f.kind = "reference";
}

template <class C, class M>
FieldDesc makeField(const char* name, M C::*member) {
    FieldDesc f;
    f.name = name;
    f.read = [member](void* o, const json& j, const ReadCtx& c) {
        Codec<M>::read(j, static_cast<C*>(o)->*member, c);
    };
    f.copy = [member](void* d, const void* s) {
        static_cast<C*>(d)->*member = static_cast<const C*>(s)->*member;
    };
    f.remap = [member](void* o, const CloneMap& m) { Codec<M>::remap(static_cast<C*>(o)->*member, m); };
    f.get = [member](const void* o) { return fieldToJson(static_cast<const C*>(o)->*member); };
    f.cpp = typeid(M);
    f.address = [member](void* o) -> void* { return &(static_cast<C*>(o)->*member); };
    describeKind<M>(f);
    return f;
}

template <class T>
template <class M>
RecordBuilder<T>& RecordBuilder<T>::field(const char* name, M T::*member) {
    fields.push_back(makeField<T, M>(name, member));
    return *this;
}

template <class T>
struct TypeBuilder {
    ComponentType& type;

    template <class M, class C>
    TypeBuilder& field(const char* name, M C::*member) {
        static_assert(std::is_base_of_v<C, T>);
        FieldDesc f;
        f.name = name;
        f.read = [member](void* o, const json& j, const ReadCtx& c) {
            Codec<M>::read(j, static_cast<T*>(static_cast<Component*>(o))->*member, c);
        };
        f.copy = [member](void* d, const void* s) {
            static_cast<T*>(static_cast<Component*>(d))->*member =
                static_cast<const T*>(static_cast<const Component*>(s))->*member;
        };
        f.remap = [member](void* o, const CloneMap& m) {
            Codec<M>::remap(static_cast<T*>(static_cast<Component*>(o))->*member, m);
        };
        f.get = [member](const void* o) {
            return fieldToJson(static_cast<const T*>(static_cast<const Component*>(o))->*member);
        };
        f.cpp = typeid(M);
        f.address = [member](void* o) -> void* {
            return &(static_cast<T*>(static_cast<Component*>(o))->*member);
        };
        describeKind<M>(f);
        type.fields.push_back(std::move(f));
        return *this;
    }

    template <class C>
    TypeBuilder& op(const char* name, void (C::*fn)()) {
        return addOp(name, 0, [fn](Component& c, const OpArg&) { (static_cast<T&>(c).*fn)(); });
    }
    template <class C>
    TypeBuilder& op(const char* name, void (C::*fn)(int)) {
        return addOp(name, 1, [fn](Component& c, const OpArg& a) {
            (static_cast<T&>(c).*fn)(std::holds_alternative<int>(a) ? std::get<int>(a) : 0);
        });
    }
    template <class C>
    TypeBuilder& op(const char* name, void (C::*fn)(float)) {
        return addOp(name, 2, [fn](Component& c, const OpArg& a) {
            (static_cast<T&>(c).*fn)(std::holds_alternative<float>(a) ? std::get<float>(a) : 0.0f);
        });
    }
    template <class C>
    TypeBuilder& op(const char* name, void (C::*fn)(std::string)) {
        return addOp(name, 3, [fn](Component& c, const OpArg& a) {
            (static_cast<T&>(c).*fn)(std::holds_alternative<std::string>(a) ? std::get<std::string>(a)
                                                                             : std::string());
        });
    }
    template <class C>
    TypeBuilder& op(const char* name, void (C::*fn)(GameObject*)) {
        return addOp(name, 4, [fn](Component& c, const OpArg& a) {
            (static_cast<T&>(c).*fn)(std::holds_alternative<Ref<GameObject>>(a)
                                         ? std::get<Ref<GameObject>>(a).get()
                                         : nullptr);
        });
    }

    // A check run on every loaded prototype of this type, so broken content fails at load time.
    // Fills the field added last when the content leaves it out; `at` names where it would be.
    TypeBuilder& whenAbsent(std::function<void(T&, const ReadCtx&)> fill) {
        type.fields.back().absent = [fill](void* o, const ReadCtx& at) {
            fill(*static_cast<T*>(static_cast<Component*>(o)), at);
        };
        return *this;
    }

    TypeBuilder& validate(std::function<void(const T&, const ReadCtx&)> check) {
        type.validate = [check](const Component& c, const ReadCtx& ctx) { check(static_cast<const T&>(c), ctx); };
        return *this;
    }

private:
    TypeBuilder& addOp(const char* name, int kind, std::function<void(Component&, const OpArg&)> f) {
        type.operations.push_back({name, kind, std::move(f)});
        return *this;
    }
};

template <class T>
ComponentType& registerComponent(const char* name, void (*describe)(TypeBuilder<T>&)) {
    ComponentType t;
    t.name = name;
    t.cpp = typeid(T);
    t.make = [] { return std::unique_ptr<Component>(new T()); };
    t.hooks = hookBitsOf<T>();
    ComponentType& added = Registry::global().add(std::move(t));
    TypeBuilder<T> b{added};
    if (describe) describe(b);
    return added;
}

// Sets the registered settings field `field` of `c` to `value` when the field's C++ type is
// exactly T, and says whether it did: no such field, or a field of another type, changes
// nothing. For links that must stay by name, such as one library writing a setting of a
// component from another library it does not depend on.
template <class T>
bool setSetting(Component& c, std::string_view field, const T& value) {
    // By the dynamic type, so a component not yet on an object is answered too.
    const ComponentType* type = Registry::global().find(std::type_index(typeid(c)));
    const FieldDesc* f = type ? type->field(field) : nullptr;
    if (!f || !f->address || f->cpp != std::type_index(typeid(T))) return false;
    *static_cast<T*>(f->address(static_cast<void*>(&c))) = value;
    return true;
}
// A text literal sets a std::string field.
inline bool setSetting(Component& c, std::string_view field, const char* value) {
    return setSetting(c, field, std::string(value));
}

// Types used in code without registration (test helpers) get an entry named after the C++ type.
const ComponentType& unregisteredType(std::type_index t, std::function<std::unique_ptr<Component>()> make,
                                      unsigned hooks = kHookAll);

template <class T>
const ComponentType& componentTypeOf() {
    static const ComponentType* cached = nullptr;
    if (!cached) {
        cached = Registry::global().find(typeid(T));
        if (!cached)
            cached = &unregisteredType(
                typeid(T), [] { return std::unique_ptr<Component>(new T()); }, hookBitsOf<T>());
    }
    return *cached;
}

#define RV_CONCAT_(a, b) a##b
#define RV_CONCAT(a, b) RV_CONCAT_(a, b)
// Registers component class T under its own name; the body describes its fields and operations.
#define RV_COMPONENT(T, builder)                                                         \
    static void RV_CONCAT(rvDescribe_, T)(::rv::TypeBuilder<T> & builder);               \
    [[maybe_unused]] static const ::rv::ComponentType& RV_CONCAT(rvRegistered_, T) =     \
        ::rv::registerComponent<T>(#T, &RV_CONCAT(rvDescribe_, T));                      \
    static void RV_CONCAT(rvDescribe_, T)([[maybe_unused]] ::rv::TypeBuilder<T> & builder)

// Declares the names of an enum's values for the loader: RV_ENUM(SurfaceType, {"DIRT", 3}, ...)
#define RV_ENUM(E, ...)                                                  \
    template <>                                                          \
    struct rv::EnumNames<E> {                                            \
        static const std::vector<std::pair<std::string, int>>& list() {  \
            static const std::vector<std::pair<std::string, int>> l{__VA_ARGS__}; \
            return l;                                                    \
        }                                                                \
    };

}  // namespace rv
