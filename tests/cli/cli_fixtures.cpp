#include "cli_fixtures.h"

#include <OpenImageIO/imageio.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace cli_test {
namespace {

std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Match(const std::string &json, const std::string &key, const std::string &value,
                  int occurrence) {
    std::regex pattern("\"" + key + "\": (" + value + ")");
    int seen = 0;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        if (seen++ == occurrence) return (*it)[1].str();
    }
    throw std::runtime_error("no \"" + key + "\" #" + std::to_string(occurrence) + " in:\n" + json);
}

}  // namespace

ToolRun RunTool(const std::vector<std::string> &args, const std::string &dir) {
    // Output goes to files beside the folder, so the folder holds only what
    // the tool itself wrote.
    const std::string outPath = dir + ".stdout", errPath = dir + ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

    std::vector<std::string> full = {CURVIX_RENDER_PATH};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : full) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    ToolRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = Slurp(outPath);
    run.err = Slurp(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return run;
}

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "curvix-cli-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::set<std::string> ScratchDir::Entries() const {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path_)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

void WriteFile(const std::string &path, const FileImage &image) {
    auto out = OIIO::ImageOutput::create(path);
    if (!out) throw std::runtime_error("no writer for " + path);
    OIIO::ImageSpec imageSpec(image.width, image.height, image.channels, image.format);
    if (image.channels == 4 || image.channels == 2) imageSpec.alpha_channel = image.channels - 1;
    if (image.unassociatedAlpha) imageSpec.attribute("oiio:UnassociatedAlpha", 1);
    if (!out->open(path, imageSpec) ||
        !out->write_image(OIIO::TypeDesc::FLOAT, image.samples.data()) || !out->close()) {
        throw std::runtime_error("cannot write " + path + ": " + out->geterror());
    }
}

FileImage ReadFile(const std::string &path) {
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    FileImage image;
    if (!in) return image;
    const OIIO::ImageSpec &imageSpec = in->spec();
    image.width = imageSpec.width;
    image.height = imageSpec.height;
    image.channels = imageSpec.nchannels;
    image.format = imageSpec.format;
    image.unassociatedAlpha = imageSpec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0;
    image.samples.resize(size_t(imageSpec.width) * size_t(imageSpec.height) *
                         size_t(imageSpec.nchannels));
    if (!in->read_image(0, 0, 0, imageSpec.nchannels, OIIO::TypeDesc::FLOAT,
                        image.samples.data())) {
        return FileImage{};
    }
    return image;
}

FileImage Ramp(int width, int height) {
    FileImage image{width, height, 4, OIIO::TypeDesc::UINT8, false, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.samples.push_back(float((x * 5 + y) % 256) / 255.0f);
            image.samples.push_back(float((y * 3 + 7) % 256) / 255.0f);
            image.samples.push_back(float((x * 11 + y * 13) % 256) / 255.0f);
            image.samples.push_back(1.0f);
        }
    }
    return image;
}

double JsonNumberAt(const std::string &json, const std::string &key, int occurrence) {
    return std::stod(Match(json, key, "-?[0-9.eE+-]+", occurrence));
}

std::string JsonStringAt(const std::string &json, const std::string &key, int occurrence) {
    std::string quoted = Match(json, key, "\"[^\"]*\"", occurrence);
    return quoted.substr(1, quoted.size() - 2);
}

}  // namespace cli_test
