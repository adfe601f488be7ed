#include "monitor/EngineState.h"

EngineState Engine;
