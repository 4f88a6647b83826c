#pragma once
// One open tty line: its lock against other programs, its termios settings,
// and reads and writes that never wait for the tester; in D2XX statuses.
#include <cstdint>
#include <string>

#include "link/driver.h"

namespace druvin::link {

class TtyLine {
public:
    TtyLine() = default;
    ~TtyLine();
    TtyLine(const TtyLine &) = delete;
    TtyLine &operator=(const TtyLine &) = delete;

    // Opens `node` raw, non-blocking and exclusive. On failure `why` says
    // why for the user, naming the line as `what`.
    Status open(const std::string &node, const std::string &what, std::string &why);
    Status purge(bool rx, bool tx);
    Status setBaudRate(std::uint32_t baudRate);
    Status setDataCharacteristics(std::uint8_t wordLength, std::uint8_t stopBits, std::uint8_t parity);
    Status setFlowControl(std::uint16_t flowControl, std::uint8_t xon, std::uint8_t xoff);
    // Bytes waiting to be read.
    Status queued(std::uint32_t &bytes);
    // Gives a stuck line a second before it reports what went out.
    Status write(const void *buffer, std::uint32_t count, std::uint32_t *written);
    Status read(void *buffer, std::uint32_t count, std::uint32_t *read);

private:
    // Applies a change to the line settings.
    template <typename Change> Status modify(Change change);

    int fd_ = -1;
    // Set only once this line was made exclusive here: a lock another
    // program holds is never ours to release (root may open through it).
    bool exclusive_ = false;
};

} // namespace druvin::link
