// `rovantis soilgrid ...`: exit codes and what each command prints.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <fstream>
#include <string>
#include <vector>

#include "app/tool_soilgrid.h"
#include "soilgrid/surface_type.h"
#include "soilgrid/soilgrid_maps.h"
#include "run_command.h"
#include "temp_dir.h"

namespace rv {
namespace {

using namespace testmaps;

using Run = test::ToolResult;

// Runs the command inside the test process. The arguments start at the subcommand, such as "info",
// with no program name before it.
Run tool(std::vector<std::string> args) { return test::runTool(runSoilgridTool, std::move(args)); }

using Rgb = std::array<int, 3>;

// Channels go from 0..1 to 0..255 by rounding, not truncation: 0.5 becomes 127.5 and then 128. A
// renderer that rounds the other way is one off, which alike() allows.
Rgb rgbOf(SurfaceType t) {
    const Color c = surfaceTypeMapColor(t);
    return {int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255))};
}

// The same colour, give or take the rounding of a channel.
bool alike(const Rgb& a, const Rgb& b) {
    return std::abs(a[0] - b[0]) <= 1 && std::abs(a[1] - b[1]) <= 1 && std::abs(a[2] - b[2]) <= 1;
}

// A rendered page, with where its map sits as the tool reports it.
struct Rendered {
    // `rgb` stays empty when the report or the picture could not be read, so tests assert that it
    // is filled before they call at() or map().
    int width = 0, height = 0, mapX = 0, mapY = 0, mapW = 0, mapH = 0;
    double metresPerPixel = 0, bar = 0;
    std::vector<unsigned char> rgb;
    Rgb at(int x, int y) const {
        // Rows run from the top, three bytes a pixel, with no bounds check. In a picture 60 wide,
        // pixel (2, 1) starts at byte (60 + 2) * 3 = 186.
        const unsigned char* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return {p[0], p[1], p[2]};
    }
    // Takes pixels counted from the map's own top left corner, so tests need not know the margins
    // or where the legend lies.
    Rgb map(int x, int y) const { return at(mapX + x, mapY + y); }
};

// Takes the map's place from the tool's printed text and the pixels from the PNG. The wording in
// the two sscanf formats therefore has to follow what `render` prints.
Rendered readRender(const std::string& png, const std::string& out) {
    Rendered r;
    const size_t m = out.find("the map ");
    // All five numbers must be read. After a partial match some fields may be set, but the return
    // comes before the pixels are loaded, so `rgb` is still empty.
    if (m == std::string::npos ||
        std::sscanf(out.c_str() + m, "the map %d x %d at (%d, %d), %lf m per pixel", &r.mapW, &r.mapH,
                    &r.mapX, &r.mapY, &r.metresPerPixel) != 5)
        return r;
    // A missing scale bar is no failure here: `bar` stays 0 and the picture is still read.
    if (const size_t b = out.find("scale bar "); b != std::string::npos)
        std::sscanf(out.c_str() + b, "scale bar %lf m", &r.bar);
    int n = 0;
    // The final 3 asks for three channels whatever the PNG holds, which is what at() counts on;
    // `n` receives the file's own channel count and is not used.
    unsigned char* data = stbi_load(png.c_str(), &r.width, &r.height, &n, 3);
    if (!data) return r;
    r.rgb.assign(data, data + size_t(r.width) * size_t(r.height) * 3);
    stbi_image_free(data);
    return r;
}

class SoilgridTool : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so tests may reuse file names such as g.bin
    // without meeting each other's files.
    test::TempDir dir;
    std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        dir.write(name, bytes);
        return (dir / name).string();
    }
    std::string text(const std::string& name, const std::string& t) {
        // Passes on the characters alone, without a terminating null.
        return file(name, std::vector<std::uint8_t>(t.begin(), t.end()));
    }
};

