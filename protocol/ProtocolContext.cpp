#include "protocol/ProtocolContext.h"

namespace {

ProtocolContext* installedContext = nullptr;

}  // namespace

ProtocolContext* CurrentProtocolContext() {
    return installedContext;
}

void InstallProtocolContext(ProtocolContext* context) {
    installedContext = context;
}

void UninstallProtocolContext(ProtocolContext* context) {
    if (installedContext == context) {
        installedContext = nullptr;
    }
}

CModbusMaster* CurrentMaster() {
    return installedContext != nullptr ? installedContext->Master() : nullptr;
}
