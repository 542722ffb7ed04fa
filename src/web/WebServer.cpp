/*
 * Serves the read-only history over HTTP or HTTPS: HTML pages, SVG plots, data files, PDF reports,
 * JSON, Prometheus metrics and a server-sent event stream. Run picks the server type, installs
 * limits and routes, binds, starts a poller thread and blocks in the library's listen loop until
 * Stop. Every request passes Screen before its route. The poller and every event stream share
 * Mutex, Changed, Version and Stopping: the poller publishes a hashed history fingerprint as
 * Version, event streams wake when it changes, and Stop sets Stopping so both loops end.
 */
#include "web/WebServer.h"

#include <httplib.h>

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <set>
#include <vector>

#include "publish/UnitJson.h"
#include "publish/UnitMetrics.h"
#include "web/Assets.h"
#include "web/ConnectionGuard.h"
#include "web/Pages.h"
#include "print/PaintCanvas.h"
#include "web/Plots.h"

namespace {

// The read-out's three-page report, as quadrelix-readout --pdf prints it.
std::string ReportPdf(const TUnitData& data)
{
    // The report is printed to a file in a temporary folder and read back whole; the folder goes
    // with dir when the function returns.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("no temporary folder for the report: " + dir.errorString().toStdString());
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    {
        // Printing paints through Qt as well, so it waits for the same lock as plot drawing; the
        // lock is released before the file is read.
        std::lock_guard lock(DrawingLock());
        PrintReportPdf(data, file);
    }
    std::ifstream in(file.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// MaxBody is both the library's payload limit and the Content-Length ceiling that Screen enforces.
// MaxHead goes to the connection guard, and Workers sizes the guard's task queue.
constexpr std::size_t MaxBody = 64 * 1024;
constexpr std::size_t MaxHeaders = 100;
constexpr std::size_t MaxHead = 256 * 1024;  // request line and header lines together
constexpr std::size_t Workers = 128;

const char* Html = "text/html; charset=utf-8";
const char* Json = "application/json";

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Returns true if any "/"-separated segment is "." or "..". For example, "/unit/a/../b" splits
// into "", "unit", "a", "..", "b" and is refused. The loop runs while start <= size, so the piece
// after the last slash is checked too, even an empty one.
bool HasDotSegment(const std::string& path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view seg(path.data() + start, end - start);
        if (seg == ".." || seg == ".")
            return true;
        start = end + 1;
    }
    return false;
}

// Several units' metrics as one exposition: each family's HELP and TYPE once,
// its samples from every unit beneath.
std::string MergedMetrics(const std::vector<std::string>& texts)
{
    // order keeps families as first seen across all texts; head keeps their HELP and TYPE lines
    // from the text that introduced them; samples keeps every unit's lines per family.
    std::vector<std::string> order;
    std::map<std::string, std::string> head, samples;
    for (const auto& text : texts) {
        std::string family;
        std::set<std::string> introduced;  // the families this text is the first to have
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            // The HELP and TYPE prefixes are both seven characters long, so the family name is the
            // word starting at index 7.
            const bool help = line.rfind("# HELP ", 0) == 0;
            if (help || line.rfind("# TYPE ", 0) == 0) {
                const std::string name = line.substr(7, line.find(' ', 7) - 7);
                if (help) {
                    // Samples that follow a HELP line belong to its family until the next HELP
                    // line.
                    family = name;
                    if (!head.count(name)) {
                        order.push_back(name);
                        introduced.insert(name);
                    }
                }
                // A later unit's repeated HELP and TYPE lines are skipped, because only the
                // introducing text's set holds the name.
                if (introduced.count(name))
                    head[name] += line + "\n";
            } else if (!line.empty()) {
                samples[family] += line + "\n";
            }
        }
    }
    std::string out;
    for (const auto& name : order)
        out += head[name] + samples[name];
    return out;
}

// The library compresses with brotli at its slowest setting when a browser
// offers it (seconds for one overview); gzip at its default takes
// milliseconds. The request is the library's own object, handed in as const.
void OfferNoBrotli(const httplib::Request& req)
{
    // The header's value is rewritten in place, so the library's later choice of encoding no
    // longer sees brotli.
    auto& headers = const_cast<httplib::Headers&>(req.headers);
    const auto offer = headers.find("Accept-Encoding");
    if (offer == headers.end() || offer->second.find("br") == std::string::npos)
        return;
    std::string kept;
    std::size_t start = 0;
    while (start <= offer->second.size()) {
        const std::size_t end = std::min(offer->second.find(',', start), offer->second.size());
        std::string coding = offer->second.substr(start, end - start);
        coding.erase(0, coding.find_first_not_of(' '));
        // Each comma-separated coding loses its leading spaces, and any coding starting with "br"
        // is dropped, so "gzip, deflate, br" becomes "gzip, deflate".
        if (coding.rfind("br", 0) != 0 && !coding.empty())
            kept += (kept.empty() ? "" : ", ") + coding;
        start = end + 1;
    }
    offer->second = kept;
}

// Produces entries like {"rule": ..., "level": ..., "reason": ...}, with ", " only between them; a
// report without findings gives "[]".
std::string FindingsJson(const THealthReport& report)
{
    std::string out = "[";
    for (std::size_t f = 0; f < report.Findings.size(); ++f) {
        const auto& x = report.Findings[f];
        out += std::string(f ? ", " : "") + "{\"rule\": " + JsonQuoted(x.Rule) +
               ", \"level\": " + JsonQuoted(LevelName(x.Level)) + ", \"reason\": " + JsonQuoted(x.Reason) + "}";
    }
    return out + "]";
}

std::string IsoUtc(std::int64_t t)
{
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    // Uses the reentrant gmtime_r, since request threads can run this at the same time.
    gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace

// Shared by the server's threads. History serializes its own calls, while Mutex guards Version and
// Stopping for the poller, the event streams and Stop.
struct TWebServer::TImpl {
    TWebHistory& History;
    TWebSettings Settings;
    TConnectionGuard Guard;
    std::unique_ptr<httplib::Server> Server;

    std::mutex Mutex;
    std::condition_variable Changed;
    // Empty until Run sets it from the first fingerprint; after that only Poll changes it.
    std::string Version;  // of the history, as the pages and the events say it
    bool Stopping = false;
    std::thread Poller;

    TImpl(TWebHistory& history, TWebSettings settings)
        : History(history), Settings(std::move(settings)),
          Guard(Settings.MaxConnections, Settings.RequestDeadline, MaxHead)
    {}

    std::string CurrentVersion()
    {
        std::lock_guard lock(Mutex);
        return Version;
    }

    void Poll();
    void Limits();
    httplib::Server::HandlerResponse Screen(const httplib::Request& req, httplib::Response& res);
    void Routes();
    void PageRoutes();
    void DataRoutes();
    void Events(const httplib::Request& req, httplib::Response& res);
};

void TWebServer::TImpl::Poll()
{
    // The history is another program's file: a kept read-out shows up as a
    // changed fingerprint within one poll.
    std::unique_lock lock(Mutex);
    // The mutex is released while the fingerprint is read, so event streams are not held up by the
    // history.
    while (!Stopping) {
        lock.unlock();
        std::string version;
        try {
            // The fingerprint is hashed to a short decimal string, so pages and events carry a
            // token rather than the history's unit list.
            version = std::to_string(std::hash<std::string>()(History.Fingerprint()));
        } catch (const std::exception&) {
            version = Version;  // busy or briefly unreadable: try again next time
        }
        lock.lock();
        if (version != Version) {
            Version = version;
            Changed.notify_all();
        }
        // Wakes at once when Stop sets Stopping and notifies; otherwise the history is polled
        // every 500 ms.
        Changed.wait_for(lock, std::chrono::milliseconds(500), [this] { return Stopping; });
    }
}

// Every request before its route: the limits the library does not set, and the login.
httplib::Server::HandlerResponse TWebServer::TImpl::Screen(const httplib::Request& req, httplib::Response& res)
{
    // Registers the request with the guard by peer port before anything else, refusals included.
    Guard.Arrived(req.remote_port);
    OfferNoBrotli(req);
    const auto refuse = [&](int status, const char* title, const char* detail) {
        res.status = status;
        res.set_content(ErrorPage(status, title, detail), Html);
        return httplib::Server::HandlerResponse::Handled;
    };
    // The checks run in a fixed order: header count, declared body size, method, login, dot
    // segments. The first failure answers with an error page, and the route is never reached.
    if (req.headers.size() > MaxHeaders)
        return refuse(431, "Request Header Fields Too Large", "The request has too many header fields.");
    // strtoull of a non-number gives 0, which passes this check; the library's own payload limit
    // still applies.
    if (req.get_header_value_count("Content-Length") &&
        std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > MaxBody)
        return refuse(413, "Payload Too Large", "This server takes no request body of that size.");
    if (req.method != "GET" && req.method != "HEAD")
        return refuse(405, "Method Not Allowed", "This server only shows the history; it changes nothing.");
    // A login is asked for only when a users file was given; Authorized checks the Authorization
    // header against it.
    if (!Settings.Users.empty() && !Authorized(Settings.Users, req.get_header_value("Authorization"))) {
        res.set_header("WWW-Authenticate", "Basic realm=\"Quadrelix\", charset=\"UTF-8\"");
        return refuse(401, "Unauthorized", "Log in with a user of this server.");
    }
    if (HasDotSegment(req.path))
        return refuse(400, "Bad Request", "A path with \".\" or \"..\" segments is not served.");
    return httplib::Server::HandlerResponse::Unhandled;
}

void TWebServer::TImpl::Limits()
{
    auto& s = *Server;
    // Each worker queue comes from the guard, with Workers as its size.
    s.new_task_queue = [this] { return Guard.NewQueue(Workers); };
    s.set_payload_max_length(MaxBody);
    s.set_read_timeout(5, 0);
    s.set_write_timeout(5, 0);
    s.set_keep_alive_timeout(5);
    s.set_keep_alive_max_count(100);
    // Sent with every response: nothing may be framed, cached, sniffed or loaded from another
    // origin, and the pages use only their own script and style files.
    s.set_default_headers({
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy", "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                                    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Cache-Control", "no-store"},
    });
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return Screen(req, res); });
    // Runs for error statuses. A route that already wrote a page keeps it, while one that only set
    // 404 gets the generic page.
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty())
            return;
        const char* title = res.status == 404 ? "Not Found" : res.status == 413 ? "Payload Too Large" : "Error";
        const char* detail =
            res.status == 404 ? "There is no such page, unit or read-out." : "The request was refused.";
        res.set_content(ErrorPage(res.status, title, detail), Html);
    });
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
        std::string why = "unknown error";
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            why = x.what();
        } catch (...) {}
        // Any exception a route lets escape becomes a 503 carrying its message.
        res.status = 503;
        res.set_content(ErrorPage(503, "Service Unavailable", "The history could not be read: " + why), Html);
    });
}

