/*
 * Keeps the derived values of a transmit gain control in step with its time and level settings. A
 * setter stores a changed value and refreshes only what depends on it, and the constructor runs
 * all three update methods once. Only the attack path allocates the delay line, so changing it
 * discards the line's contents, while the other setters leave them alone.
 */
#include "blocks/txagc.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {

// Longest line built; attacks that would need more (or a negative or NaN length) are bounded.
constexpr int kMaxDelayLength = 1 << 20;

} // namespace

TxAgc64f::TxAgc64f()
    : gain(1.0),
      sampleRate(44100.0),
      maxGainDb(0.0),
      minGainDb(-20.0),
      attackMs(2.0),
      decayMs(400.0),
      hangMs(400.0),
      writeIndex(0),
      readIndex(0),
      delayLength(0),
      workA(new Sample[workLength]),
      workB(new Sample[workLength]),
      maxGain(std::pow(10.0, maxGainDb / 20.0)),
      minGain(std::pow(10.0, minGainDb / 20.0)),
      attackCoef(0.0),
      attackRest(0.0),
      decayCoef(0.0),
      decayRest(0.0),
      hangSec(0.0),
      hangCounter(0)
{
    updateAttack();
    updateDecay();
    updateHang();
}

void TxAgc64f::updateAttack()
{
    const double x = attackMs * sampleRate;
    const double length = x * 0.02;
    // The negated test also catches NaN, which would otherwise reach qRound; infinity takes the
    // cap below.
    if (!(length >= 0.0))
        delayLength = 0;
    else if (length >= double(kMaxDelayLength))
        delayLength = kMaxDelayLength;
    else
        delayLength = qRound(length);
    // 2 ms at 44100 Hz gives x = 88200, or 88.2 samples, hence a weight near 0.0113.
    attackCoef = 1.0 - std::exp(-1000.0 / x);
    attackRest = 1.0 - attackCoef;
    delay.reset();
    if (delayLength > 0)
        delay.reset(new Sample[delayLength]());
    // Without slots this is -1, not a valid index.
    writeIndex = delayLength - 1;
    readIndex = 0;
}

void TxAgc64f::updateDecay()
{
    decayCoef = 1.0 - std::exp(-1000.0 / (decayMs * 1.5 * sampleRate));
    decayRest = 1.0 - decayCoef;
}

void TxAgc64f::updateHang()
{
    hangSec = hangMs / 1000.0;
}

void TxAgc64f::setAttack(double ms)
{
    if (qFuzzyCompare(attackMs, ms))
        return;
    attackMs = ms;
    updateAttack();
}

void TxAgc64f::setDecay(double ms)
{
    if (qFuzzyCompare(decayMs, ms))
        return;
    decayMs = ms;
    updateDecay();
}

void TxAgc64f::setHang(double ms)
{
    if (qFuzzyCompare(hangMs, ms))
        return;
    hangMs = ms;
    updateHang();
}

void TxAgc64f::setMaxGain(double db)
{
    // The comparison is relative: against a stored 0 dB only zero matches, so even tiny changes
    // are applied.
    if (qFuzzyCompare(maxGainDb, db))
        return;
    maxGainDb = db;
    maxGain = std::pow(10.0, db / 20.0);
}

void TxAgc64f::clear()
{
    if (delay)
        std::fill(delay.get(), delay.get() + delayLength, Sample());
    readIndex = 0;
    writeIndex = delayLength - 1;
}

void TxAgc64f::resetGain()
{
    gain = 1.0;
}
