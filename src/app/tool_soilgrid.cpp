/*
 * Runs the four ground-map commands behind one entry point, which picks a command by the first
 * argument and turns thrown errors into a message and an exit code. Each command reads its
 * arguments against its own help table, then checks their count and values. Three of them load a
 * quadtree from bytes read under a size limit: one reports its contents, one asks it for a single
 * point, and one asks it for each pixel and draws the answers on a page. The fourth goes the other
 * way, from area polygons through triangles to a map file written in one step.
 */
#include "app/tool_soilgrid.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/map_page.h"
#include "platform/output_file.h"
#include "soilgrid/soilgrid_areas.h"
#include "soilgrid/soilgrid_node.h"
#include "soilgrid/soilgrid_writer.h"

namespace rv {
namespace {

// The tool names here are repeated in runSoilgridTool, both in its dispatch and in its spelling
// suggestions, so a new tool has to be added in all three places.
const cli::Help kSoilgridHelp{
    "soilgrid",
    "TOOL ARGUMENTS [options]",
    "Tools for ground-type maps (a quadtree of typed triangles that tells the game what ground "
    "lies under a wheel): inspect, query, build and picture them.",
    {},
    {{"info", "FILE", "what a map holds, or where its load fails"},
     {"query", "FILE X Z", "the ground at world (X, Z) as the game answers it"},
     {"build", "AREAS.json OUT.bin", "a map from typed polygons"},
     {"render", "FILE OUT.png", "the map from above as a picture"}},
    {},
    "rovantis help soilgrid TOOL (or rovantis soilgrid TOOL --help) shows a tool's options.\n"};

// The argument list is more than help text: expectPositional compares its length with what was
// typed, so adding an entry changes what the command accepts.
const cli::Help kInfoHelp{
    "soilgrid info",
    "FILE",
    "Prints the records, depth, leaves, triangles, ground types and bounds of a map. A map that "
    "fails to load is reported with what was read before the failure, and exits 2.",
    {{"FILE", "", "the map (.bin)"}}};

// The DIRT default shown here is text. The value used when the flag is absent is set in query, and
// the two must agree.
const cli::Help kQueryHelp{
    "soilgrid query",
    "FILE X Z [--default TYPE] [--json]",
    "Prints the ground at world (X, Z) as the game answers it. A map that fails to load part "
    "way is warned about and answered from what was read, as the game does.",
    {{"FILE", "", "the map (.bin)"},
     {"X", "", "world x, in metres"},
     {"Z", "", "world z, in metres"}},
    {},
    {{"--default", "TYPE",
      "the answer where the map has no ground: a type name (TARMAC, GRAVEL, DIRT, CUSTOM01, ...) "
      "or its number",
      "DIRT"},
     {"--json", "", "print {\"type\", \"name\", \"display\"} as one JSON object"}}};

// The ranges are repeated in build's parseCount calls. The defaults 24 and 10 are not set in
// build, which leaves SoilgridWriteOptions as constructed when a flag is absent, so a change there
// needs a change here.
const cli::Help kBuildHelp{
    "soilgrid build",
    "AREAS.json OUT.bin [--leaf N] [--depth N]",
    "Builds a map from typed polygons; where areas overlap, the one listed first wins. OUT.bin "
    "is replaced only once the whole map is written.",
    {{"AREAS.json", "", "the areas (docs/soilgrid.md describes the format)"},
     {"OUT.bin", "", "the map to write"}},
    {},
    {{"--leaf", "N", "most triangles in one leaf before it splits, 1 to 100000", "24"},
     {"--depth", "N", "deepest level of the tree, 0 to 16", "10"}}};

// The limit 8192 and the default 512 are written again in render and must change together with
// this text.
const cli::Help kRenderHelp{
    "soilgrid render",
    "FILE OUT.png [--size PIXELS]",
    "Draws the map from above, +z up, framed on the triangles it refers to, with a legend and a "
    "scale bar.",
    {{"FILE", "", "the map (.bin)"}, {"OUT.png", "", "the picture to write"}},
    {},
    {{"--size", "PIXELS", "the longer side of the map in the picture, 1 to 8192", "512"}},
    "The map sits on a page with a title, a scale bar and a legend of the ground types it shows\n"
    "(with their share of the map). Colours: TARMAC dark grey, RACETARMAC light grey, GRAVEL\n"
    "grey-brown, DIRT brown, MUD dark brown, SNOW white, SAND tan, GRASS green, CUSTOM01 (water)\n"
    "blue, other values a bright colour each, no ground near black.\n"};

// Bad arguments or content: exit 2.
struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Anything else (an output that cannot be written): exit 1.
struct Failed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A marker for uncovered ground, handed to the tree as the default answer by render. It lets a
// pixel with no ground be told apart from one whose ground has a real type.
constexpr SurfaceType kNothing = static_cast<SurfaceType>(-1);

// The map pictures' colours, and a dark grey where the map has no ground.
Color renderColor(SurfaceType type) {
    // The marker is tested first because it is no ground type and has no colour of its own in the
    // map palette. Channels run from 0 to 1, hence the division by 255.
    return type == kNothing ? Color{32.0f / 255, 32.0f / 255, 36.0f / 255, 1} : surfaceTypeMapColor(type);
}

// Reads a whole input file. One larger than the largest map the game reads is refused before
// anything is read (or, for a pipe, as soon as it has passed the limit), so memory stays in
// proportion to what can be used.
std::vector<std::uint8_t> readBytes(const std::string& path) {
    // The error_code forms do not throw. A missing path is simply not a folder here, and is
    // reported further down, when the open fails.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw Bad(path + ": is a folder, not a file");
    // Builds the exception without throwing it. atLeast is for input whose full size is unknown
    // because reading stopped at the limit.
    const auto tooLarge = [&](std::uintmax_t size, bool atLeast) {
        return Bad(path + ": " + (atLeast ? "more than " : "") + std::to_string(size) +
                   " bytes, more than the map tools read (at most " +
                   std::to_string(kSoilgridMaxBytes) + " bytes)");
    };
    // For something without a plain size, such as a pipe, this sets ec and returns the largest
    // possible value, so size means something only when ec is clear.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > static_cast<std::uintmax_t>(kSoilgridMaxBytes)) throw tooLarge(size, false);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Bad(path + ": cannot open (" + std::strerror(errno) + ")");
    std::vector<std::uint8_t> bytes;
    // Reserving with the size from a failed query would ask for an impossible amount of memory; in
    // that case the vector just grows.
    if (!ec) bytes.reserve(static_cast<std::size_t>(size));
    char chunk[1 << 16];
    // The last, short read sets the fail state yet still delivers bytes, which gcount reveals. A
    // file of 100000 bytes arrives as 65536, then 34464, then a read of 0 that ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
        // Tested after each chunk, so the buffer passes the limit by at most one chunk of 65536
        // bytes. This also covers a file that grew after its size was taken.
        if (static_cast<std::int64_t>(bytes.size()) > kSoilgridMaxBytes)
            throw tooLarge(static_cast<std::uintmax_t>(kSoilgridMaxBytes), true);
    }
    // Reaching the end sets the eof and fail bits as a matter of course; the bad bit is what marks
    // a real read error.
    if (in.bad()) throw Bad(path + ": read failed");
    return bytes;
}

// Through the output routine: a failed build never leaves half a map where a good one was.
void writeAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    OutputResult r = writeFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!r) throw Failed(r.message());
}

