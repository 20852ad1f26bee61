// The firmware's version text, shown by help() and in sys.version.
#pragma once

#define KO_FIRMWARE_VERSION_MAJOR 10
#define KO_FIRMWARE_VERSION_MINOR 3
#define KO_FIRMWARE_VERSION_MICRO 0
#define KO_FIRMWARE_VERSION "10.3.0"

// The build date as "YYYY-MM-DD", made at compile time from the compiler's __DATE__
// ("Mmm dd yyyy"), so texts that show it can sit in read-only memory.
struct ko_build_date_t {
    char text[11];
};

constexpr ko_build_date_t ko_make_build_date(const char *d) {
    const char *names = "JanFebMarAprMayJunJulAugSepOctNovDec";
    int month = 0;
    for (int m = 0; m < 12; ++m) {
        if (names[3 * m] == d[0] && names[3 * m + 1] == d[1] && names[3 * m + 2] == d[2]) {
            month = m + 1;
        }
    }
    return ko_build_date_t{{d[7], d[8], d[9], d[10], '-', (char)('0' + month / 10), (char)('0' + month % 10), '-',
                            d[4] == ' ' ? '0' : d[4], d[5], 0}};
}
