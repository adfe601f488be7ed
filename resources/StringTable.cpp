/*
 * Looks up strings in code: the About number gives its menu text with an access key, others an
 * empty string.
 */
#include "platform/Resources.h"
#include "resources/ResourceIds.h"

namespace platform {

std::u16string FindStringResource(UINT stringId) {
    switch (stringId) {
        case resources::IDS_ABOUTBOX:
            return u"关于 Tessaly(&A)...";
        default:
            return {};
    }
}

}  // namespace platform

std::u16string LoadStringResource(UINT stringId) {
    return platform::FindStringResource(stringId);
}