// Takes the whole text or nothing: "12m" leaves the end pointer on the m and is refused. Empty
// text needs its own test, since there the end pointer already sits on the terminator. "nan" and
// "inf" do parse, and are stopped by the finite test.
float parseCoordinate(const char* what, const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (text.empty() || *end || errno || !std::isfinite(v))
        throw Bad(std::string(what) + ": expected a number, got \"" + text + "\"");
    return v;
}

// Both limits are inclusive. errno catches numbers too large for a long, which strtol would
// otherwise clamp. Base 10 means "0x10" stops at the x and is refused. The callers' upper limits
// are small enough for their casts to 32 bits.
long parseCount(const char* flag, const std::string& text, long lo, long hi) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || v < lo || v > hi)
        throw Bad(std::string(flag) + ": expected a whole number from " + std::to_string(lo) +
                  " to " + std::to_string(hi) + ", got \"" + text + "\"");
    return v;
}

// What was typed, sorted into the two kinds but not yet checked for count or value; the commands
// do that.
struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // flag -> value ("" for switches)
};

// The arguments of a tool, read against its help; none when the help was asked for (and
// printed).
std::optional<Args> readArgs(const cli::Help& help, int argc, char** argv) {
    // Starts at 1 because argv[0] is still the tool's own name.
    cli::ArgReader r(help, argc, argv, 1);
    if (r.helpAsked()) {
        cli::printHelp(help);
        return std::nullopt;
    }
    Args a;
    // Positional arguments keep their order, which the commands rely on when they index them. A
    // flag given twice keeps its last value.
    while (r.next()) {
        if (r.positional())
            a.positional.push_back(r.arg());
        else
            a.options[r.arg()] = r.value();
    }
    return a;
}

