#include "blocks/lookaheadagc.h"

#include "blocks/fastmath.h"

#include <algorithm>
#include <cmath>

namespace {

// Longest look-ahead the line is built for (5 ms at about 10 MHz); rates beyond that get this
// length instead of an unbounded allocation.
constexpr uint32_t kMaxDelayLength = 1u << 20;

// Upper bound first, then the lower one, so crossed bounds and NaN end at the lower bound.
double clampLowerWins(double v, double lower, double upper)
{
    v = (upper < v) ? upper : v;
    return (lower < v) ? v : lower;
}

// Truncation to unsigned 32 bits that stays defined for NaN, negative and huge values.
uint32_t truncateToUnsigned(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 4294967295.0)
        return 0xffffffffu;
    return static_cast<uint32_t>(v);
}

double linearFromDb(double db)
{
    return std::pow(10.0, 0.05 * db);
}

} // namespace

LookaheadAgc64f::LookaheadAgc64f()
    : enabled(true),
      sampleRate(48000.0),
      attackMs(1.0),
      decayMs(400.0),
      maxGainDb(0.0),
      minGainDb(-20.0),
      manualGainDb(0.0),
      hangMs(400),
      delayLength(960),
      attackCoef(0.0),
      attackRest(1.0),
      decayCoef(0.0),
      decayRest(1.0),
      hangSec(0.4),
      minGain(linearFromDb(minGainDb)),
      maxGain(linearFromDb(maxGainDb)),
      manualGain(linearFromDb(manualGainDb)),
      target(linearFromDb(targetDb)),
      gain(1.0),
      manualLevel(1.0),
      manualCoef(0.0),
      manualRest(1.0),
      mask(1023),
      readIndex(0),
      writeIndex(0),
      hangCounter(0)
{
    update();
    readIndex = 0;
    writeIndex = delayLength - 1;
    hangCounter = 0;
}

void LookaheadAgc64f::update()
{
    manualCoef = 1.0 - std::exp(-1000.0 / (sampleRate * 50.0));
    manualRest = 1.0 - manualCoef;
    attackCoef = 1.0 - std::exp(-1000.0 / (attackMs * 0.01 * sampleRate));
    attackRest = 1.0 - attackCoef;
    decayCoef = 1.0 - std::exp(-1000.0 / (sampleRate * decayMs));
    decayRest = 1.0 - decayCoef;
    hangSec = hangMs * 0.001;

    // Nearest integer, halves away from zero. Below one sample (or a NaN rate) there is no
    // look-ahead: a line of one slot, written and read at the same place.
    const double length = std::round(attackMs * sampleRate * 0.02);
    if (!(length >= 1.0))
        delayLength = 0;
    else if (length > double(kMaxDelayLength))
        delayLength = kMaxDelayLength;
    else
        delayLength = static_cast<uint32_t>(length);

    const uint32_t slots = delayLength == 0 ? 1u : nextPowerOfTwo(delayLength);
    delay.assign(slots, Sample()); // reallocates only when the line grows
    mask = slots - 1;
}

void LookaheadAgc64f::process(Sample* x, uint32_t n)
{
    if (n == 0 || x == nullptr)
        return;

    if (!enabled) {
        const double coef = manualCoef;
        const double rest = manualRest;
        const double wanted = manualGain;
        double level = manualLevel;
        for (uint32_t i = 0; i < n; ++i) {
            level = coef * wanted + rest * level;
            x[i].re *= level;
            x[i].im *= level;
        }
        manualLevel = level;
        return;
    }

    const uint32_t hangLimit = truncateToUnsigned(hangSec * sampleRate + double(delayLength));
    const double tgt = target;
    const double lo = minGain;
    const double hi = maxGain;
    const double aCoef = attackCoef;
    const double aRest = attackRest;
    const double dCoef = decayCoef;
    const double dRest = decayRest;
    const uint32_t m = mask;
    Sample* line = delay.data();
    uint32_t w = writeIndex;
    uint32_t r = readIndex;
    uint32_t counter = hangCounter;
    double g = gain;

    for (uint32_t i = 0; i < n; ++i) {
        const Sample in = x[i];
        line[w & m] = in;
        ++w;
        const Sample d = line[r];

        double peak = std::fabs(d.re);
        peak = std::max(peak, std::fabs(d.im));
        peak = std::max(peak, std::fabs(in.re));
        peak = std::max(peak, std::fabs(in.im));

        double t = tgt / peak;
        if (t == 0.0) // infinite peak
            t = g;

        // Both candidate gains are formed and one is selected, so the loop has no
        // data-dependent branch; the selected value is the one of the plain if/else.
        const bool rise = t > g;
        const bool fall = t < g;
        const uint32_t c = counter;
        const double risen = (c > hangLimit) ? std::min(t, hi) * dCoef + g * dRest : g;
        const double fallen = std::max(t, lo) * aCoef + g * aRest;
        counter = fall ? 0u : (rise ? c + 1u : c);
        g = fall ? fallen : (rise ? risen : g);

        g = std::min(g, hi);
        g = std::max(g, lo);

        x[i] = Sample(d.re * g, d.im * g);
        r = (r + 1u) & m;
    }

    writeIndex = w;
    readIndex = r;
    hangCounter = counter;
    gain = g;
}

void LookaheadAgc64f::setSampleRate(double hz)
{
    sampleRate = hz;
    gain = 1.0;
    manualLevel = 1.0;
    update();
    readIndex = 0;
    writeIndex = delayLength - 1;
    hangCounter = 0;
}

void LookaheadAgc64f::setAttack(double ms)
{
    attackMs = clampLowerWins(ms, 0.1, 5.0);
    update();
    readIndex = 0;
    writeIndex = delayLength - 1;
    hangCounter = 0;
}

void LookaheadAgc64f::setDecay(double ms)
{
    decayMs = clampLowerWins(ms, 10.0, 3000.0);
    update();
}

void LookaheadAgc64f::setHang(uint32_t ms)
{
    hangMs = static_cast<uint32_t>(clampLowerWins(double(ms), 10.0, 3000.0));
    update();
}

void LookaheadAgc64f::setMaxGain(double db)
{
    maxGainDb = clampLowerWins(db, minGainDb + 1.0, 120.0);
    maxGain = linearFromDb(maxGainDb);
}

void LookaheadAgc64f::setMinGain(double db)
{
    minGainDb = clampLowerWins(db, -60.0, maxGainDb - 1.0);
    minGain = linearFromDb(minGainDb);
}

void LookaheadAgc64f::setManualGain(double db)
{
    manualGainDb = clampLowerWins(db, -60.0, 120.0);
    manualGain = linearFromDb(manualGainDb);
}

void LookaheadAgc64f::setEnabled(bool on)
{
    enabled = on;
}

void LookaheadAgc64f::clearDelay()
{
    std::fill(delay.begin(), delay.end(), Sample());
}
