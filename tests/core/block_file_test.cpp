// Reading a memory block from a descriptor as the shell gives it.
#include "core/block_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/protocol.h"

using namespace druvin;

namespace {

struct Read {
    bool ok = false;
    std::string reason;
    int err = 0;
    std::vector<std::uint8_t> block;
};

Read readFrom(int fd)
{
    Read r;
    r.ok = readBlock(fd, r.block, r.reason, r.err);
    return r;
}

// A pipe fed `size` bytes of 7 (or without end) by a thread of its own.
Read readPipe(std::size_t size, bool endless)
{
    // The reader leaves a pipe fed for good; the writer hears of it as EPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        const std::string chunk(512, '\x07');
        for (std::size_t sent = 0; endless || sent < size;) {
            const std::size_t n = endless ? chunk.size() : std::min(chunk.size(), size - sent);
            if (::write(ends[1], chunk.data(), n) < 0)
                break; // the reader is gone
            sent += n;
        }
        ::close(ends[1]);
    });
    Read r = readFrom(ends[0]);
    ::close(ends[0]);
    writer.join();
    return r;
}

} // namespace

TEST(BlockInput, PipesAndDevicesEndAfterOneBlock)
{
    const struct {
        std::size_t size;
        bool endless;
        bool ok;
        const char *reason;
    } cases[] = {
        {BlockLength, false, true, ""},
        {0, false, false, "it holds 0 bytes; a memory block is 3006 bytes"},
        {BlockLength - 1, false, false, "it holds 3005 bytes"},
        {BlockLength + 1, false, false, "it holds more than 3006 bytes"},
        {0, true, false, "it holds more than 3006 bytes"},
    };
    for (const auto &c : cases) {
        const Read r = readPipe(c.size, c.endless);
        EXPECT_EQ(r.ok, c.ok) << c.size;
        EXPECT_EQ(r.err, 0) << c.size;
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
        if (c.ok) {
            EXPECT_EQ(r.block, std::vector<std::uint8_t>(BlockLength, 7));
        }
    }
    const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(zero, 0);
    EXPECT_EQ(readFrom(zero).reason, "it holds more than 3006 bytes; a memory block is 3006 bytes");
    ::close(zero);
}

TEST(BlockInput, RegularFileCountsFromWhereItStands)
{
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int fd = ::fileno(file);
    const std::string bytes(BlockLength + 10, '\x05');
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const std::pair<off_t, const char *> cases[] = {
        {0, "it holds 3016 bytes"}, {10, ""}, {11, "it holds 3005 bytes"}, {5000, "it holds 0 bytes"}};
    for (const auto &[at, reason] : cases) {
        ASSERT_EQ(::lseek(fd, at, SEEK_SET), at);
        const Read r = readFrom(fd);
        EXPECT_EQ(r.ok, *reason == '\0') << at;
        EXPECT_NE(r.reason.find(reason), std::string::npos) << r.reason;
    }
    std::fclose(file);
    // A descriptor that reads nothing says the system's reason.
    const Read closed = readFrom(-1);
    EXPECT_FALSE(closed.ok);
    EXPECT_EQ(closed.err, EBADF);
}
