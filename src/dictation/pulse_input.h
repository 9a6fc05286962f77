#pragma once
// The microphone of a Linux desktop: the PulseAudio server's default source,
// delivered as F32 at the source's rate and channel count.

#include <memory>

#include "dictation/capture.h"

namespace tolvex::dictation {

std::shared_ptr<AudioInput> pulse_audio_input();

}  // namespace tolvex::dictation
