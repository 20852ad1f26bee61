// The internal flash device over the flash-area API (see supervisor/flash.h).
//
// Partition layout: the file system's blocks from offset 0, then the journal page, then the
// scratch page (the area's last erase page). Both reserved pages lie outside the disk, so
// the partition holds a plain FAT volume from its first byte.
//
// Page cache: _current_page_address names the cached page (NO_PAGE for none) and
// _row_flags holds one byte per block of it: ROW_IN_CACHE (the block's current content is in
// the cache), ROW_WRITTEN (changed since the last write-back), ROW_ERASED (all erase value,
// so not written after a page erase). The content is in flash_cache_table, one 512-byte
// buffer per block, or, when the table is null while a page is cached, in the scratch page at
// the same block positions (scratch mode, when there is no RAM for the cache).
//
// Rewriting a page is made safe against power cuts by a redo journal. The page's new image
// is first complete in the scratch page; then a record {magic, page, CRC of the image, CRC
// of the record} is appended to the journal page; then the page is erased and written; then
// the record's done word is programmed to zero. A last record at start-up that is sound and
// not done means the cut came during a rewrite: the scratch page's image, checked against
// its CRC, is written to the page again. Every step of that can be repeated, so a cut during
// the recovery is recovered the same way. Records are only appended (programming clears
// bits); the journal page is erased only when full, when all its records are done.
#include <cstddef>
#include <cstring>

#include "lib/inflate/checksum.h"
#include "ports/da14695/os/flash.h"
#include "ports/da14695/os/kernel.h"
#include "ports/da14695/os/system.h"
#include "py/port_heap.h"
#include "supervisor/flash.h"

#define NO_PAGE (0xFFFFFFFFu)
#define ROW_IN_CACHE (0x01)
#define ROW_WRITTEN (0x02)
#define ROW_ERASED (0x04)

#define JOURNAL_MAGIC (0x4C4E524Au)  // "JRNL"
#define JOURNAL_RECORD_SIZE (32u)
#define JOURNAL_DONE_OFFSET (16u)

// A journal record as stored (little-endian words); `done` and `unused` stay erased when the
// record is appended.
struct journal_record_t {
    uint32_t magic;
    uint32_t page;        // offset of the page being rewritten
    uint32_t image_crc;   // CRC-32 of its new image
    uint32_t record_crc;  // CRC-32 of the three words above
    uint32_t done;        // erased: the rewrite may be unfinished
    uint32_t unused[3];
};
static_assert(sizeof(journal_record_t) == JOURNAL_RECORD_SIZE, "journal records are 32 bytes");
static_assert(offsetof(journal_record_t, done) == JOURNAL_DONE_OFFSET, "the done word follows the checked part");

static const struct flash_area *_area;
static bool _initialised;
static struct k_mutex _mutex;

static uint32_t _page_size;
static uint32_t _blocks_per_page;
static uint8_t _erase_value;
static uint32_t _scratch_page_address;
static uint32_t _journal_page_address;
static uint32_t _block_count;

static uint32_t _current_page_address = NO_PAGE;
static uint8_t *_row_flags;
static uint8_t **flash_cache_table;
static bool _ram_cache_enabled = true;

static uint32_t _journal_next_slot;
static uint32_t _erase_count;
static uint32_t _recovered_count;

// ---------------------------------------------------------------------------
// Flash operations with their log lines.

// Logs a failed read or write with its place; true when `err` is 0.
static bool transfer_ok(int err, bool write, uint32_t address, size_t len) {
    if (err == 0) {
        return true;
    }
    if (write) {
        printk("flash write failed: %d\n", err);
    } else {
        printk("flash read failed: %d\n", err);
    }
    printk("  address %x length %d\n", (unsigned)address, (int)len);
    return false;
}

static bool area_read(uint32_t address, void *dest, size_t len) {
    return transfer_ok(flash_area_read(_area, (int32_t)address, dest, len), false, address, len);
}

static bool area_write(uint32_t address, const void *src, size_t len) {
    return transfer_ok(flash_area_write(_area, (int32_t)address, src, len), true, address, len);
}

