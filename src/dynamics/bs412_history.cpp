/*
 * Keeps ten series as a ring of quarter-second entries: advance moves the index and extends the
 * no_data fill, start_entry seeds the new entry, and fold_min/fold_max narrow it. Every call is
 * ignored until create allocates the arrays.
 */
#include "dynamics/bs412_history.h"

#include <algorithm>

#include "stage/memory.h"

Bs412History::~Bs412History() {
    for (float*& s : series) release_array(s);
}

void Bs412History::create() {
    if (ready()) return;
    for (float*& s : series) s = aligned_array<float>(entries);
    fill_through(index);
}

void Bs412History::fill_through(int32_t entry) {
    if (entry < filled) return;
    // Rounds up to the end of the entry's stretch, capped at the array length: entry 5000 gives (1
    // + 1) × 4096 = 8192.
    const int32_t end = std::min(entries, (entry / fill_stretch + 1) * fill_stretch);
    for (float* s : series) std::fill(s + filled, s + end, no_data);
    filled = end;
}

void Bs412History::fold_min(Series s, float v) {
    if (!ready()) return;
    float& e = series[s][index];
    e = std::min(e, v);
}

void Bs412History::fold_max(Series s, float v) {
    if (!ready()) return;
    float& e = series[s][index];
    e = std::max(e, v);
}

bool Bs412History::advance(float samples, float rate) {
    time += samples;
    const float period = rate * entry_seconds;
    // The negated comparison also treats a NaN time or period as not yet full.
    if (!(time >= period)) return false;
    time -= period;
    index = (index + 1) % entries;
    if (ready()) fill_through(index);
    return true;
}

void Bs412History::start_entry(const float (&values)[series_count]) {
    if (!ready()) return;
    for (int s = 0; s < series_count; ++s) series[s][index] = values[s];
}

float Bs412History::value(Series s, int entry) const {
    // Entries at or past filled were never written, so they read no_data instead of uninitialised
    // memory.
    if (!ready() || entry < 0 || entry >= filled) return no_data;
    return series[s][entry];
}
