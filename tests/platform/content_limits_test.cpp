// What one scene or template file may ask of the loader: nesting, objects per load (the copies
// placed templates bring included) and file size, each refused with the file and the place, and
// names from the file shown whole in the message.
#include <gtest/gtest.h>

#include <string>

#include "platform/content.h"
#include "platform/object.h"
#include "temp_dir.h"

namespace rv {
namespace {

// Objects nested `depth` deep through "children", as the text of one object.
std::string nested(int depth) {
    std::string open, close;
    for (int i = 1; i < depth; ++i) {
        open += R"({"children": [)";
        close += "]}";
    }
    return open + "{}" + close;
}

std::string pointerOfChild(int depth) {
    std::string p = "/objects/0";
    for (int i = 1; i < depth; ++i) p += "/children/0";
    return p;
}

class Limits : public ::testing::Test {
protected:
    Limits() : resources(dir.path()), content(resources) {}
    // The loader's message for a scene text, or "" when it loads.
    std::string error(const std::string& text) {
        try {
            content.parseScene(text, "scenes/s.json", "s");
        } catch (const ContentError& e) {
            EXPECT_EQ(e.file(), "scenes/s.json");
            return e.what();
        }
        return "";
    }
    test::TempDir dir;
    Resources resources;
    Content content;
};

TEST_F(Limits, NestingIsRefusedWhereItGoesTooDeep) {
    const std::string tooDeep = "objects nested at most " + std::to_string(kMaxObjectDepth) + " deep";
    const std::string jsonTooDeep = "lists and objects nested at most " + std::to_string(kMaxContentJsonDepth) + " deep";
    struct Case {
        std::string text;
        std::string mention;  // empty: loads
    } cases[] = {
        {R"({"objects": [)" + nested(kMaxObjectDepth) + "]}", ""},
        {R"({"objects": [)" + nested(kMaxObjectDepth + 1) + "]}",
         "scenes/s.json: " + pointerOfChild(kMaxObjectDepth + 1) + ": expected " + tooDeep},
        // Far past the limit the text itself is refused before a tree is built, at the first bracket too many.
        {R"({"objects": [)" + nested(30000) + "]}", "scenes/s.json: line 1 column 1120: expected " + jsonTooDeep},
        {R"({"objects": [{"components": [{"type": "Camera", "x": )" + std::string(30000, '[') +
             std::string(30000, ']') + "}]}]}",
         "expected " + jsonTooDeep},
        // Brackets inside strings are text, not nesting.
        {R"({"objects": [{"name": ")" + std::string(30000, '[') + R"("}]})", ""},
    };
    for (auto& c : cases) {
        std::string e = error(c.text);
        if (c.mention.empty()) EXPECT_EQ(e, "") << c.text.substr(0, 80);
        else EXPECT_NE(e.find(c.mention), std::string::npos) << e;
    }
}

TEST_F(Limits, APlacedTemplateCountsItsOwnLevels) {
    dir.write("templates/tall.json", nested(10));
    auto placedAt = [&](int level) {
        std::string open, close;
        for (int i = 1; i < level; ++i) {
            open += R"({"children": [)";
            close += "]}";
        }
        return R"({"objects": [)" + open + R"({"template": "templates/tall"})" + close + "]}";
    };
    EXPECT_EQ(error(placedAt(kMaxObjectDepth - 9)), "");
    std::string e = error(placedAt(kMaxObjectDepth - 8));
    EXPECT_NE(e.find(pointerOfChild(kMaxObjectDepth - 8) + "/template: expected objects nested at most"), std::string::npos) << e;
    EXPECT_NE(e.find("templates/tall is 10 levels deep, placed at level 42"), std::string::npos) << e;
}

TEST_F(Limits, ObjectsPerLoadCountTheCopiesOfTemplates) {
    // Ten children over eight levels would be a hundred million objects: the level that passes
    // the limit is refused before it copies anything more.
    dir.write("templates/t0.json", R"({"name": "leaf"})");
    for (int k = 1; k <= 8; ++k) {
        std::string children;
        for (int i = 0; i < 10; ++i)
            children += std::string(i ? ", " : "") + R"({"template": "templates/t)" + std::to_string(k - 1) + "\"}";
        dir.write("templates/t" + std::to_string(k) + ".json", R"({"children": [)" + children + "]}");
    }
    std::string e = error(R"({"objects": [{"template": "templates/t8"}]})");
    EXPECT_NE(e.find("scenes/s.json: /objects/0/template: expected a loadable template"), std::string::npos) << e;
    EXPECT_NE(e.find("t5.json: /children/9/template: expected at most 100000 objects in one file, the objects of "
                     "placed templates included (this one would make 111111)"),
              std::string::npos)
        << e;
    // Levels below the limit load, and a scene may place them up to the limit.
    EXPECT_EQ(content.loadTemplate("templates/t4")->objects.size(), 11111u);
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += std::string(i ? ", " : "") + R"({"template": "templates/t4"})";
    EXPECT_EQ(error(R"({"objects": [)" + nine + "]}"), "");
    e = error(R"({"objects": [)" + nine + R"(, {"template": "templates/t4"}]})");
    EXPECT_NE(e.find("/objects/9/template: expected at most 100000 objects"), std::string::npos) << e;
}

TEST_F(Limits, CopiesCountTheirTemplatesContentAsIfWrittenOut) {
    // A megabyte template placed sixteen times is more content than one file may hold.
    dir.write("templates/heavy.json", R"({"name": ")" + std::string(1 << 20, 'a') + R"("})");
    std::string placed;
    for (int i = 0; i < 14; ++i) placed += R"({"template": "templates/heavy"}, )";
    EXPECT_EQ(error(R"({"objects": [)" + placed + R"({"template": "templates/heavy"}]})"), "");
    std::string e = error(R"({"objects": [)" + placed + R"({"template": "templates/heavy"}, {"template": "templates/heavy"}]})");
    EXPECT_NE(e.find("/objects/15/template: expected at most 16777216 bytes of content in one file, placed templates "
                     "counted as if written out in full (templates/heavy is 1048588"),
              std::string::npos)
        << e.substr(0, 300);
    // A template that copies it carries its whole weight.
    dir.write("templates/twice.json", R"({"children": [{"template": "templates/heavy"}, {"template": "templates/heavy"}]})");
    EXPECT_GT(content.loadTemplate("templates/twice")->contentBytes, 2u << 20);
}

TEST_F(Limits, ObjectsOfTheFileItselfAreCountedOneByOne) {
    std::string list;
    for (size_t i = 0; i < kMaxObjectsPerLoad; ++i) list += i ? ",{}" : "{}";
    EXPECT_EQ(error(R"({"objects": [)" + list + "]}"), "");
    std::string e = error(R"({"objects": [)" + list + ",{}]}");
    EXPECT_NE(e.find("/objects/100000: expected at most 100000 objects"), std::string::npos) << e;
}

TEST_F(Limits, AFileOfTooManyValuesIsRefusedBeforeItIsParsed) {
    std::string zeros;
    for (size_t i = 0; i < kMaxContentJsonValues; ++i) zeros += "0,";
    std::string e = error(R"({"objects": [], "settings": {"x": [)" + zeros + "0]}}");
    EXPECT_NE(e.find("scenes/s.json: line 1 column "), std::string::npos) << e.substr(0, 200);
    EXPECT_NE(e.find("expected at most 1000000 values (lists, objects and their entries) in one file"),
              std::string::npos)
        << e.substr(0, 200);
    // Commas in a text are no values.
    EXPECT_EQ(error(R"({"objects": [], "settings": {"x": ")" + zeros + R"("}})"), "");
}

TEST_F(Limits, AFileLargerThanTheLimitIsRefusedBeforeItIsRead) {
    const std::string big(kMaxContentFileBytes + 1, ' ');
    EXPECT_NE(error(big).find("scenes/s.json: expected a file of at most 16777216 bytes (it has 16777217)"),
              std::string::npos);
    dir.write("scenes/huge.json", big);
    dir.write("templates/huge.json", big);
    for (auto load : {+[](Content& c) { c.loadScene("huge"); }, +[](Content& c) { c.loadTemplate("templates/huge"); }}) {
        try {
            load(content);
            ADD_FAILURE() << "loaded";
        } catch (const ContentError& e) {
            EXPECT_NE(std::string(e.what()).find("huge.json: expected a file of at most 16777216 bytes"),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST_F(Limits, ANulByteInANameShowsEscapedAndTheMessageWhole) {
    std::string e = error(std::string(R"({"objects": [{"components": [{"type": "Cam\u0000era"}]}]})"));
    EXPECT_NE(e.find(R"(expected a registered component type (no type "Cam\x00era"))"), std::string::npos) << e;
    e = error(R"({"objects": [{"template": "templates/a\u0000b"}]})");
    EXPECT_NE(e.find(R"(templates/a\x00b.json: no such template)"), std::string::npos) << e;
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// Small files that would ask for huge work: terrain samples are counted over the whole file,
// copies of templates included, and an emitter's particles are bounded.
TEST_F(Limits, TerrainSamplesAreCountedOverTheFileAndItsCopies) {
    auto terrains = [](int n, int resolution) {
        std::string s = R"({"objects": [)";
        for (int i = 0; i < n; ++i)
            s += std::string(i ? ", " : "") + R"({"components": [{"type": "Terrain", "resolution": )" +
                 std::to_string(resolution) + "}]}";
        return s + "]}";
    };
    EXPECT_EQ(error(terrains(2, 4097)), "");
    EXPECT_EQ(error(terrains(200, 257)), "");
    std::string e = error(terrains(3, 4097));
    EXPECT_NE(e.find("scenes/s.json"), std::string::npos) << e;
    EXPECT_NE(e.find("Terrain/resolution"), std::string::npos) << e;
    EXPECT_NE(e.find("at most " + std::to_string(kMaxTerrainSamplesPerLoad) + " terrain samples"), std::string::npos)
        << e;
    e = error(terrains(200, 4097));  // the 17 KB scene that asked for 13 GB
    EXPECT_NE(e.find("these make " + std::to_string(uint64_t(200) * 4097 * 4097)), std::string::npos) << e;

    dir.write("templates/hill.json", R"({"components": [{"type": "Terrain", "resolution": 4097}]})");
    EXPECT_EQ(error(R"({"objects": [{"template": "templates/hill"}, {"template": "templates/hill"}]})"), "");
    e = error(R"({"objects": [{"template": "templates/hill"}, {"template": "templates/hill"},
                              {"template": "templates/hill"}]})");
    EXPECT_NE(e.find("terrain samples"), std::string::npos) << e;
}

TEST_F(Limits, AnEmittersParticlesAreBounded) {
    auto emitter = [](const std::string& n) {
        return R"({"objects": [{"components": [{"type": "ParticleEmitter", "maxParticles": )" + n + "}]}]}";
    };
    EXPECT_EQ(error(emitter("100000")), "");
    std::string e = error(emitter("100001"));
    EXPECT_NE(e.find("/objects/0/components/0/maxParticles"), std::string::npos) << e;
    EXPECT_NE(error(emitter("2000000000")), "");
}

}  // namespace
}  // namespace rv
