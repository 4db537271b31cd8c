// Procedural meshes: the winding every builder keeps, mesh shapes registered by name (the
// engine's own and one registered here, as game code registers its own), shared meshes from
// equal descriptions, and per-object material instances.
#include "platform/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fixture.h"
#include "platform/particles.h"

namespace rv {
namespace {

// A shape registered outside the engine, the way game code adds its own.
struct TestPlate {
    Vec2 size{1, 1};  // x by z
    int rows = 1;
    std::string facing = "up";  // "up" or "down"
};
// Counts builder calls, so a test can tell a shared mesh from one built again. It is never reset,
// so compare it with a value taken just before.
int platesBuilt = 0;

// Lays a strip along z from 0 to size.y, centred on x only. Each of the rows + 1 edges adds a left
// and then a right vertex: size {4, 6} with 3 rows gives edges at z 0, 2, 4 and 6, which is 8
// vertices.
MeshRef plate(const TestPlate& p) {
    ++platesBuilt;
    auto m = std::make_shared<Mesh>();
    m->name = "plate";
    m->id = Mesh::newId();
    for (int i = 0; i <= p.rows; ++i) {
        float z = p.size.y * float(i) / float(p.rows);
        m->positions.push_back({-p.size.x / 2, 0, z});
        m->positions.push_back({p.size.x / 2, 0, z});
    }
    for (int i = 0; i < p.rows; ++i) {
        // Vertices a and a + 1 are the left and right ends of this row's near edge, a + 2 and a +
        // 3 those of its far edge. The order a, a + 2, a + 3 has a cross product pointing to +y;
        // the "down" branch swaps the last two corners of each triangle to turn it over.
        auto a = uint32_t(2 * i);
        if (p.facing == "up")
            m->indices.insert(m->indices.end(), {a, a + 2, a + 3, a, a + 3, a + 1});
        else
            m->indices.insert(m->indices.end(), {a, a + 3, a + 2, a, a + 1, a + 3});
    }
    // Normals come from the finished positions and indices, so this has to follow both loops.
    m->computeNormals();
    m->computeBounds();
    return m;
}

// Registers the shape under the name content uses. The field names double as the JSON keys, and
// the check and the builder apply alike to shapes made in code and shapes read from content.
RV_MESH_SHAPE(TestPlate, "test_plate", t) {
    t.field("size", &TestPlate::size);
    t.field("rows", &TestPlate::rows);
    t.field("facing", &TestPlate::facing);
    t.check([](const TestPlate& p) -> ShapeProblem {
        // Written as a negated "above 0" test so that a NaN size, which fails every comparison, is
        // refused too.
        if (!(p.size.x > 0 && p.size.y > 0)) return {"size", "a size above 0"};
        // The builder divides by rows, so 0 must not reach it.
        if (p.rows < 1) return {"rows", "one row or more"};
        if (p.facing != "up" && p.facing != "down") return {"facing", "\"up\" or \"down\""};
        return {};
    });
    t.build(plate);
}

// Same settings bytes as a box, under another name.
struct TestCube {
    Vec3 size{1, 1, 1};
};
RV_MESH_SHAPE(TestCube, "test_cube", t) {
    t.field("size", &TestCube::size);
    // meshes::box takes full side lengths, so halving them gives a cube of half the requested
    // size. The sharing test uses this to tell it from a real box with the same settings.
    t.build([](const TestCube& c) { return meshes::box(c.size * 0.5f); });
}

// ---- winding and shapes -------------------------------------------------------------------

// A shape name nothing registers, whatever else the program links: the tests of unknown names
// must not break when a game registers a "cone".
const std::string& unknownShape() {
    static const std::string name = [] {
        const auto names = MeshShapeRegistry::global().names();
        std::string n = "cone";
        while (std::find(names.begin(), names.end(), n) != names.end()) n += "_";
        return n;
    }();
    return name;
}

TEST(Meshes, TrianglesFaceOutAndNormalsAgree) {
    struct Case {
        const char* name;
        MeshRef mesh;
        // Closed shapes are tested against their centre. The hill is an open surface, so it is
        // only required to face up.
        bool closed;  // every face points away from the centre
    };
    const Case cases[] = {
        {"box", meshes::box({2, 1, 3}), true},
        {"cylinder", meshes::cylinder(0.4f, 0.3f, 12), true},
        {"hill", meshes::hill({10, 3, 8}, 8), false},
    };
    for (const Case& c : cases) {
        const Mesh& m = *c.mesh;
        EXPECT_EQ(m.problem(), "") << c.name;
        ASSERT_EQ(m.normals.size(), m.positions.size()) << c.name;
        EXPECT_NE(m.id, 0u) << c.name;
        for (size_t i = 0; i < m.indices.size(); i += 3) {
            Vec3 a = m.positions[m.indices[i]], b = m.positions[m.indices[i + 1]],
                 d = m.positions[m.indices[i + 2]];
            // The cross product points to the side from which the corners run in the order the
            // builders keep. Its length is twice the triangle's area, so the strict comparisons
            // below also fail for a triangle with no area.
            Vec3 face = Vec3::cross(b - a, d - a);
            // The sum is not normalized because only the sign of the dot product matters.
            Vec3 n =
                m.normals[m.indices[i]] + m.normals[m.indices[i + 1]] + m.normals[m.indices[i + 2]];
            EXPECT_GT(Vec3::dot(face, n), 0) << c.name << " triangle " << i / 3;
            if (c.closed) {
                // Takes the origin as the shape's centre: the vector from there to the middle of
                // the triangle must lean the same way as the face. A closed mesh built off-centre
                // could fail this even with correct winding.
                EXPECT_GT(Vec3::dot(face, (a + b + d) * (1.0f / 3)), 0)
                    << c.name << " triangle " << i / 3;
            } else {
                EXPECT_GT(face.y, 0) << c.name << " triangle " << i / 3;  // ground faces up
            }
        }
    }
    Mesh box = *meshes::box({2, 1, 3});
    // The box takes full sizes around the origin, so {2, 1, 3} spans -1 to 1, -0.5 to 0.5 and -1.5
    // to 1.5.
    EXPECT_EQ(box.boundsMin, (Vec3{-1, -0.5f, -1.5f}));
    EXPECT_EQ(box.boundsMax, (Vec3{1, 0.5f, 1.5f}));
    MeshRef hill = meshes::hill({10, 3, 8}, 8);
    EXPECT_FLOAT_EQ(hill->boundsMax.y, 3);
    EXPECT_FLOAT_EQ(hill->boundsMin.y, 0);  // its rim sits on the ground
}

TEST(Meshes, ProblemsNameWhatIsWrong) {
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    // Each step breaks one thing in an otherwise valid triangle: first the index count, then an
    // index past the last vertex (3 where 0 to 2 exist), then a coordinate that is not a number.
    m.indices = {0, 1};
    EXPECT_NE(m.problem().find("not a multiple of 3"), std::string::npos);
    m.indices = {0, 1, 3};
    EXPECT_NE(m.problem().find("index 2 is 3"), std::string::npos);
    m.indices = {0, 1, 2};
    m.positions[1].y = NAN;
    EXPECT_NE(m.problem().find("vertex 1"), std::string::npos);
    m.positions[1].y = 0;
    EXPECT_EQ(m.problem(), "");
    m.indices.push_back(9);  // normals skip what they cannot reach instead of reading past the end
    m.indices.push_back(0);
    m.indices.push_back(1);
    m.computeNormals();
    EXPECT_EQ(m.normals.size(), 3u);
}

// ---- mesh shapes by name ------------------------------------------------------------------

TEST(MeshShapes, EqualDescriptionsShareOneMeshAndAnyDifferenceBuildsAnother) {
    TestPlate p;
    p.size = {4, 6};
    p.rows = 3;
    // The counter may already have moved in other tests, so only the difference counts.
    const int before = platesBuilt;
    MeshRef a = meshes::build(MeshShape::make("test_plate", p));
    MeshRef again = meshes::build(MeshShape::make("test_plate", p));
    ASSERT_NE(a, nullptr);
    // Compares pointers, not contents. The reference a is held throughout, so a later mesh cannot
    // turn up at the same address by chance.
    EXPECT_EQ(again, a);
    EXPECT_EQ(platesBuilt, before + 1);
    // Three rows of two triangles each.
    EXPECT_EQ(a->triangleCount(), 6u);

    // Each field counts, texts included.
    TestPlate other = p;
    // A tiny change on purpose: descriptions are matched exactly, with no tolerance, so this must
    // build a new mesh.
    other.size.y = 6.0001f;
    EXPECT_NE(meshes::build(MeshShape::make("test_plate", other)), a);
    other = p;
    other.rows = 4;
    EXPECT_NE(meshes::build(MeshShape::make("test_plate", other)), a);
    other = p;
    other.facing = "down";
    EXPECT_NE(meshes::build(MeshShape::make("test_plate", other)), a);

    // The same settings under two names are two shapes.
    MeshRef box = meshes::build(MeshShape::make("box", BoxShape{{2, 2, 2}}));
    MeshRef cube = meshes::build(MeshShape::make("test_cube", TestCube{{2, 2, 2}}));
    ASSERT_TRUE(box && cube);
    EXPECT_NE(box, cube);
    EXPECT_EQ(box->boundsMax, (Vec3{1, 1, 1}));
    EXPECT_EQ(cube->boundsMax, (Vec3{0.5f, 0.5f, 0.5f}));
}

TEST(MeshShapes, CodeDescriptionsAreCheckedByNameTypeAndSettings) {
    EXPECT_EQ(meshes::build(MeshShape{}), nullptr);  // no shape
    EXPECT_TRUE(MeshShape::make(unknownShape(), BoxShape{}).empty());
    EXPECT_TRUE(MeshShape::make("box", HillShape{}).empty());  // settings of another shape
    MeshShape hill = MeshShape::make("hill", HillShape{{10, 2, 10}, 4});
    ASSERT_FALSE(hill.empty());
    EXPECT_EQ(hill.name(), "hill");
    ASSERT_NE(hill.settings<HillShape>(), nullptr);
    EXPECT_EQ(hill.settings<HillShape>()->segments, 4);
    EXPECT_EQ(hill.settings<BoxShape>(), nullptr);
    EXPECT_NE(meshes::build(hill), nullptr);
    // Settings the load-time check would refuse build nothing.
    MeshShape flat = MeshShape::make("hill", HillShape{{0, 2, 10}, 4});
    EXPECT_EQ(flat.problem().field, "size");
    EXPECT_EQ(meshes::build(flat), nullptr);
}

TEST(MeshShapes, ContentNamesAShapeAndCopiesOfATemplateShareItsMesh) {
    test::World w;
    TemplateRef t = w.templateJson(R"({"name": "pad", "components": [
        {"type": "MeshFilter", "shape": {"shape": "test_plate", "size": [3, 5], "rows": 2,
                                         "facing": "down"}},
        {"type": "MeshCollider"}]})");
    GameObject* a = w.scene().instantiate(t);
    // Placed elsewhere, since position belongs to the object and must not affect which mesh is
    // shared.
    GameObject* b = w.scene().instantiate(t, {0, 0, 50}, {});
    auto* fa = a->getComponent<MeshFilter>();
    ASSERT_NE(fa->mesh, nullptr);
    EXPECT_EQ(fa->mesh, b->getComponent<MeshFilter>()->mesh);
    const TestPlate* read = fa->shape.settings<TestPlate>();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->size, (Vec2{3, 5}));
    EXPECT_EQ(read->facing, "down");
    // The plate is centred on x and starts at z 0, so size [3, 5] reaches 1.5 and 5.
    EXPECT_EQ(fa->mesh->boundsMax, (Vec3{1.5f, 0, 5}));
    EXPECT_LT(fa->mesh->normals.front().y, 0);  // built from what was read, facing down

    // None: no mesh, no error.
    for (const char* none : {R"({})", R"({"shape": ""})"}) {
        TemplateRef n = w.templateJson(
            std::string(R"({"components": [{"type": "MeshFilter", "shape": )") + none + "}]}");
        EXPECT_EQ(w.scene().instantiate(n)->getComponent<MeshFilter>()->mesh, nullptr) << none;
    }
}

