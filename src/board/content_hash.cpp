/*
 * Computes a fingerprint of a scene and its templates by chaining one running FNV-1a value through
 * each file. The order of files and their exact bytes both affect the result.
 */
#include "board/content_hash.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace rv::board {

namespace fs = std::filesystem;

uint64_t fnv1a(const void* data, size_t n, uint64_t h) {
    auto* p = static_cast<const unsigned char*>(data);
    // Hashing two pieces in turn equals hashing them joined, and zero bytes return h unchanged.
    // Multiplication wraps modulo 2^64.
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

namespace {

bool readAll(const fs::path& p, std::string& out) {
    // Binary mode avoids newline translation, which would make the hash differ between platforms.
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

uint64_t addFile(uint64_t h, const std::string& name, const std::string& bytes) {
    // Five bytes under "scenes/a.json" are preceded by "scenes/a.json\n5\n", which marks where the
    // content ends.
    std::string frame = name + "\n" + std::to_string(bytes.size()) + "\n";
    h = fnv1a(frame.data(), frame.size(), h);
    return fnv1a(bytes.data(), bytes.size(), h);
}

}  // namespace

std::optional<std::string> contentHash(const fs::path& assets, const std::string& scene) {
    // A scene name is one file name: nothing that climbs out of the scenes folder.
    if (scene.empty() || scene.find('/') != std::string::npos || scene.find('\\') != std::string::npos ||
        scene == "." || scene == "..")
        return std::nullopt;
    std::string bytes;
    if (!readAll(assets / "scenes" / (scene + ".json"), bytes)) return std::nullopt;
    uint64_t h = addFile(0xcbf29ce484222325ull, "scenes/" + scene + ".json", bytes);
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(assets / "templates", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".json") names.push_back(it->path().filename().string());
    // Directory iteration order is unspecified, so the hash needs sorted names to be repeatable.
    std::sort(names.begin(), names.end());
    for (auto& n : names) {
        if (!readAll(assets / "templates" / n, bytes)) return std::nullopt;
        h = addFile(h, "templates/" + n, bytes);
    }
    // Sixteen digits plus the terminator; zero padding turns 0x1f into "000000000000001f".
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", (unsigned long long)h);
    return std::string(hex);
}

}  // namespace rv::board