void TWebServer::TImpl::PageRoutes()
{
    auto& s = *Server;
    s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
        // The version is read before the overview. If the history changes between the two reads,
        // the page carries the older version and reloads when the newer one is announced, instead
        // of missing the change.
        const std::string version = CurrentVersion();
        res.set_content(OverviewPage(History.Overview(), version, Now()), Html);
    });
    // Before the unit's page, whose pattern would take these too.
    s.Get(R"(/unit/(.+)/plot/([a-z-]+)\.svg)", [this](const httplib::Request& req, httplib::Response& res) {
        const auto unit = History.Unit(req.matches[1]);
        // An unknown unit and an unknown plot name both end in a 404 whose page the error handler
        // fills.
        const auto svg = unit ? UnitPlotSvg(*unit, req.matches[2].str()) : std::nullopt;
        if (!svg) {
            res.status = 404;
            return;
        }
        res.set_content(*svg, "image/svg+xml");
    });
    s.Get(R"(/unit/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string version = CurrentVersion();
        const auto unit = History.Unit(req.matches[1]);
        if (!unit) {
            res.status = 404;
            res.set_content(ErrorPage(404, "Not Found", "There is no unit of that name."), Html);
            return;
        }
        res.set_content(UnitPage(*unit, version, Now()), Html);
    });
    // At most 18 digits, so std::stoll never overflows a 64-bit id.
    s.Get(R"(/readout/(\d{1,18}))", [this](const httplib::Request& req, httplib::Response& res) {
        const auto r = History.Readout(std::stoll(req.matches[1]));
        if (!r) {
            res.status = 404;
            res.set_content(ErrorPage(404, "Not Found", "There is no read-out of that number."), Html);
            return;
        }
        res.set_content(ReadoutPage(*r), Html);
    });
    s.Get(R"(/readout/(\d{1,18})/file)", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1];
        const auto r = History.Readout(std::stoll(id));
        if (!r) {
            res.status = 404;
            return;
        }
        res.set_header("Content-Disposition", "attachment; filename=\"readout-" + id + ".csv\"");
        // The kept bytes are sent unchanged, with the charset windows-1252 declared.
        res.set_content(r->Bytes, "text/csv; charset=windows-1252");
    });
    s.Get(R"(/readout/(\d{1,18})/report\.pdf)", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1];
        // Read without judging: the report needs only the data, not the unit's whole trend.
        const auto r = History.Readout(std::stoll(id), false);
        if (!r) {
            res.status = 404;
            res.set_content(ErrorPage(404, "Not Found", "There is no read-out of that number."), Html);
            return;
        }
        std::string pdf;
        try {
            pdf = ReportPdf(r->Data);
        } catch (const std::exception& e) {
            res.status = 500;
            res.set_content(ErrorPage(500, "Internal Server Error", e.what()), Html);
            return;
        }
        res.set_header("Content-Disposition", "attachment; filename=\"readout-" + id + ".pdf\"");
        res.set_content(pdf, "application/pdf");
    });
    s.Get("/static/style.css", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(StyleSheet()), "text/css; charset=utf-8");
    });
    s.Get("/static/page.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(PageScript()), "text/javascript; charset=utf-8");
    });
    // Events turns the response into a stream that lasts until its writes fail or the server
    // stops.
    s.Get("/events", [this](const httplib::Request& req, httplib::Response& res) { Events(req, res); });
}

