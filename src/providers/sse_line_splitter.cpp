#include "providers/sse_line_splitter.h"

namespace tolva {

bool SSELineSplitter::keepPartial(const char* begin, const char* end) {
    if (pending_.size() + (end - begin) > maxLineLength_) {
        pending_.clear();
        outcome_ = Outcome::lineTooLong;
        return false;
    }
    pending_.append(begin, end - begin);
    return true;
}

} // namespace tolva
