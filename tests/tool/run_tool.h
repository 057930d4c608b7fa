// Running a program with arguments and input, and collecting its exit code and output, for the
// end-to-end tests of torvex-pca.
#ifndef TORVEX_TESTS_TOOL_RUN_TOOL_H
#define TORVEX_TESTS_TOOL_RUN_TOOL_H

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tool_test {

struct Result {
    int code = -1;  // exit code; -1 when the program did not exit normally
    std::string out, err;
};

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& content) {
    std::ofstream f(path, std::ios::binary);
    f << content;
    if (!f) throw std::runtime_error("cannot write " + path);
}

// A fresh directory for this process, made on first use and removed when the process exits.
inline const std::string& scratch() {
    static const std::string dir = [] {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/torvex-pca-test.XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        return pattern;
    }();
    static const bool cleanup = [] {
        return std::atexit([] {
                   std::error_code ignored;
                   std::filesystem::remove_all(scratch(), ignored);
               }) == 0;
    }();
    (void)cleanup;
    return dir;
}

// Run program with args; input (if any) on its standard input, else /dev/null.
inline Result run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string* input = nullptr) {
    static int serial = 0;
    const std::string stem = scratch() + "/run" + std::to_string(++serial);
    const std::string in = input ? stem + ".in" : "/dev/null", out = stem + ".out", err = stem + ".err";
    if (input) write_file(in, *input);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int fi = open(in.c_str(), O_RDONLY);
        const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fi < 0 || fo < 0 || fe < 0) _exit(126);
        dup2(fi, 0);
        dup2(fo, 1);
        dup2(fe, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

inline std::size_t count_lines(const std::string& s) {
    std::size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

}  // namespace tool_test

#endif
