#include "tools/camsim/SimServer.h"

#include "tools/camsim/HttpDate.h"
#include "tools/camsim/PictureSource.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <thread>

#include <httplib.h>

namespace camsim {

namespace {

    // Enough workers for a benchmark's download pool plus a slow camera or two.
    constexpr size_t kWorkerThreads = 64;

    // One pass over the input, so the ampersands it inserts are not escaped again: "A<B & C"
    // becomes "A&lt;B &amp; C". Quotes are covered because callers also put the result inside
    // attributes.
    std::string escapeHtml(const std::string& text)
    {
        std::string out;
        for (char c : text) {
            switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
            }
        }
        return out;
    }

    // atoi is undefined once the value leaves int's range, so more than six digits give 0 and the
    // largest result is 999999. Leading zeros count towards the length: 000012 gives 12, but
    // 0000012 gives 0.
    int cameraId(const std::string& digits)
    {
        if (digits.size() > 6)
            return 0;
        return std::atoi(digits.c_str());
    }

} // namespace

// Lives on the heap at a fixed address, so the references captured by the route handlers stay
// valid while the server exists.
struct SimServer::Impl {
    explicit Impl(const SimOptions& opts)
        : options(opts)
    {
    }

    void handlePicture(const httplib::Request& req, httplib::Response& res);
    void handlePage(const httplib::Request& req, httplib::Response& res);
    void handleList(const httplib::Request& req, httplib::Response& res);
    void handleIndex(httplib::Response& res);
    void sendSlowly(std::shared_ptr<const Picture> picture, httplib::Response& res);
    void handleStream(const httplib::Request& req, httplib::Response& res);

    SimOptions options;
    httplib::Server server;
    // Null until serve; not owned, so the catalogue must outlive the serving of requests.
    const Catalogue* catalogue = nullptr;
    std::unique_ptr<PictureSource> pictures;
    std::string addList, modifyList, removeList;
    // Atomic because stop sets it on one thread while workers poll it on others.
    std::atomic<bool> stopping { false };
};

SimServer::SimServer(const SimOptions& options)
    : impl_(std::make_unique<Impl>(options))
{
    // httplib calls this when listening starts and deletes the pool itself. A stream or slow
    // picture keeps its worker for as long as it runs.
    impl_->server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    // The library's default is SO_REUSEPORT, which lets a second simulator share a busy port
    // and take half of its requests; reusing the address alone still allows quick restarts.
    impl_->server.set_socket_options([](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
SimServer::~SimServer() = default;

int SimServer::bind(int port, std::string& error)
{
    int bound = -1;
    if (port == 0)
        bound = impl_->server.bind_to_any_port("127.0.0.1");
    else if (impl_->server.bind_to_port("127.0.0.1", port))
        bound = port;
    if (bound <= 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port);
        return -1;
    }
    return bound;
}

void SimServer::serve(const Catalogue& catalogue)
{
    Impl& impl = *impl_;
    impl.catalogue = &catalogue;
    impl.pictures = std::make_unique<PictureSource>(catalogue);
    impl.addList = formatCameraList(catalogue.addList);
    impl.modifyList = formatCameraList(catalogue.modifyList);
    impl.removeList = formatCameraList(catalogue.removeList);

    impl.server.Get(R"(/cam/(\d+)\.(jpg|gif))",
                    [&impl](const httplib::Request& req, httplib::Response& res) { impl.handlePicture(req, res); });
    impl.server.Get(R"(/mjpeg/(\d+)\.mjpg)",
                    [&impl](const httplib::Request& req, httplib::Response& res) { impl.handleStream(req, res); });
    impl.server.Get(R"(/page/(\d+)\.html)",
                    [&impl](const httplib::Request& req, httplib::Response& res) { impl.handlePage(req, res); });
    impl.server.Get(R"(/Vistaro/sw/(addlist|modifylist|removelist)\.dat)",
                    [&impl](const httplib::Request& req, httplib::Response& res) { impl.handleList(req, res); });
    impl.server.Get("/", [&impl](const httplib::Request&, httplib::Response& res) { impl.handleIndex(res); });
    // Handlers that set just a status, such as the 404 for an unknown page, get a small body here,
    // while handlePicture's offline text is kept.
    impl.server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            res.set_content("<html><body><h1>" + std::to_string(res.status) + "</h1></body></html>\n", "text/html");
    });
    if (impl.options.verbose) {
        impl.server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::fprintf(stderr, "camsim: %s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
        });
    }
}

