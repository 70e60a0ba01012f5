// Running the outside tools that make fixtures and check outputs.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace lumora_test {

// Whether a program of that name is on the PATH.
inline bool haveTool(const std::string& name)
{
    return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

// What the shell command writes on its standard output; status receives its exit status.
inline std::vector<unsigned char> commandBytes(const std::string& command, int* status = nullptr)
{
    std::vector<unsigned char> out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return out;
    }
    unsigned char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.insert(out.end(), buffer, buffer + got);
    const int result = ::pclose(pipe);
    if (status)
        *status = result;
    return out;
}

// The command's standard output as text.
inline std::string commandText(const std::string& command, int* status = nullptr)
{
    const std::vector<unsigned char> out = commandBytes(command, status);
    return std::string(out.begin(), out.end());
}

// The output and errors of a tool whose answer the test relies on; a failing
// command fails the test.
inline std::string commandOutput(const std::string& command)
{
    int status = 0;
    const std::string out = commandText(command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << command << " failed (is the tool installed?)\n" << out;
    return out;
}

// Whether ImageMagick's own convert answers: the machine may have a
// stand-in of that name that handles only a few calls.
inline bool haveImageMagick()
{
    return commandText("convert -version 2>/dev/null").find("Version: ImageMagick") != std::string::npos;
}

} // namespace lumora_test
