#include "composite/rds_channel.h"

RdsChannel::RdsChannel(int32_t kind_, RdsSchedule* schedule_, int32_t* group_counter_)
    : group_counter(group_counter_), schedule(schedule_), kind(kind_) {}
