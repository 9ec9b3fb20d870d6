// The settings file reader: the lines into a document, the translation of
// older keys, every saved item of the settings range set from the document,
// the fill-ins of newer keys, the stereo rule and the closing steps.
#include "params/vxs_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "params/engine_link.h"
#include "params/numeric_params.h"
#include "params/parameter_registry.h"
#include "platform/files.h"
#include "platform/terminal_text.h"

namespace {

// Lets unique_ptr close the file when the loader finishes or returns early.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The section and keys that fill_in_missing_keys checks for presence, all in the section Common.
const char* const section_common = "Common";
const char* const key_extra_loudness = "Extra loudness";
const char* const key_extra_loudness_enabled = "Extra loudness - Enabled";
const char* const key_strict_clipping =
    "Extra loudness - New Bass Protection - Strict clipping - Never dynamically raise bass level above";
const char* const key_fallback_clipping =
    "Extra loudness - New Bass Protection - Delay clipping - Fallback clipping level";

// A null item, from an id with no item, is skipped. Row 0 is the item's first value.
void set_item_text(ParamItem* item, const char* text) {
    if (item) item->set_from_text(0, text);
}

}  // namespace

// A line starting with '[' names the section for the entries that follow. Any other line needs an
// '=': the text before the first '=' is the key and everything after it is the value, both
// untrimmed, so "a = b" gives key "a " and value " b". Lines without '=' are ignored, and a later
// line with the same section and key is assigned over the earlier one.
void parse_vxs_line(std::string_view line, std::string& section, IniDocument& document) {
    if (!line.empty() && line.front() == '[') {
        size_t close = line.find(']');
        // "[Main]x" gives the section "Main", since any text after ']' is ignored. A line with no
        // ']' sets an empty section.
        section = close == std::string_view::npos ? std::string() : std::string(line.substr(1, close - 1));
        return;
    }
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    document.entry(section, std::string(line.substr(0, equals))) = std::string(line.substr(equals + 1));
}

// Returns false as soon as more than `limit` bytes have been read; the document then holds only
// the lines from earlier blocks. Otherwise it fills `form` with what was noticed about the file's
// encoding and line ends.
bool read_vxs_lines(std::FILE* file, IniDocument& document, size_t limit, VxsTextForm* form) {
    std::string section;
    std::string piece;
    piece.reserve(vxs_line_piece);
    // One piece is what a line read takes: up to and including a line feed,
    // or 65,535 characters. A zero byte stays in the line: a value that
    // holds one is not what it would read as without it, and its item
    // says so (a number is refused, a text is cut with a warning).
    auto handle = [&] {
        size_t n = piece.size();
        while (n > 0 && (piece[n - 1] == '\r' || piece[n - 1] == '\n')) --n;
        parse_vxs_line(std::string_view(piece.data(), n), section, document);
        piece.clear();
    };
    // Bytes are read in 64 KiB blocks, and the byte-order checks run only on the first block.
    std::vector<char> block(size_t{1} << 16);
    size_t total = 0;
    VxsTextForm seen;
    bool line_feed = false, after_cr = false;
    long line = 1;
    bool line_cut = false;   // the current line has been cut into pieces already
    bool line_told = false;  // and more than its line end came after the cut
    while (size_t got = std::fread(block.data(), 1, block.size(), file)) {
        size_t i = 0;
        if (total == 0) {
            // Editors that save "UTF-8 with BOM" put these bytes first.
            if (got >= 3 && std::memcmp(block.data(), "\xEF\xBB\xBF", 3) == 0) i = 3;
            // A UTF-16 byte-order mark is only recorded; the bytes are still parsed as they stand,
            // and the caller warns about them.
            seen.utf16 = got >= 2 && (std::memcmp(block.data(), "\xFF\xFE", 2) == 0 ||
                                      std::memcmp(block.data(), "\xFE\xFF", 2) == 0);
        }
        total += got;
        // The limit is checked once per block, before the block is parsed, so a file just over the
        // limit stops without parsing its last block.
        if (total > limit) return false;
        for (; i < got; ++i) {
            const char c = block[i];
            line_feed = line_feed || c == '\n';
            // A CR followed by anything other than CR or LF marks a CR-only file. The mark is
            // cleared at the end if any LF was seen.
            if (after_cr && c != '\r' && c != '\n') seen.cr_only = true;
            after_cr = c == '\r';
            // A cut line is counted once, and only if a character other than CR or LF follows the
            // cut. A line exactly one piece long followed by its line end is therefore not
            // counted.
            if (line_cut && !line_told && c != '\r' && c != '\n') {
                // Only the first long_lines_kept line numbers are stored, but the count keeps
                // growing so the caller can report how many more there were.
                if (seen.long_lines.size() < long_lines_kept) seen.long_lines.push_back(line);
                ++seen.long_line_count;
                line_told = true;
            }
            piece.push_back(c);
            if (c == '\n') {
                handle();
                ++line;
                line_cut = line_told = false;
            } else if (piece.size() == static_cast<size_t>(vxs_line_piece)) {
                handle();
                line_cut = true;
            }
        }
    }
    // A last line without a line feed is still parsed.
    if (!piece.empty()) handle();
    seen.cr_only = seen.cr_only && !line_feed;
    if (form) *form = seen;
    return true;
}

