// kelmora-service: the local Kelmora service.
//
//     kelmora-service --data <folder> [--port <n>] [--host <address>] [--tls-cert <file> --tls-key <file>]
//                     [--public-url <url>] [--test-mode] [--seed]
//
// Prints "listening on http://<host>:<port>" once it answers requests; SIGINT or SIGTERM stop it.

#include "service/KelmoraService.h"
#include "service/ServiceSeed.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <pthread.h>
#include <sys/resource.h>
#include <string>
#include <thread>

namespace {

void usage(FILE* out)
{
    std::fprintf(out,
                 "usage: kelmora-service --data <folder> [--port <n>] [--host <address>]\n"
                 "                       [--tls-cert <file> --tls-key <file>] [--public-url <url>] [--test-mode] [--seed]\n"
                 "  --data <folder>    where the database, movies and pictures are kept (made when missing)\n"
                 "  --port <n>         the port to listen on; 0 (the default) picks a free one\n"
                 "  --host <address>   the address to listen on; 127.0.0.1 unless told otherwise; an IPv6\n"
                 "                     address bare or in brackets; an address beyond this computer needs\n"
                 "                     --tls-cert and --tls-key\n"
                 "  --tls-cert <file>  a PEM certificate (chain): the service then speaks HTTPS only\n"
                 "  --tls-key <file>   the PEM private key of that certificate\n"
                 "  --public-url <url> the address clients use, when it is not http://<host>:<port>\n"
                 "  --request-deadline <s> seconds a request's headers may take to arrive whole; its body must then\n"
                 "                     keep coming at 8 KiB a second, with as many seconds of slack (30 by default)\n"
                 "  --idle-timeout <s> seconds a connection may stay with nothing moving on it (15 by default)\n"
                 "  --movie-program <file> the program that checks movies and makes their GIFs (kelmora-movie\n"
                 "                     beside this one by default)\n"
                 "  --movie-work <n>   how many movies may be checked or have their GIFs made at once (one per\n"
                 "                     processor the service may use by default)\n"
                 "  --gif-wall-time <s> seconds the making of a GIF may run before it is ended and made again\n"
                 "                     (300 by default)\n"                 "  --test-mode        trust Facebook and Twitter sign-ups without checking them (tests only)\n"
                 "  --seed             fill an empty service with a few people, cines and comments first\n");
}

// The address to listen on; an IPv6 address may come as a URL writes it (and as the service prints it), in brackets,
// and in any of its spellings: it is taken in its shortest.
std::string hostArgument(const std::string& text)
{
    std::string host = text;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    in6_addr v6{};
    char shortest[INET6_ADDRSTRLEN] = {};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && ::inet_ntop(AF_INET6, &v6, shortest, sizeof shortest))
        return shortest;
    return host;
}

}

int main(int argc, char** argv)
{
    service::ServiceOptions options;
    bool seed = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kelmora-service: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--data")
            options.dataDir = value();
        else if (arg == "--port")
            options.port = std::atoi(value());
        else if (arg == "--host")
            options.host = hostArgument(value());
        else if (arg == "--tls-cert")
            options.tlsCertificateFile = value();
        else if (arg == "--tls-key")
            options.tlsKeyFile = value();
        else if (arg == "--request-deadline")
            options.requestDeadline = std::chrono::seconds(std::max(1, std::atoi(value())));
        else if (arg == "--idle-timeout")
            options.idleTimeout = std::chrono::seconds(std::max(1, std::atoi(value())));
        else if (arg == "--movie-program")
            options.movieProgram = value();
        else if (arg == "--movie-work")
            options.movieWork = std::max(1, std::atoi(value()));
        else if (arg == "--gif-wall-time")
            options.gifWallTime = std::chrono::milliseconds(std::max(1ll, std::llround(std::atof(value()) * 1000)));
        else if (arg == "--public-url")
            options.publicUrl = value();
        else if (arg == "--test-mode")
            options.testMode = true;
        else if (arg == "--seed")
            seed = true;
        else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "kelmora-service: unknown option %s\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    if (options.dataDir.empty() || options.port < 0 || options.port > 65535) {
        usage(stderr);
        return 2;
    }
    // Each client connection is a descriptor (and a file its answer sends another): take all the system allows, and
    // keep some for the database, the uploads' checks and the GIFs being made, and for the few connections held past
    // the bound while others are closed to make room (a quarter of a small allowance).
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        ::getrlimit(RLIMIT_NOFILE, &files);
        const rlim_t allowed = std::min<rlim_t>(files.rlim_cur, std::numeric_limits<unsigned>::max());
        options.maxConnections = unsigned(allowed - std::min<rlim_t>(512, allowed / 4));
    }

    // SIGINT and SIGTERM are taken by one waiting thread, which stops the server cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::string error;
    auto service = service::KelmoraService::create(options, &error);
    if (!service) {
        std::fprintf(stderr, "kelmora-service: %s\n", error.c_str());
        return 1;
    }
    if (!service->bind(&error)) {
        std::fprintf(stderr, "kelmora-service: %s\n", error.c_str());
        return 1;
    }
    if (seed && service->store().userCount() == 0)
        std::fprintf(stderr, "kelmora-service: filling the empty service with sample people, cines and comments\n");
    if (seed && !service::seedService(*service, &error)) {
        std::fprintf(stderr, "kelmora-service: seeding failed: %s\n", error.c_str());
        return 1;
    }

    std::thread signalWaiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        service->stop();
    });
    signalWaiter.detach();

    std::printf("listening on %s://%s:%d\n", options.tlsCertificateFile.empty() ? "http" : "https",
                service::urlHost(options.host).c_str(), service->port());
    std::fflush(stdout);
    service->run();
    return 0;
}