bool SimServer::listen() { return impl_->server.listen_after_bind(); }

void SimServer::stop()
{
    // Raised first: listen waits for its workers before returning, and a provider in mid-body
    // checks this flag about every 20 ms while it pauses.
    impl_->stopping = true;
    impl_->server.stop();
}

void SimServer::Impl::handlePicture(const httplib::Request& req, httplib::Response& res)
{
    const SimCamera* camera = catalogue->find(cameraId(req.matches[1]));
    std::string ext = req.matches[2];
    // The extension has to match the camera's format: if camera 7 is a GIF camera, /cam/7.gif
    // works and /cam/7.jpg is a 404, just like an unknown id or a Missing camera.
    if (!camera || ext != (camera->format == PictureFormat::Gif ? "gif" : "jpg") || camera->role == CameraRole::Missing) {
        res.status = 404;
        res.set_content("<html><body><h1>404 Not Found</h1><p>This camera is offline.</p></body></html>\n",
                        "text/html");
        return;
    }
    std::string error;
    auto picture = pictures->picture(*camera, std::time(nullptr), error);
    if (!picture) {
        std::fprintf(stderr, "camsim: camera %d: %s\n", camera->id, error.c_str());
        res.status = 500;
        return;
    }
    res.set_header("Last-Modified", formatHttpDate(picture->lastModified));
    res.set_header("Cache-Control", "no-cache");
    if (camera->role == CameraRole::Slow) {
        sendSlowly(picture, res);
        return;
    }
    // The response keeps its own copy; the cached picture may be replaced meanwhile.
    res.set_content(picture->bytes, picture->contentType);
}

void SimServer::Impl::sendSlowly(std::shared_ptr<const Picture> picture, httplib::Response& res)
{
    // Headers go out at once; the body follows in pieces spread over slowSeconds.
    constexpr int kPiecesPerSecond = 4;
    // At least one piece, so a slowSeconds of 0 never divides by zero below and sends the body
    // without a pause. With 10 seconds there are 40 pieces, 250 ms apart.
    const int pieces = std::max(1, options.slowSeconds * kPiecesPerSecond);
    const auto pause = std::chrono::milliseconds(options.slowSeconds * 1000 / pieces);
    const size_t total = picture->bytes.size();
    // Rounded up so the body fits in the planned number of pieces: 100001 bytes in 40 pieces gives
    // 2501 each and 2462 for the last.
    const size_t pieceSize = (total + size_t(pieces) - 1) / size_t(pieces);
    // httplib calls the provider again with the new offset and the remaining length until total
    // bytes are sent. The captured shared_ptr keeps the picture alive that long, even if the cache
    // replaces it.
    res.set_content_provider(total, picture->contentType,
                             [this, picture, pause, pieceSize](size_t offset, size_t length, httplib::DataSink& sink) {
                                 auto until = std::chrono::steady_clock::now() + pause;
                                 // Short naps, so that stopping the server is not held up.
                                 while (std::chrono::steady_clock::now() < until) {
                                     if (stopping || !sink.is_writable())
                                         return false;
                                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                 }
                                 size_t n = std::min(pieceSize, length);
                                 return sink.write(picture->bytes.data() + offset, n);
                             });
}

