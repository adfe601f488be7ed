/*
 * Keeps one program-wide context pointer that it never owns: installing swaps it and returns the
 * previous one, so a caller can put that back, and readers get null while none is installed.
 */
#include "protocol/ProtocolContext.h"

#include <utility>

namespace {

ProtocolContext* installedContext = nullptr;

}  // namespace

ProtocolContext* CurrentProtocolContext() {
    return installedContext;
}

ProtocolContext* InstallProtocolContext(ProtocolContext* context) {
    return std::exchange(installedContext, context);
}

void UninstallProtocolContext(ProtocolContext* context) {
    if (installedContext == context) {
        installedContext = nullptr;
    }
}

CModbusMaster* CurrentMaster() {
    return installedContext != nullptr ? installedContext->Master() : nullptr;
}
