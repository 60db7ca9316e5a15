/* Umbrella header of the nox_32 runtime toolkit. */
#ifndef NOX_32_H
#define NOX_32_H

#include "nox_array.h"
#include "nox_arrayd.h"
#include "nox_arrays.h"
#include "nox_arrayx.h"
#include "nox_base.h"
#include "nox_bits.h"
#include "nox_btree.h"
#include "nox_char.h"
#include "nox_dir.h"
#include "nox_file.h"
#include "nox_hash.h"
#include "nox_hashd.h"
#include "nox_hashx.h"
#include "nox_list.h"
#include "nox_lists.h"
#include "nox_listx.h"
#include "nox_memory.h"
#include "nox_mfile.h"
#include "nox_mutex.h"
#include "nox_pool.h"
#include "nox_socket.h"
#include "nox_stream.h"
#include "nox_string.h"
#include "nox_thread.h"
#include "nox_timer.h"
#include "nox_tree.h"
#include "nox_vstring.h"

#endif
