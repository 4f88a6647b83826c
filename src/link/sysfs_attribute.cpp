#include "link/sysfs_attribute.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace druvin::link {

namespace fs = std::filesystem;

namespace {

fs::path latencyFile(const fs::path &classEntry)
{
    return classEntry / "device" / "latency_timer";
}

} // namespace

bool readAttribute(const fs::path &file, std::string &value)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    value.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    return true;
}

std::string trimmed(std::string s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.back()))
        s.pop_back();
    s.erase(s.begin(), std::find_if_not(s.begin(), s.end(), blank));
    return s;
}

bool readLatencyTimer(const fs::path &classEntry, std::uint8_t &milliseconds)
{
    std::string text;
    if (!readAttribute(latencyFile(classEntry), text))
        return false;
    text = trimmed(text);
    // At most three digits: the chip's timer is one byte.
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return false;
    const int value = std::stoi(text);
    if (value > 255)
        return false;
    milliseconds = static_cast<std::uint8_t>(value);
    return true;
}

bool writeLatencyTimer(const fs::path &classEntry, std::uint8_t milliseconds)
{
    std::ofstream out(latencyFile(classEntry));
    if (!out)
        return false;
    out << static_cast<unsigned>(milliseconds) << '\n';
    out.flush();
    return static_cast<bool>(out);
}

} // namespace druvin::link
