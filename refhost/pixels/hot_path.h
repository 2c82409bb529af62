// How the reference host's per-sample code asks the compiler to lay itself
// out. Every helper of a sample runs once or more per bent pixel; left to
// itself the compiler keeps several out of line and passes their sums through
// memory, or inlines a rare path into the common one and makes it keep more
// in registers.
#ifndef CURVIX_REFHOST_PIXELS_HOT_PATH_H
#define CURVIX_REFHOST_PIXELS_HOT_PATH_H

#if defined(__GNUC__)
// Always inside its caller.
#define REFHOST_HOT inline __attribute__((always_inline))
// Never inside its caller: what it keeps in registers costs the caller nothing.
#define REFHOST_APART __attribute__((noinline))
// Apart, and laid out away from the common path.
#define REFHOST_COLD __attribute__((noinline, cold))
#else
#define REFHOST_HOT inline
#define REFHOST_APART
#define REFHOST_COLD
#endif

#endif
