// Sealed records: nonces are drawn in batches, so what matters is that none is ever handed out
// twice, by one seal, by its copies, across batches, or by a forked child and its parent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "crypto/AuthorKeys.h"
#include "crypto/RecordSeal.h"

namespace nimbrel {
namespace {

std::string NonceOf(const std::string& sealed) {
  return sealed.substr(0, 12);
}

TEST(RecordSeal, NoNonceIsHandedOutTwice) {
  TRsaKey key = TRsaKey::Generate();
  TRecordSeal seal(*key.Key(), "test");
  TRecordSeal copy = seal;
  std::set<std::string> nonces;
  // Several batches, the copy drawing from the same ones in between.
  for (int i = 0; i < 300; ++i) {
    TRecordSeal& s = i % 3 ? seal : copy;
    const std::string sealed = s.Seal("record " + std::to_string(i), "ad");
    EXPECT_TRUE(nonces.insert(NonceOf(sealed)).second) << i;
    EXPECT_EQ(seal.Open(sealed, "ad"), "record " + std::to_string(i));
  }

  int pipeFd[2];
  ASSERT_EQ(pipe(pipeFd), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string n = NonceOf(seal.Seal("child", "ad"));
    _exit(write(pipeFd[1], n.data(), n.size()) == static_cast<ssize_t>(n.size()) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string child(12, '\0');
  ASSERT_EQ(read(pipeFd[0], child.data(), child.size()), 12);
  close(pipeFd[0]);
  close(pipeFd[1]);
  EXPECT_TRUE(nonces.insert(child).second);
  EXPECT_TRUE(nonces.insert(NonceOf(seal.Seal("parent", "ad"))).second);
}

}  // namespace
}  // namespace nimbrel
