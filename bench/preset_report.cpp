// Every factory preset that -p reaches, run by the aurivox program of this
// build on the music clip of the acceptance material (10 s rendered from
// MIDI): one line per preset with the output's integrated loudness, loudness
// range and true peak (EBU R128, measured with libebur128) and the preset's
// realtime factor (seconds of audio per second of wall time, the whole
// process: start, engine construction, preset, priming and the clip). Then,
// per category, the minimum, median and maximum of each figure, and the five
// slowest presets. The presets run one after the other unless -j N is given
// (lines in the order they finish);
// the machine's load average is printed before and after.
//
//   preset_report [-j N] [--clip NAME] [--filter TEXT]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acceptance/acceptance_material.h"
#include "support/build_paths.h"

namespace {

// Holds one preset's result. Only the lane that claimed the row's index writes to it, and the
// summary reads it after every lane has joined.
struct Row {
    acceptance::PresetChoice preset;
    acceptance::Loudness loudness;
    double realtime = 0.0;
    bool failed = false;
    std::string error;
};

// Takes its argument by value and sorts that copy. It returns NaN when there are no values, and
// for an even count it averages the middle two: {1, 2, 3, 4} gives 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    if (n == 0) return NAN;
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Prints nothing unless all three load averages could be read.
void print_load(const char* when) {
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("# load average %s: %.2f %.2f %.2f on %u cores\n", when, load[0], load[1], load[2],
                    std::thread::hardware_concurrency());
}

void print_summary_line(const char* figure, const std::vector<double>& v, const char* unit) {
    if (v.empty()) return;
    std::printf("    %-18s min %8.2f  median %8.2f  max %8.2f %s\n", figure, *std::min_element(v.begin(), v.end()),
                median(v), *std::max_element(v.begin(), v.end()), unit);
}

}  // namespace

