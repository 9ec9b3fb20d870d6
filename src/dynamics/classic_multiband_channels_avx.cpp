// The one-channel steps of the classic multiband compressor in eight-lane
// vectors (a channel alone, or both with the stereo boost between them),
// compiled for AVX and run only where the processor has it.
#include <cstdint>
#include <cstring>

#include "dynamics/classic_multiband_channel.h"
#include "platform/instruction_set_region.h"

AURIVOX_TARGET_AVX_BEGIN

#include "dynamics/classic_multiband_channel_kernel.h"

void classic_channel_block_8(ClassicChannelBlock& block) { channel_kernel::Kernel<8>::run(block); }
void classic_stereo_block_8(ClassicChannelBlock& left, ClassicChannelBlock& right, ClassicStereoBoost& boost) {
    channel_kernel::Kernel<8, channel_kernel::FrameRows>::run_together(left, right, boost);
}

AURIVOX_TARGET_END
