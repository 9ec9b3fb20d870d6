#include "filters/first_order_filter_pair.h"

#include <cstring>

FirstOrderFilterPair::FirstOrderFilterPair() {
    load_defaults();
    stored_first = -1.0f;
    stored_second = -1.0f;
}

void FirstOrderFilterPair::load_defaults() {
    first_time = 5.0f;
    combined_time = 5.0f;
    second_time = 5.0f;
    strength = 1.0f;
    c1 = 1.0;
    c2 = 0.0;
    std::memset(state, 0, sizeof state);
}

float FirstOrderFilterPair::process_sample(float x, int) { return x; }
