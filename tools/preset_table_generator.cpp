// Turns the factory preset data files (src/presets/data/*.preset, described in
// the README there) into C++ tables: one source file per data file with the
// steps of its bodies, and an index of every body sorted by name.
//
//   preset_table_generator OUTPUT_DIR DATA_FILE...
//
// A file that does not parse stops the build with "file:line: reason".
// Family bodies are expanded here, so the program only sees whole bodies.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "filters/curve_record.h"
#include "presets/preset_op.h"

namespace {

using presets::PresetOpKind;

struct Op {
    PresetOpKind kind = PresetOpKind::real;
    int32_t id = 0;
    int32_t element = 0;
    float real = 0.0f;
    int32_t integer = 0;
    std::string text;
    std::string where;  // file:line of the line that gave it, for messages
};

// A family body's change to its base.
struct Change {
    enum class Action { change, drop, add, first } action;
    Op op;                      // change, add, first
    bool all_elements = false;  // drop ID *
    std::string where;          // file:line, for messages
};

struct Body {
    std::string name;
    std::string file_stem;
    std::string where;
    std::string base;     // empty: a plain body
    std::vector<Op> ops;  // plain body
    std::vector<Change> changes;
    bool expanded = false;
    bool expanding = false;
};

[[noreturn]] void fail(const std::string& where, const std::string& reason) {
    std::cerr << where << ": " << reason << "\n";
    std::exit(1);
}

std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// The text after the first `count` words of the line, leading blanks removed.
std::string rest_after_words(const std::string& line, int count) {
    std::size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        pos = line.find_first_not_of(" \t", pos);
        pos = line.find_first_of(" \t", pos);
        if (pos == std::string::npos) return "";
    }
    pos = line.find_first_not_of(" \t", pos);
    return pos == std::string::npos ? "" : line.substr(pos);
}

bool is_identifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

int32_t parse_int(const std::string& text, const std::string& where, const char* what) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX)
        fail(where, std::string("bad ") + what + " \"" + text + "\"");
    return static_cast<int32_t>(v);
}

double parse_double(const std::string& text, const std::string& where) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v)) fail(where, "bad number \"" + text + "\"");
    return v;
}

float parse_float(const std::string& text, const std::string& where) {
    parse_double(text, where);  // the checks
    const float v = std::strtof(text.c_str(), nullptr);
    if (!std::isfinite(v)) fail(where, "number out of single-precision range \"" + text + "\"");
    return v;
}

void check_element(const Op& op, int32_t maximum, const std::string& where) {
    if (op.element < 0 || op.element > maximum)
        fail(where, "element " + std::to_string(op.element) + " outside 0.." + std::to_string(maximum));
}

