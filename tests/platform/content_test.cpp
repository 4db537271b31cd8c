// Scenes and templates as JSON: every kind of setting, the errors (file, JSON pointer, what was
// expected), loads that fail leaving nothing behind, and template copies with their references.
#include "platform/content.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "temp_dir.h"

namespace rv {
namespace {
// The gap before Frantic keeps a value apart from its position in the list: Frantic is third but
// has the value 5. A reader that stored the index of a matched name would give 2 and fail the
// scene test below, which writes "Frantic".
enum class ProbeMode { Calm, Wild, Frantic = 5 };
}  // namespace
}  // namespace rv

// The macro stands outside both namespaces and names the enum in full. The names are what a file
// may write, and the numbers repeat the enumerators by hand, so a change to one must be made in
// the other. The error table below expects the names in this order: "Calm, Wild, Frantic or a
// number".
RV_ENUM(rv::ProbeMode, {"Calm", 0}, {"Wild", 1}, {"Frantic", 5})

namespace rv {
namespace {

// A plain record, not a component: it has no type name in the file and is read through describe().
// ContentProbe holds it both alone and in a list, so the same description serves "wheel" and each
// entry of "wheels". An entry may leave fields out, as {"driven": true} does, but a key not
// described here is refused, as "spin" is at wheels/0/spin.
struct Wheel {
    float radius = 0;
    bool driven = false;
    static void describe(RecordBuilder<Wheel>& b) {
        b.field("radius", &Wheel::radius).field("driven", &Wheel::driven);
    }
};

// Carries one registered field for each kind of setting the loader reads, plus a few unregistered
// members that record what happened to the component at run time. Most tests below load it from
// JSON and then look at both halves.
struct ContentProbe : Component {
    // Shared by all worlds and tests in the process and never reset, so its absolute value depends
    // on which tests ran before. Take its value first and compare the difference, as the tests
    // below do.
    static inline int creates = 0;

    bool flag = false;
    int count = 0;
    float speed = 0;
    double precise = 0;
    std::string text;
    Vec2 v2;
    Vec3 offset;
    Color tint;
    ProbeMode mode = ProbeMode::Calm;
    std::vector<int> values;
    Wheel wheel;
    std::vector<Wheel> wheels;
    Ref<GameObject> target;
    Ref<ContentProbe> peer;
    TemplateRef spawn;
    SceneEvent OnHit;

    // State, not settings: copies start from these.
    int hits = 0;
    // Keeps what onCreate saw. Looking at target after the load could not tell a reference set
    // before onCreate from one filled in just after it.
    bool targetSetAtCreate = false;

    void onCreate() override {
        ++creates;
        targetSetAtCreate = bool(target);
    }
    void Hit() { ++hits; }
    // Adds its argument where Hit adds one, so a total shows which operation ran and with what
    // number: a single raise with argument 4 leaves hits at 4.
    void HitBy(int n) { hits += n; }
};

// The strings are the keys the JSON must use, and a key missing from this list is an error, not
// ignored. hits and targetSetAtCreate are left out on purpose of the tests: as they are no
// settings, a reloaded scene or a new copy must show them at their initial values.
RV_COMPONENT(ContentProbe, t) {
    t.field("flag", &ContentProbe::flag);
    t.field("count", &ContentProbe::count);
    t.field("speed", &ContentProbe::speed);
    t.field("precise", &ContentProbe::precise);
    t.field("text", &ContentProbe::text);
    t.field("v2", &ContentProbe::v2);
    t.field("offset", &ContentProbe::offset);
    t.field("tint", &ContentProbe::tint);
    t.field("mode", &ContentProbe::mode);
    t.field("values", &ContentProbe::values);
    t.field("wheel", &ContentProbe::wheel);
    t.field("wheels", &ContentProbe::wheels);
    t.field("target", &ContentProbe::target);
    t.field("peer", &ContentProbe::peer);
    t.field("spawn", &ContentProbe::spawn);
    t.field("OnHit", &ContentProbe::OnHit);
    // Operations are found by these names when an event entry is read, and the signature decides
    // whether "argument" is allowed: Hit takes none, so giving it one is an error at
    // OnHit/0/argument, while HitBy receives the integer.
    t.op("Hit", &ContentProbe::Hit);
    t.op("HitBy", &ContentProbe::HitBy);
}

// Gives null both when no object has the path and when the object has no ContentProbe. The pointer
// belongs to the scene that is current now, so look it up again after a load, as the reload test
// does.
ContentProbe* probeOn(test::World& w, const std::string& path) {
    GameObject* o = w.scene().find(path);
    return o ? o->getComponent<ContentProbe>() : nullptr;
}

// A field with a default from elsewhere: filled only when the file leaves it out.
struct DefaultedProbe : Component {
    // Has no whenAbsent, so leaving it out keeps the constructed 1. That is the contrast to
    // `filled`, whose constructed text is replaced.
    int given = 1;
    std::string filled = "constructed";
    std::string where;
};
RV_COMPONENT(DefaultedProbe, t) {
    t.field("given", &DefaultedProbe::given);
    // The callback runs for a component whose JSON lacks the key, and its context points at where
    // the key would have been: for object A that is probe.json#/objects/0/components/0/filled.
    // When the key is written, the callback must stay out of the way, or it would overwrite the
    // file's value.
    t.field("filled", &DefaultedProbe::filled).whenAbsent([](DefaultedProbe& p, const ReadCtx& at) {
        p.filled = "from the table";
        p.where = at.file + "#" + at.path;
    });
}

TEST(ContentRead, AFieldLeftOutTakesItsTypesDefault) {
    test::World w;
    // Only parses: the asset is never made the running scene, so the components checked here are
    // the asset's own and the default must already be in place after parsing.
    auto asset = w.engine.content().parseScene(
        R"({"objects": [{"name": "A", "components": [{"type": "DefaultedProbe", "given": 5}]},
                        {"name": "B", "components": [{"type": "DefaultedProbe", "filled": "written"}]}]})",
        "probe.json", "probe");
    const auto* a = asset->objects[0]->getComponent<DefaultedProbe>();
    const auto* b = asset->objects[1]->getComponent<DefaultedProbe>();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->given, 5);
    EXPECT_EQ(a->filled, "from the table");
    EXPECT_EQ(a->where, "probe.json#/objects/0/components/0/filled");
    EXPECT_EQ(b->filled, "written");
    EXPECT_EQ(b->given, 1);
}