// Must run before a command indexes positional: it ensures that there are exactly as many entries
// as the help lists.
void expectPositional(const Args& a, const cli::Help& help) {
    if (a.positional.size() != help.arguments.size())
        throw Bad("expected " + std::string(help.synopsis) + " (rovantis help " +
                  std::string(help.command) + " tells more)");
}

// Loads a map for the answering commands: a failed load warns and keeps what it built, as the
// game does. Returns the file's size.
std::int64_t loadForAnswers(const std::string& path, SoilgridTree& tree) {
    // The size is returned because render's work limit grows with it.
    const auto bytes = readBytes(path);
    // A failed load does not stop the caller or change its exit code. Whatever was built before
    // the failure stays in the tree.
    if (!tree.load(bytes))
        std::cerr << "warning: " << path << ": " << tree.error()->what() << "; answering from the "
                  << tree.records().size() << " records read before it\n";
    return static_cast<std::int64_t>(bytes.size());
}

// Drawing asks the tree once per pixel. A crafted tree (a chain of a million nodes, a leaf of a
// million references) would make that run for hours, so the work is bounded before any pixel is
// drawn: at most kPixelSteps per pixel plus kByteSteps per byte of the file, counting for each
// pixel the worst query the tree allows.
constexpr std::int64_t kPixelSteps = 256;
// Lets a larger file earn more drawing work: 1000000 bytes add 4000000 steps to the allowance.
constexpr std::int64_t kByteSteps = 4;

// With 1000000 bytes, 300 steps a pixel and 512 x 512, the excess is 44 steps a pixel and the
// spare 4000000 steps cover 90909 pixels. The 262144 wanted are too many, so it throws and
// suggests --size 301, the whole part of the square root.
void checkDrawingWork(const std::string& path, const SoilgridTree& tree, std::int64_t fileBytes,
                      int w, int h) {
    const std::int64_t perPixel = tree.worstQueryCost();
    const std::int64_t pixels = std::int64_t{w} * h;
    // Besides being the usual quick way out, this keeps the divisor below at 1 or more.
    if (perPixel <= kPixelSteps) return;
    const std::int64_t spare = kByteSteps * fileBytes;  // what the file allows beyond the pixels
    // Dividing the spare steps, rather than multiplying pixels by the excess, gives the same
    // verdict without the risk of overflowing on a huge query cost.
    if (pixels <= spare / (perPixel - kPixelSteps)) return;
    const std::int64_t most = spare / (perPixel - kPixelSteps);
    // --size limits the longer side, so a square is the worst case and its side fits whatever the
    // map's shape. Zero means that not even one pixel is covered.
    const auto side = static_cast<std::int64_t>(std::sqrt(static_cast<double>(most)));
    throw Bad(path + ": drawing needs up to " + std::to_string(perPixel) +
              " steps a pixel (the deepest path through the tree and its leaf's triangles), "
              "more than a map of " + std::to_string(fileBytes) + " bytes allows at " +
              std::to_string(w) + " x " + std::to_string(h) + " pixels" +
              (side >= 1 ? "; --size " + std::to_string(side) + " or less fits"
                         : "; it cannot be drawn at any size"));
}

// Nine significant digits are enough to tell any two floats apart. Trailing zeros are dropped, so
// 0.5 stays "0.5", while a float 0.1 shows as 0.100000001.
std::string number(double v) {
    std::ostringstream s;
    s.precision(9);
    s << v;
    return s.str();
}

