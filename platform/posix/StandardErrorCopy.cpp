/*
 * Does nothing on this platform: the three calls are accepted and ignored.
 */
#include "platform/StandardErrorCopy.h"

namespace platform {

void StartStandardErrorCopy() {}

void PlaceStandardErrorCopy(const std::filesystem::path&, const std::filesystem::path&) {}

void FinishStandardErrorCopy() {}

}  // namespace platform
