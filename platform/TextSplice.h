#pragma once
// How a text grew from an earlier one by a piece put in front and its end cut or extended, so
// that a view showing the earlier text can be brought up to date without being redrawn whole.

#include <cstddef>
#include <optional>
#include <string_view>

namespace platform {

// after = after[0, front) + before[0, kept) + after[front + kept, end).
struct FrontSplice {
    std::size_t front = 0;
    std::size_t kept = 0;
};

// The splice that turns `before` into `after`, none when there is no such splice or when one of
// its seams would fall between the CR and the LF of a line break (a view that shows CR LF as one
// break could not apply it piecewise).
std::optional<FrontSplice> FindFrontSplice(std::u16string_view before, std::u16string_view after);

}  // namespace platform