// Loads the map itself instead of through loadForAnswers, because here a failed load is an error.
// The partial contents are still printed before the failure is reported.
int info(int argc, char** argv) {
    const auto parsed = readArgs(kInfoHelp, argc, argv);
    if (!parsed) return 0;
    const Args& a = *parsed;
    expectPositional(a, kInfoHelp);
    const std::string& path = a.positional[0];
    const auto bytes = readBytes(path);
    SoilgridTree tree;
    const bool ok = tree.load(bytes);

    std::cout << "map: " << path << " (" << bytes.size() << " bytes)\n";
    const auto linked = tree.linkedNodes();
    std::cout << "records: " << tree.records().size() << " read, " << linked.size() << " linked\n";
    // A load can leave no root at all, and everything in this branch depends on it, since the
    // triangle table and the bounds are read from the root.
    if (tree.root()) {
        const SoilgridNode& root = *tree.root();
        std::int32_t depth = 0;
        std::size_t leaves = 0, references = 0, largest = 0, badIndexes = 0;
        std::string firstBad;
        for (const SoilgridNode* n : linked) {
            depth = std::max(depth, n->currentDepth);
            // Only nodes that hold triangle references count as leaves, so an empty end node is
            // missing from the figure.
            if (n->triangleIndexes.empty()) continue;
            ++leaves;
            references += n->triangleIndexes.size();
            largest = std::max(largest, n->triangleIndexes.size());
            for (std::int32_t i : n->triangleIndexes) {
                if (i >= 0 && static_cast<std::size_t>(i) < root.triangles.size()) continue;
                // The count is raised after the comparison, so the text is built for the first bad
                // index alone.
                if (badIndexes++ == 0)
                    firstBad = "index " + std::to_string(i) + " in node " + std::to_string(n->id);
            }
        }
        std::cout << "depth: " << depth << "\n";
        std::cout << "leaves: " << leaves << " (largest " << largest << " triangles)\n";
        std::cout << "triangles: " << root.triangles.size() << " in the table, " << references
                  << " references\n";
        // Keyed by number so the types print in value order. It counts entries of the table, not
        // references: a triangle shared by several leaves counts once.
        std::map<std::int32_t, std::size_t> types;
        for (const SoilgridTriangle& t : root.triangles) ++types[static_cast<std::int32_t>(t.type)];
        std::cout << "types:";
        if (types.empty()) std::cout << " none";
        for (auto [type, count] : types)
            std::cout << " " << surfaceTypeText(static_cast<SurfaceType>(type)) << " " << count;
        std::cout << "\n";
        // The node's bounds are two-dimensional: its Y members hold world z.
        std::cout << "bounds: x " << number(root.minX) << " .. " << number(root.maxX) << ", z "
                  << number(root.minY) << " .. " << number(root.maxY) << "\n";
        // Bad indexes are a warning only. If the load itself succeeded, the exit code stays 0.
        if (badIndexes)
            std::cerr << "warning: " << path << ": " << badIndexes
                      << " triangle indexes outside the table (first: " << firstBad
                      << "); queries and drawing that meet them fail\n";
    } else {
        std::cout << "tree: none (every query gives the default surface)\n";
    }
    if (!ok) {
        std::cerr << "error: " << path << ": " << tree.error()->what() << "\n";
        return 2;
    }
    return 0;
}

int query(int argc, char** argv) {
    const auto parsed = readArgs(kQueryHelp, argc, argv);
    if (!parsed) return 0;
    const Args& a = *parsed;
    expectPositional(a, kQueryHelp);
    // Coordinates and the default are checked before the map is read, so a typing mistake is
    // reported without the cost of a load.
    const float x = parseCoordinate("X", a.positional[1]);
    const float z = parseCoordinate("Z", a.positional[2]);
    SurfaceType fallback = SurfaceType::DIRT;
    if (auto it = a.options.find("--default"); it != a.options.end()) {
        auto t = parseSurfaceType(it->second);
        if (!t)
            throw Bad("--default: expected a surface type name (GRAVEL, CUSTOM01, ...) or a "
                      "number, got \"" + it->second + "\"");
        fallback = *t;
    }
    SoilgridTree tree;
    loadForAnswers(a.positional[0], tree);
    SurfaceType answer;
    // An index outside the triangle table surfaces only when a query meets it, so a map that
    // loaded well can still fail here. It becomes a content error with exit 2.
    try {
        answer = tree.surfaceTypeAt({x, 0, z}, fallback);
    } catch (const SoilgridIndexError& e) {
        throw Bad(a.positional[0] + ": " + e.what());
    }
    if (a.options.count("--json")) {
        // The ordered kind keeps the keys as inserted: type, name, display.
        nlohmann::ordered_json j;
        j["type"] = static_cast<std::int32_t>(answer);
        auto name = surfaceTypeName(answer);
        // A type without a name gives a JSON null, so the key is present either way.
        j["name"] = name ? nlohmann::ordered_json(std::string(*name)) : nlohmann::ordered_json();
        j["display"] = surfaceTypeDisplay(answer);
        std::cout << j.dump() << "\n";
    } else {
        std::cout << surfaceTypeText(answer) << "\n";
    }
    return 0;
}