// Loads one scene that uses each kind of field and checks the result object by object. The car's
// references name "road" and "road/laneR1", which come later in the file, so they can be resolved
// only once the whole tree exists.
TEST(ContentRead, EveryKindOfSettingAndTheObjectFields) {
    test::World w;
    w.loadSceneJson(R"({
      "objects": [
        {"name": "car", "tag": "Player", "layer": 3, "hideFlags": 1,
         "position": [1, 2, 3], "rotation": [0, -90, 0], "scale": [2, 2, 2],
         "components": [{"type": "ContentProbe",
            "flag": true, "count": -7, "speed": 2.5, "precise": 0.1, "text": "WIN !",
            "v2": [1, -1], "offset": [0, 0.5, 1], "tint": "#ff8000", "mode": "Frantic",
            "values": [3, 1, 2], "wheel": {"radius": 0.4, "driven": true},
            "wheels": [{"radius": 1}, {"driven": true}],
            "target": "road/laneR1", "peer": {"object": "road", "type": "ContentProbe"},
            "OnHit": [{"target": "road", "component": "ContentProbe", "operation": "HitBy", "argument": 4}]}],
         "children": [{"name": "wheelFL", "active": false}]},
        {"name": "road", "components": [{"type": "ContentProbe", "mode": 1, "tint": [0.5, 0.5, 0.5],
                                         "enabled": false}],
         "children": [{"name": "laneR1"}]}
      ],
      "settings": {"fog": true}
    })");
    ContentProbe* p = probeOn(w, "car");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->flag);
    EXPECT_EQ(p->count, -7);
    EXPECT_FLOAT_EQ(p->speed, 2.5f);
    EXPECT_DOUBLE_EQ(p->precise, 0.1);
    EXPECT_EQ(p->text, "WIN !");
    EXPECT_EQ(p->v2, (Vec2{1, -1}));
    EXPECT_EQ(p->offset, (Vec3{0, 0.5f, 1}));
    // "#ff8000" splits into ff, 80 and 00, that is 255, 128 and 0 over 255. The middle channel is
    // therefore 128/255, a little above one half, and alpha is 1 because the text gives none.
    EXPECT_EQ(p->tint, (Color{1, 128.0f / 255, 0, 1}));
    EXPECT_EQ(p->mode, ProbeMode::Frantic);
    EXPECT_EQ(p->values, (std::vector<int>{3, 1, 2}));
    EXPECT_FLOAT_EQ(p->wheel.radius, 0.4f);
    EXPECT_TRUE(p->wheel.driven);
    ASSERT_EQ(p->wheels.size(), 2u);
    EXPECT_FLOAT_EQ(p->wheels[0].radius, 1);
    EXPECT_TRUE(p->wheels[1].driven);
    EXPECT_EQ(p->target.get(), w.scene().find("road/laneR1"));
    EXPECT_TRUE(p->targetSetAtCreate);  // references are in place before onCreate
    ContentProbe* road = probeOn(w, "road");
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(p->peer.get(), road);
    // The file gives the number 1 here, not a name: an enum field accepts both.
    EXPECT_EQ(road->mode, ProbeMode::Wild);
    EXPECT_EQ(road->tint, Color::grey());
    EXPECT_FALSE(road->enabled());
    // Raising by hand tests the whole chain from the JSON entry: the target path, the component
    // type, the operation name and the argument. hits goes from 0 to 4 only if HitBy ran once on
    // road with 4.
    p->OnHit.raise();
    EXPECT_EQ(road->hits, 4);

    GameObject& car = p->object();
    EXPECT_EQ(car.tag, "Player");
    EXPECT_EQ(car.layer, 3);
    EXPECT_EQ(car.hideFlags, unsigned(HideInHierarchy));
    EXPECT_EQ(car.transform().position(), (Vec3{1, 2, 3}));
    // The file says -90 degrees, but the angle read back is 360 - 90 = 270. The comparison has a
    // tolerance because the value is computed back from the rotation.
    EXPECT_NEAR(car.transform().eulerAngles().y, 270, 1e-3f);
    EXPECT_EQ(car.transform().localScale(), (Vec3{2, 2, 2}));
    // The path starts below the car, so it has no "car/" in front. The search must also find the
    // child although it is inactive.
    Transform* wheel = car.transform().find("wheelFL");
    ASSERT_NE(wheel, nullptr);
    EXPECT_FALSE(wheel->object().activeSelf());
    EXPECT_EQ(w.scene().settings["fog"], true);
}

