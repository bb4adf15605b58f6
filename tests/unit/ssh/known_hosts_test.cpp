/*
 * Checks HostKeyStore, which compares a host's key against an OpenSSH-style known_hosts file and
 * appends a line on first contact. It also checks the helpers knownHostsName, Base64 encoding and
 * the changed-key message. verify returns a verdict whose changed flag says the name is recorded
 * with a different key, and whose line gives the one-based line of that record. Tests cover lines
 * written by other tools, names unfit for the format, a missing parent folder, an unreadable store
 * and two threads recording at once.
 */
#include "netzwerk/ssh/known_hosts.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "test_folder.h"

namespace k31::netzwerk {
namespace {

// Wire form of an ssh-ed25519 key: its name and 32 key bytes, each with a length in front.
HostKey ed25519Key(char fill) {
  // The explicit length 19 (4 length bytes, 11 name bytes, 4 length bytes) is needed because the
  // literal holds NUL bytes that would end a plain C string. The 32 fill bytes match the second
  // length field.
  std::string blob = std::string("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19) + std::string(32, fill);
  return HostKey{"ssh-ed25519", blob};
}

// Expected store line: the name, key type and Base64 blob, separated by single blanks and ended by
// LF.
std::string storeLine(std::string_view name, const HostKey& key) {
  return std::string(name) + " " + key.type + " " + encodeBase64(key.blob) + "\n";
}

class HostKeyStoreTest : public testing::Test {
 protected:
  std::filesystem::path file() const { return folder / "known_hosts"; }
  TestFolder folder;
};

TEST_F(HostKeyStoreTest, FirstContactIsRecordedInOpenSshForm) {
  HostKeyStore store(file());
  Result<HostKeyVerdict> verdict = store.verify("192.168.10.20", ed25519Key('a'));
  ASSERT_TRUE(verdict);
  EXPECT_FALSE(verdict->changed);
  EXPECT_EQ(folder.read("known_hosts"), storeLine("192.168.10.20", ed25519Key('a')));
  // The literal pins the exact bytes on disk, so this check still holds if encodeBase64 and
  // storeLine change together.
  EXPECT_EQ(
      folder.read("known_hosts"),
      "192.168.10.20 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFh\n");
}

TEST_F(HostKeyStoreTest, TheRecordedKeyIsAcceptedAndNothingIsWrittenAgain) {
  HostKeyStore store(file());
  ASSERT_TRUE(store.verify("fe80::1", ed25519Key('a')));
  // The second verify finds the record, and the file still holds a single line.
  ASSERT_TRUE(store.verify("fe80::1", ed25519Key('a')));
  EXPECT_EQ(folder.read("known_hosts"), storeLine("fe80::1", ed25519Key('a')));
}

TEST_F(HostKeyStoreTest, AnotherKeyAtARecordedAddressNamesItsLine) {
  folder.write("known_hosts", "# Controller\r\n" + storeLine("10.0.0.9", ed25519Key('x')) +
                                  storeLine("10.0.0.7,k31.local", ed25519Key('a')));
  HostKeyStore store(file());
  struct Case {
    const char* reason;
    std::string name;
    HostKey key;
  };
  // The same key bytes under another algorithm name still count as a changed key.
  const HostKey otherType{"ecdsa-sha2-nistp256", ed25519Key('a').blob};
  const Case cases[] = {{"other key bytes", "10.0.0.7", ed25519Key('b')},
                        {"other algorithm name", "10.0.0.7", otherType},
                        {"second name of a line", "k31.local", ed25519Key('c')}};
  for (const Case& c : cases) {
    Result<HostKeyVerdict> verdict = store.verify(c.name, c.key);
    ASSERT_TRUE(verdict) << c.reason;
    EXPECT_TRUE(verdict->changed) << c.reason;
    // Every mismatch points at the same record, whichever of its names was used.
    EXPECT_EQ(verdict->line, 3) << c.reason;
  }
  // The recorded key under the line's second name still matches, so the mismatches above did not
  // rewrite the line.
  Result<HostKeyVerdict> known = store.verify("k31.local", ed25519Key('a'));
  ASSERT_TRUE(known);
  EXPECT_FALSE(known->changed);
}

TEST_F(HostKeyStoreTest, LinesOfOthersPassThroughUntouched) {
  // Hashed names, a cert-authority marker, blank and white-space lines, a bracketed entry with
  // port 2222 and a last line without LF must all survive byte for byte.
  const std::string existing =
      "# kept\r\n"
      "|1|c2FsdA==|aGFzaA== ssh-ed25519 AAAA\n"
      "@cert-authority *.example ssh-ed25519 AAAA\n"
      "\n"
      "   \t\n"
      "[10.0.0.7]:2222 ssh-ed25519 " +
      encodeBase64(ed25519Key('z').blob) + " comment\n" + "broken line";
  folder.write("known_hosts", existing);
  HostKeyStore store(file());
  Result<HostKeyVerdict> verdict = store.verify("10.0.0.7", ed25519Key('a'));
  ASSERT_TRUE(verdict);
  EXPECT_FALSE(verdict->changed) << "another port is another address";
  // A LF is inserted before the new line because the file did not end with one.
  EXPECT_EQ(folder.read("known_hosts"), existing + "\n" + storeLine("10.0.0.7", ed25519Key('a')));
}

TEST_F(HostKeyStoreTest, NamesThatWouldBreakTheFormatAreNotRecorded) {
  HostKeyStore store(file());
  // Each name holds a blank, comma, leading marker character, line end or NUL that would change
  // how its line is read.
  const std::string names[] = {"a b", "a,b", "#x", "|1|x", "@x", "!x", "a\nb", std::string("a\0b", 3)};
  for (const std::string& name : names) {
    Result<HostKeyVerdict> verdict = store.verify(name, ed25519Key('a'));
    ASSERT_TRUE(verdict);
    EXPECT_FALSE(verdict->changed);
  }
  // verify still succeeds with changed false, but the file is never created.
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(HostKeyStoreTest, MissingFolderIsCreated) {
  HostKeyStore store(folder / "neu" / "known_hosts");
  ASSERT_TRUE(store.verify("10.0.0.7", ed25519Key('a')));
  EXPECT_EQ(folder.read("neu/known_hosts"), storeLine("10.0.0.7", ed25519Key('a')));
}

TEST_F(HostKeyStoreTest, AnUnreadableStoreRefusesInsteadOfStartingAfresh) {
  // A folder standing at the file's path makes reading fail.
  std::filesystem::create_directories(file());
  HostKeyStore store(file());
  Result<HostKeyVerdict> verdict = store.verify("10.0.0.7", ed25519Key('a'));
  // The store fails instead of treating the file as empty and recording the key.
  ASSERT_FALSE(verdict);
  EXPECT_EQ(verdict.error().message,
            "Die Datei " + file().string() + " mit den bekannten Host-Schlüsseln kann nicht gelesen werden.");
}

TEST_F(HostKeyStoreTest, ConcurrentFirstContactsAllEndUpInTheFile) {
  HostKeyStore store(file());
  constexpr int perThread = 40;
  // Each thread records 40 names under its own prefix, so the two threads never share a name.
  auto record = [&](char prefix) {
    for (int i = 0; i < perThread; ++i) {
      std::string name = std::string(1, prefix) + std::to_string(i) + ".k31";
      EXPECT_TRUE(store.verify(name, ed25519Key(prefix)));
    }
  };
  std::thread first(record, 'a');
  std::thread second(record, 'b');
  first.join();
  second.join();
  for (char prefix : {'a', 'b'}) {
    for (int i = 0; i < perThread; ++i) {
      // Checking each name against the other thread's key must report changed, which proves its
      // line reached the file.
      Result<HostKeyVerdict> verdict = store.verify(std::string(1, prefix) + std::to_string(i) + ".k31",
                                                    ed25519Key(prefix == 'a' ? 'b' : 'a'));
      ASSERT_TRUE(verdict);
      EXPECT_TRUE(verdict->changed) << prefix << i << " was lost";
    }
  }
  std::size_t files = 0;
  // Counting the folder's entries shows that only known_hosts remains and no temporary file is
  // left.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++files;
  EXPECT_EQ(files, 1u) << "no temporary file is left behind";
}

TEST(KnownHostsName, PortTwentyTwoIsThePlainHost) {
  // Port 22 gives the bare host, even one with colons. Any other port gives brackets followed by
  // ":port".
  EXPECT_EQ(knownHostsName("192.168.10.20", 22), "192.168.10.20");
  EXPECT_EQ(knownHostsName("fe80::1", 22), "fe80::1");
  EXPECT_EQ(knownHostsName("fe80::1", 2222), "[fe80::1]:2222");
}

TEST(Base64, RoundTripsEveryLength) {
  std::string bytes;
  // Lengths 0 to 69 cover every remainder modulo 3, so each padding case round-trips. Byte values
  // come from i * 37 wrapped into char.
  for (int i = 0; i < 70; ++i) {
    EXPECT_EQ(decodeBase64(encodeBase64(bytes)), bytes);
    bytes.push_back(static_cast<char>(i * 37));
  }
  // Two bytes encode to three characters plus one '=' of padding.
  EXPECT_EQ(encodeBase64("ab"), "YWI=");
  // A character outside the alphabet makes decoding return nullopt.
  EXPECT_EQ(decodeBase64("YW*="), std::nullopt);
}

TEST(HostKeyChangedText, NamesTheKeyAndTheLineButNoWordOfEarlierRows) {
  std::string text =
      hostKeyChangedText("SHA256:abc", "/home/t/.config/k31-netzwerk-konfigurator/known_hosts", 4);
  // The text must hold the fingerprint and "file, Zeile 4", and none of the phrases used for other
  // connection failures.
  EXPECT_NE(text.find("SHA256:abc"), std::string::npos);
  EXPECT_NE(text.find("/home/t/.config/k31-netzwerk-konfigurator/known_hosts, Zeile 4"), std::string::npos);
  for (const char* word : {"unable to authenticate", "timeout", "refused"}) {
    EXPECT_EQ(text.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace k31::netzwerk
