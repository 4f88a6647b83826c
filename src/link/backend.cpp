#include "link/backend.h"

#include "core/block_file.h"
#include "link/serial_driver.h"
#include "link/sim_driver.h"

namespace druvin::link {

bool parseSimulateArgument(const std::string &arg, BackendChoice &choice)
{
    static const std::string Flag = "--simulate";
    if (arg == Flag) {
        choice.simulate = true;
        choice.blockFile.clear();
        return true;
    }
    if (arg.compare(0, Flag.size() + 1, Flag + "=") == 0) {
        choice.simulate = true;
        choice.blockFile = arg.substr(Flag.size() + 1);
        return true;
    }
    return false;
}

std::shared_ptr<Driver> makeDriver(const BackendChoice &choice, std::string &error)
{
    if (!choice.simulate) {
        SerialDriver::Options options;
        options.port = choice.port;
        options.serial = choice.serial;
        return std::make_shared<SerialDriver>(options);
    }
    std::vector<std::uint8_t> block = defaultSimBlock();
    if (!choice.blockFile.empty() && !readBlockFile(choice.blockFile, block, error))
        return nullptr;
    return std::make_shared<SimDriver>(std::move(block));
}

} // namespace druvin::link