TEST(MeshShapes, BadShapesNameTheFileThePointerAndTheField) {
    struct Case {
        const char* shape;
        const char* where;
        const char* says;
    };
    const std::string unknown = R"({"shape": ")" + unknownShape() + R"("})";
    const std::string noSuch = R"(there is no shape ")" + unknownShape() + R"(")";
    const Case cases[] = {
        {unknown.c_str(), "/components/0/shape/shape", noSuch.c_str()},
        {R"({"size": [1, 1, 1]})", "/components/0/shape/shape", R"("cylinder", "hill")"},
        {R"({"shape": 3})", "/components/0/shape/shape", "a text"},
        {R"([1, 2])", "/components/0/shape", "a mesh shape"},
        {R"({"shape": "cylinder", "segments": 2})", "/components/0/shape/segments", "3 to 1024"},
        {R"({"shape": "cylinder", "radius": "big"})", "/components/0/shape/radius", "a number"},
        {R"({"shape": "box", "size": [1, -2, 1]})", "/components/0/shape/size", "zero or more"},
        {R"({"shape": "box", "radius": 1})", "/components/0/shape/radius", R"(no field "radius")"},
        {R"({"shape": "hill", "size": [0, 1, 1]})", "/components/0/shape/size", "above 0"},
        {R"({"shape": "hill", "segments": 513})", "/components/0/shape/segments", "1 to 512"},
        // A shape from outside the engine is read and checked the same way.
        {R"({"shape": "test_plate", "size": [1, 2, 3]})", "/components/0/shape/size",
         "a list of 2 numbers"},
        {R"({"shape": "test_plate", "rows": 1.5})", "/components/0/shape/rows", "an integer"},
        {R"({"shape": "test_plate", "facing": "left"})", "/components/0/shape/facing",
         R"("up" or "down")"},
    };
    test::World w;
    for (const Case& c : cases) {
        auto e = w.meshShapeError(c.shape);
        if (!e) {
            ADD_FAILURE() << c.shape << " loaded";
            continue;
        }
        EXPECT_EQ(e->file(), "bad.json") << e->what();
        EXPECT_EQ(e->where(), c.where) << e->what();
        EXPECT_NE(e->problem().find(c.says), std::string::npos) << e->what();
    }
    // The unknown-name message lists every registered shape, the ones from outside included.
    try {
        w.templateJson(R"({"components": [{"type": "MeshFilter", "shape": {"shape": ")" + unknownShape() + R"("}}]})");
        ADD_FAILURE() << "an unknown shape loaded";
    } catch (const ContentError& e) {
        // Whatever else the program registers, and in whatever order it sorts.
        EXPECT_NE(e.problem().find(R"( or "" (there is no shape ")" + unknownShape() + R"("))"), std::string::npos)
            << e.what();
        for (const std::string& n : MeshShapeRegistry::global().names())
            EXPECT_NE(e.problem().find("\"" + n + "\""), std::string::npos)
                << n << ": " << e.what();
    }
}

