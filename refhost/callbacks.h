// The host's callback tables and suites, each kept in a file of its own, as
// the driver hands them to a module. Internal to the reference host.
#ifndef CURVIX_REFHOST_CALLBACKS_H
#define CURVIX_REFHOST_CALLBACKS_H

#include <cstdint>
#include <string>

#include "host/effect_api.h"
#include "refhost/host.h"

namespace refhost::detail {

// basic_suite.cpp: acquiring and releasing suites by name and version, and
// the blocks a module allocates through the host.
void FillBasicSuite(SPBasicSuite *suite);

// world_suite.cpp: the world suite at the one version the host offers.
inline constexpr int32_t kWorldSuiteVersion = kPFWorldSuiteVersion2;
const void *WorldSuite();

// iterate_suites.cpp: the iteration suite of that name (at
// kPFIterateSuiteVersion1), or null for a name that is none of them.
const void *IterateSuite(const std::string &name);

// utility_callbacks.cpp: sampling, copying and the ANSI helpers.
void FillUtilityCallbacks(PF_UtilCallbacks *utils);
// Adds the samples this thread counted to its host's totals. Samples are
// counted per thread, so that threads sampling at once share no counter; the
// iteration flushes once per row and the driver once per command.
void FlushSampleTally();

// interaction_callbacks.cpp: parameters, abort and progress.
void FillInteractionCallbacks(PF_InteractCallbacks *inter);

}  // namespace refhost::detail

#endif
