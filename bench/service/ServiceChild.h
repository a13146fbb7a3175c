#pragma once

#include <sched.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

// The processors the bench may run on, shared out: the service's child on one half and the bench's own threads, its
// clients, on the other, so that clients sending without pause load the service as other people's machines would,
// not by taking its processors.
struct ProcessorSplit {
    cpu_set_t service;
    cpu_set_t clients;
};

// The upper half of the processors the bench may run on (at least one) for the service, the rest for its clients;
// none when it may run on one processor only.
std::optional<ProcessorSplit> splitProcessors();

// The processors of a set, as "4" or "4, 5".
std::string describeProcessors(const cpu_set_t& processors);

// The local service run as the program clients reach, kelmora-service, in a process of its own: its own descriptors
// (as many as the system allows it), threads and memory, on the processors the bench was given, or apart from the
// bench's when it is given a split.
class ServiceChild {
public:
    ServiceChild() = default;
    ~ServiceChild() { stop(); }
    ServiceChild(const ServiceChild&) = delete;
    ServiceChild& operator=(const ServiceChild&) = delete;

    // Starts it on the data folder and waits until it listens; descriptors: the most files it may open, when not
    // what the bench may. Given a split, it runs on the split's service processors (set between fork and exec) and
    // every thread of the bench is then moved to the clients' ones. False with error set when it did not start.
    bool start(const std::string& dataDir, std::string* error, rlim_t descriptors = 0,
               const std::optional<ProcessorSplit>& split = std::nullopt);
    // Asks it to end (SIGTERM) and waits for it.
    void stop();

    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    // Processor time its threads named `name` (all its threads: empty) have taken, in µs.
    double threadMicroseconds(const std::string& name) const;
    // The same for each name its threads have.
    std::map<std::string, double> threadMicrosecondsByName() const;
    double residentMegabytes() const;
    // Processor time of its children that it has reaped (the movie program's runs), in µs.
    double childrenMicroseconds() const;
    // The descriptors it holds open.
    int openDescriptors() const;
    // Waits until it has taken less than a millisecond of processor time in a tenth of a second (at most
    // `seconds`): what a burst left it to do is done.
    void awaitQuiet(double seconds) const;

private:
    pid_t m_pid = -1;
    int m_port = 0;
    int m_output = -1;   // its standard output
};
