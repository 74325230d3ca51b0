// Stands in for the plug-in host until the engine's interface is available to build it:
// everything before the run (options, input checks, --list) works; the run itself is refused.
#include "host.h"

#include <cstdio>

int runHost(const RunOptions&, IqSource&)
{
    std::fprintf(stderr, "velmor-run: this build has no plug-in host yet\n");
    return 1;
}
