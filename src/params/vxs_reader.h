// Reading a settings file's lines into a settings document.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "params/ini_document.h"

// Longest piece of a line one read takes; a longer line is read as several.
inline constexpr int vxs_line_piece = 65535;

// Reads the whole stream line by line into the document, starting in the
// section with the empty name.
void read_vxs_lines(std::FILE* file, IniDocument& document);

// One line, its line end already removed: a "[" line sets the section (the
// empty one when it has no "]"), a line with "=" stores key and value, any
// other line is passed over.
void parse_vxs_line(std::string_view line, std::string& section, IniDocument& document);

// Whether a document value matches a literal over the value's own length
// (so the empty value matches every literal).
bool vxs_value_matches(const std::string& value, const char* literal);
