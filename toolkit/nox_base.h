/* Common macros of the nox_32 toolkit: export, calling conventions, C linkage. */
#ifndef NOX_BASE_H
#define NOX_BASE_H

#include <stddef.h>
#include <stdint.h>

/* Exported functions use the callee-cleans convention on 32-bit Windows;
 * callbacks handed to the toolkit use cdecl. Elsewhere both are the default. */
#if defined(_WIN32) && !defined(_WIN64)
#define NOX_API __stdcall
#define NOX_CDECL __cdecl
#else
#define NOX_API
#define NOX_CDECL
#endif

#if defined(_WIN32)
#ifdef NOX_BUILDING
#define NOX_EXPORT __declspec(dllexport)
#else
#define NOX_EXPORT __declspec(dllimport)
#endif
#else
#define NOX_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define NOX_BEGIN_DECLS extern "C" {
#define NOX_END_DECLS }
#else
#define NOX_BEGIN_DECLS
#define NOX_END_DECLS
#endif

/* Path separator used wherever the toolkit joins directory and name. */
#if defined(_WIN32)
#define NOX_PATH_SEPARATOR '\\'
#else
#define NOX_PATH_SEPARATOR '/'
#endif

#endif
