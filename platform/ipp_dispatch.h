// Run-time processor dispatch for the platform layer's hot loops.
//
// VELMOR_HOT gives a function an x86-64-v3 (AVX2, FMA) clone beside the baseline x86-64 one.
// The loader picks one by the processor's features (ifunc), so the library runs on any x86-64
// processor. Used only on the loops where the wider vectors were measured to pay (complex
// products, magnitudes: about 1.7 times faster); elsewhere the baseline code is as fast.
// "arch=x86-64-v3" dispatches on features; "arch=haswell" would test the processor model.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VELMOR_HOT __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VELMOR_HOT
#endif

// Loops written with intrinsics have an SSE2 body and an AVX2 one instead of clones (the
// clones cannot hold per-target intrinsics). They test velmorUsesAvx2() (kernels.h): the same
// processor features the loader's resolvers read, read once at load, and a switch the tests
// use to run the SSE2 bodies on an AVX2 processor.
#if defined(__x86_64__) || defined(__i386__)
#define VELMOR_HAVE_AVX2_BODIES 1
#else
#define VELMOR_HAVE_AVX2_BODIES 0
#endif
