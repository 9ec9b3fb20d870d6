/*
 * Builds the console's fixed texts. The banner lives in a function-local static, so every caller
 * gets a reference to one string built on first use. The full and short usage texts are assembled
 * fresh on each call, with the caller's program name spliced into their synopsis lines. erase_text
 * makes a control-character sequence that blanks a transient message. All of them return strings,
 * so choosing a stream and printing stay with the caller.
 */
#include "console/usage_text.h"

namespace console {

const std::string& banner_line() {
    // A function-local static is built once, on the first call; since C++11 that initialisation is
    // thread-safe, and the returned reference stays valid for the rest of the program.
    static const std::string banner =
        "AURIVOX 7.24 CONSOLE APPLICATION - Copyright (C) the Aurivox developers\n";
    return banner;
}

std::string full_usage(const std::string& program) {
    std::string t;
    t += "Usage:\n";
    // Only this synopsis line uses `program`; the examples further down keep a literal command
    // name, so they read the same whatever name the program was started under.
    t += "  " + program + " [-h|--help] [-q|--quiet] [-v|--verbose] [-V|--VERBOSE]\n";
    t += "      <infile> <outfile> [-s|--vxs <vxsfile>] [-p|--preset <category>/<name>\n";
    t += "      [-x|--export <vxsfile>] [-X|--EXPORT <vxsfile>]\n";
    t += "\n";
    t += "  -h or --help:            Displays this help text.\n";
    t += "  -q or --quiet or --silent: No output displayed unless an error occurs.\n";
    t += "  -v or --verbose:         Summary of processing parameters is displayed.\n";
    t += "  -V or --VERBOSE:         Full list of processing parameters is displayed.\n";
    t += "  <infile> must be a 16 bit uncompressed stereo .WAV or PCM file.\n";
    t += "  <outfile> will get the same format as infile.\n";
    t += "  <infile> and <outfile> can be - for piped input/output.\n";
    t += "  <infile> and <outfile> must be smaller than 2GB.Use pipes for larger files:\n";
    t += "    aurivox - - <input_file.wav >output_file.wav\n";
    t += "  -s or --vxs <vxsfile>: If this is specified, the data from <vxsfile> is\n";
    t += "    read, otherwise default settings are used.\n";
    t += "  -x or --export <vxsfile>: Write an VXS file with the current settings.\n";
    t += "  -X or --EXPORT <vxsfile>: Write an VXS file including config settings.\n";
    t += "  -p or --preset <category>/<name>: If this is specified, the specified preset\n";
    t += "    is loaded. <category> and <name> may be abbreviated, as long as the name is\n";
    t += "    unambiguous. Use -p without category or preset name (or /) for a list of\n";
    t += "    categories, and -p <category> for a list of presets within that category.\n";
    t += "\n";
    t += "Options can be used in random order.\n";
    t += "\n";
    t += "Examples:\n";
    t += "  Normal usage:\n";
    t += "    aurivox infile.wav outfile.wav -s settings.vxs\n";
    t += "  Piping, here using LAME to decode from and encode to MP3 format:\n";
    t += "    lame --decode in.mp3 - | aurivox - - -s settings.vxs | lame - out.mp3\n";
    t += "\n";
    t += "More information: https://aurivox.example/\n";
    return t;
}

std::string short_usage(const std::string& program) {
    std::string t;
    t += "Usage:\n";
    t += "  " + program + " [-h|--help] [-q|--quiet] [-v|--verbose] [-V|--VERBOSE]\n";
    t += "      <infile> <outfile> [-s|--vxs <vxsfile>]\n";
    t += "  - infile must be a 16 bit uncompressed stereo .WAV or PCM file\n";
    t += "  - outfile will get the same format as infile\n";
    // `program` appears twice here, so a path-qualified name is printed in full both times.
    t += "Use " + program + " -h or " + program + " --help for detailed information.\n";
    return t;
}

std::string erase_text(int backspaces, int spaces) {
    // Example: erase_text(5, 5) gives five backspaces, five spaces and five backspaces. The cursor
    // moves back to where the text began, the spaces overwrite it, and the last backspaces return
    // the cursor to that start, so the next output lands in place. Counts of 0 give empty parts.
    return std::string(backspaces, '\b') + std::string(spaces, ' ') + std::string(spaces, '\b');
}

}  // namespace console