// ---- content and components ---------------------------------------------------------------

TEST(MeshRendererMaterial, EachObjectGetsItsOwnNamedInstance) {
    test::World w;
    defineMaterial("test_paint", Color::red());
    auto& a = w.add<MeshRenderer>(w.make("a"));
    auto& b = w.add<MeshRenderer>(w.make("b"));
    a.materialName = b.materialName = "test_paint";
    // Choosing a material by name makes no copy; the first call to material() does.
    EXPECT_FALSE(a.hasInstance());
    Material& mine = a.material();
    EXPECT_EQ(mine.name, "test_paint (Instance)");
    EXPECT_EQ(mine.color, Color::red());
    EXPECT_EQ(&a.material(), &mine);  // made once
    mine.color = Color::white();
    EXPECT_EQ(a.sharedMaterial()->color, Color::red());  // the shared one is untouched
    // b asks for its material only after a's was recoloured, and still gets red: the copy is taken
    // from the shared material, not from another object's instance.
    EXPECT_EQ(b.material().color, Color::red());
    EXPECT_NE(&b.material(), &mine);
    EXPECT_EQ(a.sharedMaterial(), b.sharedMaterial());
    // b already has an instance, yet the shared material follows the new name.
    b.materialName = "other_paint";
    EXPECT_EQ(b.sharedMaterial()->name, "other_paint");
}

