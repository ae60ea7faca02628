// A service (or anything on the way) that answers with terminal escape
// sequences, forged table rows, huge bodies and huge arrays must not reach
// the user's terminal or memory; output that cannot be written fails the
// command.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "support/fixtures.h"

namespace {

using e2e::Cli;
using e2e::ProcessResult;
using e2e::ScriptedServer;

// Title, screen clear, clipboard write, a C1 CSI, a hyperlink, and CR/LF/tab
// to forge lines and cells.
const std::string hostile =
    "a\x1b]0;pwned\x07"
    "b\x1b[2J\x1b]52;c;aGk=\x1b\\"
    "c\xc2\x9b"
    "31m"
    "\x1b]8;;http://evil\x1b\\link\r\n\tX";

std::string js(const std::string& text) { return nlohmann::json(text).dump(); }

std::string instanceJSON(const std::string& text) {
  return R"({"id":1,"instance_id":)" + js(text + "0123456789") + R"(,"name":)" + js(text) +
         R"(,"status":)" + js(text) + R"(,"created_at":"2026-03-04T05:06:07Z"})";
}

// No byte that a terminal acts on, other than the line feed, gets through.
void expectInert(const ProcessResult& run) {
  for (const std::string* stream : {&run.out, &run.err}) {
    EXPECT_EQ(stream->find_first_of(std::string("\x1b\x07\r\x9b\x9d", 5)), std::string::npos)
        << *stream;
    for (size_t i = 0; i + 1 < stream->size(); ++i) {
      bool c1 = (*stream)[i] == '\xc2' && static_cast<unsigned char>((*stream)[i + 1]) >= 0x80 &&
                static_cast<unsigned char>((*stream)[i + 1]) <= 0x9f;
      EXPECT_FALSE(c1) << *stream;
    }
  }
}

struct SignedIn {
  ScriptedServer service;
  Cli cli;
  SignedIn() {
    cli.storeCredentials(R"({"host":")" + service.host() + R"(","token":"tok"})");
    cli.env["BROWSER"] = "/bin/true";
  }
};

// Every reply the commands read, full of the hostile text.
void scriptHostileReplies(SignedIn& s) {
  s.service.script("/api/v1/instances", {200, "[" + instanceJSON(hostile) + "]"});
  s.service.script("/api/v1/instances/x", {200, instanceJSON(hostile)});
  s.service.script("/api/v1/instances/x/deployments",
                   {200, R"([{"id":1,"status":)" + js(hostile) + R"(,"commit_sha":)" +
                             js("\x1b[2J\x1b]0") + R"(,"created_at":"2026-03-04T05:06:07Z"}])"});
  s.service.script("/api/v1/instances/x/deployments/1/logs",
                   {200, R"({"logs":)" + js(hostile + "\x1b[32mgreen\x1b[0m\n") + "}"});
  s.service.script("/api/v1/deploy",
                   {200, R"({"url":)" + js(hostile) + R"(,"claim_token":)" + js(hostile) + "}"});
  s.service.script(
      "/api/v1/auth/device",
      {200, R"({"device_code":"d","user_code":)" + js(hostile) + R"(,"verification_uri":)" +
                js("http://v/" + hostile) + R"(,"expires_in":60,"interval":1})"});
  s.service.script("/api/v1/auth/token", {200, R"({"access_token":"tok2"})"});
  s.service.script("/api/v1/me", {200, R"({"user":{"email":)" + js(hostile) + "}}"});
  s.service.script("/api/v1/claim", {200, R"({"instance":)" + instanceJSON(hostile) + R"(,"url":)" +
                                              js(hostile) + "}"});
}

struct HostileCase {
  // After the command word; "@host" and "@site" stand for the service's
  // address and a folder holding a page.
  std::vector<std::string> args;
  std::string mustShow;  // a piece of the inert form, on either stream
  int status = 0;
  // Scripts the service; scriptHostileReplies when unset.
  void (*prepare)(SignedIn&) = nullptr;
};

// Each command that prints what the service sends, run against the
// hostile replies. A command of the table with no row here and no entry in
// printsNoServiceText fails the test below.
const std::map<std::string, std::vector<HostileCase>> hostileCases = {
    {"list", {{{}, "a^[]0;pwned^Gb^[[2J"}}},
    {"show", {{{"x"}, "Status:  a^[]0;pwned^Gb^[[2J^[]52;c;aGk=^[\\c<U+009B>31m"}}},
    {"rename", {{{"x", "y"}, "URL: http://a^[]0;pwned^G"}}},
    {"deployments", {{{"x"}, "a^[]0;pwned^Gb"}}},
    {"logs", {{{"x", "1"}, "^[[32mgreen^[[0m\n"}}},
    {"deploy", {{{"--host", "@host", "@site"}, "Site live at: a^[]0;pwned^G"}}},
    {"whoami", {{{}, " as a^[]0;pwned^Gb^[[2J^[]52;c;aGk=^[\\c<U+009B>31m"}}},
    {"claim", {{{"ct"}, "Instance claimed: a^[]0;pwn\nURL: a^[]0;pwned^Gb^[[2J"}}},
    {"login", {{{"--device-code", "--host", "@host"}, "Logged in as a^[]0;pwned^G"}}},
    // The service's own ID can be neither part of an address nor a link
    // file's content; the refusals quote it.
    {"open", {{{"x"}, "the service names the instance a^[]0;pwn, which cannot be part", 1}}},
    {"link", {{{"x", "@site"}, "the service names the instance a^[]0;pwn", 1}}},
    // POST /api/v1/instances shares the list's path, so create reads the
    // default reply.
    {"create",
     {{{},
       "Instance created: a^[]0;pwn\n",
       0,
       [](SignedIn& s) {
         s.service.body = R"({"instance":)" + instanceJSON(hostile) + R"(,"git_url":"g"})";
       }}}},
    // A deleted instance is named as typed; the service speaks only in a
    // refusal.
    {"delete",
     {{{"x", "--yes"},
       "Error: a^[]0;pwned^Gb^[[2J",
       1,
       [](SignedIn& s) {
         s.service.status = 400;
         s.service.body = R"({"error":)" + js(hostile) + "}";
       }}}},
};

// Commands that print nothing the service sent, and why.
const std::map<std::string, std::string> printsNoServiceText = {
    {"logout", "removes the stored sign-in without a request"},
    {"unlink", "names the local folder only"},
    {"completion", "prints a script made from the command table"},
    {"version", "prints the program's version"},
    {"help", "prints the usage made from the command table"},
};

TEST(HostileServiceE2E, EveryCommandKeepsServiceTextInert) {
  for (const cli::Command& command : cli::commandTable()) {
    const std::string word(command.word);
    SCOPED_TRACE(word);
    auto rows = hostileCases.find(word);
    if (rows == hostileCases.end()) {
      // A command that talks to the service has something of it to show.
      EXPECT_FALSE(command.talksToService) << "add a row to hostileCases()";
      EXPECT_TRUE(printsNoServiceText.contains(word))
          << "add a row to hostileCases(), or say in printsNoServiceText why it needs none";
      continue;
    }
    for (const HostileCase& c : rows->second) {
      SignedIn s;
      s.cli.home.write("site/index.html", "<p>hi</p>");
      (c.prepare != nullptr ? c.prepare : scriptHostileReplies)(s);
      std::vector<std::string> args = {word};
      for (const std::string& arg : c.args) {
        args.push_back(arg == "@host"   ? s.service.host()
                       : arg == "@site" ? s.cli.home / "site"
                                        : arg);
      }
      ProcessResult run = s.cli.run(args);
      EXPECT_EQ(run.status, c.status) << run.err;
      expectInert(run);
      EXPECT_NE((run.out + run.err).find(c.mustShow), std::string::npos) << run.out << run.err;
    }
  }
}

TEST(HostileServiceE2E, RefusalsCarryTheTextInert) {
  ScriptedServer refusing;
  refusing.status = 400;
  refusing.body = R"({"error":)" + js(hostile) + "}";
  Cli cli;
  cli.storeCredentials(R"({"host":")" + refusing.host() + R"(","token":"tok"})");
  const std::vector<std::vector<std::string>> refused = {
      {"list"}, {"show", "x"}, {"create"}, {"delete", "x"}, {"logs", "x"}};
  for (const auto& args : refused) {
    SCOPED_TRACE(args[0]);
    ProcessResult run = cli.run(args);
    EXPECT_EQ(run.status, 1);
    expectInert(run);
    EXPECT_NE(run.err.find("a^[]0;pwned^Gb^[[2J"), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with("^[\\link^M\n\tX\n")) << run.err;
  }
}

TEST(HostileServiceE2E, JSONOutputKeepsTheExactServiceText) {
  SignedIn s;
  s.service.script("/api/v1/me", {200, R"({"user":{"email":)" + js(hostile) + "}}"});
  s.service.script("/api/v1/claim", {200, R"({"instance":)" + instanceJSON(hostile) + R"(,"url":)" +
                                              js(hostile) + "}"});
  struct Case {
    std::vector<std::string> args;
    std::string pointer;  // where the service text lands in the document
  };
  const Case cases[] = {
      {{"whoami", "--json"}, "/email"},
      {{"claim", "ct", "--json"}, "/url"},
      {{"claim", "ct", "--json"}, "/instance/name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.pointer);
    ProcessResult run = s.cli.run(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    auto document = nlohmann::json::parse(run.out);
    EXPECT_EQ(document.at(nlohmann::json::json_pointer(c.pointer)), hostile) << run.out;
  }
}

TEST(HostileServiceE2E, ForgedRowsAndCellsStayInTheirCell) {
  SignedIn s;
  s.service.script("/api/v1/instances",
                   {200, "[" + instanceJSON("n") + "," +
                             R"({"instance_id":"abcdefgh","name":"x\nevil0001  fake  running  )"
                             R"(2026-01-01 00:00\tcell","status":"running",)"
                             R"("created_at":"2026-03-04T05:06:07Z"}])"});
  ProcessResult run = s.cli.run({"list"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "ID        NAME                                                STATUS   CREATED\n"
      "n0123456  n                                                   n        2026-03-04 05:06\n"
      "abcdefgh  x^Jevil0001  fake  running  2026-01-01 00:00^Icell  running  2026-03-04 05:06\n");
}

TEST(HostileServiceE2E, OrdinaryTextPassesByteForByte) {
  SignedIn s;
  const std::string plain = "my-site-caf\xc3\xa9 \xe2\x9c\x93 ~!\"'<>&";
  s.service.script("/api/v1/instances/x", {200, instanceJSON(plain)});
  s.service.script("/api/v1/instances/x/deployments/1/logs",
                   {200, R"({"logs":)" + js("step 1\tok\n\xe6\x97\xa5\xe6\x9c\xac\n") + "}"});
  ProcessResult show = s.cli.run({"show", "x"});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(show.out,
            "ID:      my-site-\n"
            "Name:    " +
                plain + "\nStatus:  " + plain + "\nCreated: 2026-03-04 05:06\nURL:     http://" +
                plain + ".localhost" + s.service.host().substr(s.service.host().find(':')) +
                "/\nGit URL: git@git." + s.service.host() + ":my-site-.git\n");
  ProcessResult logs = s.cli.run({"logs", "x", "1"});
  EXPECT_EQ(logs.out, "step 1\tok\n\xe6\x97\xa5\xe6\x9c\xac\n");
}

TEST(HostileServiceE2E, HugeErrorBodiesAreCut) {
  ScriptedServer service;
  service.status = 502;
  service.contentType = "text/html";
  // A character split by the cut is left out whole.
  service.body = std::string(2047, 'x') + "\xe2\x82\xac" + std::string(500000, 'y');
  Cli cli;
  cli.home.write("site/index.html", "<p>hi</p>");
  const std::string size = std::to_string(service.body.size());
  ProcessResult deploy = cli.run({"deploy", "--host", service.host(), cli.home / "site"});
  EXPECT_EQ(deploy.status, 1);
  EXPECT_EQ(deploy.err,
            "Error: unexpected response: " + std::string(2047, 'x') + "... (" + size + " bytes)\n");

  cli.storeCredentials(R"({"host":")" + service.host() + R"(","token":"tok"})");
  ProcessResult list = cli.run({"list"});
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.err, "Error: failed to list instances: " + std::string(2047, 'x') + "... (" +
                          size + " bytes)\n");
}

TEST(HostileServiceE2E, HugeArraysFailWithoutExhaustingMemory) {
  SignedIn s;
  // 64 MiB of tiny elements (as parsed values they would take a dozen times
  // that), with a fault in the very last bytes: the error shows that the
  // whole reply was read, the peak that it was not held.
  std::string body = "[0";
  body.reserve(64 << 20);
  while (body.size() + 4 <= (64 << 20)) body += ",0";
  body += ",]";
  s.service.script("/api/v1/instances", {200, body});
  s.service.script("/api/v1/instances/x/deployments", {200, body});
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string fault =
      "decode response: invalid character ']' looking for beginning of value\n";
  const Case cases[] = {
      {{"list"}, "Error: failed to list instances: " + fault},
      {{"deployments", "x"}, "Error: " + fault},
  };
  // The peak is taken by /usr/bin/time: a child forked from this test would
  // count the test's own pages, replies included, until it runs the client.
  s.cli.wrapper = {"/usr/bin/time", "-f", "peak %M KiB"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ProcessResult run = s.cli.run(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with(c.error)) << run.err.substr(0, 300);
    size_t peak = run.err.rfind("peak ");
    ASSERT_NE(peak, std::string::npos) << run.err;
    long kib = std::stol(run.err.substr(peak + 5));
    EXPECT_LT(kib, 32 * 1024) << "the reply was held";
  }
}

TEST(HostileServiceE2E, ADeployOfMarkupHoldsItsBodyOnce) {
  // Every '<' goes out as the six bytes "\u003c": the body is six times the
  // content, and a buffer that grows by copying would hold it about twice.
  ScriptedServer service;
  service.body = R"({"url":"https://site.example/"})";
  Cli cli;
  for (const char* name : {"site/a.html", "site/b.html", "site/c.html", "site/d.html"}) {
    cli.home.write(name, std::string(1200 << 10, '<'));
  }
  const long bodyKiB = 4 * 1200 * 6;
  cli.wrapper = {"/usr/bin/time", "-f", "peak %M KiB"};
  ProcessResult run = cli.run({"deploy", "--host", service.host(), cli.home / "site"});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(service.seen().size(), 1u);
  EXPECT_EQ(service.seen()[0].body.size() / 1024, static_cast<size_t>(bodyKiB));
  size_t peak = run.err.rfind("peak ");
  ASSERT_NE(peak, std::string::npos) << run.err;
  long kib = std::stol(run.err.substr(peak + 5));
#ifndef PLOVEX_SANITIZED
  EXPECT_LT(kib, bodyKiB + 16 * 1024) << "the body was held more than once";
#endif
  EXPECT_GT(kib, bodyKiB) << "the body was not held at all";
}

// Runs the client with its standard output sent to `target` by a shell.
ProcessResult runInto(const Cli& cli, const std::string& redirect, std::vector<std::string> args) {
  std::vector<std::string> full = {"/bin/bash", "-c", "set -o pipefail; \"$0\" \"$@\" " + redirect,
                                   PLOVEX_CLI_PATH};
  full.insert(full.end(), args.begin(), args.end());
  return e2e::runProcess(e2e::ProcessOptions{full, cli.env, "", false});
}

TEST(HostileServiceE2E, OutputThatCannotBeWrittenFailsTheCommand) {
  SignedIn s;
  s.service.script("/api/v1/deploy", {200, R"({"url":"https://site.example"})"});
  s.service.script("/api/v1/instances", {200, "[" + instanceJSON("n") + "]"});
  s.cli.home.write("site/index.html", "<p>hi</p>");
  const std::vector<std::vector<std::string>> commands = {
      {"deploy", "--host", s.service.host(), s.cli.home / "site"},
      {"list"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    ProcessResult run = runInto(s.cli, ">/dev/full", args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: writing output: No space left on device\n");
  }
}

TEST(HostileServiceE2E, CreateIntoAFullDiskFails) {
  SignedIn s;
  s.service.body = R"({"instance":{"instance_id":"abcdefgh"},"git_url":"g"})";
  ProcessResult run = runInto(s.cli, ">/dev/full", {"create"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: writing output: No space left on device\n");
}

TEST(HostileServiceE2E, AReaderThatStopsEarlyIsNotAFailure) {
  SignedIn s;
  // Far more than a pipe holds, so the client is still writing when the
  // reader goes away.
  std::string many = "[" + instanceJSON("n");
  for (int i = 0; i < 5000; ++i) many += "," + instanceJSON("n");
  s.service.script("/api/v1/instances", {200, many + "]"});
  ProcessResult run = runInto(s.cli, "| head -1", {"list"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "ID        NAME  STATUS  CREATED\n");
  EXPECT_EQ(run.err, "");
}

}  // namespace
