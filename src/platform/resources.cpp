/*
 * Maps asset paths to files below one root folder and turns their contents into shared read-only
 * objects. A load method looks in its cache, then has locate() find the file, readFile() read it
 * and, for images and sound, a decoder unpack it. The cache key is the path exactly as the caller
 * spelled it, so two spellings of one file give two entries. Text is not cached, and a failed load
 * is not remembered, so the next call tries the disk again.
 */
#include "platform/resources.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

#include <stb/stb_image.h>

namespace rv {

namespace fs = std::filesystem;

Resources::Resources(fs::path root) : root_(std::move(root)) {}

std::optional<std::vector<uint8_t>> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
}

// Compares byte by byte. The casts are needed because tolower() is undefined for negative values,
// which a plain char from a non-ASCII name may hold.
static bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::optional<fs::path> Resources::locate(std::string_view path, std::initializer_list<std::string_view> exts) const {
    // Split into segments; refuse anything that could leave the assets folder.
    std::vector<std::string_view> parts;
    size_t start = 0;
    // A leading slash would make an absolute path, a backslash is a separator on Windows, and a
    // NUL would end the name early in the system's file calls.
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos)
        return std::nullopt;
    // The test is <= so that a trailing slash is seen: for "a/" start becomes 2, equal to the
    // size, and the empty last segment is refused.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        auto part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        parts.push_back(part);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    fs::path dir = root_;
    std::error_code ec;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        fs::path exact = dir / std::string(parts[i]);
        // An exact name wins. Only without one is the folder scanned ignoring case, and then the
        // first match in the directory's unspecified order is taken.
        if (fs::is_directory(exact, ec)) {
            dir = exact;
            continue;
        }
        bool found = false;
        for (auto& e : fs::directory_iterator(dir, ec))
            if (e.is_directory() && iequal(e.path().filename().string(), parts[i])) {
                dir = e.path();
                found = true;
                break;
            }
        if (!found) return std::nullopt;
    }
    std::string_view leaf = parts.back();
    // The order of extensions ranks above exact case: with {".png", ""} and the name "Road", a
    // file "road.png" is chosen before a file named just "Road".
    for (auto ext : exts) {
        std::string want = std::string(leaf) + std::string(ext);
        fs::path exact = dir / want;
        if (fs::is_regular_file(exact, ec)) return exact;
        for (auto& e : fs::directory_iterator(dir, ec))
            if (e.is_regular_file() && iequal(e.path().filename().string(), want)) return e.path();
    }
    return std::nullopt;
}

std::string Resources::display(const fs::path& file) const {
    std::error_code ec;
    fs::path rel = fs::relative(file, root_, ec);
    // A file outside the root gets a relative path that starts with "..", so it is shown by its
    // full path instead.
    if (ec || rel.empty() || rel.native().rfind("..", 0) == 0) return file.string();
    // The usual folder shows as "assets/..."; any other keeps its own name.
    fs::path shown = root_.filename() == "assets" || root_.filename().empty() ? fs::path("assets") : root_;
    return (shown / rel).generic_string();
}

std::optional<std::string> Resources::loadText(std::string_view path, std::initializer_list<std::string_view> exts) const {
    auto f = locate(path, exts);
    if (!f) return std::nullopt;
    auto bytes = readFile(*f);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

BytesRef Resources::loadBytes(std::string_view path) {
    std::string key(path);
    if (auto it = bytes_.find(key); it != bytes_.end()) return it->second;
    auto f = locate(path, {".bytes", ".bin", ""});
    if (!f) return nullptr;
    auto data = readFile(*f);
    if (!data) return nullptr;
    auto b = std::make_shared<Bytes>();
    b->name = key;
    b->data = std::move(*data);
    bytes_[key] = b;
    return b;
}

// Replaces the cache entry, while holders of an earlier BytesRef keep the old data. The path must
// be spelled as loadBytes() will be given it, since keys are compared exactly.
void Resources::provideBytes(std::string path, std::vector<uint8_t> data) {
    auto b = std::make_shared<Bytes>();
    b->name = path;
    b->data = std::move(data);
    bytes_[std::move(path)] = std::move(b);
}

TextureRef Resources::loadTexture(std::string_view path) {
    std::string key(path);
    if (auto it = textures_.find(key); it != textures_.end()) return it->second;
    auto f = locate(path, {".png", ""});
    if (!f) return nullptr;
    auto data = readFile(*f);
    // stb_image takes the length as an int, so a larger file is refused before the cast.
    if (!data || data->empty() || data->size() > size_t(INT32_MAX)) return nullptr;
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load_from_memory(data->data(), int(data->size()), &w, &h, &n, 4);
    if (!px) return nullptr;
    auto t = std::make_shared<Texture>();
    t->name = key;
    t->width = w;
    t->height = h;
    t->rgba.assign(px, px + size_t(w) * size_t(h) * 4);
    stbi_image_free(px);
    textures_[key] = t;
    return t;
}

static uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
static uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Walks the chunks after the 12-byte RIFF header, skipping unknown ones, and returns at the first
// "data" chunk. The format must be known by then, so a "fmt " chunk has to come first.
std::optional<AudioClip> decodeWav(const std::vector<uint8_t>& b) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    AudioClip clip;
    int bits = 0, format = 0;
    size_t pos = 12;
    bool haveFmt = false;
    while (pos + 8 <= b.size()) {
        uint32_t size = le32(b.data() + pos + 4);
        const uint8_t* body = b.data() + pos + 8;
        size_t avail = b.size() - pos - 8;
        // Checked before the body is touched, so the reads below stay inside the buffer.
        if (size > avail) return std::nullopt;
        if (std::memcmp(b.data() + pos, "fmt ", 4) == 0 && size >= 16) {
            format = le16(body);
            clip.channels = le16(body + 2);
            clip.sampleRate = int(le32(body + 4));
            bits = le16(body + 14);
            haveFmt = true;
        } else if (std::memcmp(b.data() + pos, "data", 4) == 0) {
            if (!haveFmt || format != 1 || bits != 16 || clip.channels < 1 || clip.channels > 8 || clip.sampleRate <= 0)
                return std::nullopt;
            // An odd last byte is dropped: 7 bytes give 3 samples.
            clip.samples.resize(size / 2);
            for (size_t i = 0; i < clip.samples.size(); ++i) clip.samples[i] = int16_t(le16(body + i * 2));
            return clip;
        }
        // Chunks are padded to an even length: a 5-byte chunk at 12 puts the next one at 12 + 8 +
        // 5 + 1 = 26.
        pos += 8 + size + (size & 1);
    }
    return std::nullopt;
}

AudioRef Resources::loadAudio(std::string_view path) {
    std::string key(path);
    if (auto it = audio_.find(key); it != audio_.end()) return it->second;
    auto f = locate(path, {".wav", ""});
    if (!f) return nullptr;
    auto data = readFile(*f);
    if (!data) return nullptr;
    auto clip = decodeWav(*data);
    if (!clip) return nullptr;
    clip->name = key;
    auto a = std::make_shared<AudioClip>(std::move(*clip));
    audio_[key] = a;
    return a;
}

}  // namespace rv