// A whole scene text and the error it must give. `what` is only a label for the test output,
// needed because several of the texts look alike.
struct ErrorCase {
    const char* what;
    const char* json;
    const char* message;  // the whole what(), or its start when `prefix`
    bool prefix = false;
};

// Wraps the text of some fields into a scene with one object "a" and one ContentProbe. The fields
// follow the "type" entry and its comma, so pass them without a comma at either end. The object's
// name matters too: the peer and OnHit cases refer to "a".
std::string oneComponent(const std::string& fields) {
    return R"({"objects": [{"name": "a", "components": [{"type": "ContentProbe", )" + fields +
           "}]}]}";
}

// Checks messages word for word in two tables: first single bad fields inside a ContentProbe, then
// faults in the scene around it. A change of wording in the loader has to be repeated here.
TEST(ContentErrors, NameTheFileTheJsonPointerAndWhatWasExpected) {
    const std::string at = "test.json: /objects/0/components/0/";
    // Some values are chosen to pass a first check and fail a later one. 3000000000 is an integer
    // but above 2147483647, the largest 32-bit one; 1e300 is a fine double but overflows a float
    // to infinity; "#-1-1-1" has the seven characters of "#rrggbb", and its pairs would pass a
    // parser that accepts signs.
    const std::vector<std::pair<std::string, std::string>> fieldCases = {
        {R"("count": "x")", at + "count: expected an integer"},
        {R"("count": 1.5)", at + "count: expected an integer"},
        {R"("count": 3000000000)", at + "count: expected an integer that fits in 32 bits"},
        {R"("flag": 1)", at + "flag: expected true or false"},
        {R"("speed": 1e300)", at + "speed: expected a finite number"},
        {R"("bogus": 1)", at + "bogus: expected a known field (there is no field \"bogus\")"},
        {R"("offset": [1, 2])", at + "offset: expected a list of 3 numbers [x, y, z]"},
        {R"("offset": [1, "y", 3])", at + "offset/1: expected a number"},
        {R"("mode": "Sleepy")", at + "mode: expected one of Calm, Wild, Frantic or a number"},
        {R"("values": [1, 2, "x"])", at + "values/2: expected an integer"},
        {R"("wheel": {"radius": "big"})", at + "wheel/radius: expected a number"},
        {R"("wheels": [{"spin": 1}])",
         at + "wheels/0/spin: expected a known field (there is no field \"spin\")"},
        {R"("target": "ghost")",
         at + "target: expected the path of an object in this file (no object \"ghost\")"},
        {R"("peer": {"object": "a", "type": "UIText"})",
         at + "peer: expected an object with a component of the referenced type"},
        {R"("OnHit": [{"target": "a", "component": "ContentProbe", "operation": "Nope"}])",
         at + "OnHit/0/operation: expected an operation of ContentProbe (no \"Nope\")"},
        {R"("OnHit": [{"target": "a", "component": "ContentProbe", "operation": "Hit", "argument": 1}])",
         at + "OnHit/0/argument: expected no argument (Hit takes none)"},
        {R"("tint": "#-1-1-1")",
         at + "tint: expected a colour: [r, g, b], [r, g, b, a], \"#rrggbb\" or a colour name"},
        {R"("tint": "#zz0000")",
         at + "tint: expected a colour: [r, g, b], [r, g, b, a], \"#rrggbb\" or a colour name"},
        {R"("spawn": "templates/not_there")", at + "spawn: expected a loadable template: "},
    };
    for (auto& [fields, message] : fieldCases) {
        test::World w;
        try {
            w.loadSceneJson(oneComponent(fields));
            ADD_FAILURE() << "loaded: " << fields;
        } catch (const ContentError& e) {
            // Compares only as many characters as the expected message has, so an entry may stop
            // early. The spawn case does, leaving open the reason that follows "expected a
            // loadable template: ".
            EXPECT_EQ(std::string(e.what()).substr(0, message.size()), message) << fields;
            EXPECT_EQ(e.file(), "test.json");
        }
    }

    // Syntax errors give a line and column counted from 1, since no tree exists to point into: in
    // {"objects": [} the stray brace is character 14, and 1e400 begins at character 35 of its
    // text. Later faults give a JSON pointer, where a slash inside a key is written ~1, so "a/b"
    // becomes a~1b. A fault in the top value itself has no pointer at all.
    const ErrorCase cases[] = {
        {"not JSON", R"({"objects": [})", "test.json: line 1 column 14: not valid JSON", true},
        {"a number too large for a double", R"({"objects": [], "settings": {"x": 1e400}})",
         "test.json: line 1 column 35: not valid JSON: a number too large (1e400)"},
        {"not an object", "[]",
         "test.json: expected a scene {\"objects\": [...], \"settings\": {...}}"},
        {"no objects", "{}", "test.json: /objects: expected a list of objects"},
        {"unknown top-level key", R"({"objects": [], "camera": 1})",
         "test.json: /camera: expected one of objects, settings"},
        {"a winning outcome that is no text", R"({"objects": [], "settings": {"winningOutcome": 1}})",
         "test.json: /settings/winningOutcome: expected the outcome text that wins the scene, such as \"FINISH\""},
        {"an empty winning outcome", R"({"objects": [], "settings": {"winningOutcome": ""}})",
         "test.json: /settings/winningOutcome: expected the outcome text that wins the scene, such as \"FINISH\""},
        {"unknown type", R"({"objects": [{"components": [{"type": "Nope"}]}]})",
         "test.json: /objects/0/components/0/type: expected a registered component type (no type "
         "\"Nope\")"},
        {"no type", R"({"objects": [{"components": [{"count": 1}]}]})",
         "test.json: /objects/0/components/0/type: expected a component type name"},
        {"unknown object key, escaped in the pointer", R"({"objects": [{"a/b": 1}]})",
         "test.json: /objects/0/a~1b: expected one of name, tag,", true},
        {"children not a list", R"({"objects": [{"children": {}}]})",
         "test.json: /objects/0/children: expected a list of objects"},
        {"deep in the tree",
         R"({"objects": [{"name": "r", "children": [{}, {"components": [{"type": "ContentProbe", "count": true}]}]}]})",
         "test.json: /objects/0/children/1/components/0/count: expected an integer"},
        {"bad position", R"({"objects": [{"position": [0, 0]}]})",
         "test.json: /objects/0/position: expected a list of 3 numbers [x, y, z]"},
    };
    for (const auto& c : cases) {
        // A new world for each case, so nothing a refused load did could change the outcome of the
        // next one.
        test::World w;
        try {
            w.loadSceneJson(c.json);
            ADD_FAILURE() << "loaded: " << c.what;
        } catch (const ContentError& e) {
            std::string got = e.what();
            if (c.prefix)
                EXPECT_EQ(got.substr(0, std::strlen(c.message)), c.message) << c.what;
            else
                EXPECT_EQ(got, c.message) << c.what;
        }
    }
}

