#include "service/KelmoraService.h"

#include "service/CallContext.h"
#include "service/MovieGif.h"

#include <httplib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

namespace service {

namespace {

bool makeDir(const std::string& path)
{
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool readFile(const std::string& path, std::string* content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *content = buffer.str();
    return true;
}

void page(httplib::Response& response, int status, const std::string& title, const std::string& body,
          const std::string& head = {})
{
    response.status = status;
    response.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) + "</title>" +
                             head + "</head><body>" + body + "</body></html>\n",
                         "text/html; charset=utf-8");
}

}

std::string htmlEscape(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += ch;
        }
    }
    return escaped;
}

KelmoraService::KelmoraService(const ServiceOptions& options) : m_options(options) {}

KelmoraService::~KelmoraService()
{
    stop();
    waitForMovieGifs();
}

std::unique_ptr<KelmoraService> KelmoraService::create(const ServiceOptions& options, std::string* error)
{
    if (options.dataDir.empty()) {
        *error = "no data folder given";
        return nullptr;
    }
    std::unique_ptr<KelmoraService> service(new KelmoraService(options));
    if (!makeDir(options.dataDir) || !makeDir(service->uploadsDir()) || !makeDir(service->picturesDir())) {
        *error = "cannot make the data folder " + options.dataDir;
        return nullptr;
    }
    removeUnfinishedFiles(service->uploadsDir());
    removeUnfinishedFiles(service->picturesDir());
    service->m_store = ServiceStore::open(options.dataDir + "/kelmora.db", error);
    if (!service->m_store)
        return nullptr;
    service->m_server = std::make_unique<httplib::Server>();
    service->m_server->set_payload_max_length(size_t(options.maxUploadBytes + options.maxPictureBytes + (1 << 20)));
    service->m_server->set_tcp_nodelay(true);   // replies go out whole at once, not after a delayed ACK
    service->m_server->set_read_timeout(30, 0);
    service->m_server->set_write_timeout(30, 0);
    registerServiceCalls(service->m_calls);
    service->registerCalls();
    service->registerFiles();
    return service;
}

std::string KelmoraService::uploadsDir() const
{
    return m_options.dataDir + "/uploads";
}

std::string KelmoraService::picturesDir() const
{
    return m_options.dataDir + "/pictures";
}

std::string KelmoraService::baseUrl() const
{
    if (!m_options.publicUrl.empty())
        return m_options.publicUrl;
    return "http://" + m_options.host + ":" + std::to_string(m_port.load());
}

bool KelmoraService::bind(std::string* error)
{
    int port = m_options.port;
    if (port == 0)
        port = m_server->bind_to_any_port(m_options.host);
    else if (!m_server->bind_to_port(m_options.host, port))
        port = -1;
    if (port <= 0) {
        *error = "cannot listen on " + m_options.host + ":" + std::to_string(m_options.port);
        return false;
    }
    m_port = port;
    return true;
}

void KelmoraService::run()
{
    m_server->listen_after_bind();
}

void KelmoraService::stop()
{
    if (m_server)
        m_server->stop();
}

void KelmoraService::registerCalls()
{
    m_server->Post(R"(/([A-Za-z0-9_]{1,64})\.json)",
                   [this](const httplib::Request& request, httplib::Response& response) { dispatch(request, response); });
}

void KelmoraService::dispatch(const httplib::Request& request, httplib::Response& response)
{
    CallContext call(*this, request, response);
    const std::string callId = request.matches[1];
    const auto handler = m_calls.find(callId);
    const bool fieldTooLarge = std::any_of(request.files.begin(), request.files.end(), [&](const auto& entry) {
        return entry.second.filename.empty() && std::int64_t(entry.second.content.size()) > m_options.maxFieldBytes;
    });
    if (handler == m_calls.end())
        call.fail(404, "unknown call");
    else if (fieldTooLarge)
        call.fail(413, "a form field is too large");
    else
        handler->second(call);
    // A refused or failed call says why (the reply's own message: never a token, password or form value).
    if (response.status >= 400)
        std::fprintf(stderr, "kelmora-service: %s answered %d: %s\n", callId.c_str(), response.status, response.body.c_str());
}

