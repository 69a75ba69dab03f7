// The runtime helper functions: formatting, file and parsing functions of the
// C library, reached through process-wide variables like the codec entry
// points so the engine can hand C varargs, FILE handles and C strings around
// the same way the codec libraries do. Bound by LoadMyUtil.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace ff {

// Bounded: formats into a buffer of the given size and never writes past it
// (the log callback fills a fixed 2048-byte line).
inline int (*my_vsprintf)(char*, std::size_t, const char*, std::va_list) = nullptr;
inline int (*my_fprintf)(std::FILE*, const char*, ...) = nullptr;
inline int (*my_snprintf)(char*, std::size_t, const char*, ...) = nullptr;
inline std::FILE* (*my_fopen)(const char*, const char*) = nullptr;
inline long (*my_ftell)(std::FILE*) = nullptr;
inline std::size_t (*my_fread)(void*, std::size_t, std::size_t, std::FILE*) = nullptr;
inline std::size_t (*my_fwrite)(const void*, std::size_t, std::size_t, std::FILE*) = nullptr;
inline int (*my_fseek)(std::FILE*, long, int) = nullptr;
inline int (*my_fclose)(std::FILE*) = nullptr;
inline char* (*my_strtok)(char*, const char*) = nullptr;
inline long (*my_strtol)(const char*, char**, int) = nullptr;
inline double (*my_strtod)(const char*, char**) = nullptr;

}  // namespace ff