// A load must be complete and valid before it touches the running scene. The broken file puts a
// good object first, so a loader that created objects while reading would already have made "fine"
// when "nowhere" fails to resolve.
TEST(ContentErrors, AFailedLoadLeavesTheRunningSceneAndCreatesNothing) {
    test::World w;
    w.loadSceneJson(R"({"objects": [{"name": "keep", "components": [{"type": "ContentProbe"}]}]})",
                    "first");
    // Read after the first load, whose own probe has been counted by then; from here on the number
    // must not move.
    int creates = ContentProbe::creates;
    // Good objects before the bad one must not reach the scene either.
    const char* broken = R"({"objects": [
        {"name": "fine", "components": [{"type": "ContentProbe"}]},
        {"name": "bad", "components": [{"type": "ContentProbe", "target": "nowhere"}]}]})";
    EXPECT_THROW(w.loadSceneJson(broken, "second"), ContentError);
    EXPECT_EQ(ContentProbe::creates, creates);
    EXPECT_EQ(w.scene().name(), "first");
    EXPECT_NE(w.scene().find("keep"), nullptr);
    EXPECT_EQ(w.scene().find("fine"), nullptr);
    // Runs the loop on, so that a scene change left pending by the failed load would show itself
    // here and not go unnoticed.
    w.frames(2);
    EXPECT_NE(w.scene().find("keep"), nullptr);
}

// The asset is parsed once and loaded twice, so the scene must work on copies. If it used the
// asset's own components, the 99 and the 3 written here would still be there after the second
// load.
TEST(ContentScenes, ReloadingAnAssetGivesFreshCopiesOfItsSettings) {
    test::World w;
    auto asset = w.engine.content().parseScene(R"({"objects": [{"name": "a", "components": [
        {"type": "ContentProbe", "count": 5}]}]})",
                                               "test.json", "again");
    w.engine.loadSceneNow(asset);
    probeOn(w, "a")->count = 99;
    probeOn(w, "a")->hits = 3;
    w.engine.loadSceneNow(asset);
    EXPECT_EQ(probeOn(w, "a")->count, 5);
    EXPECT_EQ(probeOn(w, "a")->hits, 0);
}