// One step line, without a family action word.
Op parse_op(const std::string& line, const std::string& where) {
    const std::vector<std::string> w = split_words(line);
    Op op;
    op.where = where;
    const std::string& kind = w[0];
    auto need = [&](std::size_t n) {
        if (w.size() != n) fail(where, "\"" + kind + "\" takes " + std::to_string(n - 1) + " columns");
    };

    if (kind == presets::direct_drive_name) {
        need(4);
        op.kind = PresetOpKind::direct_real;
        op.id = parse_int(w[1], where, "id");
        if (op.id != presets::drive_parameter_id) fail(where, "the drive form is only for the drive parameter");
        op.element = parse_int(w[2], where, "element");
        check_element(op, 0, where);
        // The engine holds drive - 1; the subtraction is made on the decimal
        // value, so the stored constant is the one nearest to it.
        op.real = static_cast<float>(parse_double(w[3], where) - 1.0);
        return op;
    }
    if (kind == "field") {
        need(4);
        op.kind = PresetOpKind::field;
        const presets::PresetFieldName* found = nullptr;
        for (const auto& f : presets::preset_field_names)
            if (f.name == w[1]) found = &f;
        if (!found) fail(where, "unknown field \"" + w[1] + "\"");
        op.id = static_cast<int32_t>(found->field);
        op.element = parse_int(w[2], where, "element");
        check_element(op, 0, where);
        if (found->whole_number) {
            op.integer = parse_int(w[3], where, "value");
            op.real = static_cast<float>(op.integer);
        } else {
            op.real = parse_float(w[3], where);
        }
        return op;
    }
    if (kind == "step") {
        if (w.size() != 2 && w.size() != 3) fail(where, "\"step\" takes a name and maybe an element");
        op.kind = PresetOpKind::step;
        const presets::PresetStepName* found = nullptr;
        for (const auto& s : presets::preset_step_names)
            if (s.name == w[1]) found = &s;
        if (!found) fail(where, "unknown step \"" + w[1] + "\"");
        op.id = static_cast<int32_t>(found->step);
        if (found->takes_element != (w.size() == 3)) fail(where, "step \"" + w[1] + "\": wrong column count");
        if (w.size() == 3) {
            op.element = parse_int(w[2], where, "element");
            check_element(op, 7, where);
        }
        return op;
    }
    if (kind == "call") {
        need(2);
        op.kind = PresetOpKind::call;
        if (!is_identifier(w[1])) fail(where, "bad body name \"" + w[1] + "\"");
        op.text = w[1];
        return op;
    }

    const presets::PresetOpKindName* found = nullptr;
    for (const auto& k : presets::preset_op_kind_names)
        if (k.name == kind) found = &k;
    if (!found) fail(where, "unknown kind \"" + kind + "\"");
    op.kind = found->kind;
    if (w.size() < 4) fail(where, "\"" + kind + "\" takes an id, an element and a value");
    op.id = parse_int(w[1], where, "id");
    if (op.id < 0) fail(where, "negative id");
    op.element = parse_int(w[2], where, "element");
    if (w.size() == 4 && w[3] == presets::kept_value_word) {
        // A setting named without a value: the item keeps what it holds.
        if (op.kind != PresetOpKind::real && op.kind != PresetOpKind::boolean && op.kind != PresetOpKind::point)
            fail(where, "only real, bool and point settings can be kept");
        check_element(op, op.kind == PresetOpKind::point ? 255 : 0, where);
        op.text = kind;
        op.kind = PresetOpKind::kept;
        return op;
    }
    switch (op.kind) {
        case PresetOpKind::text:
            check_element(op, 0, where);
            op.text = rest_after_words(line, 3);
            if (op.text.empty()) fail(where, "empty text");
            return op;
        case PresetOpKind::point:
            need(4);
            check_element(op, 255, where);
            op.real = parse_float(w[3], where);
            return op;
        case PresetOpKind::real:
        case PresetOpKind::direct_real:
        case PresetOpKind::direct_scale:
            need(4);
            check_element(op, 0, where);
            op.real = parse_float(w[3], where);
            return op;
        case PresetOpKind::boolean:
        case PresetOpKind::direct_bool:
            need(4);
            check_element(op, 0, where);
            op.integer = parse_int(w[3], where, "yes/no value");
            if (op.integer != 0 && op.integer != 1) fail(where, "a yes/no value is 0 or 1");
            op.real = static_cast<float>(op.integer);
            return op;
        case PresetOpKind::direct_int:
        case PresetOpKind::direct_key:
            need(4);
            check_element(op, 0, where);
            op.integer = parse_int(w[3], where, "whole number");
            op.real = static_cast<float>(op.integer);
            return op;
        default:
            fail(where, "kind \"" + kind + "\" is not written this way");
    }
}

// The kind an op names: a kept setting names the kind it keeps.
PresetOpKind named_kind(const Op& op) {
    if (op.kind != PresetOpKind::kept) return op.kind;
    for (const auto& k : presets::preset_op_kind_names)
        if (k.name == op.text) return k.kind;
    return op.kind;
}

bool is_assignment(PresetOpKind k) {
    return k != PresetOpKind::step && k != PresetOpKind::call && k != PresetOpKind::field;
}

std::map<std::string, Body> read_files(const std::vector<std::string>& paths) {
    std::map<std::string, Body> bodies;
    for (const std::string& path : paths) {
        std::ifstream in(path);
        if (!in) fail(path, "cannot open");
        const std::string stem = std::filesystem::path(path).stem().string();
        if (!is_identifier(stem)) fail(path, "the file name must be a C identifier");
        Body* body = nullptr;
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            const std::string where = path + ":" + std::to_string(number);
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
            const std::vector<std::string> w = split_words(line);
            if (w.empty() || w[0][0] == '#') continue;
            if (w[0] == "body") {
                if (w.size() != 2 || !is_identifier(w[1])) fail(where, "\"body\" takes one name");
                if (bodies.count(w[1]))
                    fail(where, "body \"" + w[1] + "\" defined twice (first at " + bodies[w[1]].where + ")");
                body = &bodies[w[1]];
                body->name = w[1];
                body->file_stem = stem;
                body->where = where;
                continue;
            }
            if (!body) fail(where, "a step before the first \"body\" line");
            if (w[0] == "base") {
                if (w.size() != 2 || !is_identifier(w[1])) fail(where, "\"base\" takes one name");
                if (!body->ops.empty() || !body->changes.empty() || !body->base.empty())
                    fail(where, "\"base\" comes right after \"body\"");
                body->base = w[1];
                continue;
            }
            if (body->base.empty()) {
                body->ops.push_back(parse_op(line, where));
                continue;
            }
            Change c;
            c.where = where;
            if (w[0] == "change") {
                c.action = Change::Action::change;
                c.op = parse_op(rest_after_words(line, 1), where);
                if (!is_assignment(c.op.kind)) fail(where, "\"change\" takes an assignment");
            } else if (w[0] == "drop") {
                if (w.size() != 3) fail(where, "\"drop\" takes an id and an element");
                c.action = Change::Action::drop;
                c.op.id = parse_int(w[1], where, "id");
                if (w[2] == "*") {
                    c.all_elements = true;
                } else {
                    c.op.element = parse_int(w[2], where, "element");
                }
            } else if (w[0] == "add" || w[0] == "first") {
                if (w.size() < 2) fail(where, "\"" + w[0] + "\" takes a step");
                c.action = w[0] == "add" ? Change::Action::add : Change::Action::first;
                c.op = parse_op(rest_after_words(line, 1), where);
            } else {
                fail(where, "a family body's lines begin with change, drop, add or first");
            }
            body->changes.push_back(c);
        }
    }
    return bodies;
}