// An erase failure is only logged: what follows finds out through its own reads and writes.
static bool area_erase_page(uint32_t address) {
    ++_erase_count;
    int err = flash_area_erase(_area, (int32_t)address, _page_size);
    if (err != 0) {
        printk("Erase of %d failed: %d\n", (int)address, err);
        return false;
    }
    return true;
}

static bool is_erased(const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        if (data[i] != _erase_value) {
            return false;
        }
    }
    return true;
}

// Whether the flash block at `address` is erased: the first word first, as most are not.
static bool block_is_erased(uint32_t address) {
    uint8_t head[4];
    if (!area_read(address, head, sizeof(head)) || !is_erased(head, sizeof(head))) {
        return false;
    }
    uint8_t block[FILESYSTEM_BLOCK_SIZE];
    return area_read(address, block, sizeof(block)) && is_erased(block, sizeof(block));
}

static uint32_t page_of(uint32_t address) {
    return address / _page_size * _page_size;
}

// Copies a page's blocks from `from` to the freshly erased page `to`, skipping erased ones.
// With `crc` set, also sums the image. False on a flash error.
static bool copy_page(uint32_t from, uint32_t to, uint32_t *crc) {
    uint8_t block[FILESYSTEM_BLOCK_SIZE];
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        uint32_t offset = row * FILESYSTEM_BLOCK_SIZE;
        if (!area_read(from + offset, block, sizeof(block))) {
            return false;
        }
        if (crc != nullptr) {
            *crc = inflate_crc32(*crc, block, sizeof(block));
        }
        if (!is_erased(block, sizeof(block)) && !area_write(to + offset, block, sizeof(block))) {
            return false;
        }
    }
    return true;
}

static bool page_crc(uint32_t address, uint32_t *crc) {
    uint8_t block[FILESYSTEM_BLOCK_SIZE];
    *crc = INFLATE_CRC32_INIT;
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        if (!area_read(address + row * FILESYSTEM_BLOCK_SIZE, block, sizeof(block))) {
            return false;
        }
        *crc = inflate_crc32(*crc, block, sizeof(block));
    }
    return true;
}

// ---------------------------------------------------------------------------
// The journal.

static uint32_t journal_slots(void) {
    return _page_size / JOURNAL_RECORD_SIZE;
}

static uint32_t record_crc(const journal_record_t *r) {
    return inflate_crc32(INFLATE_CRC32_INIT, (const uint8_t *)r, offsetof(journal_record_t, record_crc));
}

// Appends the record of a rewrite of `page` whose image (already in the scratch page) sums
// to `image_crc`. Returns its slot, or -1 when it could not be written (the rewrite then goes
// ahead unprotected, as it would without a journal).
static int journal_begin(uint32_t page, uint32_t image_crc) {
    if (_journal_next_slot >= journal_slots()) {
        area_erase_page(_journal_page_address);
        _journal_next_slot = 0;
    }
    uint32_t slot = _journal_next_slot++;
    journal_record_t r;
    memset(&r, _erase_value, sizeof(r));
    r.magic = JOURNAL_MAGIC;
    r.page = page;
    r.image_crc = image_crc;
    r.record_crc = record_crc(&r);
    if (!area_write(_journal_page_address + slot * JOURNAL_RECORD_SIZE, &r, JOURNAL_DONE_OFFSET)) {
        return -1;
    }
    return (int)slot;
}

static void journal_finish(int slot) {
    if (slot >= 0) {
        static const uint32_t done = 0;
        area_write(_journal_page_address + (uint32_t)slot * JOURNAL_RECORD_SIZE + JOURNAL_DONE_OFFSET, &done,
                   sizeof(done));
    }
}