// A car with a wheel child; its probe points at the child, the child's probe, and raises an
// event on the child.
const char* kCarTemplate = R"({
  "components": [{"type": "ContentProbe", "count": 1, "target": "wheel", "peer": "wheel",
                  "OnHit": [{"target": "wheel", "component": "ContentProbe", "operation": "Hit"}]}],
  "children": [{"name": "wheel", "position": [0, 0, 2], "components": [{"type": "ContentProbe"}]}]
})";

// Follows one copy from instantiate to its first frame. onCreate has to run inside the call, so
// the caller can use the copy at once, while onStart waits for the loop.
TEST(Templates, CopiesAreNamedCloneAndCreatedAtOnce) {
    test::World w;
    TemplateRef t = w.templateJson(kCarTemplate, "car");
    int creates = ContentProbe::creates;
    GameObject* copy = w.scene().instantiate(t, {10, 0, 0}, Quat::euler(0, 90, 0));
    ASSERT_NE(copy, nullptr);
    // Two more, one for the root's probe and one for the wheel's.
    EXPECT_EQ(ContentProbe::creates, creates + 2);  // before instantiate returned
    // Only the root's name gets the suffix. The wheel keeps its plain name, which lets paths such
    // as "wheel" still work inside the copy.
    EXPECT_EQ(copy->name(), "car(Clone)");
    EXPECT_EQ(copy->transform().find("wheel")->object().name(), "wheel");
    EXPECT_EQ(copy->transform().position(), (Vec3{10, 0, 0}));
    Vec3 wheelAt = copy->transform().find("wheel")->position();
    // The template's offset is turned with the copy and then moved: (0, 0, 2) becomes (2, 0, 0),
    // and adding the copy's (10, 0, 0) gives x = 12 and z = 0.
    EXPECT_NEAR(wheelAt.x, 12, 1e-4f);  // (0, 0, 2) turned 90 about y
    EXPECT_NEAR(wheelAt.z, 0, 1e-4f);
    EXPECT_EQ(w.scene().find("car(Clone)"), copy);
    // The scene counts its copies by template path, not by the name of the copy; a second copy of
    // the same template would make this 2.
    EXPECT_EQ(w.scene().instantiated().at("templates/car"), 1);

    // onStart waits for the next frame like any new component.
    auto* probe = copy->getComponent<ContentProbe>();
    EXPECT_FALSE(probe->started());
    w.frame();
    EXPECT_TRUE(probe->started());

    // A null template gives a null object and no error.
    EXPECT_EQ(w.scene().instantiate(nullptr, {}, {}), nullptr);
}

// Makes two copies, because with one alone a reference to the wrong tree is harder to see. Each
// root must point at its own wheel, and an event raised in one copy must not reach the other or
// the template.
TEST(Templates, ReferencesInsideACopyPointAtThatCopy) {
    test::World w;
    TemplateRef t = w.templateJson(kCarTemplate, "car");
    GameObject* a = w.scene().instantiate(t);
    GameObject* b = w.scene().instantiate(t);
    ASSERT_TRUE(a && b);
    for (GameObject* copy : {a, b}) {
        auto* root = copy->getComponent<ContentProbe>();
        GameObject* wheel = &copy->transform().find("wheel")->object();
        EXPECT_EQ(root->target.get(), wheel);
        EXPECT_EQ(root->peer.get(), wheel->getComponent<ContentProbe>());
        EXPECT_TRUE(root->targetSetAtCreate);
    }
    a->getComponent<ContentProbe>()->OnHit.raise();
    EXPECT_EQ(a->transform().find("wheel")->object().getComponent<ContentProbe>()->hits, 1);
    EXPECT_EQ(b->transform().find("wheel")->object().getComponent<ContentProbe>()->hits, 0);
    // The template's own tree is untouched.
    EXPECT_EQ(t->root()->getComponent<ContentProbe>()->hits, 0);
    // objects lists the template's tree with the root first, so index 1 is the wheel. Making
    // copies must not redirect the template's own reference to a wheel in the scene.
    EXPECT_EQ(t->root()->getComponent<ContentProbe>()->target.get(), t->objects[1].get());
}

// Changes both a setting (count) and plain state (hits) on the first copy. The second must show
// the template's count of 1 and a fresh hits of 0, which fails if copies share data or are made
// from one another.
TEST(Templates, EachCopyStartsFromTheTemplateNotFromTheLastCopy) {
    test::World w;
    TemplateRef t = w.templateJson(kCarTemplate, "car");
    GameObject* a = w.scene().instantiate(t);
    a->getComponent<ContentProbe>()->count = 50;
    a->getComponent<ContentProbe>()->hits = 9;
    GameObject* b = w.scene().instantiate(t);
    EXPECT_EQ(b->getComponent<ContentProbe>()->count, 1);
    EXPECT_EQ(b->getComponent<ContentProbe>()->hits, 0);
    EXPECT_EQ(w.scene().instantiated().at("templates/car"), 2);
}

