// Auto-reload as the run cycle and the USB side use it: triggers after host writes through
// the drive's block functions, the quiet time before a reload is due, suspension, and the
// reload request handed to a running interpreter.
#include <unistd.h>

#include <vector>

#include "py/gc.h"
#include "py/port_heap.h"
#include "py/runtime.h"
#include "py/state.h"
#include "supervisor/flash.h"
#include "supervisor/reload.h"
#include "supervisor/tick.h"
#include "tests/drive/drive_fixture.h"

namespace {

// A host write as the mass-storage function does it: blocks, then the trigger.
void host_write(uint32_t block) {
    std::vector<uint8_t> data(FILESYSTEM_BLOCK_SIZE, 0x5A);
    ASSERT_EQ(flash_write_blocks(KO_OBJ_NULL, data.data(), block, 1), 0);
    autoreload_trigger();
}

void sleep_ms(uint32_t ms) {
    usleep(ms * 1000);
}

TEST(AutoReload, QuietTimeAndSuspension) {
    run_in_drive_child([] {
        EXPECT_FALSE(autoreload_is_enabled());
        host_write(5);
        EXPECT_FALSE(autoreload_pending()) << "ignored while disabled";

        autoreload_enable();
        host_write(6);
        EXPECT_TRUE(autoreload_pending());
        EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_AUTO_RELOAD);
        EXPECT_FALSE(autoreload_ready()) << "writes were not quiet long enough";
        sleep_ms(500);
        host_write(7);  // moves the trigger forward
        sleep_ms(500);
        EXPECT_FALSE(autoreload_ready()) << "750 ms after the last write, not the first";
        sleep_ms(300);
        EXPECT_TRUE(autoreload_ready());

        autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
        EXPECT_FALSE(autoreload_ready()) << "held back while suspended";
        autoreload_resume(AUTORELOAD_SUSPEND_REPL);
        EXPECT_TRUE(autoreload_ready());
        autoreload_reset();
        EXPECT_FALSE(autoreload_pending());

        autoreload_suspend(AUTORELOAD_SUSPEND_USB | AUTORELOAD_SUSPEND_REPL);
        host_write(8);
        autoreload_resume(AUTORELOAD_SUSPEND_USB);
        EXPECT_FALSE(autoreload_pending()) << "a trigger while suspended is lost";
        autoreload_resume(AUTORELOAD_SUSPEND_REPL);

        host_write(9);
        EXPECT_TRUE(autoreload_pending());
        autoreload_enable();
        EXPECT_FALSE(autoreload_pending()) << "enabling forgets a pending trigger";
        autoreload_disable();
        EXPECT_FALSE(autoreload_is_enabled());
    });
}

// The first trigger of a quiet period makes the pre-built reload request pending in the
// running interpreter; later ones do not schedule it again.
TEST(AutoReload, FirstTriggerRequestsTheReload) {
    run_in_drive_child([] {
        const size_t heap_size = 16384;
        void *heap = port_malloc(heap_size, false);
        ASSERT_NE(heap, nullptr);
        gc_init(heap, (uint8_t *)heap + heap_size);
        ko_init();
        autoreload_enable();
        supervisor_set_run_reason(RUN_REASON_STARTUP);
        host_write(10);
        ko_obj_t reload = KO_OBJ_FROM_PTR(KO_STATE_VM(ko_reload_exception));
        EXPECT_EQ(KO_STATE_THREAD(ko_pending_exception), reload);
        KO_STATE_THREAD(ko_pending_exception) = KO_OBJ_NULL;
        host_write(11);
        EXPECT_EQ(KO_STATE_THREAD(ko_pending_exception), KO_OBJ_NULL) << "still the same pending reload";
        autoreload_reset();
        reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
        EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_SUPERVISOR_RELOAD);
        EXPECT_EQ(KO_STATE_THREAD(ko_pending_exception), reload);
        KO_STATE_THREAD(ko_pending_exception) = KO_OBJ_NULL;
        gc_deinit();
        port_free(heap);
    });
}

}  // namespace