// Text becomes areas, then triangles, then bytes, all in memory. The output is touched last, so a
// fault in the input leaves an existing map as it was.
int build(int argc, char** argv) {
    const auto parsed = readArgs(kBuildHelp, argc, argv);
    if (!parsed) return 0;
    const Args& a = *parsed;
    expectPositional(a, kBuildHelp);
    SoilgridWriteOptions options;
    if (auto it = a.options.find("--leaf"); it != a.options.end())
        options.maxTrianglesPerLeaf = static_cast<std::int32_t>(parseCount("--leaf", it->second, 1, 100000));
    if (auto it = a.options.find("--depth"); it != a.options.end())
        options.maxDepth = static_cast<std::int32_t>(parseCount("--depth", it->second, 0, 16));

    const std::string& source = a.positional[0];
    const auto text = readBytes(source);
    std::vector<SoilgridTriangle> tris;
    std::size_t areaCount = 0;
    try {
        const auto areas = parseSoilgridAreas(
            std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), source);
        areaCount = areas.size();
        tris = soilgridAreaTriangles(areas, source);
    } catch (const SoilgridAreasError& e) {
        throw Bad(e.what());
    }
    SoilgridWriteStats stats;
    std::vector<std::uint8_t> bytes;
    // The writer's standard exceptions are rewrapped with the source name. Uncaught here, they
    // would also slip past runSoilgridTool, which handles only its own kinds and usage errors.
    try {
        bytes = writeSoilgrid(tris, options, &stats);
    } catch (const std::invalid_argument& e) {
        throw Bad(source + ": " + e.what());
    } catch (const std::length_error& e) {
        throw Bad(source + ": " + e.what());
    }
    writeAtomically(a.positional[1], bytes);
    std::cout << "wrote " << a.positional[1] << ": " << areaCount << " areas, " << tris.size()
              << " triangles, " << stats.nodes << " records (" << stats.leaves << " leaves, depth "
              << stats.depth << ", largest leaf " << stats.largestLeaf << "), " << stats.bytes
              << " bytes\n";
    // These triangles are still included in the total printed above. The map has been written, so
    // the exit code stays 0.
    if (stats.degenerate)
        std::cerr << "warning: " << stats.degenerate
                  << " triangles with their corners on one line were left out of the leaves\n";
    return 0;
}

