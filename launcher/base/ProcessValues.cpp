/*
 * The one process-wide ProcessValues, built on first call.
 */
#include "launcher/base/ProcessValues.h"

ProcessValues& processValues()
{
    static ProcessValues values;
    return values;
}
