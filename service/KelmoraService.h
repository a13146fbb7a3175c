#pragma once

#include "service/ServiceStore.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace service {

struct ServiceOptions {
    std::string dataDir;                  // holds kelmora.db, uploads/ and pictures/
    std::string host = "127.0.0.1";
    int port = 0;                         // 0: a free port chosen by the system
    std::string publicUrl;                // the address clients reach; empty: http://<host>:<port>
    bool testMode = false;                // trusts Facebook and Twitter sign-ups it cannot verify
    std::int64_t maxUploadBytes = 48ll * 1024 * 1024;
    std::int64_t maxPictureBytes = 5ll * 1024 * 1024;
    std::int64_t maxFieldBytes = 256 * 1024;
};

class CallContext;

// The local Kelmora service: every call of the app's catalogue as a multipart POST to "/<call id>.json", the
// stored movies and pictures, and the few web pages the app links to. Requests are answered on the HTTP
// server's worker threads; all state is in the store.
class KelmoraService {
public:
    static std::unique_ptr<KelmoraService> create(const ServiceOptions& options, std::string* error);
    ~KelmoraService();

    // Binds the listening socket; false with error set when the address cannot be taken.
    bool bind(std::string* error);
    // Answers requests until stop(); call after bind().
    void run();
    void stop();

    int port() const { return m_port; }
    std::string baseUrl() const;
    ServiceStore& store() { return *m_store; }
    const ServiceOptions& options() const { return m_options; }

    std::string uploadsDir() const;
    std::string picturesDir() const;

private:
    using Handler = std::function<void(CallContext&)>;

    explicit KelmoraService(const ServiceOptions& options);
    void registerCalls();
    void registerFiles();
    void dispatch(const httplib::Request& request, httplib::Response& response);

    ServiceOptions m_options;
    std::unique_ptr<ServiceStore> m_store;
    std::unique_ptr<httplib::Server> m_server;
    std::map<std::string, Handler> m_calls;
    std::atomic<int> m_port{0};
};

// Escapes text for HTML element content and attribute values.
std::string htmlEscape(const std::string& text);

}
