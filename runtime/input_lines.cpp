// Lines of an input descriptor, read in blocks and bounded in length.
#include "runtime/input_lines.h"

#include <unistd.h>

#include <string_view>

#include "runtime/files.h"

namespace rt {

bool InputLines::refill() {
    buf_.resize(kBlock);
    const ssize_t n = retry_interrupted([&] { return ::read(fd_, buf_.data(), kBlock); });
    buf_.resize(n > 0 ? static_cast<size_t>(n) : 0);
    pos_ = 0;
    return n > 0;
}

std::optional<std::string> InputLines::next() {
    if (cut_off_) return std::nullopt;
    std::string line;
    bool any = false;
    for (;;) {
        if (pos_ == buf_.size() && !refill()) break;
        any = true;
        const std::string_view rest = std::string_view(buf_).substr(pos_);
        const size_t lf = rest.find('\n');
        const std::string_view part = rest.substr(0, lf);
        pos_ += lf == std::string_view::npos ? rest.size() : lf + 1;
        // One byte more than a line may hold is kept, for a CR that may come
        // before its LF; the line is judged once it ends.
        if (line.size() + part.size() > kMaxLine + 1) {
            cut_off_ = true;
            buf_.clear();
            pos_ = 0;
            return std::nullopt;
        }
        line.append(part);
        if (lf != std::string_view::npos) break;
    }
    if (!any) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxLine) {
        cut_off_ = true;
        return std::nullopt;
    }
    return line;
}

}  // namespace rt
