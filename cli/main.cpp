// curvix-render: the effect on the command line, on the reference host.
#include <new>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/cli_error.h"
#include "cli/demo.h"
#include "cli/effect_session.h"
#include "cli/guide_pictures.h"
#include "cli/interrupt.h"
#include "cli/library_call.h"
#include "cli/pending_file.h"
#include "cli/pixel_budget.h"
#include "cli/render_job.h"

namespace {

int Run(const std::vector<std::string> &args) {
    using namespace curvix::cli;
    Options options = ParseCommandLine(args);
    if (options.help) {
        WriteToStandardOutput(HelpText(), "the help");
        return 0;
    }
    const PixelBudget budget = ChosenPixelBudget(options.pixelBudget);
    const std::string modulePath = options.modulePath.value_or(DefaultModulePath());
    EffectSession session = OpenEffect(modulePath, options.threads, budget.pixels);

    if (options.version || options.about || options.listParams) {
        std::string text;
        if (options.version) {
            text += std::string("curvix-render ") + CURVIX_TOOL_VERSION + "\n" +
                    session.module->info().name + " " + EffectVersion(session.host->version()) +
                    " (" + modulePath + ")\n";
        }
        if (options.about) text += AboutText(session) + "\n";
        if (options.listParams) text += ParameterListing(session);
        WriteToStandardOutput(text, "the answer");
        return 0;
    }
    if (options.demoDir) return RunDemo(*options.demoDir, session);
    if (options.guideDir) return RunGuidePictures(*options.guideDir, session);
    return RunRender(options, session, budget);
}

// One line on the user's stderr, whatever a library has done with fd 2.
int Fail(int status, const std::string &message) {
    const std::string line = "curvix-render: " + message + "\n";
    curvix::cli::WriteFully(curvix::cli::StderrForUser(), line.data(), line.size());
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    // Before any thread starts, so that every thread inherits it.
    curvix::cli::InstallInterruptHandlers();
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return Run(args);
    } catch (const curvix::cli::CliError &e) {
        return Fail(e.status, e.what());
    } catch (const std::bad_alloc &) {
        return Fail(curvix::cli::kExitFailure, "out of memory");
    } catch (const std::exception &e) {
        return Fail(curvix::cli::kExitFailure, e.what());
    }
}
