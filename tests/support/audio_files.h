// Temporary folders, whole files, and the bytes of 16-bit audio: raw
// little-endian samples and RIFF/WAVE images built chunk by chunk.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<unsigned char>;

// A fresh folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "aurivox-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The path of `name` in the folder; file("") is the folder with a
    // trailing separator.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes as text (a settings file, a captured stream).
inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline void put_u16(Bytes& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
inline void put_u32(Bytes& b, std::uint32_t v) {
    put_u16(b, v & 0xFFFF);
    put_u16(b, v >> 16);
}
inline void put_id(Bytes& b, const char* id) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(id[k]));
}

inline void put_samples(Bytes& b, const std::vector<std::int16_t>& samples) {
    for (std::int16_t s : samples) put_u16(b, static_cast<std::uint16_t>(s));
}

// A sawtooth that steps by `scale` and stays within +-1000.
inline std::vector<std::int16_t> ramp(std::size_t count, int scale = 7) {
    std::vector<std::int16_t> v(count);
    for (std::size_t k = 0; k < count; ++k) v[k] = static_cast<std::int16_t>(((k * scale) % 2001) - 1000);
    return v;
}

// The ramp as raw 16-bit audio.
inline Bytes ramp_bytes(std::size_t count, int scale = 7) {
    Bytes b;
    put_samples(b, ramp(count, scale));
    return b;
}

// `seconds` of a stereo sine of `hz` at `amplitude`, the same on both
// channels, as raw 16-bit audio.
inline Bytes tone_bytes(int seconds, double amplitude, double hz) {
    std::vector<std::int16_t> tone(2 * static_cast<std::size_t>(seconds) * 44100);
    for (std::size_t k = 0; k < tone.size(); ++k)
        tone[k] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * double(k / 2) / 44100.0)));
    Bytes audio;
    put_samples(audio, tone);
    return audio;
}

// The 16-bit samples of `b` from byte `from` on; an odd last byte is dropped.
inline std::vector<std::int16_t> samples_of(const Bytes& b, std::size_t from = 0) {
    std::vector<std::int16_t> v;
    for (std::size_t k = from; k + 1 < b.size(); k += 2) {
        v.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(b[k] | (b[k + 1] << 8))));
    }
    return v;
}

// A chunk: identifier, size (the body's, unless given) and body with its pad byte.
inline Bytes chunk(const char* id, const Bytes& body, std::int64_t size = -1) {
    Bytes b;
    put_id(b, id);
    put_u32(b, size < 0 ? static_cast<std::uint32_t>(body.size()) : static_cast<std::uint32_t>(size));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2) b.push_back(0);
    return b;
}

// The "data" chunk's header alone: the audio follows it.
inline Bytes data_header(std::uint32_t size) {
    Bytes b;
    put_id(b, "data");
    put_u32(b, size);
    return b;
}

// "RIFF", the given size, "WAVE", then `parts` as they are.
inline Bytes riff(std::uint32_t size, const std::vector<Bytes>& parts = {}) {
    Bytes b;
    put_id(b, "RIFF");
    put_u32(b, size);
    put_id(b, "WAVE");
    for (const Bytes& part : parts) b = concat(b, part);
    return b;
}

// A "fmt " body: format tag, channels, rate, bits per sample; 16 or 18
// bytes, or the 40 of the extensible form, whose sub-format then carries
// the tag (and the chunk's own tag is 0xFFFE).
inline Bytes format_body(int size, unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits) {
    Bytes f;
    const unsigned block = channels * ((bits + 7) / 8);
    put_u16(f, size == 40 ? 0xFFFE : tag);
    put_u16(f, channels);
    put_u32(f, rate);
    put_u32(f, rate * block);
    put_u16(f, block);
    put_u16(f, bits);
    if (size >= 18) put_u16(f, size == 40 ? 22 : 0);
    if (size == 40) {
        put_u16(f, bits);  // valid bits
        put_u32(f, 3);     // front left and right
        put_u32(f, tag);   // the sub-format: the tag, then the standard tail
        const unsigned char tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        f.insert(f.end(), tail, tail + 12);
    }
    while (static_cast<int>(f.size()) < size) f.push_back(static_cast<unsigned char>(f.size()));
    return f;
}

// A "fmt " body of 16, 18 or 40 bytes for 44.1 kHz 16-bit stereo PCM.
inline Bytes fmt_body(int size) { return format_body(size, 1, 2, 44100, 16); }

}  // namespace test_support
