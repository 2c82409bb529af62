// curvix-render: the effect on the command line, on the reference host.
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/cli_error.h"
#include "cli/gallery/demo.h"
#include "cli/gallery/guide_pictures.h"
#include "cli/io/interrupt.h"
#include "cli/io/library_call.h"
#include "cli/io/pending_file.h"
#include "cli/run/pixel_budget.h"
#include "cli/run/render_run.h"
#include "cli/run/tool_effect.h"
#include "front/effect.h"
#include "front/parameters.h"

namespace {

// Does one job and returns its exit status; errors leave as exceptions for main to report.
int Run(const std::vector<std::string> &args) {
    using namespace curvix::cli;
    namespace front = curvix::front;
    Options options = ParseCommandLine(args);
    // Answered before the effect is opened, so the help does not depend on a module that loads.
    if (options.help) {
        WriteToStandardOutput(HelpText(), "the help");
        return 0;
    }
    const PixelBudget budget = ChosenPixelBudget(options.pixelBudget);
    const std::string modulePath = options.modulePath.value_or(DefaultModulePath());
    front::Effect effect = OpenToolEffect(modulePath, options.threads, budget.pixels);

    // These three may be combined: their answers are joined in this fixed order and written once.
    // They need the open effect, since the version text includes the module's own name and
    // version. Any of them ends the run here, ahead of the demo, the guide pictures and a render.
    if (options.version || options.about || options.listParams) {
        std::string text;
        if (options.version) {
            text += std::string("curvix-render ") + CURVIX_TOOL_VERSION + "\n" +
                    effect.module->info().name + " " + front::VersionText(effect.host->version()) +
                    " (" + modulePath + ")\n";
        }
        if (options.about) text += AboutText(effect) + "\n";
        if (options.listParams) text += front::ParameterListing(effect);
        WriteToStandardOutput(text, "the answer");
        return 0;
    }
    if (options.demoDir) return RunDemo(*options.demoDir, effect, options.quiet);
    if (options.guideDir) return RunGuidePictures(*options.guideDir, effect, options.quiet);
    return RunRender(options, effect, budget);
}

// One line on the user's stderr, whatever the names in it hold.
int Fail(int status, const std::string &message) {
    const std::string line = "curvix-render: " + curvix::cli::EscapedForMessage(message) + "\n";
    // The result is dropped because a failing stderr leaves nowhere to report it; the exit status
    // still tells the caller.
    curvix::cli::WriteFully(STDERR_FILENO, line.data(), line.size());
    return status;
}

// The executable's own pre-initialisers run before those of every library
// it loads.
void BlockInterruptsBeforeLibraries(int, char **, char **) {
    curvix::cli::BlockInterruptsEarly();
}
// The loader calls the pointers in this section with argc, argv and the environment, which
// explains the unused parameters. Nothing refers to this one by name, so gnu::used keeps it from
// being discarded. The section works only in an executable, not in a shared library.
[[gnu::section(".preinit_array"),
  gnu::used]] void (*const kBeforeLibraries)(int, char **,
                                             char **) = BlockInterruptsBeforeLibraries;

}  // namespace

int main(int argc, char **argv) {
    // Before any thread starts, so that every thread inherits it, and before
    // anything can be written.
    curvix::cli::InstallInterruptHandlers();
    curvix::cli::QuietCodecConsole();
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // The first handler that matches wins, so bad_alloc must stand before std::exception, its
        // base, to get its own message. A CliError brings its own status; the other two end with
        // kExitFailure.
        return Run(args);
    } catch (const curvix::cli::CliError &e) {
        return Fail(e.status, e.what());
    } catch (const std::bad_alloc &) {
        return Fail(curvix::cli::kExitFailure, "out of memory");
    } catch (const std::exception &e) {
        return Fail(curvix::cli::kExitFailure, e.what());
    }
}
