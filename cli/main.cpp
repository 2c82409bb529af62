// curvix-render: the effect on the command line, on the reference host.
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/cli_error.h"
#include "cli/demo.h"
#include "cli/effect_session.h"
#include "cli/interrupt.h"
#include "cli/render_job.h"

namespace {

int Run(const std::vector<std::string> &args) {
    using namespace curvix::cli;
    Options options = ParseCommandLine(args);
    if (options.help) {
        std::cout << HelpText();
        return 0;
    }
    InstallInterruptHandlers();
    const std::string modulePath = options.modulePath.value_or(DefaultModulePath());
    EffectSession session = OpenEffect(modulePath, options.threads);

    if (options.version || options.about || options.listParams) {
        if (options.version) {
            std::cout << "curvix-render " << CURVIX_TOOL_VERSION << "\n"
                      << session.module->info().name << " "
                      << EffectVersion(session.host->version()) << " (" << modulePath << ")\n";
        }
        if (options.about) std::cout << AboutText(session) << "\n";
        if (options.listParams) std::cout << ParameterListing(session);
        return 0;
    }
    if (options.demoDir) return RunDemo(*options.demoDir, session);
    return RunRender(options, session);
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return Run(args);
    } catch (const curvix::cli::CliError &e) {
        std::cerr << "curvix-render: " << e.what() << "\n";
        return e.status;
    } catch (const std::bad_alloc &) {
        std::cerr << "curvix-render: out of memory\n";
        return curvix::cli::kExitFailure;
    } catch (const std::exception &e) {
        std::cerr << "curvix-render: " << e.what() << "\n";
        return curvix::cli::kExitFailure;
    }
}
