/*
 * Checks how service-account credentials are read. parseAccessFile turns the text of an access
 * file into a ServiceAccount, and loadServiceAccount chooses between two environment variables and
 * the file zugang.conf in a given folder. The fixture clears both variables before and after each
 * test, so one test's environment cannot reach the next, and it writes the file with an explicit
 * mode. The tests assert which source won and the exact German message when nothing usable exists.
 * On POSIX systems they also assert that a file readable by group or others is refused.
 */
#include "netzwerk/ssh/credentials.h"

#include <gtest/gtest.h>

#include "test_folder.h"

namespace k31::netzwerk {
namespace {

// One parse expectation. reason is printed with any failure and text is the file content. account
// holds the expected user and password, or nullopt when parsing must fail.
struct ParseCase {
  const char* reason;
  std::string_view text;
  std::optional<std::pair<std::string, std::string>> account;
};

TEST(ParseAccessFile, ValuesAreKeptExactlyUpToTheLineEnd) {
  using Account = std::pair<std::string, std::string>;
  // A value keeps everything after the first equals sign up to the line end, and both CR LF and a
  // missing final newline are accepted. "user =svc1" fails because its key is "user " and no user
  // line remains.
  const ParseCase cases[] = {
      {"plain lines", "user=svc1\npassword=geheim12\n", Account{"svc1", "geheim12"}},
      {"CR LF line ends", "user=svc1\r\npassword=geheim12\r\n", Account{"svc1", "geheim12"}},
      {"no line end at the end", "password=geheim12\nuser=svc1", Account{"svc1", "geheim12"}},
      {"blanks and equals signs belong to the value", "user= svc1 \npassword=a=b c\t\n",
       Account{" svc1 ", "a=b c\t"}},
      {"comments and empty lines are ignored", "# Zugang\n\nuser=svc1\n#password=alt\npassword=neu\n",
       Account{"svc1", "neu"}},
      {"a lone CR inside the value stays", "user=svc1\npassword=ab\rcd\n", Account{"svc1", "ab\rcd"}},
      {"an empty value is a value", "user=svc1\npassword=\n", Account{"svc1", ""}},
      {"byte-order mark of a Windows editor", "\xEF\xBB\xBFuser=svc1\npassword=pw\n", Account{"svc1", "pw"}},
      {"other keys are ignored", "host=x\nuser=svc1\npassword=pw\n", Account{"svc1", "pw"}},
      {"a key with a blank is another key", "user =svc1\npassword=pw\n", std::nullopt},
      {"password missing", "user=svc1\n", std::nullopt},
      {"empty file", "", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    std::optional<ServiceAccount> account = parseAccessFile(c.text);
    // Presence is asserted first, so the fields below are read only when both sides hold an
    // account.
    ASSERT_EQ(account.has_value(), c.account.has_value()) << c.reason;
    if (account) {
      EXPECT_EQ(account->user, c.account->first) << c.reason;
      EXPECT_EQ(account->password, c.account->second) << c.reason;
    }
  }
}

// Fixture that gives each test an empty folder and no credential variables in the environment.
class LoadServiceAccount : public testing::Test {
 protected:
  void SetUp() override {
    clearVariable(userVariable);
    clearVariable(passwordVariable);
  }
  // Clearing the variables again after the test keeps any it set from leaking into later tests in
  // the same process.
  void TearDown() override { SetUp(); }

  // The message names the full path of zugang.conf inside the test folder, so it is built from
  // folder rather than written out.
  std::string missingMessage() const {
    return "Keine Zugangsdaten für den Controller gefunden – bitte " + (folder / "zugang.conf").string() +
           " anlegen (Zeilen user=… und password=…).";
  }

  // The mode is set after writing, so each test decides exactly which permission bits the file
  // carries.
  void writeFile(std::string_view text, std::filesystem::perms mode) const {
    std::filesystem::path file = folder.write("zugang.conf", text);
    std::filesystem::permissions(file, mode);
  }

  TestFolder folder;
};

constexpr auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

TEST_F(LoadServiceAccount, EnvironmentWinsWhenBothVariablesAreSet) {
  writeFile("user=file\npassword=file\n", ownerOnly);
  setVariable(userVariable, "envuser");
  setVariable(passwordVariable, "env pass");
  Result<ServiceAccount> account = loadServiceAccount(folder.path());
  ASSERT_TRUE(account);
  EXPECT_EQ(account->user, "envuser");
  EXPECT_EQ(account->password, "env pass");
}

// The environment is used only as a pair. With just the user variable set, both fields come from
// the file and are never mixed.
TEST_F(LoadServiceAccount, OneVariableAloneFallsBackToTheFile) {
  writeFile("user=file\npassword=secret\n", ownerOnly);
  setVariable(userVariable, "envuser");
  Result<ServiceAccount> account = loadServiceAccount(folder.path());
  ASSERT_TRUE(account);
  EXPECT_EQ(account->user, "file");
  EXPECT_EQ(account->password, "secret");
}

// A missing file and a file with a user but no password give the same message.
TEST_F(LoadServiceAccount, MissingOrIncompleteFileAsksForIt) {
  Result<ServiceAccount> missing = loadServiceAccount(folder.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, missingMessage());

  writeFile("user=svc1\n", ownerOnly);
  Result<ServiceAccount> incomplete = loadServiceAccount(folder.path());
  ASSERT_FALSE(incomplete);
  EXPECT_EQ(incomplete.error().message, missingMessage());
}

#ifndef _WIN32
// Built only outside Windows, since the test relies on the POSIX group and others read bits.
TEST_F(LoadServiceAccount, FileReadableByOthersIsNotUsed) {
  using std::filesystem::perms;
  // Each extra read bit on its own is enough for a refusal.
  for (perms extra : {perms::group_read, perms::others_read}) {
    writeFile("user=svc1\npassword=secret\n", ownerOnly | extra);
    Result<ServiceAccount> account = loadServiceAccount(folder.path());
    ASSERT_FALSE(account);
    EXPECT_EQ(account.error().message,
              "Die Datei " + (folder / "zugang.conf").string() +
                  " ist für andere Benutzer lesbar und wird deshalb nicht verwendet.");
    // The refusal must not echo the password from the file.
    EXPECT_EQ(account.error().message.find("secret"), std::string::npos);
  }
  // The same content with owner-only mode loads, so the refusal above came from the mode alone.
  writeFile("user=svc1\npassword=secret\n", ownerOnly);
  EXPECT_TRUE(loadServiceAccount(folder.path()));
}
#endif

}  // namespace
}  // namespace k31::netzwerk