// Finds where the next record goes and completes the rewrite the last record may describe.
static void journal_recover(void) {
    journal_record_t r;
    int last = -1;
    for (uint32_t slot = 0; slot < journal_slots(); ++slot) {
        if (!area_read(_journal_page_address + slot * JOURNAL_RECORD_SIZE, &r, sizeof(r))) {
            _journal_next_slot = journal_slots();  // unknown: the next record erases the page first
            return;
        }
        if (!is_erased((const uint8_t *)&r, sizeof(r))) {
            last = (int)slot;
        }
    }
    _journal_next_slot = (uint32_t)(last + 1);
    if (last < 0 || !area_read(_journal_page_address + (uint32_t)last * JOURNAL_RECORD_SIZE, &r, sizeof(r))) {
        return;
    }
    uint32_t erased_word;
    memset(&erased_word, _erase_value, sizeof(erased_word));
    // A record torn while it was appended fails its check; its page was not touched yet.
    if (r.magic != JOURNAL_MAGIC || r.record_crc != record_crc(&r) || r.done != erased_word) {
        return;
    }
    uint32_t crc;
    if (r.page % _page_size != 0 || r.page >= _journal_page_address || !page_crc(_scratch_page_address, &crc)) {
        journal_finish(last);
        return;
    }
    if (crc != r.image_crc) {
        printk("flash: the saved copy of page %x is damaged; page left as it is\n", (unsigned)r.page);
        journal_finish(last);
        return;
    }
    uint32_t target;
    if (page_crc(r.page, &target) && target == crc) {
        journal_finish(last);  // the cut came after the page was written
        return;
    }
    printk("flash: completing the rewrite of page %x interrupted by a power cut\n", (unsigned)r.page);
    area_erase_page(r.page);
    if (copy_page(_scratch_page_address, r.page, nullptr)) {
        journal_finish(last);
        ++_recovered_count;
    }
}

// ---------------------------------------------------------------------------
// Set-up.

void supervisor_flash_init(void) {
    if (_initialised) {
        return;
    }
    _initialised = true;
    k_mutex_init(&_mutex);
    int err = flash_area_open(FLASH_AREA_FERNWICK, &_area);
    if (err != 0) {
        printk("Unable to open FERNWICK flash area: %d\n", err);
        _area = nullptr;
        return;
    }
    const struct device *dev = flash_area_get_device(_area);
    struct flash_pages_info info;
    const struct flash_parameters *params = dev != nullptr ? flash_get_parameters(dev) : nullptr;
    if (dev == nullptr || params == nullptr || flash_get_page_info_by_offs(dev, (int32_t)_area->fa_off, &info) != 0) {
        printk("no flash found for filesystem\n");
        _area = nullptr;
        return;
    }
    _page_size = info.size < FILESYSTEM_BLOCK_SIZE ? FILESYSTEM_BLOCK_SIZE : info.size;
    _blocks_per_page = _page_size / FILESYSTEM_BLOCK_SIZE;
    _erase_value = params->erase_value;
    printk("  erase page size %d\n", (int)_page_size);
    printk("  blocks per page %d\n", (int)_blocks_per_page);
    uint32_t pages = _area->fa_size / _page_size;
    if (pages < 3) {
        printk("no flash found for filesystem\n");
        _area = nullptr;
        return;
    }
    _scratch_page_address = (pages - 1) * _page_size;
    _journal_page_address = _scratch_page_address - _page_size;
    _row_flags = (uint8_t *)port_malloc(_blocks_per_page, false);
    if (_row_flags == nullptr) {
        printk("Unable to allocate row flags (%d bytes)\n", (int)_blocks_per_page);
        _area = nullptr;
        return;
    }
    memset(_row_flags, 0, _blocks_per_page);
    journal_recover();
    _block_count = _journal_page_address / FILESYSTEM_BLOCK_SIZE;
}

uint32_t supervisor_flash_get_block_size(void) {
    return FILESYSTEM_BLOCK_SIZE;
}

uint32_t supervisor_flash_get_block_count(void) {
    return _block_count;
}

void supervisor_flash_set_ram_cache_enabled(bool enabled) {
    _ram_cache_enabled = enabled;
}

uint32_t supervisor_flash_erase_count(void) {
    return _erase_count;
}

uint32_t supervisor_flash_recovered_count(void) {
    return _recovered_count;
}

// ---------------------------------------------------------------------------
// The cache.

static void free_ram_cache(void) {
    if (flash_cache_table == nullptr) {
        return;
    }
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        port_free(flash_cache_table[row]);
    }
    port_free(flash_cache_table);
    flash_cache_table = nullptr;
}

