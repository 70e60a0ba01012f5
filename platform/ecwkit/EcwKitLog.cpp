/*
 * Formats a message into a fixed buffer, cutting text past 1023 characters, and hands it on as one
 * line without trailing newlines.
 */
#include "platform/ecwkit/EcwKitLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "imbra/core/DebugLines.h"

void EcwKitLog(const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::string line(text);
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    Imbra::writeDebugLine(line);
}
