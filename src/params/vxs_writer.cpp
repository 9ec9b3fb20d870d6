// The settings file writer: the saved items of the settings range gathered
// into a document, the document turned into one text, and the text put in
// place through a ".NEW" and a ".bak" file without ever replacing a file.
#include <cstring>

#include "params/ini_document.h"
#include "params/numeric_params.h"
#include "params/parameter_registry.h"
#include "platform/files.h"

namespace {

// A value text up to its first line break: a text carrying one would break
// its key line in two and could slip a key line of its own into the file.
std::string single_line(const char* text) {
    return std::string(text, std::strcspn(text, "\r\n"));
}

// Element names are compared and copied over at most this many characters.
std::string name_copy(const char* name) {
    return bounded_text(name, 127);
}

}  // namespace

IniDocument ParameterRegistry::gather_document() {
    int32_t first = 0, end = 0;
    item_range(vxs_format_version, first, end);
    // Every written file switches stereo on; the stereo rule of the reader
    // turns a file's "off" into the stereo processing switches off.
    if (BoolParam* stereo = bool_item_at_id(param_stereo_enabled)) stereo->set_value(1);

    IniDocument document;
    for (int32_t i = first; i < end; ++i) {
        ParamItem* item = item_at_index(i);
        if (!item || !item->saved) continue;
        int n = item->rows();
        for (int e = 0; e < n; ++e) {
            const char* text = item->value_text(e);
            if (!text) continue;
            std::string value = single_line(text);
            if (e == 0) {
                document.entry(item->section, item->name(0)) = value;
                continue;
            }
            // Neighbouring curve points can share a name: only the first is written.
            std::string key = name_copy(item->name(e));
            if (key == name_copy(item->name(e - 1))) continue;
            std::string& first_entry = document.entry(item->section, item->name(0));
            first_entry += '\n';
            first_entry += key;
            first_entry += '=';
            first_entry += value;
        }
    }
    return document;
}

std::string ParameterRegistry::vxs_text() {
    IniDocument document = gather_document();
    std::string text;
    auto append_lines = [&text](const std::string& s) {
        for (char c : s) {
            if (c == '\n') text += '\r';
            text += c;
        }
    };
    for (const auto& [section, entries] : document.sections()) {
        text += '[';
        append_lines(section);
        text += "]\r\n";
        for (const auto& [key, value] : entries) {
            append_lines(key);
            text += '=';
            append_lines(value);
            text += "\r\n";
        }
    }
    return text;
}

bool ParameterRegistry::save_vxs_file(const char* path, int32_t, bool) {
    if (!path || !*path) return false;
    std::string text = vxs_text();
    // A link is followed, and the file it names is replaced in its own
    // folder, so the link stays a link. A folder, pipe, device or socket is
    // left alone: opening one could wait forever, and renaming over a device
    // node would replace it.
    const platform::SaveTarget resolved = platform::resolve_save_target(path);
    if (resolved.kind == platform::SaveTarget::other) return false;
    std::string target = resolved.path;
    std::string backup = target + ".bak";
    std::string temporary = target + ".NEW";

    switch (platform::write_file(temporary, text)) {
        case platform::WriteResult::written:
            break;
        case platform::WriteResult::not_opened:
            return false;
        case platform::WriteResult::failed:
            platform::remove_file(temporary);
            return false;
    }
    if (platform::opens_for_reading(target)) {
        platform::remove_file(backup);
        if (!platform::move_file_no_replace(target, backup)) return false;
    }
    if (!platform::move_file_no_replace(temporary, target)) return false;
    // A stale ".bak" from an earlier failed save goes too; if it stays, the
    // new settings are still in place.
    platform::remove_file(backup);
    return true;
}
