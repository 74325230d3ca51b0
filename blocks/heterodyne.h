// Heterodyne64f: shifts a complex block in frequency, in place, by a phase-continuous tone.
#pragma once

#include "blocks/complex.h"
#include "platform/ipp.h"
#include "platform/kernels.h"

// Multiplies each block by exp(j (phase + 2 pi frequency n)), the phase running on from block
// to block and never reset, so a frequency change between blocks is phase-continuous.
// The frequency is given as the component that is to move to 0 Hz and stored negated.
// No lock: the owner serialises setFrequency and process.
class Heterodyne64f
{
public:
    // frequency 0, phase 0.
    Heterodyne64f();
    Heterodyne64f(const Heterodyne64f&) = delete;
    Heterodyne64f& operator=(const Heterodyne64f&) = delete;

    // f: normalised frequency (Hz / sample rate) of the component to move to 0 Hz, effective
    // range [-0.5, 0.5]; stores -f clamped to [-0.5, 0.5] (NaN gives 0.5) and mapped into [0, 1)
    // (a tiny positive f whose image would round to 1.0 is stored as 0). The phase is untouched.
    // Makes the tone's tables: about 256 sine-cosine pairs, a few microseconds.
    void setFrequency(double f);
    // Multiplies len samples at data in place by the running tone; true on success.
    // Null data or len < 1: warning " Incorrect input parameters", false, nothing changed.
    // A tone failure: warning with the status text, false, status kept.
    // Any len >= 1, in one pass: the tone is generated and multiplied in as it goes, within a
    // few 1e-16 of the exact tone however long the block.
    bool process(Zelvaro::complex<double>* data, int len);

private:
    int status;             // last platform status, 0 = success
    double frequency;       // cycles per sample, in [0, 1)
    double phase;           // radians, in [0, 2 pi), kept by the tone generator
    VelmorToneTable table;  // the tone of frequency, made by setFrequency
};
