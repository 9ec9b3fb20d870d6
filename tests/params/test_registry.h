// A registry built by hand: the items the settings reader and writer reach by
// id, one item of every value class, a few items that settings files leave
// out, and an item past the end of the settings range.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "params/choice_params.h"
#include "params/curve_param.h"
#include "params/display_items.h"
#include "params/layout_items.h"
#include "params/numeric_params.h"
#include "params/parameter_registry.h"
#include "params/text_param.h"
#include "params/vxs_reader.h"

namespace test_registry {

inline const ChoiceOption latency_options[] = {
    {9, "512", "512 samples", 0},
    {10, "1024", "1024 samples", 0},
    {11, "2048", "2048 samples", 0},
    {12, "4096", "4096 samples", 0},
};

// Item ids of the hand-built registry besides the fixed ones.
inline constexpr int32_t latency_id = 700;
inline constexpr int32_t ps_text_id = 2218;
inline constexpr int32_t eq_curve_id = 1004;
inline constexpr int32_t gain_id = 6;
inline constexpr int32_t pi_code_id = 119;
inline constexpr int32_t unsaved_id = 701;
inline constexpr int32_t after_range_id = 702;
inline constexpr int32_t hiss_display_id = 10322;

inline CurveRecord rising_curve() {
    CurveRecord c;
    for (int i = 0; i < curve_point_count; ++i) c.values[i] = 0.25f * static_cast<float>(i % 17) - 1.0f;
    return c;
}

// Fills `r` and sets its settings count before the "---AUDIO END---" marker.
inline void build(ParameterRegistry& r) {
    r.create<PageItem>(10177, 0, Labels{"Processing"});
    r.create<BoolParam>(param_stereo_enabled, uint8_t(1), "StEnable", "Stereo", "Enabled", Labels{"Enabled|%s"});
    r.create<BoolParam>(param_stereo_azimuth_enabled, uint8_t(1), "StAzimEn", "Stereo", "Stereo AZIMUTH Enabled", Labels{"Azimuth|%s"});
    r.create<BoolParam>(param_stereo_image_enabled, uint8_t(1), "StImagEn", "Stereo", "Stereo Image Enabled", Labels{"Image|%s"});
    r.create<BoolParam>(param_stereo_boost_enabled, uint8_t(0), "StBoosEn", "Stereo", "Stereo Boost Enabled", Labels{"Boost|%s"});
    r.create<FloatDbParam>(param_extra_loudness, 0.25f, 4.0f, 4.0f, 1.0f, 2, 1.0f, 1.0f, 100.0f, "LdVal", "Common", "Extra loudness", Labels{"Extra loudness|%+.2f dB (%.1f%%)"});
    r.create<BoolParam>(param_extra_loudness_enabled, uint8_t(0), "LdEnab", "Common", "Extra loudness - Enabled", Labels{"Enabled|%s"});
    r.create<FloatDbParam>(param_strict_clipping_level, 0.0f, 1.0f, 1.0f, 0.5f, 2, 1.0f, 1.0f, 100.0f, "LdBsClSt", "Common", "Extra loudness - New Bass Protection - Strict clipping - Never dynamically raise bass level above", Labels{"Strict|%+.2f dB (%.1f%%)"});
    r.create<FloatDbParam>(param_fallback_clipping_level, 0.0f, 2.0f, 2.0f, 1.0f, 2, 1.0f, 1.0f, 100.0f, "LdBsDeMx", "Common", "Extra loudness - New Bass Protection - Delay clipping - Fallback clipping level", Labels{"Fallback|%+.2f dB (%.1f%%)"});
    r.create<BoolParam>(param_equalize_after_multiband, uint8_t(0), "MbEnEqBf", "Multiband Compressor", "Equalize after multiband compression", Labels{"EQ after|%s"});
    r.create<IntParam>(param_agc_band_count, 1, 3, 10, 2, "AgBands", "Pre Compressor", "Number of AGC bands", Labels{"Bands|%d"});
    r.create<FloatDbParam>(gain_id, 0.0f, 8.0f, 8.0f, 1.5f, 2, 2.0f, 1.0f, 100.0f, "MainPreA", "Common", "Pre amplifier", Labels{"Pre amplifier|%+.2f dB (%.1f%%)"});
    r.create<ChoiceParam>(latency_id, latency_options, 0, 4, 10, 11, "GlobLate", "Common", "Latency (samples)", Labels{"Latency|%s"});
    r.create<HexIntParam>(pi_code_id, 4, 0x1234, "FmRdsPi", "FM Transmitter", "RDS PI", Labels{"PI|%d"});
    r.create<TextParam>(ps_text_id, 64, "AURIVOX", "FmRdsPS", "FM Transmitter", "RDS PS text", Labels{"PS|%s"});
    r.create<CurveParam>(eq_curve_id, rising_curve(), "EqPeq", "Equalizer", "PEQ", Labels{"PEQ|"});
    r.create<FmHissDisplay>(hiss_display_id, nullptr);
    r.create<BoolParam>(unsaved_id, uint8_t(1), "Unsaved", "Common", "Not saved", Labels{"Not saved|%s"}).set_saved();
    r.create<SeparatorItem>(-1, 0, 1, 1);
    r.set_settings_count(r.item_count());
    r.create<ScopeMarker>(10379, "---AUDIO END---");
    r.create<BoolParam>(after_range_id, uint8_t(0), "WinMax", "Window", "Maximized", Labels{"Maximized|%s"});
}

// A fresh temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/aurivox-params-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "";
    }
    ~TempFolder() {
        if (!path_.empty()) std::system(("chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'").c_str());
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// A settings file's bytes read into a document, as the reader reads a file.
inline IniDocument read_document(const std::string& bytes) {
    IniDocument d;
    if (bytes.empty()) return d;
    std::string copy = bytes;
    copy.push_back('\0');  // fmemopen wants room; the size below excludes it
    if (std::FILE* f = fmemopen(copy.data(), bytes.size(), "rb")) {
        read_vxs_lines(f, d);
        std::fclose(f);
    }
    return d;
}

// The lines of a settings file's text, each without its CR LF; text after
// the last line end is left out.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, p - start));
        start = p + 2;
    }
    return lines;
}

}  // namespace test_registry
