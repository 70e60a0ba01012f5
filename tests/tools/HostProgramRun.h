#ifndef TESTS_TOOLS_HOSTPROGRAMRUN_H
#define TESTS_TOOLS_HOSTPROGRAMRUN_H

// Runs a host program the way a shell user does: with its standard output
// and error in files of the test's folder, or on a pseudo-terminal.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

struct HostRun {
    int status = -1;
    std::string out;
    std::string err;
    // The largest resident set of the shell and the programs it ran, in
    // kilobytes (0 when unknown).
    long peakKilobytes = 0;
};

// The shell command, its output and error kept apart.
HostRun runHostCommand(const std::string& command, const std::filesystem::path& folder);

// The program with its arguments on a new pseudo-terminal: everything it
// wrote there (stdout and stderr together), and its exit status.
HostRun runOnTerminal(const std::string& program, const std::initializer_list<std::string>& arguments);

// The percentages a progress line redrew on a terminal, in order: the
// numbers after each carriage return followed by the line's prefix.
std::vector<int> percentagesShown(const std::string& terminal, const std::string& prefix);

#endif
