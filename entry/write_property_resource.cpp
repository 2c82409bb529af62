// Build-time tool: writes the property resource's bytes for the resource
// compiler. Runs on the build machine, so it is compiled with its compiler
// even when the module is cross-compiled.
#include <cstdio>

#include "entry/property_resource_bytes.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.bin\n", argv[0]);
        return 2;
    }
    const auto &bytes = curvix::pipl::kPropertyResource;
    std::FILE *file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        // A short file would be compiled into the module without complaint.
        std::fprintf(stderr, "%s: could not write %zu bytes\n", argv[1], bytes.size());
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