static bool allocate_ram_cache(void) {
    if (!_ram_cache_enabled) {
        return false;
    }
    flash_cache_table = (uint8_t **)port_malloc(_blocks_per_page * sizeof(uint8_t *), false);
    if (flash_cache_table == nullptr) {
        printk("Unable to allocate ram cache table\n");
        return false;
    }
    memset(flash_cache_table, 0, _blocks_per_page * sizeof(uint8_t *));
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        flash_cache_table[row] = (uint8_t *)port_malloc(FILESYSTEM_BLOCK_SIZE, false);
        if (flash_cache_table[row] == nullptr) {
            printk("Unable to allocate ram cache pages\n");
            free_ram_cache();
            return false;
        }
    }
    return true;
}

static void forget_page(void) {
    _current_page_address = NO_PAGE;
    memset(_row_flags, 0, _blocks_per_page);
}

// The RAM cache's page rewrite: fill in the blocks not cached, save the image in the scratch
// page under a journal record, erase and write the page.
static void write_back_ram(void) {
    bool written = false;
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        written = written || (_row_flags[row] & ROW_WRITTEN);
    }
    if (!written) {
        return;
    }
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        if (!(_row_flags[row] & ROW_IN_CACHE)) {
            if (!area_read(_current_page_address + row * FILESYSTEM_BLOCK_SIZE, flash_cache_table[row],
                           FILESYSTEM_BLOCK_SIZE)) {
                return;  // the page stays as it was, the cache too
            }
            _row_flags[row] |= ROW_IN_CACHE;
        }
        if (is_erased(flash_cache_table[row], FILESYSTEM_BLOCK_SIZE)) {
            _row_flags[row] |= ROW_ERASED;
        } else {
            _row_flags[row] &= (uint8_t)~ROW_ERASED;
        }
    }
    bool saved = area_erase_page(_scratch_page_address);
    uint32_t crc = INFLATE_CRC32_INIT;
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        crc = inflate_crc32(crc, flash_cache_table[row], FILESYSTEM_BLOCK_SIZE);
        if (saved && !(_row_flags[row] & ROW_ERASED)) {
            saved = area_write(_scratch_page_address + row * FILESYSTEM_BLOCK_SIZE, flash_cache_table[row],
                               FILESYSTEM_BLOCK_SIZE);
        }
    }
    int slot = saved ? journal_begin(_current_page_address, crc) : -1;
    area_erase_page(_current_page_address);
    bool ok = true;
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        if (!(_row_flags[row] & ROW_ERASED)) {
            ok = area_write(_current_page_address + row * FILESYSTEM_BLOCK_SIZE, flash_cache_table[row],
                            FILESYSTEM_BLOCK_SIZE) &&
                 ok;
        }
        _row_flags[row] &= (uint8_t)~ROW_WRITTEN;
    }
    if (ok) {
        journal_finish(slot);
    }
}

// Scratch mode: the written blocks are in the scratch page already; the others are copied
// there, then the page is rewritten from it under a journal record and forgotten.
static void write_back_scratch(void) {
    uint8_t block[FILESYSTEM_BLOCK_SIZE];
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        if (!(_row_flags[row] & ROW_WRITTEN)) {
            uint32_t offset = row * FILESYSTEM_BLOCK_SIZE;
            if (!area_read(_current_page_address + offset, block, sizeof(block))) {
                return;
            }
            if (!is_erased(block, sizeof(block)) && !area_write(_scratch_page_address + offset, block, sizeof(block))) {
                return;
            }
        }
        _row_flags[row] |= ROW_IN_CACHE;
    }
    uint32_t crc;
    int slot = page_crc(_scratch_page_address, &crc) ? journal_begin(_current_page_address, crc) : -1;
    area_erase_page(_current_page_address);
    if (copy_page(_scratch_page_address, _current_page_address, nullptr)) {
        journal_finish(slot);
    }
    forget_page();
}

static void write_back(bool release) {
    k_mutex_lock(&_mutex, K_FOREVER);
    if (_current_page_address != NO_PAGE) {
        if (flash_cache_table != nullptr) {
            write_back_ram();
        } else {
            write_back_scratch();
        }
    }
    if (release) {
        free_ram_cache();
        forget_page();
    }
    k_mutex_unlock(&_mutex);
}

