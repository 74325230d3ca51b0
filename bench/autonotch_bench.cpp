// AutoNotch64f on blocks of 4,096 audio samples beside the same predictor written with one
// serial sum per quantity, as the block was first written (the "serial sums" side): the gain
// of the independent accumulators, measured in the same run.
#include "common.h"

#include "blocks/autonotch.h"
#include "tests/support/serialnotch.h"

#include <algorithm>
#include <vector>

namespace {

using namespace bench;

using notchreference::SerialNotch;

// Each iteration notches a fresh copy of the same baseband, so the predictor keeps adapting.
template <typename Notch>
void run(benchmark::State& state, Notch& notch)
{
    Buffer<cd> input(kBlock);
    Buffer<cd> data(kBlock);
    fillBaseband(input.get(), kBlock, 1.0, 11);
    for (auto _ : state) {
        std::copy(input.get(), input.get() + kBlock, data.get());
        notch.process(data.get(), kBlock);
        benchmark::DoNotOptimize(data.get());
    }
    countItems(state, kBlock);
}

void serial(benchmark::State& state)
{
    SerialNotch notch;
    run(state, notch);
}

void ours(benchmark::State& state)
{
    AutoNotch64f notch;
    notch.setEnabled(true);
    run(state, notch);
}

const bool registered = [] {
    const std::string op = "AutoNotch64f, blocks of 4096";
    add(op, "serial sums", serial);
    add(op, "ours", ours);
    return true;
}();

} // namespace
