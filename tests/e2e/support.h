#pragma once
// Moved to the test support library; kept so that includes of the old path still build.
#include "support/process.h"
#include "support/support.h"
