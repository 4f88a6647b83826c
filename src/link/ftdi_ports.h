#pragma once
// Which FTDI bridges are attached, as the Linux kernel's ftdi_sio driver shows
// them in sysfs: tty devices whose USB device has vendor id 0403, described by
// their USB product string. Pure over the folders given, so that a made-up
// sysfs and /dev serve as well as the real ones.
#include <string>
#include <vector>

namespace druvin::link {

struct FtdiPort {
    std::string name;        // e.g. ttyUSB0
    std::string description; // USB product string
    std::string serial;      // the chip's USB serial number; may be empty
    std::string byIdName;    // its link in <devRoot>/serial/by-id, if udev made one
};

// Where to look, and which one device alone to see, if any.
struct PortSearch {
    std::string sysfsRoot = "/sys";
    std::string devRoot = "/dev";
    // When set, only that device is seen: the one whose node is `port`
    // (links such as /dev/serial/by-id/... followed) and the one whose
    // USB serial number is `serial`.
    std::string port;
    std::string serial;
};

// The FTDI ttys in name order (ttyUSB2 before ttyUSB10), without their udev
// names, which the search does not need.
std::vector<FtdiPort> listFtdiPorts(const PortSearch &search);
// Fills in each port's name under <devRoot>/serial/by-id.
void addByIdNames(const std::string &devRoot, std::vector<FtdiPort> &ports);

} // namespace druvin::link