namespace {

std::string UnitsJson(const std::vector<TUnitStatus>& units)
{
    std::string out = "[";
    for (std::size_t u = 0; u < units.size(); ++u) {
        const auto& x = units[u];
        out += std::string(u ? "," : "") + "\n {\"unit\": " + JsonQuoted(x.Name) +
               ", \"level\": " + JsonQuoted(LevelName(x.Health.Level)) + ", \"readout\": " + std::to_string(x.Last.Id) +
               ", \"date\": " + JsonQuoted(IsoUtc(x.Last.TakenAt)) + ", \"baseline\": " + std::to_string(x.BaselineId) +
               ", \"baseline_date\": " + JsonQuoted(IsoUtc(x.BaselineTakenAt)) +
               ", \"cycles\": " + std::to_string(x.Cycles) + ", \"readouts\": " + std::to_string(x.Count) +
               ", \"source\": " + JsonQuoted(SourceName(x.Last.Source)) + ", \"findings\": " + FindingsJson(x.Health) +
               "}";
    }
    return out + "\n]\n";
}

std::string UnitHistoryJson(const TUnitHistory& unit)
{
    std::string out = "{\"unit\": " + JsonQuoted(unit.Name) + ", \"readouts\": [";
    for (std::size_t i = 0; i < unit.Rows.size(); ++i) {
        const auto& r = unit.Rows[i];
        out += std::string(i ? "," : "") + "\n {\"readout\": " + std::to_string(r.Id) +
               ", \"date\": " + JsonQuoted(IsoUtc(r.TakenAt)) +
               ", \"level\": " + JsonQuoted(LevelName(unit.Health[i].Level)) +
               ", \"cycles\": " + std::to_string(unit.Trend[i].Cycles) + ", \"segment\": " + std::to_string(r.Segment) +
               ", \"after_service\": " + (r.AfterService ? "true" : "false") +
               ", \"source\": " + JsonQuoted(SourceName(r.Source)) + ", \"findings\": " + FindingsJson(unit.Health[i]) +
               "}";
    }
    return out + "\n]}\n";
}

// A kept read-out as the outputs of a read-out take it: the unit's name, the
// time it was taken as the time it finished.
TReadoutOutcome OutcomeOf(const TKeptReadout& r)
{
    // The outcome is filled in as a single successful try that finished at the time the read-out
    // was taken.
    TReadoutOutcome o;
    o.Name = r.Row.Unit.Name;
    o.Location = r.Data.Location;
    o.Succeeded = true;
    o.Tries = 1;
    o.Finished = std::chrono::system_clock::from_time_t(static_cast<std::time_t>(r.Row.TakenAt));
    o.Data = r.Data;
    if (r.Health) {
        const THealthFinding* raised = RaisingFinding(*r.Health);
        // Health is set only when the read-out was judged; it carries the raising finding's rule
        // and reason, or empty texts when there is none.
        o.Health = {LevelName(r.Health->Level), raised ? raised->Rule : "", raised ? raised->Reason : ""};
    }
    return o;
}

}  // namespace

