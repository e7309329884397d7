#pragma once

#include <pulse/operation.h>

// Lets go of an operation whose end is not waited for: libpulse carries it out all the same.
inline void releaseOperation(pa_operation *operation)
{
    if (operation != nullptr)
        pa_operation_unref(operation);
}
