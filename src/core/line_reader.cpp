#include "core/line_reader.h"

namespace druvin {

LineReader::LineReader(std::string_view data) : data_(data)
{
    const std::size_t eof = data.find('\x1A');
    end_ = eof == std::string_view::npos ? data.size() : eof;
}

std::string LineReader::readLine()
{
    std::string scratch;
    return std::string(nextLine(scratch));
}

std::string_view LineReader::nextLine(std::string &scratch)
{
    if (pos_ >= end_)
        return {};
    // Lines are short: one pass by hand finds the end and any CR, where a
    // library search per line would cost more in calls than in looking.
    const char *first = data_.data() + pos_;
    const char *stop = data_.data() + end_;
    const char *lf = first;
    bool cr = false;
    while (lf < stop && *lf != '\n') {
        cr = cr || *lf == '\r';
        ++lf;
    }
    std::string_view line(first, static_cast<std::size_t>(lf - first));
    pos_ = lf < stop ? static_cast<std::size_t>(lf - data_.data()) + 1 : end_;
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
        cr = line.find('\r') != std::string_view::npos;
    }
    if (!cr)
        return line;
    // A CR ends the line only together with the LF after it; alone it is dropped.
    scratch.clear();
    for (char c : line)
        if (c != '\r')
            scratch += c;
    return scratch;
}

} // namespace druvin
