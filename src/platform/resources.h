#pragma once
// The resource loader: assets/ by path ("Textures/black_texture", "templates/road_straight",
// "maps/sample"). Lookups ignore letter case and the file extension; a path can never leave the
// assets folder.
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

struct Bytes {
    std::string name;
    std::vector<uint8_t> data;
};

struct Texture {
    std::string name;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4, rows top first
};

struct AudioClip {
    std::string name;
    int sampleRate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved
    float seconds() const {
        return sampleRate > 0 && channels > 0 ? float(samples.size()) / float(sampleRate * channels) : 0;
    }
};

using TextureRef = std::shared_ptr<const Texture>;
using BytesRef = std::shared_ptr<const Bytes>;
using AudioRef = std::shared_ptr<const AudioClip>;

class Resources {
public:
    explicit Resources(std::filesystem::path root);
    const std::filesystem::path& root() const { return root_; }

    // The file behind an asset path, trying each extension in turn (empty: the name as given).
    std::optional<std::filesystem::path> locate(std::string_view path,
                                                std::initializer_list<std::string_view> exts) const;
    // "assets/scenes/CarMenu.json" style name for messages.
    std::string display(const std::filesystem::path& file) const;

    std::optional<std::string> loadText(std::string_view path,
                                        std::initializer_list<std::string_view> exts = {""}) const;
    BytesRef loadBytes(std::string_view path);      // .bytes, .bin or as named; null when missing
    // Answers loadBytes(path) with these bytes from now on (a tool's map not yet written to disk).
    void provideBytes(std::string path, std::vector<uint8_t> data);
    TextureRef loadTexture(std::string_view path);  // .png; null when missing or not an image
    AudioRef loadAudio(std::string_view path);      // .wav (PCM 16-bit); null when missing or bad

private:
    std::filesystem::path root_;
    std::map<std::string, BytesRef> bytes_;
    std::map<std::string, TextureRef> textures_;
    std::map<std::string, AudioRef> audio_;
};

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::vector<uint8_t>> readFile(const std::filesystem::path& p);
// Decodes a PCM WAV file in memory; nullopt for anything else.
std::optional<AudioClip> decodeWav(const std::vector<uint8_t>& bytes);

}  // namespace rv