// ---- particles ----------------------------------------------------------------------------

TEST(Particles, EmitAtTheirRateFromTheEmitterAndDieOfAge) {
    test::World w;
    GameObject& o = w.make("dust", {3, 1, 2});
    auto& p = w.add<ParticleEmitter>(o);
    // 30 a second for 0.5 s each leaves 15 alive once births and deaths balance. The check allows
    // one either way for where the frames fall.
    p.rateOverTime = 30;
    p.lifetime = 0.5f;
    w.seconds(1);
    // Half a second of particles alive at 30 per second, each born at the emitter and moving up.
    EXPECT_NEAR(double(p.particles().size()), 15, 1);
    for (auto& q : p.particles()) {
        EXPECT_LT(q.age, q.lifetime);
        // The emitter is at height 1, so birth height plus speed times age gives the present
        // height, which holds only while the vertical speed stays constant.
        EXPECT_NEAR(q.position.y, 1 + q.velocity.y * q.age, 1e-3f);
    }
    p.maxParticles = 5;
    // At this rate a single frame would add millions. Those already alive are not trimmed to the
    // new cap of 5, which is why the bound below is 15.
    p.rateOverTime = 1e9f;
    w.frame();
    EXPECT_LE(p.particles().size(), 15u);  // the cap stops new ones
    // With a NaN rate nothing is born, and one second is twice the lifetime, so the older
    // particles are all gone as well.
    p.rateOverTime = NAN;
    w.seconds(1);
    EXPECT_TRUE(p.particles().empty());
    p.rateOverTime = 30;  // a bad rate once does not stop it for good
    p.maxParticles = 200;
    // 0.2 s at 30 a second is about 6 births, and none is old enough to die yet.
    w.seconds(0.2);
    EXPECT_GT(p.particles().size(), 3u);
    p.emitting = false;
    w.seconds(1);
    EXPECT_TRUE(p.particles().empty());
}

}  // namespace
}  // namespace rv
