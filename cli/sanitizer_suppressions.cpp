// What the race detector is told to leave alone, for the programs that use
// the image library.
//
// The image library and the codecs under it are not built for the race
// detector, so the synchronisation inside their own thread pools is invisible
// to it and every hand-over between their threads looks like a race. Reports
// that start inside those libraries are not ours to fix; ours still are.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CURVIX_RACE_DETECTOR 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define CURVIX_RACE_DETECTOR 1
#endif

#ifdef CURVIX_RACE_DETECTOR
extern "C" const char *__tsan_default_suppressions();
extern "C" const char *__tsan_default_suppressions() {
    return "race:libOpenImageIO_Util.so\n"
           "race:libOpenImageIO.so\n"
           "race:libOpenEXR-\n"
           "race:libOpenEXRCore-\n"
           "race:libIlmThread-\n";
}
#endif
