// The firmware's version text, shown by help() and in sys.version.
#pragma once

#define KO_FIRMWARE_VERSION_MAJOR 10
#define KO_FIRMWARE_VERSION_MINOR 3
#define KO_FIRMWARE_VERSION_MICRO 0
#define KO_FIRMWARE_VERSION "10.3.0"
