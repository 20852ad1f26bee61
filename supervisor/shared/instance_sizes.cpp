// The sizes of a new interpreter instance (see supervisor/run_cycle.h). Until the board
// reads its settings file these are the defaults.
#include "supervisor/run_cycle.h"

void supervisor_instance_sizes(size_t *pystack_size, size_t *heap_start_size) {
    *pystack_size = SUPERVISOR_DEFAULT_PYSTACK_SIZE;
    *heap_start_size = SUPERVISOR_DEFAULT_HEAP_START_SIZE;
}
