/*
 * Runs the link, unlink, deploy and open commands in process and checks their exit status, output,
 * link file and HTTP requests. The fixture routes the command's HTTP traffic to a scripted
 * service, which replies from its route table and records what was asked. A test changes routes,
 * variables or the link file first, then calls t.run and compares the results. Output gathers
 * across runs within one environment, so a test that runs twice compares the whole text or only
 * the part after a saved size.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "service_script.h"
#include "support/test_env.h"

namespace {

using testing_support::buildLog;
using testing_support::deploymentEntry;
using testing_support::deploymentList;
using testing_support::readWhole;
using testing_support::ServiceScript;
using testing_support::TestEnv;

const std::string host = "127.0.0.1:4321";
// What the walk says of the link folder it leaves out.
const std::string instanceReply =
    R"({"id":3,"instance_id":"ab12cd34ef567890","name":"my-blog","status":"running"})";

// Runs the test inside `dir` and returns to where it was.
class InFolder {
 public:
  // The old folder is saved in the initializer, before the body moves away from it. The object has
  // to outlive the command run, since its destructor moves back.
  explicit InFolder(const std::string& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// GoogleTest builds a new fixture for each test, so a route or variable changed in one test
// doesn't reach the next.
struct LinkTest : ::testing::Test {
  TestEnv t;
  ServiceScript service;
  std::string site;
  void SetUp() override {
    t.vars["PLOVEX_KEY"] = "k";
    t.vars["PLOVEX_HOST"] = host;
    t.env.http = [this]() -> platform::HttpTransport& { return service; };
    site = t.home / "site";
    t.home.write("site/index.html", "<h1>hi</h1>");
    // The same instance answers under its name and under the first eight characters of its
    // instance_id: ab12cd34ef567890 gives ab12cd34, the form link files hold.
    service.on("GET /api/v1/instances/my-blog", {instanceReply});
    service.on("GET /api/v1/instances/ab12cd34", {instanceReply});
    service.on(
        "POST /api/v1/deploy",
        {R"({"url":"http://ab12cd34.localhost:4321/","site":{"instance_id":"ab12cd34ef567890"}})"});
  }
  // Writes the file directly instead of running the link command, so a test can plant a host or ID
  // of its choice while service.seen stays empty.
  void link(const std::string& linkedHost, const std::string& instance = "ab12cd34") {
    t.home.write("site/.plovex/link.json",
                 R"({"host":")" + linkedHost + R"(","instance":")" + instance + "\"}\n");
  }
};

TEST_F(LinkTest, LinkWritesTheFileAndSaysSo) {
  EXPECT_EQ(t.run({"link", "my-blog", site}), 0) << t.err.str();
  EXPECT_EQ(t.out.str(), "Linked " + site + " to my-blog on " + host + "\n");
  EXPECT_EQ(readWhole(site + "/.plovex/link.json"),
            R"({"host":")" + host + R"(","instance":"ab12cd34"})" + "\n");
  // Turning the name into the short ID takes exactly one lookup.
  EXPECT_EQ(service.seen, std::vector<std::string>{"GET /api/v1/instances/my-blog"});
}

TEST_F(LinkTest, LinkDefaultsToTheCurrentFolder) {
  InFolder inside(site);
  EXPECT_EQ(t.run({"link", "my-blog"}), 0) << t.err.str();
  EXPECT_EQ(t.out.str(), "Linked . to my-blog on " + host + "\n");
  EXPECT_TRUE(std::filesystem::exists(site + "/.plovex/link.json"));
}

// Each refusal must exit with 1 and leave no .plovex folder behind. An ID that comes from the
// service is checked too before it is written.
TEST_F(LinkTest, LinkRefusals) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string reply;  // for GET /api/v1/instances/x
    std::string err;
  };
  const Case cases[] = {
      {"no instance", {"link"}, "", "Error: usage: plovex-cli link <instance> [directory]\n"},
      {"not a folder",
       {"link", "x", "/nonexistent/dir"},
       "",
       "Error: /nonexistent/dir is not a directory\n"},
      {"unknown instance", {"link", "x"}, "", "Error: not found: /api/v1/instances/x\n"},
      {"hostile short ID",
       {"link", "x"},
       R"({"instance_id":"../../x"})",
       "Error: the service names the instance ../../x, which cannot be written to a link file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These locals hide the fixture's members, so every case starts with empty output and no
    // routes.
    TestEnv t;
    ServiceScript service;
    t.vars["PLOVEX_KEY"] = "k";
    t.env.http = [&service]() -> platform::HttpTransport& { return service; };
    // With an empty reply the route stays unscripted, which is what yields the "not found" error.
    if (!c.reply.empty()) service.on("GET /api/v1/instances/x", {c.reply});
    std::vector<std::string> args = c.args;
    // Only {"link", "x"} gets the home folder added. {"link"} must stay without an instance, and
    // the third form already names its folder.
    if (args.size() == 2) args.push_back(t.home.path());
    EXPECT_EQ(t.run(args), 1);
    EXPECT_EQ(t.err.str(), c.err);
    EXPECT_FALSE(std::filesystem::exists(t.home / ".plovex"));
  }
}

TEST_F(LinkTest, DeployUsesTheLinkedInstance) {
  link(host);
  EXPECT_EQ(t.run({"deploy", site}), 0) << t.err.str();
  // The link folder is hidden, so it never goes out with the files.
  EXPECT_EQ(t.err.str(), "Using instance ab12cd34 from " + site + "/.plovex/link.json\n");
  // ASSERT ends the test here if nothing was posted; with EXPECT the next line would index an
  // empty vector.
  ASSERT_EQ(service.bodies.size(), 1u);
  EXPECT_NE(service.bodies[0].find(R"(,"site":"ab12cd34")"), std::string::npos);
  EXPECT_EQ(service.bodies[0].find("link.json"), std::string::npos);
}

TEST_F(LinkTest, SiteOnTheCommandLineWinsOverTheLink) {
  link(host);
  EXPECT_EQ(t.run({"deploy", site, "--site", "other"}), 0) << t.err.str();
  // The missing "Using instance" line shows that the link was not used.
  EXPECT_EQ(t.err.str(), "");
  ASSERT_EQ(service.bodies.size(), 1u);
  EXPECT_NE(service.bodies[0].find(R"(,"site":"other")"), std::string::npos);
}

TEST_F(LinkTest, ALinkForAnotherHostSendsNothing) {
  link("plovex.dev");
  EXPECT_EQ(t.run({"deploy", site}), 1);
  EXPECT_EQ(t.err.str(), "Error: " + site +
                             "/.plovex/link.json links this folder to an instance on plovex.dev, "
                             "but this command would go to " +
                             host + "; nothing was sent. To link it to an instance on " + host +
                             ", run: PLOVEX_HOST=" + host + " plovex-cli link <instance> " + site +
                             "\n");
  // The host in the link is compared with PLOVEX_HOST before any request goes out.
  EXPECT_TRUE(service.seen.empty());
  EXPECT_EQ(t.out.str(), "");
}

TEST_F(LinkTest, AHostileLinkFileSendsNothing) {
  // The linked ID becomes part of request paths, so a value with slashes and dots is refused up
  // front.
  link(host, "../../api/v1/me");
  EXPECT_EQ(t.run({"deploy", site}), 1);
  EXPECT_EQ(t.err.str(), "Error: " + site +
                             "/.plovex/link.json is not a link file: \"instance\" is not an "
                             "instance ID\n");
  EXPECT_TRUE(service.seen.empty());
}

TEST_F(LinkTest, ALinkToADeletedInstanceSaysToUnlinkOrLink) {
  link(host, "gone1234");
  // Assigning to routes replaces the reply from SetUp and lets the test set the 404 status.
  service.routes["POST /api/v1/deploy"] = {
      {404, R"({"error":"instance not found: gone1234"})", false}};
  EXPECT_EQ(t.run({"deploy", site}), 1);
  EXPECT_EQ(t.err.str(), "Using instance gone1234 from " + site + "/.plovex/link.json\n" +
                             "Error: instance gone1234 linked in " + site +
                             "/.plovex/link.json no longer exists. Run: plovex-cli unlink " + site +
                             " (or link another: plovex-cli link <instance> " + site + ")\n");
  // The instance is also looked up once. No route exists for gone1234, so this answer agrees that
  // it is gone.
  EXPECT_EQ(service.count("GET /api/v1/instances/gone1234"), 1u);
}

TEST_F(LinkTest, UnlinkRemovesTheLink) {
  link(host);
  EXPECT_EQ(t.run({"unlink", site}), 0) << t.err.str();
  EXPECT_EQ(t.out.str(), "Unlinked " + site + "\n");
  EXPECT_FALSE(std::filesystem::exists(site + "/.plovex"));
  // Unlinking again still succeeds, and the expected text below holds the output of both runs.
  EXPECT_EQ(t.run({"unlink", site}), 0);
  EXPECT_EQ(t.out.str(), "Unlinked " + site + "\n" + site + " is not linked\n");
  EXPECT_TRUE(service.seen.empty());
}

TEST_F(LinkTest, OpenPrintsTheAddressAndStartsTheBrowser) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool linked;
    bool browserWorks;
  };
  const Case cases[] = {
      {"named", {"open", "my-blog"}, false, true},
      {"linked folder", {"open"}, true, true},
      {"no browser", {"open", "my-blog"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one environment, so only the text added after this offset belongs to the
    // current case.
    size_t before = t.out.str().size();
    t.openedURLs.clear();
    t.browserWorks = c.browserWorks;
    if (c.linked) link(host);
    InFolder inside(site);
    EXPECT_EQ(t.run(c.args), 0) << t.err.str();
    EXPECT_EQ(t.out.str().substr(before), "http://ab12cd34.localhost:4321/\n");
    // The address is recorded even when the browser fails to start, and the command still exits
    // with 0.
    EXPECT_EQ(t.openedURLs, std::vector<std::string>{"http://ab12cd34.localhost:4321/"});
  }
}

TEST_F(LinkTest, OpenOnTheHostedServiceUsesTheName) {
  t.vars["PLOVEX_HOST"] = "plovex.example";
  EXPECT_EQ(t.run({"open", "my-blog"}), 0) << t.err.str();
  EXPECT_EQ(t.out.str(), "https://my-blog.plovex.example\n");
}

TEST_F(LinkTest, OpenWithoutInstanceOrLink) {
  InFolder inside(site);
  EXPECT_EQ(t.run({"open"}), 1);
  EXPECT_EQ(t.err.str(),
            "Error: usage: plovex-cli open [instance] (without an instance, in a folder linked "
            "with plovex-cli link)\n");
  // The second run finds a link, but to an instance the service doesn't know, so the error changes
  // from usage to advice on unlinking.
  link(host, "gone1234");
  size_t before = t.err.str().size();
  EXPECT_EQ(t.run({"open"}), 1);
  EXPECT_EQ(t.err.str().substr(before),
            "Error: instance gone1234 linked in ./.plovex/link.json no longer exists. Run: "
            "plovex-cli unlink . (or link another: plovex-cli link <instance> .)\n");
  EXPECT_TRUE(t.openedURLs.empty());
}

TEST_F(LinkTest, DeployWaitFollowsTheNewDeployment) {
  const std::string listPath = "GET /api/v1/instances/ab12cd34/deployments";
  // The folder isn't linked, so the short ID in this path comes from the deploy reply. The first
  // list also holds the superseded deployment 3; the command must follow 4 until it is live, which
  // takes three list requests.
  service.on(listPath, {"[" + deploymentEntry(3, "superseded", true) + "," +
                            deploymentEntry(4, "building", false) + "]",
                        deploymentList(4, "building", false), deploymentList(4, "live", true)});
  // The second log repeats the first and adds "Done". The expected output has "Building" once, so
  // only the new tail is printed.
  service.on("GET /api/v1/instances/ab12cd34/deployments/4/logs",
             {buildLog("Building\n"), buildLog("Building\nDone\n")});
  EXPECT_EQ(t.run({"deploy", site, "--wait"}), 0) << t.err.str();
  EXPECT_EQ(t.out.str(),
            "Deploying 1 files to " + host +
                "...\nDeployed! Site live at: http://ab12cd34.localhost:4321/\nBuilding\nDone\n"
                "Deployment 4 finished: live\n");
  EXPECT_EQ(service.count(listPath), 3u);
}

TEST_F(LinkTest, DeployWaitNeedsToKnowTheInstance) {
  // Here site is a plain string without an instance_id, so there is no instance whose deployments
  // could be polled. The command exits with 1 although the deploy itself was accepted.
  service.routes["POST /api/v1/deploy"] = {{200, R"({"url":"http://x/","site":"new"})", false}};
  EXPECT_EQ(t.run({"deploy", site, "--wait"}), 1);
  EXPECT_EQ(t.err.str(),
            "Error: cannot wait for the build: the service did not say which instance it "
            "deployed to\n");
}

// Flag mistakes exit with 2, while the missing key exits with 1.
TEST_F(LinkTest, DeployWaitRefusals) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool key;
    int status;
    std::string firstLine;
  };
  const Case cases[] = {
      {"with json", {"deploy", "--wait", "--json"}, true, 2, "-wait and -json do not go together"},
      {"with dry run",
       {"deploy", "--wait", "--dry-run"},
       true,
       2,
       "-wait and -dry-run do not go together"},
      {"bad timeout",
       {"deploy", "--wait", "--timeout", "1x"},
       true,
       2,
       "invalid value \"1x\" for flag -timeout: use a form like 30s, 2m or 1m30s"},
      {"no key",
       {"deploy", "--wait"},
       false,
       1,
       "Error: deploy --wait reads the build with your sign-in: run plovex-cli login, or give "
       "--key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv t;
    t.home.write("site/index.html", "x");
    if (c.key) t.vars["PLOVEX_KEY"] = "k";
    std::vector<std::string> args = c.args;
    // The folder goes last, so "1x" is still read as the value of --timeout.
    args.push_back(t.home / "site");
    EXPECT_EQ(t.run(args), c.status);
    std::string err = t.err.str();
    // Only the first line is compared, so text after it doesn't matter here.
    EXPECT_EQ(err.substr(0, err.find('\n')), c.firstLine);
    // This environment keeps its own transport, and its empty request list shows that the refusal
    // came before any traffic.
    EXPECT_TRUE(t.transport.requests.empty());
  }
}

}  // namespace
