/*
 * Runs a command as a child process, hands back its exit status and what it wrote, and picks
 * progress percentages out of captured terminal text. One runner goes through a shell that
 * redirects into two files, read only after the child has been reaped. The other drains a
 * pseudo-terminal first and reaps the child afterwards. In both, a status of -1 means that no
 * child was started or that it did not exit normally.
 */
#include "HostProgramRun.h"

#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A file that cannot be opened gives the same empty text as an empty one.
std::string slurp(const std::string& file)
{
    std::string text;
    if (FILE* f = std::fopen(file.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

int exitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

} // namespace

HostRun runHostCommand(const std::string& command, const std::filesystem::path& folder)
{
    const std::string out = (folder / "out.txt").string(), err = (folder / "err.txt").string();
    // The redirections truncate both files, so a later run in the same folder replaces them; the
    // returned HostRun keeps its own copies.
    std::string line = command + " >'" + out + "' 2>'" + err + "'";
    std::string shell = "/bin/sh", option = "-c";
    char* argv[] = {&shell[0], &option[0], &line[0], nullptr};
    HostRun r;
    pid_t child = 0;
    if (posix_spawn(&child, shell.c_str(), nullptr, nullptr, argv, environ) != 0)
        return r;
    // The shell's usage counts the programs it waited for.
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this child alone, so earlier and larger children do not raise the
    // peak. A signal that interrupts the wait only repeats it.
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR)
            return r;
    r.status = exitStatus(status);
    r.peakKilobytes = usage.ru_maxrss;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

HostRun runOnTerminal(const std::string& program, const std::initializer_list<std::string>& arguments)
{
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments);
    // The pointers lead into the strings of words, which must not change from here until execv.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    HostRun r;
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        return r;
    if (child == 0) {
        // execv does not search PATH, so program must be a path; 127 is also the shell's status
        // for a command not found.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The terminal reports an error once the program has closed its side.
    char buffer[4096];
    for (;;) {
        // Reading has to come before waitpid: a program that fills the terminal's buffer blocks
        // until someone reads it, and would never exit.
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got > 0)
            r.out.append(buffer, static_cast<size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    r.status = exitStatus(status);
    return r;
}

std::vector<int> percentagesShown(const std::string& terminal, const std::string& prefix)
{
    const std::string start = "\r" + prefix;
    std::vector<int> shown;
    // With the prefix "Done ", the text "\rDone 5%\rDone 10%" gives 5 and 10, as atoi stops at the
    // percent sign. A prefix with no number after it gives 0.
    for (size_t at = terminal.find(start); at != std::string::npos; at = terminal.find(start, at + 1))
        shown.push_back(std::atoi(terminal.c_str() + at + start.size()));
    return shown;
}
