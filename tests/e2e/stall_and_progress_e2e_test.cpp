// A service that stops answering fails every command after PLOVEX_TIMEOUT
// seconds instead of hanging it, and a deploy shows on a terminal how far
// its upload has come.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli_at_terminal.h"
#include "support/fixtures.h"
#include "support/pty.h"
#include "support/raw_server.h"

namespace {

using e2e::AtTerminal;
using e2e::Cli;
using e2e::ProcessResult;
using testing_support::RawConnection;
using testing_support::RawServer;

// Takes each request and then says nothing until the client goes away.
void stall(RawConnection& c) {
  c.readRequest();
  // Holding the connection open shows the client silence, not a disconnect, so the time limit is
  // what has to end the run.
  c.waitUntilClosed();
}

TEST(StallE2E, EveryCommandGivesUpOnASilentServiceAfterTheLimit) {
  RawServer silent(stall);
  Cli cli;
  // The shortest whole-second limit, since the four commands run one after another and each has to
  // wait it out.
  cli.env["PLOVEX_TIMEOUT"] = "1";
  cli.storeCredentials(R"({"host":")" + silent.host() + R"(","token":"tok"})");
  cli.home.write("site/index.html", "<p>hi</p>");
  // The first three take the host from the credential file, while deploy is given it and also has
  // a body to upload before the silence starts.
  const std::vector<std::vector<std::string>> commands = {
      {"list"},
      {"whoami"},
      {"show", "x"},
      {"deploy", "--host", silent.host(), cli.home / "site"},
  };
  // With a limit of 1 the message says "second", in the singular.
  const std::string stalled =
      "nothing sent to or received from " + silent.host() + " for 1 second (PLOVEX_TIMEOUT)\n";
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    ProcessResult run = cli.run(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("Error: ")) << run.err;
    // Only the start and end of the message are fixed; the text between them may differ from
    // command to command.
    EXPECT_TRUE(run.err.ends_with(stalled)) << run.err;
  }
}

TEST(StallE2E, ABadLimitIsAnErrorNamingIt) {
  // A valid empty list, two bytes long as declared, so the run would have no other reason to fail
  // than the bad limit.
  RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]");
  Cli cli;
  cli.storeCredentials(R"({"host":")" + server.host() + R"(","token":"tok"})");
  // Starts with a digit on purpose: a parser that stopped at the "m" would accept it as 1 second.
  cli.env["PLOVEX_TIMEOUT"] = "1m";
  ProcessResult run = cli.run({"list"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("PLOVEX_TIMEOUT must be a whole number of seconds from 0 (no limit) to "
                         "31536000, not \"1m\"\n"),
            std::string::npos)
      << run.err;
  // The limit is checked before the client connects, so the server sees nothing.
  EXPECT_EQ(server.connections(), 0);
}

// A deploy service that takes the body slowly, so that the upload lasts.
void slowDeploy(RawConnection& c) {
  c.readRequest(16 << 10, std::chrono::milliseconds(15));
  const std::string body = R"({"url":"https://site.example/"})";
  c.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body);
}

// A site whose deploy body is about 3 MiB.
void writeLargeSite(const Cli& cli) {
  // Eight bytes of markup and newline surround 1,048,576 letters, so three pages come to 3,145,752
  // bytes, which the progress line rounds to "3.0 MiB".
  std::string page = "<p>" + std::string(1 << 20, 'a') + "</p>\n";
  for (const char* name : {"site/index.html", "site/a.html", "site/b.html"}) {
    cli.home.write(name, page);
  }
}

TEST(UploadProgressE2E, ATerminalSeesOneLineRedrawnAndThenCleared) {
  RawServer service(slowDeploy);
  Cli cli;
  writeLargeSite(cli);
  AtTerminal run(cli, {"deploy", "--host", service.host(), cli.home / "site"},
                 e2e::TerminalInput::Inherited);
  // The line is drawn again in place, then taken away.
  std::string shown = run.screen("\r\x1b[K");
  std::string out;
  EXPECT_EQ(run.finish(out), 0);
  // Adds what reached the terminal after the first read, so the checks below see the whole
  // sequence from first draw to clearing.
  shown += run.screen("");
  EXPECT_NE(out.find("Deployed! Site live at: https://site.example/\n"), std::string::npos) << out;
  EXPECT_TRUE(shown.starts_with("\rUploading ")) << shown;
  // ESC [K erases from the cursor to the end of the line. The first one ends the last draw; the
  // carriage return and second one then wipe that draw.
  EXPECT_TRUE(shown.ends_with("\x1b[K\r\x1b[K")) << shown;
  // A newline would move the cursor down and leave a stale progress line behind.
  EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
  size_t draws = 0;
  for (size_t at = shown.find("\rUploading "); at != std::string::npos;
       at = shown.find("\rUploading ", at + 1)) {
    ++draws;
  }
  // The number of redraws depends on timing, so the test asks for two at least and not an exact
  // count.
  EXPECT_GE(draws, 2u) << shown;
  EXPECT_NE(shown.find(" MiB of 3.0 MiB ("), std::string::npos) << shown;
}

TEST(UploadProgressE2E, NothingIsDrawnForJSONOrWhenStandardErrorIsNoTerminal) {
  RawServer service(slowDeploy);
  Cli cli;
  writeLargeSite(cli);
  const std::string site = cli.home / "site";
  {
    SCOPED_TRACE("--json on a terminal");
    // Standard error is a terminal here, as in the test above, so --json alone has to keep the
    // progress line away.
    AtTerminal run(cli, {"deploy", "--json", "--host", service.host(), site},
                   e2e::TerminalInput::Inherited);
    std::string out;
    EXPECT_EQ(run.finish(out), 0);
    EXPECT_EQ(run.screen(""), "");
    EXPECT_NE(out.find("\"url\":\"https://site.example/\""), std::string::npos) << out;
  }
  {
    SCOPED_TRACE("standard error on a pipe");
    ProcessResult run = cli.run({"deploy", "--host", service.host(), site});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("Uploading"), std::string::npos) << run.err;
    // Looks for the escape character as well, since a stray clearing sequence would spoil a log
    // even without the word "Uploading".
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
  }
}

}  // namespace
