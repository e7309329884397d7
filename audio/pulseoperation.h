#pragma once

#include <pulse/operation.h>

// Lets go of an operation whose end nobody waits for; libpulse returns none when it could not
// send the request.
inline void release(pa_operation *operation)
{
    if (operation != nullptr)
        pa_operation_unref(operation);
}
