// Where the video segment's window lives (platform/video.cpp). The machine uses a ring
// when the host can map one, else a flat store; tests choose each in turn.
#pragma once

namespace platform {

// Selects the ring (true) or the flat store (false) and clears the segment, as a mode
// set does. Returns false when the ring was asked for and the host can't map one.
bool useRingVideoStore(bool ring);

}  // namespace platform