void expand(std::map<std::string, Body>& bodies, Body& body) {
    if (body.expanded) return;
    if (body.expanding) fail(body.where, "body \"" + body.name + "\" is its own base");
    if (body.base.empty()) {
        body.expanded = true;
        return;
    }
    auto base = bodies.find(body.base);
    if (base == bodies.end()) fail(body.where, "unknown base \"" + body.base + "\"");
    body.expanding = true;
    expand(bodies, base->second);
    body.expanding = false;

    std::vector<Op> ops = base->second.ops;
    std::vector<Op> first, added;
    for (const Change& c : body.changes) {
        switch (c.action) {
            case Change::Action::change: {
                int matches = 0;
                for (Op& op : ops) {
                    if (named_kind(op) == named_kind(c.op) && op.id == c.op.id && op.element == c.op.element) {
                        op = c.op;
                        ++matches;
                    }
                }
                if (matches == 0) fail(c.where, "nothing in the base to change");
                break;
            }
            case Change::Action::drop: {
                const std::size_t before = ops.size();
                ops.erase(std::remove_if(ops.begin(), ops.end(),
                                         [&](const Op& op) {
                                             return is_assignment(op.kind) && op.id == c.op.id &&
                                                    (c.all_elements || op.element == c.op.element);
                                         }),
                          ops.end());
                if (ops.size() == before) fail(c.where, "nothing in the base to drop");
                break;
            }
            case Change::Action::add:
                added.push_back(c.op);
                break;
            case Change::Action::first:
                first.push_back(c.op);
                break;
        }
    }
    body.ops = first;
    body.ops.insert(body.ops.end(), ops.begin(), ops.end());
    body.ops.insert(body.ops.end(), added.begin(), added.end());
    body.expanded = true;
}

// The points of a curve that share one settings-file name (the lowest
// points round to the same whole hertz) hold one value in a body: a settings
// file keeps one value per name, so a preset whose points differ there would
// not come back from its own export. A body sets each such group to one
// value, or leaves all of it as it is (kept, or not named).
void check_shared_point_names(const Body& body) {
    std::map<std::pair<int32_t, int32_t>, const Op*> points;  // (curve, point)
    std::set<int32_t> curves;
    for (const Op& op : body.ops) {
        if (named_kind(op) != PresetOpKind::point) continue;
        points[{op.id, op.element}] = &op;
        curves.insert(op.id);
    }
    auto step_at = [&](int32_t curve, int point) -> const Op* {
        const auto found = points.find({curve, point});
        return found == points.end() ? nullptr : found->second;
    };
    auto set_value = [](const Op* op) { return op && op->kind == PresetOpKind::point; };
    for (const int32_t curve : curves) {
        for (int point = 1; point < CurveRecord::points; ++point) {
            if (!curve_point_shares_previous_name(point)) continue;
            const Op* before = step_at(curve, point - 1);
            const Op* here = step_at(curve, point);
            if (set_value(before) == set_value(here) && (!set_value(here) || before->real == here->real)) continue;
            fail((here ? here : before)->where,
                 "point " + std::to_string(point) + " of curve " + std::to_string(curve) + " shares the name \"" +
                     std::to_string(curve_point_frequency(point)) + " Hz\" with point " + std::to_string(point - 1) +
                     " but not its value");
        }
    }
}

