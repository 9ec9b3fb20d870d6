// Reading a settings file's lines into a settings document.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "params/ini_document.h"
#include "params/param_item.h"

// Longest piece of a line one read takes; a longer line is read as several.
inline constexpr int vxs_line_piece = 65535;

// Most a settings file may hold: a full settings file is some hundred
// kilobytes, and an endless source (a device, a pipe) must not hang the
// reader or fill the memory.
inline constexpr size_t vxs_size_limit = size_t{64} << 20;

// Text forms that keep a file's settings from being read as they stand:
// the reader warns of them.
struct VxsTextForm {
    bool utf16 = false;    // begins with a UTF-16 byte-order mark
    bool cr_only = false;  // no line feed anywhere, but carriage returns between lines
    // The numbers (from 1) of the lines longer than one piece, which are read
    // as several lines: the tail of a long comment may then set a value. At
    // most `long_lines_kept` are kept; `long_line_count` counts them all.
    std::vector<long> long_lines;
    long long_line_count = 0;
};
inline constexpr size_t long_lines_kept = 10;

// Reads the whole stream line by line into the document, starting in the
// section with the empty name; a UTF-8 byte-order mark at the start is
// passed over. False when the stream holds more than `limit` bytes (the
// document then holds what came before). `form`, when given, receives what
// was noticed of the text's form.
bool read_vxs_lines(std::FILE* file, IniDocument& document, size_t limit = vxs_size_limit,
                    VxsTextForm* form = nullptr);

// One line, its line end already removed: a "[" line sets the section (the
// empty one when it has no "]"), a line with "=" stores key and value, any
// other line is passed over.
void parse_vxs_line(std::string_view line, std::string& section, IniDocument& document);

// The warning line for a file value that an item refused or clamped (empty
// for one it took): section, key, the value as the file has it, and what the
// item holds instead.
std::string vxs_value_warning(const std::string& section, const std::string& key, const std::string& value,
                              const FileTextVerdict& verdict);

// Whether a document value matches a literal over the value's own length
// (so the empty value matches every literal).
bool vxs_value_matches(const std::string& value, const char* literal);
