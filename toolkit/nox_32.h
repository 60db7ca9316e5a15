/* Umbrella header of the nox_32 runtime toolkit. */
#ifndef NOX_32_H
#define NOX_32_H

#include "nox_base.h"
#include "nox_char.h"
#include "nox_memory.h"
#include "nox_mutex.h"
#include "nox_pool.h"
#include "nox_stream.h"
#include "nox_string.h"
#include "nox_thread.h"
#include "nox_timer.h"
#include "nox_vstring.h"

#endif