void TWebServer::TImpl::DataRoutes()
{
    auto& s = *Server;
    // The JSON list keeps Overview's order, worst unit first.
    s.Get("/api/units", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(UnitsJson(History.Overview()), Json);
    });
    s.Get(R"(/api/unit/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        const auto unit = History.Unit(req.matches[1]);
        // Unknown names answer 404 with a small JSON error; since the body is not empty, the error
        // handler leaves it in place.
        res.status = unit ? 200 : 404;
        res.set_content(unit ? UnitHistoryJson(*unit) : "{\"error\": \"no such unit\"}\n", Json);
    });
    s.Get(R"(/api/readout/(\d{1,18}))", [this](const httplib::Request& req, httplib::Response& res) {
        const auto r = History.Readout(std::stoll(req.matches[1]));
        res.status = r ? 200 : 404;
        res.set_content(r ? OutcomeJson(OutcomeOf(*r)) : "{\"error\": \"no such read-out\"}\n", Json);
    });
    s.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
        std::vector<std::string> texts;
        // Takes one read-out per unit, its newest, read unjudged; a read-out that is gone between
        // the two calls is skipped.
        for (const auto& u : History.Overview())
            if (const auto r = History.Readout(u.Last.Id, false))
                texts.push_back(UnitMetricsText(OutcomeOf(*r)));
        res.set_content(MergedMetrics(texts), "text/plain; version=0.0.4; charset=utf-8");
    });
}

