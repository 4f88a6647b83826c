// Runs a fuzz target over files and folders given on the command line, so the
// seed corpus is replayed by the ordinary test build. Each input has a time
// bound: one that hangs is named and the replay aborts, so a hang fails too.
#include <csignal>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

// Generous for a sanitized build (fuzz/run gives libFuzzer 10 s per input);
// DRUVIN_REPLAY_SECONDS may set another.
unsigned secondsPerInput()
{
    const char *given = std::getenv("DRUVIN_REPLAY_SECONDS");
    const long seconds = given ? std::strtol(given, nullptr, 10) : 0;
    return seconds > 0 && seconds <= 3600 ? static_cast<unsigned>(seconds) : 30;
}

// The message for the input under way, made before it starts, as the alarm's
// handler may only write what is ready.
char overdue[4096];
std::size_t overdueLength = 0;

void timedOut(int)
{
    if (::write(STDERR_FILENO, overdue, overdueLength) < 0) {
        // Aborting all the same.
    }
    std::abort();
}

void arm(const std::string &name, unsigned seconds)
{
    const std::string text = "replay: " + name + " took over " + std::to_string(seconds) + " s\n";
    overdueLength = std::min(text.size(), sizeof overdue);
    std::memcpy(overdue, text.data(), overdueLength);
    ::alarm(seconds);
}

} // namespace

int main(int argc, char **argv)
{
    namespace fs = std::filesystem;
    const unsigned seconds = secondsPerInput();
    std::signal(SIGALRM, timedOut);
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> paths;
        if (fs::is_directory(argv[i])) {
            for (const auto &e : fs::recursive_directory_iterator(argv[i]))
                if (e.is_regular_file())
                    paths.push_back(e.path());
        } else {
            paths.emplace_back(argv[i]);
        }
        for (const fs::path &p : paths) {
            std::ifstream in(p, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            arm(p.string(), seconds);
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
            ::alarm(0);
            ++files;
        }
    }
    std::printf("replayed %d inputs\n", files);
    return files > 0 ? 0 : 1;
}
