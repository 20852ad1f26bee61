// The warnings module: warn() reports a warning on the console, raises it or drops it,
// according to one filter setting for the whole run.
#pragma once

#include "py/obj.h"

// The filter settings, kept in the thread state's warnings_action (a small int; unset means
// WARNINGS_DEFAULT). WARNINGS_MODULE has a number but no way to be chosen.
enum warnings_action_t {
    WARNINGS_DEFAULT = 0,
    WARNINGS_ERROR = 1,
    WARNINGS_IGNORE = 2,
    WARNINGS_ALWAYS = 3,
    WARNINGS_MODULE = 4,
};

// Acts on a warning by the filter: prints "Category: message" on the console (default and
// always: every call prints), raises category(message) (error), or nothing (ignore).
// `category` is Warning or a subclass, `message` a str.
void common_hal_warnings_warn(ko_obj_t message, ko_obj_t category);
// Sets the filter.
void common_hal_warnings_simplefilter(warnings_action_t action);
