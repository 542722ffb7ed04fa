// quadrelix-history with the plant's server, as an operator runs it: the
// server named by the configuration file, an import while the server is
// down, status and sync, reading the plant, copy, and never the password.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "PgServer.h"
#include "history/PgHistoryStore.h"

namespace fs = std::filesystem;

namespace {

struct TEnd {
    int Code = -1;
    std::string Out, Err;
};

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class HistoryProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server_.Ok())
            GTEST_SKIP() << server_.Why();
        char tmpl[] = "/tmp/qx-plant-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ / "in");
        for (const char* f : {"known.csv", "initial.csv"})
            fs::copy_file(fs::path(QX_FIXTURES_DIR) / f, dir_ / "in" / f);
    }
    void TearDown() override
    {
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    // The server as the plant's configuration file names it, with the
    // password written in (the file is the operator's to protect).
    void Configure(const std::string& db)
    {
        fs::create_directories(dir_ / "config" / "quadrelix");
        std::ofstream(dir_ / "config" / "quadrelix" / "quadrelix.conf")
            << "# the plant's server\ndatabase = postgresql://qx_admin:" << TPgServer::Password
            << "@127.0.0.1:" << server_.Port() << "/" << db << "?connect_timeout=2\n";
    }

    TEnd Run(const std::vector<std::string>& args, const char* binary = QX_HISTORY_BINARY)
    {
        const std::string out = (dir_ / "out").string(), err = (dir_ / "err").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::setenv("TZ", "UTC", 1);
            ::setenv("LC_ALL", "C.UTF-8", 1);
            ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
            std::vector<std::string> all = {binary};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        TEnd end{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadAll(out), ReadAll(err)};
        EXPECT_EQ(end.Out.find(TPgServer::Password), std::string::npos) << end.Out;
        EXPECT_EQ(end.Err.find(TPgServer::Password), std::string::npos) << end.Err;
        return end;
    }

    std::string Server() const { return "127.0.0.1:" + std::to_string(server_.Port()) + "/plant"; }

    TPgServer server_;
    fs::path dir_;
};

TEST_F(HistoryProgramTest, AnImportWhileTheServerIsDownWaitsUntilSync)
{
    server_.NewDatabase("plant");
    Configure("plant");
    server_.Stop();

    TEnd end = Run({"import", (dir_ / "in").string()});
    EXPECT_EQ(end.Code, 0) << end.Err;
    EXPECT_EQ(end.Out, "2 added, 0 already known, 0 refused\n");
    EXPECT_NE(end.Err.find("The server " + Server() + " cannot be reached"), std::string::npos) << end.Err;
    EXPECT_NE(end.Err.find("2 read-outs wait for the server " + Server()), std::string::npos) << end.Err;

    end = Run({"status"});
    EXPECT_EQ(end.Code, 0) << end.Err;
    EXPECT_NE(end.Out.find("2 read-outs wait for the server " + Server() + ", since 20"), std::string::npos) << end.Out;
    end = Run({"sync"});
    EXPECT_EQ(end.Code, 4);
    EXPECT_NE(end.Err.find("2 read-outs still wait, since 20"), std::string::npos) << end.Err;
    // Reading the plant needs the server; the PC's own file does not.
    EXPECT_EQ(Run({"list"}).Code, 4);
    end = Run({"--local", "list"});
    EXPECT_EQ(end.Code, 0) << end.Err;

    server_.Start();
    // The server answers but refuses the read-outs themselves: sync fails
    // half-way, and still says what waits. (Reading the plant made its tables.)
    EXPECT_EQ(Run({"list"}).Code, 0);
    server_.Psql("plant", "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                          "\\$\\$ BEGIN RAISE EXCEPTION 'refused for the test'; END \\$\\$; "
                          "CREATE TRIGGER refuse BEFORE INSERT ON readout_versions EXECUTE FUNCTION refuse()");
    end = Run({"sync"});
    EXPECT_EQ(end.Code, 4);
    EXPECT_NE(end.Err.find("refused for the test"), std::string::npos) << end.Err;
    EXPECT_NE(end.Err.find("2 read-outs still wait, since 20"), std::string::npos) << end.Err;
    server_.Psql("plant", "DROP TRIGGER refuse ON readout_versions");
    end = Run({"sync"});
    EXPECT_EQ(end.Code, 0) << end.Err;
    EXPECT_EQ(end.Out, "2 read-outs forwarded to " + Server() + "\n");
    EXPECT_EQ(Run({"status"}).Out, "nothing waits for the server " + Server() + "\n");
    EXPECT_EQ(Run({"sync"}).Out, "0 read-outs forwarded to " + Server() + "\n");

    // The plant, read from the server, is what the PC kept.
    const TEnd plant = Run({"list"}), local = Run({"--local", "list"});
    EXPECT_EQ(plant.Code, 0) << plant.Err;
    EXPECT_EQ(plant.Out, local.Out);
    EXPECT_NE(plant.Out.find("READ-OUTS"), std::string::npos) << plant.Out;
}

TEST_F(HistoryProgramTest, AReadOutKeptWhileTheServerIsDownIsSaidAndForwardedByTheNextProgram)
{
    server_.NewDatabase("plant");
    Configure("plant");
    server_.Stop();
    const std::string pdf = (dir_ / "r.pdf").string();
    TEnd end = Run({"--from", (dir_ / "in" / "known.csv").string(), "--pdf", pdf}, QX_READOUT_BINARY);
    EXPECT_EQ(end.Code, 0) << end.Err;
    EXPECT_NE(end.Err.find("1 read-out waits for the server " + Server()), std::string::npos) << end.Err;

    server_.Start();
    end = Run({"--from", (dir_ / "in" / "initial.csv").string(), "--pdf", pdf}, QX_READOUT_BINARY);
    EXPECT_EQ(end.Code, 0) << end.Err;
    EXPECT_EQ(end.Err.find("wait"), std::string::npos) << end.Err;
    EXPECT_EQ(server_.Psql("plant", "SELECT count(*) FROM readouts"), "2\n");
}

TEST_F(HistoryProgramTest, CopyMovesAWholeHistoryInAndTwiceAddsNothing)
{
    ASSERT_EQ(Run({"import", (dir_ / "in").string()}).Code, 0);
    const std::string uri = server_.NewDatabase("moved");
    for (int i = 0; i < 2; ++i) {
        const TEnd end = Run({"copy", "--to", uri});
        EXPECT_EQ(end.Code, 0) << end.Err;
        EXPECT_EQ(end.Out, "2 read-outs forwarded to 127.0.0.1:" + std::to_string(server_.Port()) + "/moved\n");
    }
    EXPECT_EQ(server_.Psql("moved", "SELECT count(*) FROM readouts"), "2\n");
    EXPECT_EQ(Run({"copy"}).Code, 2);
}

}  // namespace
