#include "platform/TextSplice.h"

#include <algorithm>

namespace platform {
namespace {

bool SplitsLineBreak(std::u16string_view text, std::size_t at) {
    return at > 0 && at < text.size() && text[at - 1] == u'\r' && text[at] == u'\n';
}

}  // namespace

std::optional<FrontSplice> FindFrontSplice(std::u16string_view before, std::u16string_view after) {
    if (before.empty()) {
        return std::nullopt;
    }
    // The start of the earlier text is looked for in the new one; each place it occurs is tried.
    const std::u16string_view probe = before.substr(0, std::min<std::size_t>(before.size(), 64));
    for (std::size_t at = after.find(probe); at != std::u16string_view::npos;
         at = after.find(probe, at + 1)) {
        const std::size_t kept = std::min(before.size(), after.size() - at);
        if (after.compare(at, kept, before.substr(0, kept)) != 0) {
            continue;
        }
        if (SplitsLineBreak(after, at) || SplitsLineBreak(after, at + kept)) {
            return std::nullopt;
        }
        return FrontSplice{at, kept};
    }
    return std::nullopt;
}

}  // namespace platform