// Uses real files, so templates are found by path. In a "set" key the part before the colon is a
// path below the template's root: empty means the root itself, so ":ContentProbe.count" changes
// the car and "wheel:ContentProbe.text" its child.
TEST(Templates, PlacedInSceneFilesWithOverridesAndTheirOwnErrors) {
    test::TempDir assets;
    assets.write("assets/templates/car.json", kCarTemplate);
    assets.write("assets/templates/loop.json", R"({"children": [{"template": "templates/loop"}]})");
    assets.write("assets/templates/broken.json",
                 R"({"components": [{"type": "ContentProbe", "count": "many"}]})");
    assets.write("assets/scenes/track.json", R"({"objects": [
        {"template": "templates/car", "name": "player", "position": [0, 1, 0],
         "set": {":ContentProbe.count": 42, "wheel:ContentProbe.text": "front"}},
        {"template": "templates/car"},
        {"name": "spawner", "components": [{"type": "ContentProbe", "spawn": "templates/car"}]}]})");
    assets.write(
        "assets/scenes/bad_set.json",
        R"({"objects": [{"template": "templates/car", "set": {"wheel:ContentProbe.nope": 1}}]})");
    assets.write("assets/scenes/bad_template.json",
                 R"({"objects": [{"template": "templates/broken"}]})");
    assets.write("assets/scenes/loop.json", R"({"objects": [{"template": "templates/loop"}]})");
    test::World w(assets / "assets");
    Engine& e = w.engine;
    e.log().echo = false;

    e.loadSceneNow("track");
    GameObject* player = e.scene().find("player");
    ASSERT_NE(player, nullptr);
    auto* probe = player->getComponent<ContentProbe>();
    EXPECT_EQ(probe->count, 42);
    EXPECT_EQ(probe->target.get(), &player->transform().find("wheel")->object());
    EXPECT_EQ(player->transform().find("wheel")->object().getComponent<ContentProbe>()->text,
              "front");
    EXPECT_EQ(player->transform().position(), (Vec3{0, 1, 0}));
    // A placed template keeps the template's name unless the file gives one.
    GameObject* other = e.scene().find("car");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->getComponent<ContentProbe>()->count, 1);
    // Templates load once and are shared.
    auto* spawner = e.scene().find("spawner")->getComponent<ContentProbe>();
    // Compares the references, not the contents: the field read from the scene file and a later
    // loadTemplate call must give the same loaded template.
    EXPECT_EQ(spawner->spawn, e.content().loadTemplate("templates/car"));

    // Returns the message of a refused load, or "loaded" when there was no error, so an unexpected
    // success shows up as a plain text mismatch in the checks below.
    auto error = [&](const char* scene) -> std::string {
        try {
            e.loadSceneNow(scene);
        } catch (const ContentError& err) {
            return err.what();
        }
        return "loaded";
    };
    EXPECT_EQ(
        error("bad_set"),
        "assets/scenes/bad_set.json: /objects/0/set/wheel:ContentProbe.nope: expected a field of "
        "ContentProbe (no \"nope\")")
        << "assets folder shown as " << assets.path();
    // An error inside a template is reported with both places: where the scene placed it, then the
    // template's own file and pointer. The two checks look for one each.
    std::string broken = error("bad_template");
    EXPECT_NE(broken.find("/objects/0/template"), std::string::npos) << broken;
    EXPECT_NE(broken.find("templates/broken.json: /components/0/count: expected an integer"),
              std::string::npos)
        << broken;
    // loop.json places itself as its own child, so loading it must end in an error and not in
    // endless recursion.
    std::string loop = error("loop");
    EXPECT_NE(loop.find("a template that does not contain itself"), std::string::npos) << loop;
    EXPECT_EQ(e.scene().name(), "track");  // none of them replaced it
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// ---- templates of several roots ------------------------------------------------------------

// A component with a load-time check, to see that a copy changed by a scene is checked again.
struct CheckedProbe : Component {
    int limit = 0;
};

RV_COMPONENT(CheckedProbe, t) {
    t.field("limit", &CheckedProbe::limit);
    // The text given to fail() follows "expected " in the message. The check must run again on a
    // copy changed through "set": the template's limit of 1 passes, and a placement that sets -1
    // is refused at the set key.
    t.validate([](const CheckedProbe& p, const ReadCtx& c) {
        if (p.limit < 0) c.fail("a limit of 0 or more");
    });
}

// Three roots: one reaching into another (the car's wheel), a placed one-root template, and a
// camera stand-in.
const char* kRigTemplate = R"({"objects": [
  {"name": "road", "components": [{"type": "ContentProbe", "count": 1, "target": "car/wheel",
                                   "peer": {"object": "car/wheel", "type": "ContentProbe"}}]},
  {"template": "templates/car"},
  {"name": "cam", "position": [0, 4, -4], "components": [{"type": "CheckedProbe", "limit": 1}]}
]})";

// A temporary folder with the car and rig templates already written. Declare it before the World
// that reads it: locals are destroyed in reverse order, so the folder then outlives the world.
struct RigAssets {
    test::TempDir dir;
    RigAssets() {
        dir.write("assets/templates/car.json", kCarTemplate);
        dir.write("assets/templates/rig.json", kRigTemplate);
    }
    void scene(const std::string& name, const std::string& text) const {
        dir.write("assets/scenes/" + name + ".json", text);
    }
};

