/*
 * Implements the ControllerTest fixture. Each test first checks that it runs inside the test
 * namespace, then resets the controller and builds a ControllerAccess from the test account and a
 * known_hosts file in its own folder. Finally it marks the current end of the sshd log, so sshdLog
 * returns only what the test caused. TearDown clears any fault a test set.
 */
#include "controller_fixture.h"

#include <dirent.h>

namespace k31::netzwerk {

void ControllerTest::SetUp() {
  ASSERT_TRUE(k31::testing::insideTestNamespace()) << k31::testing::testNamespaceHint();
  k31::testing::controller("reset");
  // SetUp must build access before any dial. Each test's folder has no known_hosts yet, so the
  // first contact records a key.
  access = makeControllerAccess(account(), knownHosts());
  mark();
}

void ControllerTest::TearDown() { k31::testing::controller("fault clear"); }

ServiceAccount ControllerTest::account() const {
  k31::testing::TestAccount test = k31::testing::testAccount();
  return ServiceAccount{test.user, test.password};
}

// Uses EXPECT rather than ASSERT so it can return nullptr after failing the test. Callers must
// check the pointer.
std::unique_ptr<Connection> ControllerTest::dialA() {
  Result<std::unique_ptr<Connection>> connection = dial(controllerA, *access);
  EXPECT_TRUE(connection) << connection.error().message;
  return connection ? std::move(*connection) : nullptr;
}

void ControllerTest::mark() {
  // Stores the log's byte length. sshdLog returns everything after this offset.
  logMark_ = k31::testing::readHostFile(k31::testing::controllerPath("sshd-log")).size();
}

std::string ControllerTest::sshdLog() const {
  std::string log = k31::testing::readHostFile(k31::testing::controllerPath("sshd-log"));
  // If the log has not grown past the mark, the result is empty.
  return log.size() > logMark_ ? log.substr(logMark_) : std::string();
}

std::string ControllerTest::controllerFile(std::string_view name) {
  return k31::testing::readHostFile(k31::testing::controllerPath(name));
}

// Counts the entries of /proc/self/fd. The count includes "." and ".." and the directory's own
// open descriptor, a constant offset that cancels out when two counts are compared. It returns 0
// if the directory cannot be opened.
int openDescriptors() {
  int count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds) != nullptr) ++count;
    closedir(fds);
  }
  return count;
}

}  // namespace k31::netzwerk
