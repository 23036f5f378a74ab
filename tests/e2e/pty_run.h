#pragma once
// Moved to the test support library; kept so that includes of the old path still build.
#include "support/pty_run.h"
