#include "PgServer.h"

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

int FreePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

std::string Output(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    std::array<char, 4096> buf;
    while (const std::size_t n = std::fread(buf.data(), 1, buf.size(), p))
        out.append(buf.data(), n);
    if (::pclose(p) != 0)
        throw std::runtime_error("failed: " + command + "\n" + out);
    return out;
}

}  // namespace

TPgServer::TPgServer(bool fsyncOff) : fsyncOff_(fsyncOff)
{
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql"))
        if (fs::exists(e.path() / "bin" / "initdb"))
            bin_ = (e.path() / "bin").string();
    if (bin_.empty()) {
        why_ = "no PostgreSQL server installed (Debian's postgresql package)";
        return;
    }
    char tmpl[] = "/tmp/qx-pg-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    fs::permissions(dir_, fs::perms(0755));
    std::ofstream(dir_ + "/pw") << Password << "\n";
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) {
            why_ = "running as root, and no user nobody to run the server as";
            return;
        }
        if (::chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
            ::chown((dir_ + "/pw").c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            why_ = "cannot hand the server's folder to nobody";
            return;
        }
    }
    port_ = FreePort();
    // Every role the tests make has the same password. The tests' own
    // clients find it here, as an operator's
    // programs find it in ~/.pgpass.
    const std::string passfile = dir_ + "/client.pgpass";
    // Any port: a proxy in front of the server is reached with it too.
    std::ofstream(passfile) << "127.0.0.1:*:*:*:" << Password << "\n";
    fs::permissions(passfile, fs::perms(0600));
    ::setenv("PGPASSFILE", passfile.c_str(), 1);
    try {
        Output(AsServerUser(bin_ + "/initdb -D " + dir_ + "/data -U qx_admin --pwfile=" + dir_ +
                            "/pw --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C --no-sync 2>&1"));
        Start();
    } catch (const std::exception& e) {
        why_ = e.what();
    }
}

TPgServer::~TPgServer()
{
    if (running_)
        Stop("immediate");
    if (!dir_.empty())
        fs::remove_all(dir_);
}

std::string TPgServer::AsServerUser(const std::string& command) const
{
    return ::geteuid() == 0 ? "runuser -u nobody -- " + command : command;
}

void TPgServer::Start(long long fileSizeLimit)
{
    const std::string limit = fileSizeLimit > 0 ? "prlimit --fsize=" + std::to_string(fileSizeLimit) + " " : "";
    Output(AsServerUser(limit + bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/log -w -o \"-p " +
                        std::to_string(port_) + " -k " + dir_ + " -c listen_addresses=127.0.0.1 -c max_connections=60" +
                        (fsyncOff_ ? " -c fsync=off" : "") + "\" start 2>&1"));
    running_ = true;
}

void TPgServer::Stop(const char* mode)
{
    Output(AsServerUser(bin_ + "/pg_ctl -D " + dir_ + "/data -m " + mode + " -w stop 2>&1"));
    running_ = false;
}

std::string TPgServer::Uri(const std::string& db) const
{
    return "postgresql://qx_admin@127.0.0.1:" + std::to_string(port_) + "/" + db;
}

std::string TPgServer::NewDatabase(const std::string& name)
{
    Psql("postgres", "CREATE DATABASE " + name);
    return Uri(name);
}

std::string TPgServer::Psql(const std::string& db, const std::string& sql) const
{
    return Output(bin_ + "/psql -X -q -A -t -v ON_ERROR_STOP=1 \"" + Uri(db) + "\" -c \"" + sql + "\" 2>&1");
}

std::string TPgServer::PsqlFile(const std::string& db, const std::string& path) const
{
    return Output(bin_ + "/psql -X -q -v ON_ERROR_STOP=1 \"" + Uri(db) + "\" -f " + path + " 2>&1");
}

void TPgServer::EnableTls()
{
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::ofstream(dir_ + "/san.ext") << "subjectAltName=IP:127.0.0.1\n";
    Output("{ cd " + dir_ + " && openssl req -x509" + ec + " -keyout ca.key -out ca.pem -days 2 -subj /CN=qx-test-ca" +
           " && openssl req -x509" + ec + " -keyout wrong-ca.key -out wrong-ca.pem -days 2 -subj /CN=qx-other-ca" +
           " && openssl req" + ec + " -keyout server.key -out server.csr -subj /CN=127.0.0.1" +
           " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.crt" +
           " -days 2 -extfile san.ext && chmod 600 server.key; } 2>&1");
    if (::geteuid() == 0)
        Output("chown nobody " + dir_ + "/server.key " + dir_ + "/server.crt");
    std::ofstream(dir_ + "/data/postgresql.conf", std::ios::app)
        << "ssl = on\nssl_cert_file = '" << dir_ << "/server.crt'\nssl_key_file = '" << dir_ << "/server.key'\n";
    Stop();
    Start();
}