// Compares the value with the first value.size() characters of the literal. "1" matches the
// literal "1", but "10" does not, because the value's '0' meets the literal's terminator.
bool vxs_value_matches(const std::string& value, const char* literal) {
    return std::strncmp(value.c_str(), literal, value.size()) == 0;
}

// Returns 1 when a file was read and applied. It returns 0 when the path is empty, when neither
// the file nor its ".bak" opens, or when the file is too large. The stereo switch is turned on
// first, even on the paths that return 0.
int ParameterRegistry::load_vxs_file(const char* path, int32_t, Engine* engine, bool verbose) {
    // Stereo stays on unless a file switches it off; the stereo rule then
    // turns that into the three stereo processing switches off.
    if (BoolParam* stereo = bool_item_at_id(param_stereo_enabled)) stereo->set_value(1);
    if (engine) engine_set_stereo_enable(*engine, 1);
    if (!path || !*path) return 0;

    std::string name = path;
    std::unique_ptr<std::FILE, FileCloser> file(platform::open_regular_file(name));
    // A save that failed halfway leaves the previous settings in the ".bak" file.
    if (!file) {
        // `name` now holds the ".bak" name, so the later warnings show the file that was actually
        // read.
        name += ".bak";
        file.reset(platform::open_regular_file(name));
    }
    if (!file) {
        std::fprintf(stderr, "Error: Could not open VXS file '%s'\n\n", platform::terminal_text(path).c_str());
        return 0;
    }
    IniDocument document;
    VxsTextForm form;
    if (!read_vxs_lines(file.get(), document, vxs_size_limit, &form)) {
        std::fprintf(stderr, "Error: VXS file '%s' is too large\n\n", platform::terminal_text(path).c_str());
        return 0;
    }
    // Closes the file before any setting is applied.
    file.reset();
    const std::string shown_name = platform::terminal_text(name);
    // Read as they stand, such files set next to nothing: say why.
    if (form.utf16) {
        std::fprintf(stderr, "Warning: VXS file '%s' is UTF-16 text; its settings are not read (save it as UTF-8)\n",
                     shown_name.c_str());
    } else if (form.cr_only) {
        std::fprintf(stderr,
                     "Warning: VXS file '%s' ends its lines with carriage returns alone; its lines run together "
                     "and most of its settings are not read\n",
                     shown_name.c_str());
    }
    // One warning is printed per stored long-line number, followed by a single total for the rest.
    for (long line : form.long_lines) {
        std::fprintf(stderr,
                     "Warning: VXS file '%s' line %ld is longer than %d bytes; it is read as several lines, "
                     "and a piece of it that holds \"=\" sets a value\n",
                     shown_name.c_str(), line, vxs_line_piece);
    }
    if (form.long_line_count > static_cast<long>(form.long_lines.size())) {
        std::fprintf(stderr, "Warning: VXS file '%s' has %ld more lines longer than %d bytes\n", shown_name.c_str(),
                     form.long_line_count - static_cast<long>(form.long_lines.size()), vxs_line_piece);
    }

    // The order matters. Legacy keys set items first, and apply_document then overwrites only the
    // items whose own key the file holds. Missing keys are derived from the applied values, and
    // the stereo rule sees the final stereo switch.
    translate_legacy_keys(document);
    apply_document(document, verbose);
    fill_in_missing_keys(document);
    enforce_stereo_switch(engine);
    agc_start_gain_pending = 1;
    refresh_parameters(engine);
    return 1;
}