TEST_F(SoilgridTool, InfoOfAGoodAndABrokenMap) {
    auto r = tool({"info", file("g.bin", gravelMap())});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("(78 bytes)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("records: 1 read, 1 linked"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("triangles: 1 in the table, 1 references"), std::string::npos);
    EXPECT_NE(r.out.find("types: GRAVEL 1"), std::string::npos);
    EXPECT_NE(r.out.find("bounds: x 0 .. 10, z 0 .. 10"), std::string::npos) << r.out;

    auto cut = gravelMap();
    // Cuts the 78 bytes to 60, in the middle of the only record. The offset expected below, 45,
    // still lies inside the file: it is where the failing read began, not where the file ends.
    cut.resize(60);
    r = tool({"info", file("cut.bin", cut)});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("out-of-range read at offset 45 in record 0"), std::string::npos) << r.err;

    // Node 1 lists triangles 0 and 9 while the table holds just one. The file can still be read to
    // its end, so `info` warns on stderr and exits with 0, unlike for the cut file above.
    auto badIndex = map({record(1, 0, 0, 10, 0, 10, {}, {0, 9}, {tri(0, 0, 10, 0, 0, 10, 2)})});
    r = tool({"info", file("bad.bin", badIndex)});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("1 triangle indexes outside the table (first: index 9 in node 1)"),
              std::string::npos)
        << r.err;
}

