// The one-channel steps of the classic multiband compressor in sixteen-lane
// vectors (all ten bands in one; a channel alone, or both with the stereo
// boost between them), compiled for AVX-512 and run only where the
// processor has it.
#include <cstdint>
#include <cstring>

#include "dynamics/classic_multiband_channel.h"
#include "platform/instruction_set_region.h"

AURIVOX_TARGET_AVX512F_BEGIN

#include "dynamics/classic_multiband_channel_kernel.h"

void classic_channel_block_16(ClassicChannelBlock& block) { channel_kernel::Kernel<16>::run(block); }
void classic_stereo_block_16(ClassicChannelBlock& left, ClassicChannelBlock& right, ClassicStereoBoost& boost) {
    channel_kernel::Kernel<16, channel_kernel::FrameRows>::run_together(left, right, boost);
}

AURIVOX_TARGET_END