// The older key stored the inverse switch, so "0" (not before) sets the newer item to "1". Any
// other value leaves the item as it is.
void ParameterRegistry::translate_legacy_keys(const IniDocument& document) {
    std::string v = document.get("Multiband Compressor", "Equalize before multiband-compression", "");
    ParamItem* equalize_after = item_at_id(param_equalize_after_multiband);
    if (vxs_value_matches(v, "0")) {
        set_item_text(equalize_after, "1");
    } else if (vxs_value_matches(v, "1")) {
        set_item_text(equalize_after, "0");
    }

    // Older files described the band count with two switches. Dual band 0 gives 1 band; Dual band
    // 1 gives 2, or 3 when Third band is also 1.
    ParamItem* bands = int_item_at_id(param_agc_band_count);
    v = document.get("Pre Compressor", "Dual band", "");
    if (vxs_value_matches(v, "0")) {
        set_item_text(bands, "1");
    } else if (vxs_value_matches(v, "1")) {
        std::string third = document.get("Pre Compressor", "Third band", "");
        set_item_text(bands, vxs_value_matches(third, "1") ? "3" : "2");
    }
}

void ParameterRegistry::apply_document(const IniDocument& document, bool verbose, std::FILE* warnings) {
    int32_t first = 0, end = 0;
    // Only items in the range of the settings file version are visited, and items not marked as
    // saved are skipped.
    item_range(vxs_format_version, first, end);
    for (int32_t i = first; i < end; ++i) {
        ParamItem* item = item_at_index(i);
        if (!item || !item->saved) continue;
        int n = item->rows();
        // Held back until the item's echo line is complete.
        std::string item_warnings;
        std::string previous_key;
        for (int r = 0; r < n; ++r) {
            const char* current = item->value_text(r);
            // A row with no value text is neither read nor echoed.
            if (!current) continue;
            // The shared value-text buffer is overwritten by the next item.
            std::string own(current);
            std::string key(item->name(r));
            if (const std::string* v = document.find(item->section, key)) {
                const FileTextVerdict verdict = item->set_from_file_text(r, *v);
                // Curve points that share a key share its value: one warning.
                if (verdict.kind != FileTextVerdict::taken && (r == 0 || key != previous_key)) {
                    item_warnings += vxs_value_warning(item->section, key, *v, verdict);
                }
            } else {
                // A key missing from the file re-sets the row from its own saved text, so the item
                // keeps its current value.
                item->set_from_text(r, own.c_str());
            }
            if (verbose) {
                if (r == 0) {
                    std::fprintf(stderr, "%s:%s = ", platform::terminal_text(item->section).c_str(),
                                 platform::terminal_text(key).c_str());
                }
                const char* now = item->value_text(r);
                std::fputs(platform::terminal_text(now ? now : "").c_str(), stderr);
                std::fputs(r == n - 1 ? "\n" : "  ", stderr);
            }
            previous_key = std::move(key);
        }
        // Warnings are written only when a stream is given, and only after the item's echo line.
        if (warnings && !item_warnings.empty()) std::fputs(item_warnings.c_str(), warnings);
    }
}

