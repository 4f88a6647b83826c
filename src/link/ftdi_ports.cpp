/*
 * Finds USB serial bridges by walking sysfs, without opening any device. listFtdiPorts collects
 * the ttyUSB entries whose USB device has vendor id 0403, sorts them by name and narrows them by
 * the port and serial number asked for. addByIdNames is a separate pass that adds udev's stable
 * names to a list already found. File system errors mostly just shorten the result or leave a name
 * empty.
 */
#include "link/ftdi_ports.h"

#include <algorithm>
#include <filesystem>

#include "link/sysfs_attribute.h"

namespace druvin::link {

namespace fs = std::filesystem;

namespace {

// ttyUSB2 before ttyUSB10.
bool nameLess(const std::string &a, const std::string &b)
{
    // Splits a name into prefix and trailing number: ttyUSB10 gives ("ttyUSB", 10). No digits, or
    // more than nine, give -1, which keeps std::stol from throwing on an empty or oversized
    // number.
    const auto split = [](const std::string &s) {
        std::size_t digits = s.size();
        while (digits > 0 && s[digits - 1] >= '0' && s[digits - 1] <= '9')
            --digits;
        const std::string number = s.substr(digits);
        return std::make_pair(s.substr(0, digits), number.empty() || number.size() > 9 ? -1L : std::stol(number));
    };
    const auto ka = split(a), kb = split(b);
    if (ka != kb)
        return ka < kb;
    // Names such as ttyUSB1 and ttyUSB01 split into equal pairs; comparing the full text still
    // gives them a fixed order.
    return a < b;
}

} // namespace

std::vector<FtdiPort> listFtdiPorts(const PortSearch &search)
{
    std::vector<FtdiPort> found;
    std::error_code ec;
    // Made canonical because the climb below compares canonical paths with it; a root reached
    // through a symlink would never match.
    const fs::path root = fs::canonical(search.sysfsRoot, ec);
    if (ec)
        return found;
    for (const auto &entry : fs::directory_iterator(root / "class" / "tty", ec)) {
        // ftdi_sio names its ttys ttyUSB*. Resolving every console and
        // pseudo-terminal link too made each search tick cost milliseconds.
        if (entry.path().filename().string().compare(0, 6, "ttyUSB") != 0)
            continue;
        std::error_code ec2;
        fs::path dir = fs::canonical(entry.path() / "device", ec2);
        if (ec2)
            continue; // virtual terminals have no device
        // Up from the tty's device to the USB device that carries the ids.
        for (int depth = 0; depth < 12 && dir != root && dir.has_relative_path(); ++depth, dir = dir.parent_path()) {
            std::string vendor;
            // Moves on to the parent directory, since the loop's step still runs.
            if (!readAttribute(dir / "idVendor", vendor))
                continue;
            if (trimmed(vendor) == "0403") {
                FtdiPort f{entry.path().filename().string(), {}, {}, {}};
                readAttribute(dir / "product", f.description);
                if (readAttribute(dir / "serial", f.serial))
                    f.serial = trimmed(f.serial);
                found.push_back(std::move(f));
            }
            // Stops at the nearest directory with an idVendor, whatever its value, so the ids of a
            // hub further up are not taken for the bridge's.
            break;
        }
    }
    std::sort(found.begin(), found.end(), [](const FtdiPort &a, const FtdiPort &b) { return nameLess(a.name, b.name); });
    if (!search.port.empty()) {
        // Resolved at each search: a replugged bridge may come back under another node.
        std::error_code ec2;
        const fs::path named = fs::canonical(search.port, ec2);
        // If the requested port cannot be resolved, ec2 drops every entry, so the result is empty
        // rather than unfiltered. A node that fails to resolve yields an empty path, which cannot
        // equal the named one.
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&](const FtdiPort &f) {
                                       std::error_code ec3;
                                       return ec2 || named != fs::canonical(fs::path(search.devRoot) / f.name, ec3);
                                   }),
                    found.end());
    }
    // Applied on top of the port filter, so an entry must satisfy both when both are given.
    if (!search.serial.empty())
        found.erase(
            std::remove_if(found.begin(), found.end(), [&](const FtdiPort &f) { return f.serial != search.serial; }),
            found.end());
    return found;
}

void addByIdNames(const std::string &devRoot, std::vector<FtdiPort> &found)
{
    if (found.empty())
        return;
    std::vector<fs::path> nodes;
    // Keeps nodes parallel to found, index for index; a node that cannot be resolved still gets an
    // empty path as its place.
    for (const FtdiPort &f : found) {
        std::error_code ec;
        nodes.push_back(fs::canonical(fs::path(devRoot) / f.name, ec));
    }
    // udev's stable names; each links to one of the nodes.
    std::error_code ec;
    // If the directory is missing, the error code makes the loop run zero times and the names stay
    // as they were.
    for (const auto &link : fs::directory_iterator(fs::path(devRoot) / "serial" / "by-id", ec)) {
        std::error_code ec2;
        const fs::path target = fs::canonical(link.path(), ec2);
        if (ec2)
            continue;
        // The first matching link is kept when several lead to one node. The check for an empty
        // node skips ports whose path did not resolve.
        for (std::size_t i = 0; i < found.size(); ++i)
            if (found[i].byIdName.empty() && !nodes[i].empty() && target == nodes[i])
                found[i].byIdName = link.path().filename().string();
    }
}

} // namespace druvin::link