int render(int argc, char** argv) {
    const auto parsed = readArgs(kRenderHelp, argc, argv);
    if (!parsed) return 0;
    const Args& a = *parsed;
    expectPositional(a, kRenderHelp);
    int size = 512;
    if (auto it = a.options.find("--size"); it != a.options.end())
        size = static_cast<int>(parseCount("--size", it->second, 1, 8192));
    SoilgridTree tree;
    const std::int64_t fileBytes = loadForAnswers(a.positional[0], tree);
    // A map that failed part way is still drawn if it has a root.
    if (!tree.root()) throw Bad(a.positional[0] + ": the map holds no tree to render");

    // Frame what the map refers to; the stored bounds of a crafted map may say anything.
    float minX = INFINITY, maxX = -INFINITY, minZ = INFINITY, maxZ = -INFINITY;
    // Indexes in every node refer to the root's table.
    const auto& table = tree.root()->triangles;
    for (const SoilgridNode* n : tree.linkedNodes()) {
        for (std::int32_t i : n->triangleIndexes) {
            // Skipped for framing only. If a pixel's query later meets such an index, the drawing
            // stops with an error.
            if (i < 0 || static_cast<std::size_t>(i) >= table.size()) continue;
            const SoilgridTriangle& t = table[static_cast<std::size_t>(i)];
            for (const Vec3& c : {t.a, t.b, t.c}) {
                // One infinite corner would stretch the frame without end, so it is dropped while
                // the triangle's other corners still count.
                if (!std::isfinite(c.x) || !std::isfinite(c.z)) continue;
                minX = std::min(minX, c.x);
                maxX = std::max(maxX, c.x);
                minZ = std::min(minZ, c.z);
                maxZ = std::max(maxZ, c.z);
            }
        }
    }
    // True when no corner was taken, as the starting values are +infinity and -infinity. X alone
    // is enough to test because z is updated with it. The stored bounds are then used, if finite
    // and in order.
    if (!(minX <= maxX)) {
        const SoilgridNode& r = *tree.root();
        if (!(std::isfinite(r.minX) && std::isfinite(r.maxX) && std::isfinite(r.minY) &&
              std::isfinite(r.maxY) && r.minX <= r.maxX && r.minY <= r.maxY))
            throw Bad(a.positional[0] + ": the map refers to no triangle and has no usable bounds");
        minX = r.minX, maxX = r.maxX, minZ = r.minY, maxZ = r.maxY;
    }
    // The floor keeps a map with no extent from causing a division by zero below.
    const double spanX = std::max(double(maxX) - minX, 1e-6);
    const double spanZ = std::max(double(maxZ) - minZ, 1e-6);
    // The longer side gets the full size. A map of 2000 x 500 m at 512 gives 3.90625 m a pixel, so
    // 512 x 128 pixels.
    const double metresPerPixel = std::max(spanX, spanZ) / size;
    // A very thin map would round to nothing: 1 m beside 2000 m is 0.256 of a pixel, raised here
    // to 1.
    const int w = std::max(1, static_cast<int>(std::lround(spanX / metresPerPixel)));
    const int h = std::max(1, static_cast<int>(std::lround(spanZ / metresPerPixel)));

    // Must come before the pixel buffer and the loop, since its purpose is to refuse the work
    // before it starts.
    checkDrawingWork(a.positional[0], tree, fileBytes, w, h);

    // Every pixel asked of the tree once, kept as an index into the types met (a map file holds a
    // byte a type, so they are few); the page and its legend are drawn around them.
    std::vector<std::uint16_t> pixelType(static_cast<std::size_t>(w) * h);
    // Types in the order first met. It grows in step with pixelsOf, and pixelType stores positions
    // in it, so it must not be reordered.
    std::vector<SurfaceType> met;
    std::vector<std::int64_t> pixelsOf;  // by index into `met`
    std::size_t last = 0;  // neighbouring pixels mostly share a type
    for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
            // Samples the pixel's centre, with row 0 at the greatest z. At 3.90625 m a pixel, with
            // minX 0 and maxZ 500, the first pixel asks at x 1.953125, z 498.046875.
            const Vec3 at{static_cast<float>(minX + (px + 0.5) * metresPerPixel), 0,
                          static_cast<float>(maxZ - (py + 0.5) * metresPerPixel)};
            SurfaceType type;
            try {
                type = tree.surfaceTypeAt(at, kNothing);
            } catch (const SoilgridIndexError& e) {
                throw Bad(a.positional[0] + ": " + e.what());
            }
            // The size test comes first because met is empty at the first pixel.
            if (last >= met.size() || met[last] != type) {
                last = static_cast<std::size_t>(std::find(met.begin(), met.end(), type) - met.begin());
                if (last == met.size()) {
                    // Positions are stored in 16 bits, so 65536 types, numbered 0 to 65535, is the
                    // most that fits.
                    if (met.size() > 0xffff) throw Bad(a.positional[0] + ": more ground types than a map can hold");
                    met.push_back(type);
                    pixelsOf.push_back(0);
                }
            }
            pixelType[static_cast<std::size_t>(py) * w + px] = static_cast<std::uint16_t>(last);
            ++pixelsOf[last];
        }
    }

    std::vector<LegendItem> legend;
    const double all = double(w) * double(h);
    // In the order of their values, no ground last: it is the background, not a kind.
    std::vector<std::size_t> order(met.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // By value alone the marker, being -1, would come first; the first test moves it to the end.
    // Sorting positions leaves met itself untouched.
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        if ((met[x] == kNothing) != (met[y] == kNothing)) return met[y] == kNothing;
        return static_cast<std::int32_t>(met[x]) < static_cast<std::int32_t>(met[y]);
    });
    for (std::size_t i : order) {
        const SurfaceType type = met[i];
        const std::int64_t count = pixelsOf[i];
        const std::string name = type == kNothing                 ? std::string("NO GROUND")
                                 : type == SurfaceType::CUSTOM01 ? "CUSTOM01 (WATER)"
                                                                 : surfaceTypeText(type);
        char share[32];
        // Shares below one percent get a decimal so that they do not show as 0. Of 65536 pixels,
        // 300 print as "0.5 %" and 6554 as "10 %".
        std::snprintf(share, sizeof share, " %.*f %%", count * 100 < all ? 1 : 0, double(count) / all * 100);
        legend.push_back(swatchItem(name + share, renderColor(type)));
    }
    MapView view;
    view.margin = 0;
    view.width = w;
    view.height = h;
    // The view wants pixels per metre, the inverse of the figure used so far.
    view.scale = static_cast<float>(1 / metresPerPixel);
    view.minX = minX;
    // Measured down from maxZ by whole pixels, because h was rounded. For a map 2000 x 501 m, h is
    // 128 and the view's lower edge lies 500 m below maxZ, matching the rows sampled above.
    view.minZ = static_cast<float>(double(maxZ) - h * metresPerPixel);
    PageLayout layout;
    layout.minWidth = 640;
    layout.legendTitle = "GROUND:";
    MapPage page(view, layout, std::move(legend));
    page.fillMap(renderColor(kNothing));
    Canvas& cv = page.canvas();
    // The page places the map among its title and legend, so each pixel has to be shifted by this
    // corner.
    const int left = static_cast<int>(page.mapLeft()), top = static_cast<int>(page.mapTop());
    // One colour for each entry of met, in the same order, so the stored positions index it
    // directly.
    std::vector<Color> colours;
    for (SurfaceType t : met) colours.push_back(renderColor(t));
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px)
            cv.pixel(left + px, top + py, colours[pixelType[static_cast<std::size_t>(py) * w + px]]);
    const double bar = page.scaleBar();
    const std::string file = std::filesystem::path(a.positional[0]).filename().string();
    char figures[160];
    // snprintf cuts the text at the buffer's size rather than running past it.
    std::snprintf(figures, sizeof figures, "%s BY %s M, %s M A PIXEL, %zu TRIANGLES, +Z UP",
                  number(spanX).c_str(), number(spanZ).c_str(), number(metresPerPixel).c_str(),
                  table.size());
    page.title("GROUND TYPES: " + file, figures, 1);
    page.legend();
    // Saving comes after the title and legend are drawn. A failure here is an output problem, so
    // it ends with exit 1 instead of 2.
    if (std::string err; !page.save(a.positional[1], &err)) throw Failed(err);
    std::cout << "wrote " << a.positional[1] << ": " << page.width() << " x " << cv.height()
              << " pixels, the map " << w << " x " << h << " at (" << left << ", " << top << "), "
              << number(metresPerPixel) << " m per pixel, x " << number(minX) << " .. "
              << number(maxX) << ", z " << number(minZ) << " .. " << number(maxZ)
              << (bar > 0 ? ", scale bar " + number(bar) + " m" : std::string()) << "\n";
    return 0;
}

}  // namespace