void TWebServer::TImpl::Events(const httplib::Request& req, httplib::Response& res)
{
    const int peer = req.remote_port;
    // The connection is exempted from the guard while the stream is open, and the completion
    // callback lifts the exemption.
    Guard.Exempt(peer, true);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, sent = std::string()](std::size_t, httplib::DataSink& sink) mutable {
            std::unique_lock lock(Mutex);
            // A comment now and then finds a browser that went away.
            Changed.wait_for(lock, std::chrono::seconds(15), [&] { return Stopping || Version != sent; });
            if (Stopping) {
                sink.done();
                // On stop the stream is closed with done() rather than cut off.
                return true;
            }
            std::string message = ": still here\n\n";
            if (Version != sent) {
                sent = Version;
                // retry asks the browser to reconnect after 1000 ms; the data is the new version,
                // which the page compares with its own.
                message = "retry: 1000\nevent: kept\ndata: " + sent + "\n\n";
            }
            lock.unlock();
            return sink.write(message.data(), message.size());
        },
        [this, peer](bool) { Guard.Exempt(peer, false); });
}

void TWebServer::TImpl::Routes()
{
    // Limits runs first, so the screen and the error and exception handlers are installed before
    // any route.
    Limits();
    PageRoutes();
    DataRoutes();
}

TWebServer::TWebServer(TWebHistory& history, TWebSettings settings)
    : impl_(std::make_unique<TImpl>(history, std::move(settings)))
{}

TWebServer::~TWebServer()
{
    // Covers a server destroyed without Run returning on its own; the poller is joined only if Run
    // started it and has not already joined it.
    Stop();
    if (impl_->Poller.joinable())
        impl_->Poller.join();
}

bool TWebServer::Run(std::string& whyNot)
{
    auto& m = *impl_;
    // Either file given means HTTPS; ReadWebOptions requires that both come together.
    if (!m.Settings.Cert.empty() || !m.Settings.Key.empty()) {
        auto tls = std::make_unique<httplib::SSLServer>(m.Settings.Cert.c_str(), m.Settings.Key.c_str());
        if (!tls->is_valid()) {
            whyNot = "cannot load the certificate " + m.Settings.Cert + " or its key " + m.Settings.Key;
            return false;
        }
        m.Server = std::move(tls);
    } else {
        m.Server = std::make_unique<httplib::Server>();
    }
    m.Routes();
    int port = m.Settings.Port;
    // Port 0 asks the library for any free port and uses the one it returns. A failed fixed bind
    // becomes -1, so both failures reach one message.
    if (port == 0)
        port = m.Server->bind_to_any_port(m.Settings.Host);
    else if (!m.Server->bind_to_port(m.Settings.Host, port))
        port = -1;
    if (port <= 0) {
        whyNot = "cannot listen on " + m.Settings.Host + ":" + std::to_string(m.Settings.Port);
        return false;
    }
    // The guard watches the port actually bound, not the 0 that may have been asked for.
    m.Guard.Watch(port);
    // Version is set before the poller starts, so the first poll sees no change and pages served
    // at once carry a real version.
    m.Version = std::to_string(std::hash<std::string>()(m.History.Fingerprint()));
    m.Poller = std::thread([&m] { m.Poll(); });
    std::printf("quadrelix-web: listening on %s://%s:%d/\n", m.Settings.Cert.empty() ? "http" : "https",
                m.Settings.Host.c_str(), port);
    std::fflush(stdout);
    // Blocks until Stop. Afterwards Stop wakes the poller and the event streams, and the poller is
    // joined before Run returns.
    m.Server->listen_after_bind();
    Stop();
    m.Poller.join();
    return true;
}

void TWebServer::Stop()
{
    auto& m = *impl_;
    {
        std::lock_guard lock(m.Mutex);
        // Set under Mutex so that a waiter cannot miss it between checking its predicate and
        // starting to wait.
        m.Stopping = true;
    }
    m.Changed.notify_all();
    if (m.Server)
        m.Server->stop();
}
