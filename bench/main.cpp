// velmor_bench: our blocks beside their peers; bench/report runs it and prints the ratios.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
