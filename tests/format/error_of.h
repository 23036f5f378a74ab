#pragma once
// The error number a call raises, or 0 when it returns: the format tests
// check every failing operation through it.
//
// Example: EXPECT_EQ(errorOf([] { spaceText(-1); }), errorIllegalFunctionCall);

#include "format/run_time_error.h"

namespace pesalibra::testing {

template <typename Call>
int errorOf(Call call) {
  try {
    call();
  } catch (const RunTimeError& error) {
    return error.number();
  }
  return 0;
}

}  // namespace pesalibra::testing
