// Background work of the bare interpreter programs (korrin, kor-cross, unit tests): they
// have no deferred-work queue, so there is never anything to run.
#include "py/hal.h"

void background_callback_run_all(void) {
}

bool background_callback_pending(void) {
    return false;
}
