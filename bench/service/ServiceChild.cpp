/*
 * Starts the service program as a child process listening on a port it picks itself, learns that
 * port from the first line the child prints, and reads the child's thread CPU time, children's CPU
 * time, resident memory and open descriptors from /proc. splitProcessors divides this process's
 * allowed processors into two groups: start pins the child to one group and, once the child is
 * listening, moves this process's own threads to the other, so the service and the load it
 * receives do not share processors. The sampling methods read /proc for m_pid, so they only
 * describe the service after start has succeeded. stop terminates and reaps the child and resets
 * the state, and it can be called again afterwards.
 */
#include "ServiceChild.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef KELMORA_SERVICE_PROGRAM
#define KELMORA_SERVICE_PROGRAM "kelmora-service"
#endif

// Needs at least two allowed processors. The last half of them, rounded down, go to the service
// and the rest go to the clients. With processors 0 to 4 allowed, serviceCount is 2, so processors
// 3 and 4 serve and 0 to 2 carry the clients.
std::optional<ProcessorSplit> splitProcessors()
{
    cpu_set_t given;
    CPU_ZERO(&given);
    if (::sched_getaffinity(0, sizeof given, &given) != 0 || CPU_COUNT(&given) < 2)
        return std::nullopt;
    ProcessorSplit split;
    CPU_ZERO(&split.service);
    CPU_ZERO(&split.clients);
    const int serviceCount = CPU_COUNT(&given) / 2;
    int seen = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &given))
            CPU_SET(cpu, ++seen > CPU_COUNT(&given) - serviceCount ? &split.service : &split.clients);
    }
    return split;
}

// A processor set {3, 4} is written as "3, 4"; an empty set gives an empty string.
std::string describeProcessors(const cpu_set_t& processors)
{
    std::string listed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &processors))
            listed += (listed.empty() ? "" : ", ") + std::to_string(cpu);
    }
    return listed;
}

namespace {

// Moves every thread of this process to the processors given; threads made afterwards inherit them.
void keepOwnThreadsOn(const cpu_set_t& processors)
{
    // Each entry in /proc/self/task is named by a thread id; "." and ".." are skipped. If the
    // directory cannot be opened, nothing is moved.
    DIR* dir = ::opendir("/proc/self/task");
    while (const dirent* task = dir ? ::readdir(dir) : nullptr) {
        if (task->d_name[0] != '.')
            ::sched_setaffinity(pid_t(std::atoi(task->d_name)), sizeof processors, &processors);
    }
    if (dir)
        ::closedir(dir);
}

}

