/* nox_dir: directory helpers: joining a directory and a name, the program's
 * own folder, creating and deleting directories, and listing a directory's
 * subdirectories or files into a nox_list. */
#ifndef NOX_DIR_H
#define NOX_DIR_H

#include "nox_base.h"
#include "nox_list.h"
#include "nox_string.h"

NOX_BEGIN_DECLS

/* The string becomes directory, a separator and name. A null directory counts
 * as empty; a null or empty name gives the directory alone. No separator is
 * examined or removed. */
NOX_EXPORT void NOX_API nox_dir_merge(nox_string *string, const char *directory, const char *name);
/* The string becomes the folder that holds the running program's file (not
 * the current directory), without a trailing separator; empty on failure. */
NOX_EXPORT void NOX_API nox_dir_cwd(nox_string *string);
/* Creates the one directory directory/name (its parent must exist). */
NOX_EXPORT void NOX_API nox_dir_make(const char *directory, const char *name);
/* Removes the directory; with recursive non-zero its contents first. Symbolic
 * links are removed, never followed. Failures leave what could not go. */
NOX_EXPORT void NOX_API nox_dir_clear(const char *directory, int32_t recursive);
/* Append the names of the directory's real subdirectories (dlist) or of its
 * other entries, symbolic links included (flist), at the list's tail; "." and
 * ".." never. The list is not emptied first and owns the copied names. */
NOX_EXPORT void NOX_API nox_dir_dlist(const char *directory, nox_list *list);
NOX_EXPORT void NOX_API nox_dir_flist(const char *directory, nox_list *list);

NOX_END_DECLS

#endif
