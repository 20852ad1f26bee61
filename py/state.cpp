// The single global interpreter state.
#include "py/state.h"

ko_state_ctx_t ko_state_ctx;