bool ServiceChild::start(const std::string& dataDir, std::string* error, rlim_t descriptors,
                         const std::optional<ProcessorSplit>& split)
{
    // O_CLOEXEC closes both pipe ends in the program that exec starts; dup2 makes a copy on stdout
    // that does not carry the flag, so the service still writes into the pipe.
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    // KELMORA_SERVICE_PROGRAM runs another build of it.
    const char* given = std::getenv("KELMORA_SERVICE_PROGRAM");
    const std::string program = given && *given ? given : KELMORA_SERVICE_PROGRAM;
    m_pid = ::fork();
    // These steps run in the child between fork and exec: the descriptor limit (0 leaves it
    // unchanged), then the processor set, then the exec, which asks for port 0.
    if (m_pid == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        if (descriptors > 0) {
            rlimit files{descriptors, descriptors};
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        if (split && ::sched_setaffinity(0, sizeof split->service, &split->service) != 0) {
            std::fprintf(stderr, "bench_service: cannot keep the service on its processors: %s\n", std::strerror(errno));
            ::_exit(127);
        }
        ::execl(program.c_str(), program.c_str(), "--data", dataDir.c_str(), "--port", "0", nullptr);
        std::fprintf(stderr, "bench_service: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    ::close(output[1]);
    // The parent has already closed its copy of the write end, so the read end reports end of file
    // once the child exits instead of waiting.
    m_output = output[0];
    // A failed fork still reaches this point; stop closes the pipe and resets the state.
    if (m_pid < 0) {
        *error = std::strerror(errno);
        stop();
        return false;
    }
    // "listening on http://127.0.0.1:<port>"
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Reading stops at the first newline, after one minute, on a read error, or at end of file,
    // which is a poll event followed by a read of 0 bytes. A poll that simply times out returns 0
    // with no event, so the loop keeps waiting.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd wait{m_output, POLLIN, 0};
        char buffer[256];
        const ssize_t n = ::poll(&wait, 1, 1000) > 0 ? ::read(m_output, buffer, sizeof buffer) : 0;
        if (n < 0 || (n == 0 && wait.revents != 0))
            break;
        line.append(buffer, std::size_t(std::max<ssize_t>(n, 0)));
    }
    const std::size_t colon = line.rfind(':');
    m_port = line.rfind("listening on ", 0) == 0 && colon != std::string::npos ? std::atoi(line.c_str() + colon + 1) : 0;
    if (m_port <= 0) {
        *error = program + " did not start listening: " + line;
        stop();
        return false;
    }
    // This runs only after the service is up, so the threads this process creates afterwards
    // inherit the client processors.
    if (split)
        keepOwnThreadsOn(split->clients);
    return true;
}

void ServiceChild::stop()
{
    // SIGTERM, then a blocking wait until the child has exited. Once m_pid is -1, later calls only
    // close the pipe if it is still open.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    m_port = 0;
    if (m_output >= 0)
        ::close(std::exchange(m_output, -1));
}

double ServiceChild::threadMicroseconds(const std::string& name) const
{
    double total = 0;
    for (const auto& [comm, microseconds] : threadMicrosecondsByName()) {
        // An empty name adds up every thread.
        if (name.empty() || comm == name)
            total += microseconds;
    }
    return total;
}

std::map<std::string, double> ServiceChild::threadMicrosecondsByName() const
{
    const std::string tasks = "/proc/" + std::to_string(m_pid) + "/task";
    std::map<std::string, double> byName;
    DIR* dir = ::opendir(tasks.c_str());
    while (const dirent* task = dir ? ::readdir(dir) : nullptr) {
        const std::string path = tasks + "/" + task->d_name;
        std::string comm;
        std::getline(std::ifstream(path + "/comm"), comm);
        double nanoseconds = 0;
        // The first field of schedstat is the thread's time on the processor in nanoseconds;
        // threads that share a name are added together. If the process has gone away, the map is
        // empty.
        if (task->d_name[0] != '.' && (std::ifstream(path + "/schedstat") >> nanoseconds))
            byName[comm] += nanoseconds / 1e3;
    }
    if (dir)
        ::closedir(dir);
    return byName;
}

double ServiceChild::residentMegabytes() const
{
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // VmRSS is given in kB, so 204800 kB reads as 200 MB. 0 means the line was not found.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

double ServiceChild::childrenMicroseconds() const
{
    // The fields after the command's closing parenthesis, the 14th and 15th of them its reaped children's user and
    // system time, in clock ticks.
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(m_pid) + "/stat"), stat);
    // The command name may contain spaces or parentheses, so splitting starts after the last ")".
    std::istringstream fields(stat.substr(std::min(stat.size(), stat.rfind(')') + 1)));
    std::vector<std::string> values{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (values.size() < 15)
        return 0;
    // Ticks are turned into microseconds: 250 ticks at 100 ticks a second gives 2,500,000 µs.
    return (std::atof(values[13].c_str()) + std::atof(values[14].c_str())) * 1e6 / double(::sysconf(_SC_CLK_TCK));
}

int ServiceChild::openDescriptors() const
{
    int count = 0;
    DIR* dir = ::opendir(("/proc/" + std::to_string(m_pid) + "/fd").c_str());
    while (const dirent* entry = dir ? ::readdir(dir) : nullptr)
        count += entry->d_name[0] != '.' ? 1 : 0;
    if (dir)
        ::closedir(dir);
    return count;
}

void ServiceChild::awaitQuiet(double seconds) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Polls the CPU time of all the service's threads every 100 ms and returns once a window has
    // used less than 1 ms of it, or when the given number of seconds has passed, whichever comes
    // first.
    double before = threadMicroseconds({});
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double now = threadMicroseconds({});
        if (now - before < 1000)
            return;
        before = now;
    }
}
