#include "audio/manual_output.h"

namespace ostrel {

ManualOutput::ManualOutput(BlockSource& source) : source_(source), last_(kBlockSamples, 0) {}

void ManualOutput::Start(int32_t sampleRate) {
    sampleRate_ = sampleRate;
    running_ = true;
    ++startCount_;
}

void ManualOutput::Stop() {
    // Only the stop of a running output is counted, so repeated Stop calls add nothing, while
    // Start counts every call.
    if (running_) ++stopCount_;
    running_ = false;
}

int ManualOutput::Pull(int n) {
    int pulled = 0;
    // running_ is checked before each block, so a source that stops the output ends the pull
    // early.
    for (; pulled < n && running_; ++pulled) {
        source_.ProduceBlock(last_.data());
        if (recording_) pulled_.insert(pulled_.end(), last_.begin(), last_.end());
    }
    return pulled;
}

}  // namespace ostrel