// Commands signal trouble by throwing, and the catches below choose the exit code: 2 for Bad and
// usage errors, 1 for Failed. Any other exception passes on to the caller. A missing command
// becomes an empty string, which falls through to the "which tool?" message.
int runSoilgridTool(int argc, char** argv) {
    const std::string cmd = argc >= 1 ? argv[0] : "";
    try {
        if (cmd == "info") return info(argc, argv);
        if (cmd == "query") return query(argc, argv);
        if (cmd == "build") return build(argc, argv);
        if (cmd == "render") return render(argc, argv);
        if (cmd == "help" || cli::isHelpFlag(cmd)) return cli::printHelp(kSoilgridHelp);
        std::cerr << "rovantis soilgrid: "
                  << (cmd.empty() ? std::string("which tool? (info, query, build or render)")
                                  : "unknown tool \"" + cmd + "\"" +
                                        cli::didYouMean(cmd, {"info", "query", "build", "render"}))
                  << " (rovantis help soilgrid lists them)\n";
        return 2;
    } catch (const Bad& e) {
        std::cerr << "rovantis soilgrid " << cmd << ": " << e.what() << "\n";
        return 2;
    } catch (const cli::UsageError& e) {
        std::cerr << "rovantis soilgrid " << cmd << ": " << e.what() << "\n";
        return 2;
    } catch (const Failed& e) {
        std::cerr << "rovantis soilgrid " << cmd << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace rv