void port_internal_flash_flush(void) {
    if (_area != nullptr) {
        write_back(false);
    }
}

void supervisor_flash_release_cache(void) {
    if (_area != nullptr) {
        write_back(true);
    }
}

void supervisor_flash_power_down(void) {
    if (_area == nullptr) {
        return;
    }
    k_mutex_lock(&_mutex, K_FOREVER);  // never released
    write_back(false);
}

// ---------------------------------------------------------------------------
// Block transfers.

uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    if (_block_count == 0) {
        return 1;
    }
    k_mutex_lock(&_mutex, K_FOREVER);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t b = block + i;
        if (b >= _block_count || b < block) {
            k_mutex_unlock(&_mutex);
            printk("error reading block %04d\n", (int)b);
            return 1;
        }
        uint32_t address = b * FILESYSTEM_BLOCK_SIZE;
        uint32_t row = (address - page_of(address)) / FILESYSTEM_BLOCK_SIZE;
        uint8_t *out = dest + i * FILESYSTEM_BLOCK_SIZE;
        bool ok;
        if (page_of(address) == _current_page_address && (_row_flags[row] & ROW_IN_CACHE)) {
            if (flash_cache_table != nullptr) {
                memcpy(out, flash_cache_table[row], FILESYSTEM_BLOCK_SIZE);
                ok = true;
            } else {
                ok = area_read(_scratch_page_address + row * FILESYSTEM_BLOCK_SIZE, out, FILESYSTEM_BLOCK_SIZE);
            }
        } else {
            ok = area_read(address, out, FILESYSTEM_BLOCK_SIZE);
        }
        if (!ok) {
            k_mutex_unlock(&_mutex);
            return 1;
        }
    }
    k_mutex_unlock(&_mutex);
    return 0;
}

// Makes `page` the cached one: the previous page is written back first; the RAM cache is
// allocated if there is none, else the scratch page is erased to hold the page.
static void start_caching(uint32_t page) {
    if (_current_page_address != NO_PAGE) {
        // The device's own write-back: the drive-level flush would clear the dirty mark
        // and the tick hold this very write took, leaving its block in the cache unflushed.
        port_internal_flash_flush();
    }
    if (flash_cache_table == nullptr && !allocate_ram_cache()) {
        area_erase_page(_scratch_page_address);
    }
    forget_page();
    _current_page_address = page;
}

uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    if (_block_count == 0) {
        return 1;
    }
    k_mutex_lock(&_mutex, K_FOREVER);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t b = block + i;
        if (b >= _block_count || b < block) {
            printk("error writing block %04d\n", (int)b);
            k_mutex_unlock(&_mutex);
            return 1;
        }
        uint32_t address = b * FILESYSTEM_BLOCK_SIZE;
        uint32_t page = page_of(address);
        uint32_t row = (address - page) / FILESYSTEM_BLOCK_SIZE;
        const uint8_t *data = src + i * FILESYSTEM_BLOCK_SIZE;
        // In scratch mode a block's place in the scratch page can be programmed only once
        // (programming clears bits): a second write to it writes the page back first.
        if (page == _current_page_address && flash_cache_table == nullptr && (_row_flags[row] & ROW_IN_CACHE)) {
            port_internal_flash_flush();  // (not the drive-level flush: see start_caching)
        }
        if (page != _current_page_address) {
            if (block_is_erased(address)) {
                if (!area_write(address, data, FILESYSTEM_BLOCK_SIZE)) {
                    k_mutex_unlock(&_mutex);
                    return 1;
                }
                continue;
            }
            start_caching(page);
        }
        _row_flags[row] = ROW_IN_CACHE | ROW_WRITTEN;
        if (flash_cache_table != nullptr) {
            memcpy(flash_cache_table[row], data, FILESYSTEM_BLOCK_SIZE);
        } else if (!area_write(_scratch_page_address + row * FILESYSTEM_BLOCK_SIZE, data, FILESYSTEM_BLOCK_SIZE)) {
            k_mutex_unlock(&_mutex);
            return 1;
        }
    }
    k_mutex_unlock(&_mutex);
    return 0;
}
