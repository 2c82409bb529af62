// What the sanitizers are told to leave alone, for the programs that use the
// image library.
//
// The image library and the codecs under it are not built for the race
// detector, so the synchronisation inside their own thread pools is invisible
// to it and every hand-over between their threads looks like a race. Reports
// that start inside those libraries are not ours to fix; ours still are.
//
// The leak checker is told of each leak of the library's own by the function
// that leaks, so that a leak of ours through the library still shows. Those
// functions are found only by unwinding through the library, which is built
// without frame pointers: hence the slow unwinder at every allocation.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CURVIX_RACE_DETECTOR 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define CURVIX_RACE_DETECTOR 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CURVIX_LEAK_CHECKER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CURVIX_LEAK_CHECKER 1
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

#ifdef CURVIX_LEAK_CHECKER
extern "C" const char *__asan_default_options();
extern "C" const char *__asan_default_options() {
    return "fast_unwind_on_malloc=0:print_suppressions=0";
}

extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions() {
    // A PNG that ends early: the reader's error message, copied into a
    // string that libpng's longjmp then skips past.
    return "leak:OpenImageIO_v2_4::PNGInput::PngReadCallback\n";
}
#endif