// objects() lists objects of all levels, so those with a parent are skipped. The order is kept,
// which lets a test check where placed roots land among the others.
std::vector<std::string> rootNames(const Scene& s) {
    std::vector<std::string> out;
    for (auto& o : s.objects())
        if (!o->transform().parent()) out.push_back(o->name());
    return out;
}

// One entry in the file becomes three objects of the scene, so "set" and "edit" keys here start
// with a root's name, such as "car/wheel", where a template of one root would use just "wheel".
TEST(SeveralRoots, PlacedSideBySideWithSetsAndEditsNamedFromTheSceneRoot) {
    RigAssets a;
    a.scene("track", R"({"objects": [
        {"template": "templates/rig",
         "set": {"road:ContentProbe.count": 7, "car/wheel:ContentProbe.text": "front",
                 "cam:ContentProbe.text": "on the added one"},
         "edit": {"cam": {"name": "BackCamera", "position": [1, 2, 3],
                          "components": [{"type": "ContentProbe", "target": "road"}],
                          "children": [{"name": "lens"}]},
                  "road": {"tag": "Road"}}},
        {"name": "judge", "components": [{"type": "ContentProbe", "target": "BackCamera/lens"}]}]})");
    test::World w(a.dir / "assets");
    Engine& e = w.engine;
    e.loadSceneNow("track");
    Scene& s = e.scene();
    // The three roots take the place of the entry that brought them, in the template's order and
    // ahead of "judge". The camera already has the name its edit gave it.
    EXPECT_EQ(rootNames(s), (std::vector<std::string>{"road", "car", "BackCamera", "judge"}));

    GameObject* road = s.find("road");
    GameObject* wheel = s.find("car/wheel");
    ASSERT_TRUE(road && wheel);
    auto* rp = road->getComponent<ContentProbe>();
    EXPECT_EQ(rp->count, 7);
    EXPECT_EQ(road->tag, "Road");
    // A reference from one placed root into another points at this scene's copy.
    EXPECT_EQ(rp->target.get(), wheel);
    EXPECT_EQ(rp->peer.get(), wheel->getComponent<ContentProbe>());
    EXPECT_EQ(wheel->getComponent<ContentProbe>()->text, "front");
    // This reference was written in the car template, which the rig places in turn, so it has been
    // carried through two levels of copying and must still end at this scene's wheel.
    EXPECT_EQ(s.find("car")->getComponent<ContentProbe>()->target.get(), wheel);

    GameObject* cam = s.find("BackCamera");
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(s.find("cam"), nullptr);
    EXPECT_EQ(cam->transform().position(), (Vec3{1, 2, 3}));
    ASSERT_EQ(cam->components().size(), 2u);  // the edit's component after the template's
    EXPECT_EQ(cam->components()[0]->typeName(), "CheckedProbe");
    auto* added = cam->getComponent<ContentProbe>();
    ASSERT_NE(added, nullptr);
    // The ContentProbe on the camera exists only because the edit added it, so the edit's
    // components must be in place before "set" is applied; the other way round, this key would
    // fail for want of the component.
    EXPECT_EQ(added->text, "on the added one");  // set keys name objects as the template does
    EXPECT_EQ(added->target.get(), road);
    // References elsewhere in the file use the names the objects end up with.
    EXPECT_EQ(s.find("judge")->getComponent<ContentProbe>()->target.get(),
              s.find("BackCamera/lens"));

    // The template itself is untouched, and it has no single tree for run-time copies.
    TemplateRef rig = e.content().loadTemplate("templates/rig");
    ASSERT_EQ(rig->roots.size(), 3u);
    EXPECT_EQ(rig->roots[2]->name(), "cam");
    EXPECT_EQ(rig->roots[0]->getComponent<ContentProbe>()->count, 1);
    EXPECT_EQ(rig->root(), nullptr);
    // Both forms of instantiate must refuse a template without a single root, and the object count
    // shows that no part of it was copied before the refusal.
    size_t before = s.objects().size();
    EXPECT_EQ(s.instantiate(rig), nullptr);
    EXPECT_EQ(s.instantiate(rig, {}, {}), nullptr);
    EXPECT_EQ(s.objects().size(), before);
}