void SimServer::Impl::handleStream(const httplib::Request& req, httplib::Response& res)
{
    // An MJPEG camera of the awkward kind: the boundary parameter quoted
    // and with the leading dashes the stream itself uses, no per-part
    // length, a text part first, then a JPEG part every 200 ms until the
    // client goes.
    const SimCamera* camera = catalogue->find(cameraId(req.matches[1]));
    if (!camera || camera->format != PictureFormat::Jpeg || camera->role == CameraRole::Missing) {
        res.status = 404;
        return;
    }
    // Camera 7 gives --camsim7, sent unchanged both as the header parameter and as the delimiter
    // line; standard multipart would add two more dashes to the delimiter.
    const std::string boundary = "--camsim" + std::to_string(camera->id);
    res.set_header("Cache-Control", "no-cache");
    // No total is given, so the body carries no Content-Length and lasts until the provider ends
    // it. The provider loops inside a single call.
    res.set_content_provider(
        "multipart/x-mixed-replace; boundary=\"" + boundary + "\"",
        [this, camera, boundary](size_t, httplib::DataSink& sink) {
            std::string intro = boundary + "\r\nContent-Type: text/plain\r\n\r\ncamsim stream\r\n";
            if (!sink.write(intro.data(), intro.size()))
                return false;
            while (!stopping && sink.is_writable()) {
                std::string error;
                // time counts whole seconds while parts come about 200 ms apart, so several parts
                // in a row can ask for the same moment.
                auto picture = pictures->picture(*camera, std::time(nullptr), error);
                if (!picture)
                    return false;
                std::string part = boundary + "\r\nContent-Type: image/jpeg\r\n\r\n";
                if (!sink.write(part.data(), part.size()) || !sink.write(picture->bytes.data(), picture->bytes.size())
                    || !sink.write("\r\n", 2))
                    return false;
                // Ten naps of 20 ms make up the 200 ms, with the flag and the connection checked
                // before each.
                for (int i = 0; i < 10 && !stopping && sink.is_writable(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            sink.done();
            return false;
        });
}

void SimServer::Impl::handlePage(const httplib::Request& req, httplib::Response& res)
{
    const SimCamera* camera = catalogue->find(cameraId(req.matches[1]));
    // The role is not looked at: a Missing camera still has a page, though its picture answers
    // 404.
    if (!camera) {
        res.status = 404;
        return;
    }
    std::string name = escapeHtml(camera->name);
    res.set_content("<!DOCTYPE html>\n<html><head><title>" + name + " webcam</title></head>\n<body><h1>" + name + "</h1>\n<p>Live view, refreshed every few seconds.</p>\n<p><img src=\"" + escapeHtml(camera->imageUrl) + "\" alt=\"" + name + "\"></p>\n</body></html>\n",
                    "text/html");
}

void SimServer::Impl::handleList(const httplib::Request& req, httplib::Response& res)
{
    std::string which = req.matches[1];
    // The route admits just three names, so the last branch means removelist.
    const std::string& text = which == "addlist" ? addList : which == "modifylist" ? modifyList
                                                                                   : removeList;
    // The moment of the request, not of the list's making, which happened once in serve.
    res.set_header("Last-Modified", formatHttpDate(std::time(nullptr)));
    res.set_content(text, "text/plain");
}

void SimServer::Impl::handleIndex(httplib::Response& res)
{
    std::string html = "<!DOCTYPE html>\n<html><head><title>camsim</title></head>\n<body><h1>Simulated "
                       "cameras</h1>\n<table>\n<tr><th>Id</th><th>Name</th><th>Role</th><th>Size</th></tr>\n";
    // Not filtered by role, so Missing cameras in this list are shown too.
    for (const SimCamera& camera : catalogue->cameras) {
        html += "<tr><td>" + std::to_string(camera.id) + "</td><td><a href=\"" + escapeHtml(camera.pageUrl) + "\">" + escapeHtml(camera.name) + "</a></td><td>" + roleName(camera.role) + "</td><td>" + std::to_string(camera.size.width) + " x " + std::to_string(camera.size.height) + "</td></tr>\n";
    }
    html += "</table>\n<p>Update lists: <a href=\"/Vistaro/sw/addlist.dat\">addlist.dat</a>, <a "
            "href=\"/Vistaro/sw/modifylist.dat\">modifylist.dat</a>, <a "
            "href=\"/Vistaro/sw/removelist.dat\">removelist.dat</a></p>\n</body></html>\n";
    res.set_content(html, "text/html");
}

} // namespace camsim
