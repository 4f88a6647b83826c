#pragma once
// What the history's tests share: a folder of their own, blocks and runs.
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/protocol.h"
#include "history/run.h"
#include "history/run_id.h"

namespace druvin::history::fixtures {

class TempFolder {
public:
    TempFolder()
    {
        char name[] = "/tmp/druvin-history-XXXXXX";
        if (::mkdtemp(name))
            path_ = name;
    }
    ~TempFolder()
    {
        if (path_.empty())
            return;
        ::nftw(
            path_.c_str(),
            [](const char *p, const struct stat *, int, FTW *) { return ::remove(p); }, 16, FTW_DEPTH | FTW_PHYS);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A block with the edge values: every wavelength, the range's ends, over
// range, zero, negative, ties, and empty slots between.
inline std::vector<std::uint8_t> edgeBlock()
{
    std::vector<std::uint8_t> block = emptyBlock();
    for (int i = 0; i < BlockHeaderLength; ++i)
        block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xA0 + i);
    const std::uint16_t raws[] = {0, 5, 15, 5855, 33245, 47860, 47865, 59510, 60005, 60410, 60505,
                                  60510, 60515, 60520, 60625, 60635, 62345, 65510, 65515, 65516, 65535};
    int slot = 1;
    for (std::uint16_t raw : raws) {
        for (std::uint8_t code = 0; code < WavelengthCodeCount; ++code) {
            writeSlot(block.data(), slot, {code, raw});
            slot += 2; // an empty slot between
        }
    }
    writeSlot(block.data(), SlotCount, {Nm1550, 40000});
    writeSlot(block.data(), SlotCount - 1, {WavelengthCodeCount, 1234}); // empty: a code past the last
    return block;
}

// Every slot occupied, powers spread over the range.
inline std::vector<std::uint8_t> fullBlock(int seed = 0)
{
    std::vector<std::uint8_t> block = emptyBlock();
    for (int k = 0; k < SlotCount; ++k)
        writeSlot(block.data(), k + 1,
                  {static_cast<std::uint8_t>((k + seed) % WavelengthCodeCount),
                   static_cast<std::uint16_t>((40000 + 23 * k + 7 * seed) % 65536)});
    return block;
}

inline Run sampleRun(std::vector<std::uint8_t> block, const std::string &startedAt = "2026-12-17T09:14:03.120+03:00")
{
    Run run;
    run.id = newRunId();
    run.startedAt = startedAt;
    run.endedAt = startedAt;
    run.station = "bench-1";
    run.operatorName = "ivanova";
    run.tester = {"FT232R USB UART", "A10KX3Z", "/dev/ttyUSB0"};
    run.program = "druvin-cli";
    run.version = "0.1";
    run.source = Source::Cli;
    run.block = std::move(block);
    run.decimalSeparator = ',';
    return run;
}

} // namespace druvin::history::fixtures