// Each case puts one bad entry first in an otherwise empty scene, which is why all messages share
// the pointer /objects/0/. Keys appear in it as the file wrote them, except that a slash becomes
// ~1: "car/wheel:ContentProbe.nope" is shown as car~1wheel:ContentProbe.nope.
TEST(SeveralRoots, EveryBadPlacementNamesTheSceneFileAndTheKey) {
    struct Case {
        const char* what;
        const char* entry;  // the scene's first object
        const char* message;
        bool prefix = false;
    };
    const std::string at = "assets/scenes/s.json: /objects/0/";
    const Case cases[] = {
        {"set: no such object",
         R"({"template": "templates/rig", "set": {"nowhere:ContentProbe.count": 1}})",
         "set/nowhere:ContentProbe.count: expected the path of an object of templates/rig (no "
         "\"nowhere\")"},
        {"set: no such component",
         R"({"template": "templates/rig", "set": {"cam:ContentProbe.count": 1}})",
         "set/cam:ContentProbe.count: expected a component ContentProbe on cam"},
        {"set: no such field",
         R"({"template": "templates/rig", "set": {"car/wheel:ContentProbe.nope": 1}})",
         "set/car~1wheel:ContentProbe.nope: expected a field of ContentProbe (no \"nope\")"},
        {"set: a bad value",
         R"({"template": "templates/rig", "set": {"road:ContentProbe.count": "x"}})",
         "set/road:ContentProbe.count: expected an integer"},
        {"set: not the path form", R"({"template": "templates/rig", "set": {"road": 1}})",
         "set/road: expected a key of the form \"path:Type.field\""},
        {"set: the name an edit gives is not the template's",
         R"({"template": "templates/rig", "edit": {"cam": {"name": "Eye"}}, "set": {"Eye:CheckedProbe.limit": 2}})",
         "set/Eye:CheckedProbe.limit: expected the path of an object of templates/rig (no "
         "\"Eye\")"},
        {"set: a changed copy is checked again",
         R"({"template": "templates/rig", "set": {"cam:CheckedProbe.limit": -1}})",
         "set/cam:CheckedProbe.limit: expected a limit of 0 or more"},
        {"edit: no such object", R"({"template": "templates/rig", "edit": {"car/door": {}}})",
         "edit/car~1door: expected the path of an object of templates/rig (no \"car/door\")"},
        {"edit: a key it cannot change",
         R"({"template": "templates/rig", "edit": {"cam": {"template": "x"}}})",
         "edit/cam/template: expected one of name, tag, active,", true},
        {"edit: a bad component",
         R"({"template": "templates/rig", "edit": {"cam": {"components": [{"type": "Nope"}]}}})",
         "edit/cam/components/0/type: expected a registered component type (no type \"Nope\")"},
        {"edit: on an object of its own", R"({"name": "plain", "edit": {"x": {}}})",
         "edit: expected no edit outside a placed template", true},
        {"edit: a one-root template's path is under its root",
         R"({"template": "templates/car", "edit": {"wheel": {"tag": "Wheel"}, "car/wheel": {}}})",
         "edit/car~1wheel: expected the path of an object under car (no \"car/wheel\")"},
        {"the roots are placed as they are",
         R"({"template": "templates/rig", "position": [0, 0, 1]})",
         "position: expected one of template, set, edit (templates/rig places several objects as "
         "they "
         "are; change one of them with edit)"},
        {"several roots under a parent",
         R"({"name": "p", "children": [{"template": "templates/rig"}]})",
         "children/0/template: expected a template of one object tree (templates/rig holds several",
         true},
        {"several roots in a template field",
         R"({"name": "p", "components": [{"type": "ContentProbe", "spawn": "templates/rig"}]})",
         "components/0/spawn: expected a template of one object tree (templates/rig holds several",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, so writing the same "s" scene again cannot meet a file
        // from the case before.
        RigAssets a;
        a.scene("s", std::string(R"({"objects": [)") + c.entry + "]}");
        test::World w(a.dir / "assets");
        Engine& e = w.engine;
        std::string expected = at + c.message;
        try {
            e.loadSceneNow("s");
            ADD_FAILURE() << "loaded";
        } catch (const ContentError& err) {
            std::string got = err.what();
            if (c.prefix)
                EXPECT_EQ(got.substr(0, expected.size()), expected);
            else
                EXPECT_EQ(got, expected);
        }
    }
}

// Checks the template form with an "objects" list by itself, without a scene that places it.
TEST(SeveralRoots, TheTemplateFileItself) {
    test::World w;
    // Joins where() and problem() and leaves the file out, so the expected texts below hold only
    // the pointer and the complaint.
    auto errorAt = [&](const char* text) -> std::string {
        try {
            w.templateJson(text, "rig");
        } catch (const ContentError& e) {
            return std::string(e.where()) + ": " + e.problem();
        }
        return "loaded";
    };
    EXPECT_EQ(errorAt(R"({"objects": []})"), "/objects: expected at least one object");
    EXPECT_EQ(errorAt(R"({"objects": [{"name": "a"}], "name": "b"})"),
              "/name: expected only objects in a template of several roots ({\"objects\": [...]})");
    EXPECT_EQ(
        errorAt(
            R"({"objects": [{"name": "a", "components": [{"type": "ContentProbe", "target": "b"}]}]})"),
        "/objects/0/components/0/target: expected the path of an object in this file (no object "
        "\"b\")");
    // One root is still the form of several: scenes place it, nothing copies it.
    TemplateRef one = w.templateJson(R"({"objects": [{"name": "a"}]})", "rig");
    // The form of the file decides, not the number of objects: roots has one entry, yet root() is
    // null because the template was written with "objects". Code that wants to make copies must
    // test root(), not the size of roots.
    EXPECT_EQ(one->roots.size(), 1u);
    EXPECT_EQ(one->root(), nullptr);
}

}  // namespace
}  // namespace rv