TEST_F(SoilgridTool, QueryAnswersAsTheGame) {
    const std::string g = file("g.bin", gravelMap());
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // (5, 5) lies on the triangle's slanted edge and still counts as gravel. (9, 9) is inside the
    // bounds but in no triangle, so it gets the default: DIRT unless --default gives a name or a
    // number. A number without a name prints as itself and has a null name in JSON. The display
    // text can differ from the name, as WATER does for CUSTOM01. The two options work in either
    // order.
    const std::vector<Case> cases = {
        {{"1", "1"}, "GRAVEL\n"},
        {{"5", "5"}, "GRAVEL\n"},
        {{"9", "9"}, "DIRT\n"},
        {{"9", "9", "--default", "SNOW"}, "SNOW\n"},
        {{"9", "9", "--default", "50"}, "50\n"},
        {{"9", "9", "--default", "100"}, "CUSTOM01\n"},
        {{"-3", "-3", "--json"}, R"({"type":3,"name":"DIRT","display":"DIRT"})"
                                 "\n"},
        {{"9", "9", "--default", "CUSTOM01", "--json"},
         R"({"type":100,"name":"CUSTOM01","display":"WATER"})"
         "\n"},
        {{"9", "9", "--json", "--default", "101"},
         R"({"type":101,"name":"CUSTOM02","display":"CUSTOM02"})"
         "\n"},
        {{"9", "9", "--default", "50", "--json"}, R"({"type":50,"name":null,"display":"50"})"
                                                  "\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"query", g};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = tool(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
        // A plain answer leaves stderr empty, so a stray warning fails the test too.
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(SoilgridTool, QueryAfterAFailedLoadUsesWhatLoaded) {
    // A root with two children: node 2 covers x 0 to 5 and node 3 covers x 5 to 10, both for z 5
    // to 10 and both listing triangle 0. The three bytes cut below come off the end of node 3's
    // record, so the root and node 2 are already complete.
    auto bytes = map({record(1, 0, 0, 10, 0, 10, {2, 3, 0, 0}, {}, {tri(0, 0, 10, 0, 0, 10, 2)}),
                      record(2, 1, 0, 5, 5, 10, {}, {0}), record(3, 1, 5, 10, 5, 10, {}, {0})});
    bytes.resize(bytes.size() - 3);
    const std::string f = file("part.bin", bytes);
    auto r = tool({"query", f, "1", "6"});
    // A load that fails partway is only a warning to `query`: the answer still goes to stdout and
    // the exit code is 0. `info` ends with 2 on a cut file.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "GRAVEL\n");
    EXPECT_NE(r.err.find("warning: " + f + ": out-of-range read"), std::string::npos) << r.err;
    r = tool({"query", f, "6", "6"});  // NE never got linked
    EXPECT_EQ(r.out, "DIRT\n");

    // With no bytes there is not even a first one to read, so no ground is loaded and the point
    // gets the default.
    r = tool({"query", file("empty.bin", {}), "1", "1", "--default", "MUD"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "MUD\n");
    EXPECT_NE(r.err.find("lead byte"), std::string::npos);
}

// `info` only warns of an index outside the table, but a query that reaches one cannot answer. It
// exits with 2 and leaves stdout empty, so a caller never takes a partial result for a ground
// type.
TEST_F(SoilgridTool, QueryMeetingABadIndexFails) {
    const std::string f = file("bad.bin", map({record(1, 0, 0, 10, 0, 10, {}, {4},
                                                     {tri(0, 0, 10, 0, 0, 10, 2)})}));
    auto r = tool({"query", f, "1", "1"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("triangle index 4 of node 1 is outside the triangle table"),
              std::string::npos)
        << r.err;
}

TEST_F(SoilgridTool, BadArguments) {
    const std::string g = file("g.bin", gravelMap());
    // Covers missing and malformed numbers, an option without its value, unknown names, options
    // and commands, a missing file, a directory given as a map, and a size of zero. Each must exit
    // with 2 and say something on stderr.
    const std::vector<std::vector<std::string>> cases = {
        {"query", g, "1"},
        {"query", g, "1", "x"},
        {"query", g, "1", "1", "--default"},
        {"query", g, "1", "1", "--default", "LAVA"},
        {"query", g, "1", "1", "--fast"},
        {"query", (dir / "missing.bin").string(), "1", "1"},
        {"info"},
        {"info", dir.path().string()},
        {"build", g},
        {"render", g, (dir / "x.png").string(), "--size", "0"},
        {"dance"},
        {},
    };
    for (const auto& args : cases) {
        auto r = tool(args);
        EXPECT_EQ(r.code, 2) << testing::PrintToString(args);
        EXPECT_FALSE(r.err.empty());
    }
    // A negative coordinate is a number, not an option.
    EXPECT_EQ(tool({"query", g, "-1", "-0.5"}).code, 0);
}

TEST_F(SoilgridTool, BuildQueryAndRender) {
    // The pond lies wholly inside the field, and the field and the road share the edge z = 10.
    // Where areas meet or overlap, the one listed first wins, so the pond has to come before the
    // field.
    const std::string areas = text("areas.json", R"({"areas": [
        {"name": "pond", "type": "CUSTOM01", "points": [[2, 2], [4, 2], [4, 4], [2, 4]]},
        {"name": "field", "type": "GRASS", "points": [[0, 0], [10, 0], [10, 10], [0, 10]]},
        {"name": "road", "type": "TARMAC", "points": [[0, 10], [10, 10], [10, 12], [0, 12]]}
    ]})");
    const std::string out = (dir / "map.bin").string();
    // Three areas of four corners give two triangles each, six in all. The field is not cut out
    // around the pond; the order of the areas settles the overlap.
    auto r = tool({"build", areas, out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("3 areas, 6 triangles"), std::string::npos) << r.out;

    // (2, 3) is on the pond's edge and (5, 10) on the edge between field and road; both go to the
    // area listed earlier. (5, 13) is beyond all three areas and falls to DIRT.
    for (auto [x, z, want] : {std::tuple{"3", "3", "CUSTOM01\n"}, std::tuple{"2", "3", "CUSTOM01\n"},
                              std::tuple{"7", "3", "GRASS\n"}, std::tuple{"5", "10", "GRASS\n"},
                              std::tuple{"5", "11", "TARMAC\n"}, std::tuple{"5", "13", "DIRT\n"}}) {
        r = tool({"query", out, x, z});
        EXPECT_EQ(r.out, want) << x << " " << z;
    }

    const std::string png = (dir / "map.png").string();
    r = tool({"render", out, png, "--size", "60"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Rendered pic = readRender(png, r.out);
    ASSERT_FALSE(pic.rgb.empty()) << r.out;
    EXPECT_EQ(pic.mapW, 50);  // 10 m wide, 12 m tall: the long side gets the pixels
    EXPECT_EQ(pic.mapH, 60);
    // 60 pixels for 12 m is 5 pixels a metre, and rows count down from z = 12. Pixel (25, 2) is
    // therefore x 5, z 11.6 on the road, (15, 45) is x 3, z 3 in the pond, and (40, 30) is x 8, z
    // 6 in the field.
    EXPECT_TRUE(alike(pic.map(25, 2), rgbOf(SurfaceType::TARMAC)));  // road at the top (+z up)
    EXPECT_TRUE(alike(pic.map(15, 60 - 15), rgbOf(SurfaceType::CUSTOM01)));  // pond
    EXPECT_TRUE(alike(pic.map(40, 30), rgbOf(SurfaceType::GRASS)));

    // A polygon the clipper cannot finish is an error and leaves the old map in place.
    const auto before = tool({"info", out}).out;
    const std::string bad = text("bad.json", R"({"areas": [
        {"name": "kerb", "type": 1, "points": [[1, 0], [2, 0], [1, 2], [0, 0]]}]})");
    r = tool({"build", bad, out});
    EXPECT_EQ(r.code, 2);
    // The message gives the area's position in the list, counted from 0, and its name, so the
    // author of the JSON can find it.
    EXPECT_NE(r.err.find("/areas/0 (\"kerb\")"), std::string::npos) << r.err;
    EXPECT_EQ(tool({"info", out}).out, before);

    // This area has no name, so the message leads to the faulty field by file and path instead.
    r = tool({"build", text("bad2.json", R"({"areas": [{"type": "LAVA", "points": []}]})"), out});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("bad2.json: /areas/0/type"), std::string::npos) << r.err;
}

// A file beyond the largest map read is refused from its size alone: a sparse 2 GB file is
// never read into memory.
TEST_F(SoilgridTool, AFileLargerThanTheLargestMapIsRefusedAtOnce) {
    const std::string big = (dir / "big.bin").string();
    { std::ofstream(big, std::ios::binary) << 'x'; }
    // Growing the file writes no data, so on a file system with sparse files it takes hardly any
    // disk space. The shift is done in uintmax_t because 2 << 30 is 2147483648, one more than a
    // 32-bit int holds.
    std::filesystem::resize_file(big, std::uintmax_t{2} << 30);
    // All four commands must refuse it, `build` included, although its input is JSON and not a
    // map.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", big}, {"query", big, "1", "1"},
          {"render", big, (dir / "big.png").string()},
          {"build", big, (dir / "out.bin").string()}}) {
        const auto r = tool(args);
        EXPECT_EQ(r.code, 2) << args[0];
        EXPECT_NE(r.err.find(big + ": 2147483648 bytes, more than the map tools read (at most "
                                   "134217728 bytes)"),
                  std::string::npos)
            << r.err;
    }
    // The refusal comes before any output file is created.
    EXPECT_FALSE(std::filesystem::exists(dir / "big.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
}

// Builds a root and `length` nodes below it, all with the same bounds, each naming the next as its
// first child. Length 3 gives 1, 2, 3, 4, and only node 4 lists the triangle, so a lookup has to
// walk the whole chain. The length must be at least 1, since the root always names node 2.
std::vector<std::uint8_t> chainMap(int length) {
    std::vector<SoilgridRecord> records{
        record(1, 0, 0, 10, 0, 10, {2, 0, 0, 0}, {}, {tri(0, 0, 10, 0, 0, 10, 2)})};
    for (int id = 2; id < 2 + length; ++id) {
        // The last node has child 0, meaning none, and holds the one triangle reference.
        const bool last = id + 1 == 2 + length;
        records.push_back(record(id, 1, 0, 10, 0, 10, {last ? 0 : id + 1, 0, 0, 0},
                                 last ? std::vector<std::int32_t>{0} : std::vector<std::int32_t>{}));
    }
    return map(records);
}

// Drawing asks the tree once per pixel; a chain of a million nodes would take each pixel a
// million steps. The work is bounded by the file's size before any pixel is drawn, and the
// message says what size would fit.
TEST_F(SoilgridTool, RenderBoundsItsWorkByTheFileSize) {
    const std::string chain = file("chain.bin", chainMap(1000000));
    const std::string png = (dir / "chain.png").string();
    auto r = tool({"render", chain, png});
    EXPECT_EQ(r.code, 2);
    // The root, the million nodes of the chain and one triangle reference make 1000002 steps.
    EXPECT_NE(r.err.find(chain + ": drawing needs up to 1000002 steps a pixel"), std::string::npos)
        << r.err;
    // 512 x 512 is 262144 pixels, or some 262 billion steps at worst; 13 x 13 is 169 pixels, or
    // about 169 million. The size named in the message must itself be accepted, which the render
    // below checks.
    EXPECT_NE(r.err.find("at 512 x 512 pixels; --size 13 or less fits"), std::string::npos)
        << r.err;
    // The check comes before the output file is opened, so a refusal leaves no empty picture
    // behind.
    EXPECT_FALSE(std::filesystem::exists(png));
    // The map itself is fine: queries answer, and a picture small enough is drawn.
    EXPECT_EQ(tool({"query", chain, "1", "1"}).out, "GRAVEL\n");
    r = tool({"render", chain, png, "--size", "13"});
    EXPECT_EQ(r.code, 0) << r.err;

    // One leaf of a million references to a triangle that holds no pixel.
    auto wide = map({record(1, 0, 0, 10, 0, 10, {}, std::vector<std::int32_t>(1000000, 0),
                            {tri(0, 0, 10, 0, 0, 10, 2)})});
    r = tool({"render", file("wide.bin", wide), png});
    EXPECT_EQ(r.code, 2);
    // One node and a million references: long lists in a leaf count towards the bound just as
    // depth does.
    EXPECT_NE(r.err.find("drawing needs up to 1000001 steps a pixel"), std::string::npos) << r.err;

    // An ordinary map is far inside the bound, however small its file.
    r = tool({"render", file("g.bin", gravelMap()), png, "--size", "1024"});
    EXPECT_EQ(r.code, 0) << r.err;
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// The sum of the three channel differences, from 0 to 765. Two colours that are both alike() to
// one pixel differ by at most 6 here, so types 60 or more apart can never claim the same pixel in
// the counts below.
int distance(const Rgb& a, const Rgb& b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// Strips of ground side by side along x, `gap` metres of no ground between them, `depth` deep.
std::string strips(const std::vector<std::string>& types, double width, double gap, double depth) {
    // Types go into the JSON as they are, so a name must bring its own quotes while a number such
    // as 50 has none. With width 10 and gap 2 the strips cover x 0 to 10, 12 to 22, 24 to 34 and
    // so on.
    std::string j = R"({"areas": [)";
    for (size_t i = 0; i < types.size(); ++i) {
        const double x0 = double(i) * (width + gap), x1 = x0 + width;
        char area[256];
        // %g keeps six significant digits, enough for the round sizes used here. An area longer
        // than the buffer would be cut short and give broken JSON.
        std::snprintf(area, sizeof area,
                      R"(%s{"type": %s, "points": [[%g, 0], [%g, 0], [%g, %g], [%g, %g]]})",
                      i ? ", " : "", types[i].c_str(), x0, x1, x1, depth, x0, depth);
        j += area;
    }
    return j + "]}";
}

// Every type in the map gets a colour of its own, in the map and in the legend under it, and no
// two are alike (tarmac and water were both blue once).
TEST_F(SoilgridTool, EveryGroundTypeShownHasItsOwnColourInTheMapAndTheLegend) {
    const std::vector<std::string> names{"\"TARMAC\"", "\"RACETARMAC\"", "\"GRAVEL\"", "\"DIRT\"",
                                         "\"MUD\"", "\"SNOW\"", "\"SAND\"", "\"GRASS\"",
                                         "\"CUSTOM01\"", "\"CUSTOM05\"", "50"};
    // The same types as in `names`, which only feed the build. A type added to one list has to be
    // added to the other, or its colour is not checked or not found.
    const std::vector<SurfaceType> types{
        SurfaceType::TARMAC, SurfaceType::RACETARMAC, SurfaceType::GRAVEL, SurfaceType::DIRT,
        SurfaceType::MUD,    SurfaceType::SNOW,       SurfaceType::SAND,   SurfaceType::GRASS,
        SurfaceType::CUSTOM01, SurfaceType::CUSTOM05, static_cast<SurfaceType>(50)};
    // This string hides the map() helper for the rest of the test.
    const std::string map = (dir / "all.bin").string();
    auto r = tool({"build", text("all.json", strips(names, 10, 2, 30)), map});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string png = (dir / "all.png").string();
    // Eleven strips of 10 m and ten gaps of 2 m are 130 m across, so 400 pixels give about 3 a
    // metre. A strip is then roughly 30 by 92 pixels, far more than the 500 asked for below.
    r = tool({"render", map, png, "--size", "400"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Rendered pic = readRender(png, r.out);
    ASSERT_FALSE(pic.rgb.empty()) << r.out;

    // Counts matching pixels over the full picture width in rows y0 up to but not including y1.
    // The rows down to mapY + mapH hold the map and those below it the legend, so one function
    // checks both.
    auto count = [&](const Rgb& c, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < pic.width; ++x) n += alike(pic.at(x, y), c);
        return n;
    };
    std::vector<Rgb> seen;
    for (SurfaceType t : types) {
        SCOPED_TRACE(surfaceTypeText(t));
        const Rgb c = rgbOf(t);
        // Comparing each colour with the earlier ones only is enough to cover every pair once.
        for (const Rgb& other : seen) EXPECT_GE(distance(c, other), 60);
        seen.push_back(c);
        EXPECT_GT(count(c, pic.mapY, pic.mapY + pic.mapH), 500);  // its strip
        // A swatch of 14 x 12 is 168 pixels; asking for 100 leaves room for a border.
        EXPECT_GE(count(c, pic.mapY + pic.mapH, pic.height), 100);  // its swatch, 14 x 12
    }
    // The gaps have no ground: a colour apart from every type, and in the legend too.
    const Rgb none = pic.map(int(11 / pic.metresPerPixel), pic.mapH / 2);
    // The sample was taken at x = 11 m, the middle of the first gap, which runs from 10 to 12.
    for (const Rgb& c : seen) EXPECT_GE(distance(none, c), 60);
    EXPECT_GE(count(none, pic.mapY + pic.mapH, pic.height), 100);
    EXPECT_GE(distance(none, rgbOf(SurfaceType::TARMAC)), 60);
}

// The bar's length on the picture is the length it names at the map's metres per pixel, on a
// patch of a few metres as on a map of kilometres.
TEST_F(SoilgridTool, TheScaleBarMatchesTheMapsMetresPerPixel) {
    for (double size : {10.0, 5000.0}) {
        SCOPED_TRACE(size);
        const std::string map = (dir / "g.bin").string();
        auto r = tool({"build", text("g.json", strips({"\"GRASS\""}, size, 0, size * 0.6)), map});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string png = (dir / "g.png").string();
        // 10 m on 300 pixels is 30 pixels a metre, so a 2 m bar is 60 pixels long. 5000 m on 900
        // pixels makes a 1000 m bar 180 pixels long.
        r = tool({"render", map, png, "--size", size < 100 ? "300" : "900"});
        ASSERT_EQ(r.code, 0) << r.err;
        const Rendered pic = readRender(png, r.out);
        ASSERT_FALSE(pic.rgb.empty()) << r.out;
        EXPECT_DOUBLE_EQ(pic.bar, size < 100 ? 2 : 1000);  // near a fifth of the width, round
        int longest = 0;
        // Looks for the bar as the longest unbroken run of nearly white pixels in any one of the
        // map's 30 lowest rows. A darker pixel or a new row starts the count again, so separate
        // white marks, such as the letters of a label, do not add up.
        for (int y = pic.mapH - 30; y < pic.mapH; ++y) {
            int run = 0;
            for (int x = 0; x < pic.mapW; ++x) {
                const Rgb c = pic.map(x, y);
                run = c[0] > 240 && c[1] > 240 && c[2] > 240 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        // The tolerance of 1.5 pixels covers the rounding of the bar's two ends to whole pixels.
        EXPECT_NEAR(longest, pic.bar / pic.metresPerPixel, 1.5);
    }
}

}  // namespace
}  // namespace rv