void KelmoraService::registerFiles()
{
    // Stored files: the names are the service's own, so only its pattern is ever looked up.
    m_server->Get(R"(/uploads/([A-Za-z0-9_-]{1,80})\.(mov|mp4|gif))",
                  [this](const httplib::Request& request, httplib::Response& response) {
                      const std::string name = request.matches[1];
                      const std::string extension = request.matches[2];
                      std::string content;
                      const std::string file = uploadsDir() + "/" + name + (extension == "gif" ? ".gif" : ".mov");
                      if (!readFile(file, &content)) {
                          response.status = 404;
                          return;
                      }
                      response.set_content(std::move(content), extension == "gif" ? "image/gif" : "video/quicktime");
                  });
    m_server->Get(R"(/pictures/([A-Za-z0-9_-]{1,80}?)(_small|_medium|_large)?\.jpg)",
                  [this](const httplib::Request& request, httplib::Response& response) {
                      std::string content;
                      if (!readFile(picturesDir() + "/" + request.matches[1].str() + ".jpg", &content)) {
                          response.status = 404;
                          return;
                      }
                      response.set_content(std::move(content), "image/jpeg");
                  });

    const auto cinePage = [this](bool openGraph) {
        return [this, openGraph](const httplib::Request& request, httplib::Response& response) {
            const auto cine = m_store->cine(std::stoll(request.matches[1]));
            if (!cine || cine->movie.empty() || cine->isPrivate)
                return page(response, 404, "Kelmora", "<p>This cine is not here.</p>");
            const auto creator = m_store->user(cine->userId);
            const std::string movie = baseUrl() + "/uploads/" + cine->movie;
            const std::string title = cine->name.empty() ? "A cine on Kelmora" : cine->name;
            const std::string byline = creator ? creator->name : std::string();
            std::string head = "<meta property=\"og:type\" content=\"video.other\">"
                               "<meta property=\"og:title\" content=\"" + htmlEscape(title) + "\">"
                               "<meta property=\"og:video\" content=\"" + htmlEscape(movie) + "\">";
            if (openGraph)
                return page(response, 200, title, "", head);
            page(response, 200, title,
                 "<h1>" + htmlEscape(title) + "</h1><p>by " + htmlEscape(byline) + "</p>"
                 "<video src=\"" + htmlEscape(movie) + "\" autoplay loop muted playsinline></video>",
                 head);
        };
    };
    m_server->Get(R"(/show/([0-9]{1,18}))", cinePage(false));
    m_server->Get(R"(/showOG/([0-9]{1,18}))", cinePage(true));

    const auto userPage = [this](const char* kind) {
        return [this, kind](const httplib::Request& request, httplib::Response& response) {
            const auto user = m_store->user(std::stoll(request.matches[1]));
            if (!user)
                return page(response, 404, "Kelmora", "<p>This person is not here.</p>");
            const std::string name = user->name.empty() ? "Someone" : user->name;
            if (std::string(kind) == "profile") {
                return page(response, 200, name + " on Kelmora",
                            "<h1>" + htmlEscape(name) + "</h1><p>" + htmlEscape(user->description) + "</p><p>" +
                                std::to_string(user->publicCreationsCount) + " cines, " +
                                std::to_string(user->followersCount) + " followers</p>");
            }
            page(response, 200, "Add me on Kelmora",
                 "<h1>" + htmlEscape(name) + " invites you to Kelmora</h1>"
                 "<p><a href=\"kelmora://user/" + std::to_string(user->id) + "\">Open Kelmora</a></p>");
        };
    };
    m_server->Get(R"(/web/user/([0-9]{1,18}))", userPage("profile"));
    m_server->Get(R"(/addMe/([0-9]{1,18}))", userPage("invite"));
    m_server->Get(R"(/addMeOpen/([0-9]{1,18}))", userPage("invite"));
    m_server->Get("/resetPassword", [](const httplib::Request&, httplib::Response& response) {
        page(response, 200, "Reset your password",
             "<h1>Reset your password</h1><p>This local Kelmora service sends no e-mail. Sign up again with a new "
             "address, or ask whoever runs this service.</p>");
    });
    m_server->Get("/privacy", [](const httplib::Request&, httplib::Response& response) {
        page(response, 200, "Privacy",
             "<h1>Privacy</h1><p>This Kelmora service runs on this computer. It keeps accounts, cines, comments and "
             "messages in its data folder and shares nothing with anyone else. Passwords are stored only as salted "
             "hashes; address books sent for matching are not kept.</p>");
    });
}

}
