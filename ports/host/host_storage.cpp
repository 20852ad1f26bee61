// The storage module's port hook for korrin: there is no internal drive to reformat.
#include "py/runtime.h"
#include "shared-bindings/storage/__init__.h"

void common_hal_storage_erase_filesystem(void) {
    ko_raise_NotImplementedError(KO_ERROR_TEXT("No internal drive"));
}