const char* kind_enumerator(PresetOpKind k) {
    switch (k) {
        case PresetOpKind::real:
            return "real";
        case PresetOpKind::boolean:
            return "boolean";
        case PresetOpKind::text:
            return "text";
        case PresetOpKind::point:
            return "point";
        case PresetOpKind::direct_real:
            return "direct_real";
        case PresetOpKind::direct_bool:
            return "direct_bool";
        case PresetOpKind::direct_int:
            return "direct_int";
        case PresetOpKind::direct_key:
            return "direct_key";
        case PresetOpKind::direct_scale:
            return "direct_scale";
        case PresetOpKind::field:
            return "field";
        case PresetOpKind::step:
            return "step";
        case PresetOpKind::call:
            return "call";
        case PresetOpKind::kept:
            return "kept";
    }
    return "real";
}

std::string c_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The shortest form that reads back as the same single-precision value, in
// fixed notation unless the value is very small or very large.
std::string float_literal(float v) {
    char buffer[64];
    const double d = static_cast<double>(v);
    const double magnitude = std::fabs(d);
    if (magnitude == 0.0 || (magnitude >= 1e-6 && magnitude < 1e12)) {
        for (int decimals = 0; decimals <= 15; ++decimals) {
            std::snprintf(buffer, sizeof buffer, "%.*f", decimals, d);
            if (std::strtof(buffer, nullptr) == v) break;
        }
    } else {
        for (int digits = 1; digits <= 9; ++digits) {
            std::snprintf(buffer, sizeof buffer, "%.*g", digits, d);
            if (std::strtof(buffer, nullptr) == v) break;
        }
    }
    std::string s = buffer;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s + "f";
}

void write_if_changed(const std::filesystem::path& path, const std::string& text) {
    std::ifstream old(path, std::ios::binary);
    if (old) {
        std::ostringstream current;
        current << old.rdbuf();
        if (current.str() == text) return;
    }
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) fail(path.string(), "cannot write");
}

const char* const generated_notice =
    "// Generated by tools/preset_table_generator.cpp from src/presets/data; do not edit.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: preset_table_generator OUTPUT_DIR DATA_FILE...\n";
        return 1;
    }
    const std::filesystem::path out_dir = argv[1];
    std::vector<std::string> paths(argv + 2, argv + argc);
    std::sort(paths.begin(), paths.end());
    std::map<std::string, Body> bodies = read_files(paths);
    for (auto& [name, body] : bodies) expand(bodies, body);
    for (const auto& [name, body] : bodies) check_shared_point_names(body);
    std::filesystem::create_directories(out_dir);

    // One source per data file, even a file without bodies, so the build's
    // list of outputs follows the list of data files.
    std::map<std::string, std::string> sources;
    for (const std::string& path : paths) {
        const std::string stem = std::filesystem::path(path).stem().string();
        sources[stem] =
            std::string(generated_notice) + "#include \"presets/preset_op.h\"\n\nnamespace presets::data {\n";
    }
    for (const auto& [name, body] : bodies) {
        if (body.ops.empty()) continue;
        std::string& s = sources[body.file_stem];
        s += "\nextern const PresetOp body_" + name + "[];\nconst PresetOp body_" + name + "[] = {\n";
        for (const Op& op : body.ops) {
            s += "    {PresetOpKind::" + std::string(kind_enumerator(op.kind)) + ", " + std::to_string(op.id) + ", " +
                 std::to_string(op.element) + ", " + float_literal(op.real) + ", " + std::to_string(op.integer) + ", " +
                 (op.text.empty() ? std::string("nullptr") : c_string(op.text)) + "},\n";
        }
        s += "};\n";
    }
    for (auto& [stem, s] : sources) {
        s += "\n}  // namespace presets::data\n";
        write_if_changed(out_dir / ("preset_data_" + stem + ".cpp"), s);
    }

    // The index, sorted by name (std::map's order is strcmp's for these names).
    std::string index =
        std::string(generated_notice) + "#include \"presets/preset_programs.h\"\n\nnamespace presets {\n";
    index += "namespace data {\n";
    for (const auto& [name, body] : bodies)
        if (!body.ops.empty()) index += "extern const PresetOp body_" + name + "[];\n";
    index += "}  // namespace data\n\nconst PresetProgram preset_program_table[] = {\n";
    for (const auto& [name, body] : bodies) {
        index += "    {" + c_string(name) + ", " + (body.ops.empty() ? std::string("nullptr") : "data::body_" + name) +
                 ", " + std::to_string(body.ops.size()) + "},\n";
    }
    if (bodies.empty()) index += "    {\"\", nullptr, 0},\n";
    index += "};\nconst std::size_t preset_program_count = " + std::to_string(bodies.size()) +
             ";\n\n}  // namespace presets\n";
    write_if_changed(out_dir / "preset_data_index.cpp", index);
    return 0;
}
