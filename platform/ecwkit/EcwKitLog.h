#ifndef PLATFORM_ECWKIT_ECWKITLOG_H
#define PLATFORM_ECWKIT_ECWKITLOG_H

// The kit's log: printf-style messages written as lines to the debug output
// (a trailing newline of the format is dropped).

void EcwKitLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
