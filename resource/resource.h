// Resource files: format, manager, data conversion.  The context holds one
// manager per run.
#pragma once

#include "resource/manager.h"
