// The sizes of a new interpreter instance (see supervisor/run_cycle.h): the settings file's
// values when they are integers above 0, else the defaults. Read before the instance exists,
// so only the reader's heap-free forms are used; a malformed value is reported on the console
// and the default kept.
#include "shared/settings/settings.h"
#include "supervisor/run_cycle.h"

static size_t size_setting(const char *key, size_t default_size) {
    ko_int_t value;
    if (settings_get_int(key, &value) == SETTINGS_OK && value > 0) {
        return (size_t)value;
    }
    return default_size;
}

void supervisor_instance_sizes(size_t *pystack_size, size_t *heap_start_size) {
    *pystack_size = size_setting("FERNWICK_PYSTACK_SIZE", SUPERVISOR_DEFAULT_PYSTACK_SIZE);
    *heap_start_size = size_setting("FERNWICK_HEAP_START_SIZE", SUPERVISOR_DEFAULT_HEAP_START_SIZE);
}