// Builds one warning line from the verdict. A taken value yields an empty string, so a caller can
// append the result unconditionally.
std::string vxs_value_warning(const std::string& section, const std::string& key, const std::string& value,
                              const FileTextVerdict& verdict) {
    // A runaway value (a whole line of garbage) is shown by its start.
    constexpr std::size_t shown = 64;
    std::string text = "Warning: [" + platform::terminal_text(section) + "] " + platform::terminal_text(key) + "=" +
                       platform::terminal_text(value.substr(0, shown));
    // Only the first 64 characters of the value are shown, followed by "..." when the value was
    // longer.
    if (value.size() > shown) text += "...";
    switch (verdict.kind) {
        case FileTextVerdict::taken:
            return {};
        case FileTextVerdict::unreadable:
            text += ": not a number; the setting keeps " + verdict.value;
            break;
        case FileTextVerdict::not_finite:
            text += ": not a finite number; the setting keeps " + verdict.value;
            break;
        case FileTextVerdict::raised_to_minimum:
            text += ": below the minimum; " + verdict.value + " is used";
            break;
        case FileTextVerdict::lowered_to_maximum:
            text += ": above the maximum; " + verdict.value + " is used";
            break;
        case FileTextVerdict::below_minimum:
            text += ": below the minimum " + verdict.value + "; used as it is";
            break;
        case FileTextVerdict::above_maximum:
            text += ": above the maximum " + verdict.value + "; used as it is";
            break;
        case FileTextVerdict::far_below_minimum:
            text += ": below the minimum " + verdict.value + "; used as " + verdict.used +
                    ", as far as a setting reaches";
            break;
        case FileTextVerdict::far_above_maximum:
            text += ": above the maximum " + verdict.value + "; used as " + verdict.used +
                    ", as far as a setting reaches";
            break;
        case FileTextVerdict::no_option:
            text += ": not one of its options; the setting keeps " + platform::terminal_text(verdict.value);
            break;
        case FileTextVerdict::replaced_below_minimum:
            text += ": below the minimum " + verdict.value + "; used as " + verdict.used;
            break;
        case FileTextVerdict::replaced_above_maximum:
            text += ": above the maximum " + verdict.value + "; used as " + verdict.used;
            break;
        case FileTextVerdict::text_cut_at_zero:
            text += ": a zero byte ends the text; what stands before it is used (" + verdict.value + " characters)";
            break;
        case FileTextVerdict::text_cut_at_line_break:
            text += ": a carriage return ends the text; what stands before it is used (" + verdict.value +
                    " characters)";
            break;
        case FileTextVerdict::text_cut_to_length:
            // Here verdict.value is the number of characters kept, used twice: a maximum of 8
            // gives "longer than 8 characters; the first 8 are used".
            text += ": longer than " + verdict.value + " characters; the first " + verdict.value + " are used";
            break;
    }
    return text + "\n";
}

// Nothing is derived unless the file has the Extra loudness key. A key counts as present only when
// its value is not empty.
void ParameterRegistry::fill_in_missing_keys(const IniDocument& document) {
    auto present = [&](const char* key) { return !document.get(section_common, key, "").empty(); };
    if (!present(key_extra_loudness)) return;

    if (!present(key_extra_loudness_enabled)) {
        BoolParam* enabled = bool_item_at_id(param_extra_loudness_enabled);
        FloatParam* loudness = float_item_at_id(param_extra_loudness);
        // Older files switched extra loudness on by its amount: a value above 1.0 means enabled,
        // so exactly 1.0 gives off.
        if (enabled && loudness) enabled->set_value(loudness->get_value() > 1.0f ? 1 : 0);
    }

    if (!present(key_strict_clipping)) return;
    if (present(key_fallback_clipping)) return;
    FloatParam* strict = float_item_at_id(param_strict_clipping_level);
    FloatParam* fallback = float_item_at_id(param_fallback_clipping_level);
    if (!strict || !fallback) return;
    // Half-way from the strict level to 1.0, at most 0.2 above it, never below it.
    float x = strict->get_value();
    // With x = 0.5, a = 0.75, b = 0.7 and m = 0.7, so the fallback is 0.7. With x = 0.9, a = 0.95,
    // b = 1.1 and m = 0.95.
    float a = (1.0f + x) * 0.5f;
    float b = 0.2f + x;
    float m = a < b ? a : b;
    // Stored as derived, also beyond the item's limits, as a file's own
    // value would be.
    float r = x > m ? x : m;
    fallback->set_value(r);
}

// Acts only when the stereo switch is off. It then clears the engine's stereo processing, turns
// the three stereo processing switches off and switches stereo back on. After a load, stereo is on
// whenever the switch exists, and a file's "off" survives only in those three switches.
void ParameterRegistry::enforce_stereo_switch(Engine* engine) {
    BoolParam* stereo = bool_item_at_id(param_stereo_enabled);
    if (!stereo || stereo->value) return;
    if (engine) engine_clear_stereo_processing(*engine);
    for (int32_t id : {param_stereo_azimuth_enabled, param_stereo_image_enabled,
                       param_stereo_boost_enabled}) {
        if (BoolParam* b = bool_item_at_id(id)) b->set_value(0);
    }
    stereo->set_value(1);
    if (engine) engine_set_stereo_enable(*engine, 1);
}