int main(int argc, char** argv) {
    int jobs = 1;
    std::string clip = "music", filter;
    // An unknown argument, or an option given without its value, prints the usage line and ends
    // with status 1.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-j" && i + 1 < argc) {
            // Values below 1, and text that is not a number (atoi gives 0), become one job.
            jobs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--clip" && i + 1 < argc) {
            clip = argv[++i];
        } else if (a == "--filter" && i + 1 < argc) {
            filter = argv[++i];
        } else {
            std::fprintf(stderr, "usage: preset_report [-j N] [--clip NAME] [--filter TEXT]\n");
            return 1;
        }
    }
    const std::string material = build_paths::acceptance_material;
    if (!acceptance::make_material(material)) {
        std::fprintf(stderr, "preset_report: the programme material could not be made in %s\n", material.c_str());
        return 1;
    }
    const std::string in = material + "/" + clip + ".wav";
    const acceptance::StereoClip input = acceptance::read_clip(in);
    // This clip length is the numerator of every preset's realtime factor.
    const double clip_seconds = static_cast<double>(input.frames()) / acceptance::sample_rate;
    const acceptance::Loudness in_loudness = acceptance::measure_loudness(input);

    std::vector<Row> rows;
    // An empty filter keeps every reachable preset. Otherwise the preset's option text must
    // contain the filter, ignoring case.
    for (const acceptance::PresetChoice& p : acceptance::reachable_presets())
        if (filter.empty() || acceptance::contains_ignoring_case(p.option(), filter))
            rows.push_back({p, {}, 0.0, false, {}});

    std::string folder_pattern = (std::filesystem::temp_directory_path() / "aurivox-report-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place in the string's own buffer. If it fails, the program
    // ends with status 1 and prints nothing.
    if (!mkdtemp(folder_pattern.data())) return 1;
    const std::string folder = folder_pattern;

    print_load("before");
    std::printf("# clip %s: %.1f s, %.1f LUFS, LRA %.1f LU, %.1f dBTP; %d job(s)\n", clip.c_str(), clip_seconds,
                in_loudness.integrated, in_loudness.range, in_loudness.true_peak_db, jobs);
    std::printf("%-5s  %-62s %8s %6s %7s %8s\n", "id", "preset", "LUFS", "LRA", "dBTP", "x RT");
    std::fflush(stdout);
    std::mutex print_lock;
    // The lock keeps lines from different lanes from mixing, and the flush shows each line as soon
    // as its preset finishes.
    auto print_row = [&print_lock](const Row& r) {
        const std::lock_guard<std::mutex> hold(print_lock);
        const std::string id = std::to_string(r.preset.category) + "/" + std::to_string(r.preset.entry);
        if (r.failed) {
            // The %-62.62s format pads or cuts preset names to exactly 62 characters, so the
            // columns stay aligned.
            std::printf("%-5s  %-62.62s FAILED: %s\n", id.c_str(), r.preset.name.c_str(), r.error.c_str());
        } else {
            std::printf("%-5s  %-62.62s %8.2f %6.2f %7.2f %8.1f\n", id.c_str(), r.preset.name.c_str(),
                        r.loudness.integrated, r.loudness.range, r.loudness.true_peak_db, r.realtime);
        }
        std::fflush(stdout);
    };
    // Each increment hands out a distinct row index. With 3 rows and 2 lanes, indices 0 to 2 are
    // each run once, and the values 3 and 4 end both loops.
    std::atomic<std::size_t> next{0};
    auto work = [&](int lane) {
        // Each lane writes its own output file, so presets running at the same time do not
        // overwrite each other's output.
        const std::string out = folder + "/out" + std::to_string(lane) + ".wav";
        for (std::size_t i = next++; i < rows.size(); i = next++) {
            Row& r = rows[i];
            const acceptance::PresetRun run = acceptance::run_preset(r.preset, in, out, folder);
            // When the program exits with an error, nothing is measured and the realtime factor
            // stays 0.
            if (run.result.exit_code != 0) {
                r.failed = true;
                r.error = "exit " + std::to_string(run.result.exit_code);
                print_row(r);
                continue;
            }
            // If the output cannot be read or measured, the row is marked failed but still gets
            // its realtime factor before it is printed.
            try {
                r.loudness = acceptance::measure_loudness(acceptance::read_clip(out));
            } catch (const std::exception& e) {
                r.failed = true;
                r.error = e.what();
            }
            // A 10 s clip processed in 0.5 s of wall time gives 20.0.
            r.realtime = clip_seconds / run.seconds;
            print_row(r);
        }
    };
    std::vector<std::thread> lanes;
    // The main thread works as lane 0, so -j 4 starts three extra threads.
    for (int j = 1; j < jobs; ++j) lanes.emplace_back(work, j);
    work(0);
    for (std::thread& t : lanes) t.join();
    print_load("after");

    std::printf("\nSummary per category (min / median / max):\n");
    // Failed rows are left out. A category appears only once a member has been pushed, so
    // members.front() below always exists.
    std::map<int, std::vector<const Row*>> by_category;
    for (const Row& r : rows)
        if (!r.failed) by_category[r.preset.category].push_back(&r);
    for (const auto& [category, members] : by_category) {
        std::vector<double> lufs, lra, tp, rt;
        for (const Row* r : members) {
            lufs.push_back(r->loudness.integrated);
            lra.push_back(r->loudness.range);
            tp.push_back(r->loudness.true_peak_db);
            rt.push_back(r->realtime);
        }
        std::printf("  %s (%zu presets)\n", members.front()->preset.category_title.c_str(), members.size());
        print_summary_line("integrated loudness", lufs, "LUFS");
        print_summary_line("loudness range", lra, "LU");
        print_summary_line("true peak", tp, "dBTP");
        print_summary_line("realtime factor", rt, "x");
    }

    std::vector<const Row*> slowest;
    for (const Row& r : rows)
        if (!r.failed) slowest.push_back(&r);
    // Sorting is ascending by realtime factor, so the smallest factor, the slowest preset, comes
    // first.
    std::sort(slowest.begin(), slowest.end(), [](const Row* a, const Row* b) { return a->realtime < b->realtime; });
    std::printf("\nSlowest five:\n");
    for (std::size_t i = 0; i < std::min<std::size_t>(5, slowest.size()); ++i)
        std::printf("  %6.1f x  %s\n", slowest[i]->realtime, slowest[i]->preset.option().c_str());
    int failures = 0;
    for (const Row& r : rows) failures += r.failed ? 1 : 0;
    if (failures) std::printf("\n%d preset(s) failed\n", failures);
    // The temporary folder is removed before exiting with status 1 when any preset failed, or 0
    // otherwise.
    std::filesystem::remove_all(folder);
    return failures ? 1 : 0;
}
